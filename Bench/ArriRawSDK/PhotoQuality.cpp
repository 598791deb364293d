// How close the SDK's development comes to real photographs, beside the best open raw developers given the same
// frames. Each photograph (8- or 16-bit sRGB PNG) becomes scene-linear ALEXA Wide Gamut light (18% grey at 0.18),
// is recorded through the clip maker's camera model onto a frame of its own size, at both filter phases (the
// picture as it is and moved one column), noise-free and with seeded sensor noise for EI 800 and EI 3200, and
// each frame is developed by:
//   - the SDK, to Log C in ALEXA Wide Gamut, decoded back to scene-linear light;
//   - LibRaw's dcraw_emu (AHD, DHT), raw colour, linear 16-bit, with the recording's black, white and white
//     balance: -4 -o 0 -k 256 -S 4095 -r R G B G;
//   - RawTherapee's rawtherapee-cli (AMaZE, RCD, LMMSE, DCB), every step but the demosaic off, raw colour in an
//     sRGB working space, written through a linear output profile; its black, white and white balance come from
//     a camconst.json entry for the camera (the colour matrix there is the diagonal of the white's gains, so its
//     camera white balance is the recording's).
// Each picture is brought to the scene by one gain per channel (no offset); the three gains are printed, and
// equal gains show that every developer got the same data. Figures against the noise-free scene: CPSNR over all
// pixels, edges and flat areas, display-encoded (sRGB curve, diffuse white 1) and linear; edges split into
// axis-aligned and diagonal; false colour (edge pixels whose colour differences are off by more than 0.04
// display units); zipper (pixels whose difference to their most alike neighbour in the scene grows by more than
// 0.03); overshoot (mean display excursion beyond the scene's 3×3 range at edges, in thousandths). Medians over
// the frames are printed per method and noise level; --crops writes the hardest crops four times enlarged
// (scene | SDK | AMaZE | RCD | DHT).
//   PhotoQuality [--photos FOLDER|FILE]... [--crops FOLDER] [--no-anchors] [--portable] [--per-frame]
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include <ArriRawSDK/ArriRaw.h>
#include <ArriRawSDK/ColorScience.h>
#include <ArriRawSDK/SensorData.h>

#include "CpuFeatures.h"
#include "PhotoScore.h"

namespace fs = std::filesystem;

namespace {

using photoscore::Classes;
using photoscore::developWithSdk;
using photoscore::Figures;
using photoscore::loadPhotograph;
using photoscore::Picture;
using photoscore::Recording;

// A 32-bit float RGB TIFF as rawtherapee-cli writes it (-b32 -t).
std::optional<Picture> readFloatTiff(const fs::path& path) {
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.string().c_str(), "r");
  if (t == nullptr) return std::nullopt;
  std::uint32_t w = 0, h = 0;
  std::uint16_t bits = 0, channels = 0, format = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &channels);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  std::optional<Picture> out;
  if (w > 0 && h > 0 && channels >= 3 && (bits == 32 || bits == 16)) {
    Picture p{static_cast<int>(w), static_cast<int>(h), std::vector<float>(static_cast<std::size_t>(w) * h * 3)};
    std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
    bool ok = true;
    for (std::uint32_t y = 0; y < h && ok; ++y) {
      ok = TIFFReadScanline(t, line.data(), y) >= 0;
      for (std::uint32_t x = 0; x < w && ok; ++x) {
        for (int c = 0; c < 3; ++c) {
          const std::size_t i = static_cast<std::size_t>(x) * channels + static_cast<std::size_t>(c);
          float v;
          if (bits == 32) {
            std::memcpy(&v, line.data() + 4 * i, 4);
          } else {
            std::uint16_t s;
            std::memcpy(&s, line.data() + 2 * i, 2);
            v = s / 65535.0f;
          }
          p.at(static_cast<int>(x), static_cast<int>(y), c) = v;
        }
      }
    }
    if (ok) out = std::move(p);
  }
  TIFFClose(t);
  return out;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

struct Anchor {
  std::string name;
  bool rawTherapee;
  std::string method;  // dcraw_emu -q value or RawTherapee's method name
};

const std::vector<Anchor>& anchors() {
  static const std::vector<Anchor> list = {{"LibRaw AHD", false, "3"},  {"LibRaw DHT", false, "11"},
                                           {"RT AMaZE", true, "amaze"}, {"RT RCD", true, "rcd"},
                                           {"RT LMMSE", true, "lmmse"}, {"RT DCB", true, "dcb"}};
  return list;
}

// A linear-light ICC profile with sRGB's primaries (D50-adapted, as ICC wants): a matrix/TRC v2 profile whose
// three curves have no entries, meaning identity.
std::vector<std::uint8_t> linearSrgbProfile() {
  std::vector<std::uint8_t> p;
  auto u32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<std::uint8_t>(v >> s));
  };
  auto tag4 = [&](const char* t) {
    for (int k = 0; k < 4; ++k) p.push_back(static_cast<std::uint8_t>(t[k]));
  };
  auto s15 = [&](double v) { u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0)))); };
  struct Tag {
    const char* sig;
    std::vector<std::uint8_t> data;
  };
  auto xyz = [&](double x, double y, double z) {
    std::vector<std::uint8_t> saved;
    std::swap(saved, p);
    tag4("XYZ ");
    u32(0);
    s15(x);
    s15(y);
    s15(z);
    std::swap(saved, p);
    return saved;
  };
  auto identityCurve = [&] {
    std::vector<std::uint8_t> saved;
    std::swap(saved, p);
    tag4("curv");
    u32(0);
    u32(0);
    std::swap(saved, p);
    return saved;
  };
  auto text = [&](const char* t) {
    std::vector<std::uint8_t> saved;
    std::swap(saved, p);
    tag4("desc");
    u32(0);
    const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(t) + 1);
    u32(n);
    for (std::uint32_t k = 0; k < n; ++k) p.push_back(static_cast<std::uint8_t>(t[k]));
    u32(0);
    u32(0);
    p.push_back(0);
    p.push_back(0);
    p.push_back(0);
    p.insert(p.end(), 67, 0);
    std::swap(saved, p);
    return saved;
  };
  // sRGB primaries adapted to D50 (Bradford), the usual colorant values.
  std::vector<Tag> tags = {{"desc", text("linear sRGB")},
                           {"wtpt", xyz(0.9642, 1.0, 0.8249)},
                           {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
                           {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
                           {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
                           {"rTRC", identityCurve()},
                           {"gTRC", identityCurve()},
                           {"bTRC", identityCurve()}};
  p.clear();
  p.resize(128, 0);
  u32(static_cast<std::uint32_t>(tags.size()));
  std::uint32_t offset = 128 + 4 + 12 * static_cast<std::uint32_t>(tags.size());
  std::vector<std::uint8_t> body;
  for (const Tag& t : tags) {
    while ((offset + body.size()) % 4 != 0) body.push_back(0);
    tag4(t.sig);
    u32(offset + static_cast<std::uint32_t>(body.size()));
    u32(static_cast<std::uint32_t>(t.data.size()));
    body.insert(body.end(), t.data.begin(), t.data.end());
  }
  p.insert(p.end(), body.begin(), body.end());
  const std::uint32_t size = static_cast<std::uint32_t>(p.size());
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) p[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  put32(0, size);
  put32(8, 0x02100000);  // version 2.1
  std::memcpy(&p[12], "mntr", 4);
  std::memcpy(&p[16], "RGB ", 4);
  std::memcpy(&p[20], "XYZ ", 4);
  std::memcpy(&p[36], "acsp", 4);
  put32(68, static_cast<std::uint32_t>(std::lround(0.9642 * 65536)));  // illuminant D50
  put32(72, 65536);
  put32(76, static_cast<std::uint32_t>(std::lround(0.8249 * 65536)));
  return p;
}

// RawTherapee's configuration for our frames: a camconst.json entry (black, white, and a colour matrix that
// makes its camera white balance the recording's) and a processing profile with only the demosaic on.
struct RawTherapeeSetup {
  fs::path config, profile, outputProfile;
};

RawTherapeeSetup setUpRawTherapee(const fs::path& work, const ArriRaw::Rgb& gains) {
  RawTherapeeSetup s;
  s.config = work / "config";
  fs::create_directories(s.config / "RawTherapee");
  // Without a white balance in the file RawTherapee takes 1 / the row sums of (camera matrix × sRGB-to-XYZ),
  // and those sums are the matrix's diagonal times the white's XYZ for a diagonal matrix: a diagonal of
  // gains / white gives the recording's balance.
  static constexpr double kD65[3] = {0.95047, 1.0, 1.08883};
  std::string matrix;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (!matrix.empty()) matrix += ", ";
      matrix += std::to_string(i == j ? std::lround(10000.0 * gains[i] / gains[1] / kD65[i]) : 0);
    }
  }
  // It reads files by extension only where its options list the extension, and takes output profiles by name
  // from its profile folder.
  fs::create_directories(work / "icc");
  std::ofstream(s.config / "RawTherapee" / "options")
      << "[File Browser]\nParseExtensions=ari;\nParseExtensionsEnabled=1;\n\n[Color Management]\nICCDirectory="
      << (work / "icc").string() << "\n";
  std::ofstream(s.config / "RawTherapee" / "camconst.json")
      << "{\"camera_constants\": [\n { \"make_model\": \"ARRI ALEXA\", \"dcraw_matrix\": [" << matrix
      << "],\n   \"ranges\": { \"black\": 256, \"white\": 4095 } }\n]}\n";
  s.outputProfile = work / "icc" / "LinearSrgb.icc";
  const std::vector<std::uint8_t> icc = linearSrgbProfile();
  std::ofstream(s.outputProfile, std::ios::binary)
      .write(reinterpret_cast<const char*>(icc.data()), static_cast<std::streamsize>(icc.size()));
  return s;
}

void writeRawTherapeeProfile(const RawTherapeeSetup& s, const fs::path& path, const std::string& method) {
  std::ofstream out(path);
  out << "[Version]\nAppVersion=5.9\nVersion=346\n\n"
         "[Exposure]\nAuto=false\nClip=0\nCompensation=0\nBrightness=0\nContrast=0\nSaturation=0\nBlack=0\n"
         "HighlightCompr=0\nHighlightComprThreshold=0\nShadowCompr=0\nHistogramMatching=false\nCurveMode=Standard\n"
         "Curve=0;\nCurveMode2=Standard\nCurve2=0;\n\n"
         "[HLRecovery]\nEnabled=false\n\n"
         "[Sharpening]\nEnabled=false\n\n[SharpenEdge]\nEnabled=false\n\n[SharpenMicro]\nEnabled=false\n\n"
         "[PostDemosaicSharpening]\nEnabled=false\n\n[Vibrance]\nEnabled=false\n\n[Defringing]\nEnabled=false\n\n"
         "[Impulse Denoising]\nEnabled=false\n\n[Directional Pyramid Denoising]\nEnabled=false\n\n"
         "[Dehaze]\nEnabled=false\n\n[Luminance Curve]\nEnabled=false\n\n[Color appearance]\nEnabled=false\n\n"
         "[LensProfile]\nLcMode=none\n\n[Distortion]\nAmount=0\n\n[Vignetting Correction]\nAmount=0\n\n"
         "[CACorrection]\nRed=0\nBlue=0\n\n"
         "[White Balance]\nEnabled=true\nSetting=Camera\n\n"
         "[Color "
         "Management]\nInputProfile=(none)\nToneCurve=false\nApplyLookTable=false\nApplyBaselineExposureOffset=false\n"
         "ApplyHueSatMap=false\nWorkingProfile=sRGB\nWorkingTRC=none\nOutputProfile="
      << s.outputProfile.stem().string()
      << "\nOutputProfileIntent=Relative\nOutputBPC=false\n\n"
         "[RAW]\nCA=false\nCAAvoidColourshift=false\nHotPixelFilter=false\nDeadPixelFilter=false\nPreExposure=1\n"
         "\n[RAW Bayer]\nMethod="
      << method
      << "\nBorder=4\nImageNum=1\nCcSteps=0\nPreBlack0=0\nPreBlack1=0\nPreBlack2=0\nPreBlack3=0\nPreTwoGreen=true\n"
         "LineDenoise=0\nGreenEqThreshold=0\nDCBIterations=2\nDCBEnhance=false\nLMMSEIterations=2\n"
         "DualDemosaicAutoContrast=false\nDualDemosaicContrast=0\n";
}

std::optional<Picture> developWithAnchor(const Anchor& a, const fs::path& frame, const RawTherapeeSetup& rt,
                                         const ArriRaw::Rgb& gains, double& seconds) {
  const fs::path work = frame.parent_path();
  const auto start = std::chrono::steady_clock::now();
  std::optional<Picture> p;
  // Every path here is this program's own temporary name; nothing from outside reaches a command line.
  if (!a.rawTherapee) {
    const fs::path out = work / "anchor.ppm";
    char balance[128];
    std::snprintf(balance, sizeof(balance), "-r %.6f 1 %.6f 1", gains[1] / gains[0], gains[1] / gains[2]);
    if (run("dcraw_emu -4 -o 0 -k 256 -S 4095 " + std::string(balance) + " -q " + a.method + " -Z '" + out.string() +
            "' '" + frame.string() + "' >/dev/null 2>&1")) {
      p = photoscore::readPpm16(out);
    }
    fs::remove(out);
  } else {
    const fs::path profile = work / ("rt-" + a.method + ".pp3");
    writeRawTherapeeProfile(rt, profile, a.method);

    const fs::path out = work / "anchor.tif";
    if (run("XDG_CONFIG_HOME='" + rt.config.string() + "' rawtherapee-cli -q -Y -t -b32 -p '" + profile.string() +
            "' -o '" + out.string() + "' -c '" + frame.string() + "' >/dev/null 2>&1")) {
      p = readFloatTiff(out);
    }
    fs::remove(out);
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return p;
}

// The 64×64 window where the SDK's display error is largest.
struct Window {
  int x = 0, y = 0;
  double error = 0;
};

Window hardest(const Picture& sdk, const Classes& k, int border) {
  Window best;
  constexpr int kSide = 64;
  for (int y = border; y + kSide <= sdk.height - border; y += 16) {
    for (int x = border; x + kSide <= sdk.width - border; x += 16) {
      double e = 0;
      for (int j = y; j < y + kSide; ++j) {
        for (int i = x; i < x + kSide; ++i) {
          for (int c = 0; c < 3; ++c)
            e += std::pow(photoscore::displayEncode(sdk.at(i, j, c)) - k.shown.at(i, j, c), 2);
        }
      }
      if (e > best.error) best = {x, y, e};
    }
  }
  return best;
}

bool writePanels(const std::vector<const Picture*>& panels, const Window& at, const fs::path& path) {
  constexpr int kSide = 64, kZoom = 4, kGap = 4;
  const int panelWidth = kSide * kZoom;
  const int w = static_cast<int>(panels.size()) * (panelWidth + kGap) - kGap, h = kSide * kZoom;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3, 255);
  for (std::size_t k = 0; k < panels.size(); ++k) {
    if (panels[k] == nullptr) continue;
    const Picture& p = *panels[k];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < panelWidth; ++x) {
        const int sx = at.x + x / kZoom, sy = at.y + y / kZoom;
        for (int c = 0; c < 3; ++c) {
          rgb[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(k) * (panelWidth + kGap) + x) * 3 + c] =
              static_cast<unsigned char>(std::lround(255.0 * photoscore::displayEncode(p.at(sx, sy, c))));
        }
      }
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.string().c_str(), 0, rgb.data(), w * 3, nullptr) != 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

const char* kNoiseNames[3] = {"noise-free", "EI 800 noise", "EI 3200 noise"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> sources;
  std::optional<fs::path> crops;
  bool withAnchors = true, perFrame = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--photos" && i + 1 < argc) {
      sources.emplace_back(argv[++i]);
    } else if (a == "--crops" && i + 1 < argc) {
      crops = argv[++i];
    } else if (a == "--no-anchors") {
      withAnchors = false;
    } else if (a == "--per-frame") {
      perFrame = true;
    } else if (a == "--portable") {
      ArriRaw::detail::allowAvx2(false);
    } else {
      std::fprintf(stderr,
                   "usage: PhotoQuality [--photos FOLDER|FILE]... [--crops FOLDER] [--no-anchors] [--portable] "
                   "[--per-frame]\n");
      return 2;
    }
  }
  if (sources.empty()) {
    for (const char* p :
         {"jxl/flower/flower.png", "jxl/hdr_room.png", "external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png",
          "external/wesaturate/500px/tmshre_riaphotographs_srgb8.png",
          "external/wesaturate/500px/u76c0g_bliznaca_srgb8.png"}) {
      sources.emplace_back(fs::path("/usr/share/libjxl-testdata") / p);
    }
  }
  std::vector<fs::path> photos;
  for (const fs::path& s : sources) {
    if (fs::is_directory(s)) {
      for (const auto& e : fs::directory_iterator(s)) {
        if (e.path().extension() == ".png") photos.push_back(e.path());
      }
    } else {
      photos.push_back(s);
    }
  }
  std::sort(photos.begin(), photos.end());
  std::error_code ec;
  const fs::path work = fs::temp_directory_path() /
                        ("PhotoQuality." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(work, ec);
  if (crops) fs::create_directories(*crops, ec);
  constexpr int kBorder = 8;

  std::vector<std::string> methods = {"SDK"};
  if (withAnchors) {
    for (const Anchor& a : anchors()) methods.push_back(a.name);
  }
  // results[noise][method] = figures per frame
  std::map<int, std::map<std::string, std::vector<Figures>>> results;
  std::map<std::string, std::vector<std::array<double, 3>>> gainsSeen;
  std::map<std::string, double> seconds;
  double pixels = 0;
  struct Hard {
    double error;
    std::string name;
    Window at;
  };
  std::vector<Hard> hardCrops;
  std::uint32_t seed = 1;
  for (const fs::path& photo : photos) {
    const std::optional<Picture> full = loadPhotograph(photo);
    if (!full || full->width < 64 || full->height < 64) {
      std::fprintf(stderr, "PhotoQuality: cannot read %s\n", photo.string().c_str());
      continue;
    }
    for (int phase = 0; phase < 2; ++phase) {
      const Picture scene = photoscore::phase(*full, phase);
      const Classes classes = classify(scene, kBorder);
      const std::string frameName = photo.stem().string() + (phase != 0 ? " (phase 1)" : "");
      for (int noise = 0; noise < 3; ++noise) {
        const int ei = noise == 2 ? 3200 : 800;
        std::optional<photoscore::Noise> sensorNoise;
        if (noise != 0) sensorNoise = photoscore::Noise{20000.0, 6.0, seed};
        ++seed;
        const Recording rec = record(scene, ei, sensorNoise);
        const fs::path frame = work / "PHOTO_0000000.ari";
        std::ofstream(frame, std::ios::binary)
            .write(reinterpret_cast<const char*>(rec.file.data()), static_cast<std::streamsize>(rec.file.size()));
        const RawTherapeeSetup rt = setUpRawTherapee(work, rec.gains);
        std::map<std::string, Picture> developed;
        double t = 0;
        std::optional<Picture> sdk = developWithSdk(rec.file, &t);
        if (!sdk) {
          std::fprintf(stderr, "PhotoQuality: the SDK could not develop %s\n", frameName.c_str());
          continue;
        }
        if (noise == 0) {
          seconds["SDK"] += t;
          pixels += static_cast<double>(scene.width) * scene.height;
        }
        developed["SDK"] = std::move(*sdk);
        if (withAnchors) {
          for (const Anchor& a : anchors()) {
            std::optional<Picture> p = developWithAnchor(a, frame, rt, rec.gains, t);
            // RawTherapee leaves out a few pixels around the frame: its picture goes back in the middle (the
            // border the figures skip is wider).
            if (p && p->width < scene.width && p->height < scene.height && scene.width - p->width <= 2 * kBorder &&
                scene.height - p->height <= 2 * kBorder) {
              Picture whole{scene.width, scene.height, scene.rgb};
              const int ox = (scene.width - p->width) / 2, oy = (scene.height - p->height) / 2;
              for (int y = 0; y < p->height; ++y) {
                for (int x = 0; x < p->width; ++x) {
                  for (int c = 0; c < 3; ++c) whole.at(x + ox, y + oy, c) = p->at(x, y, c);
                }
              }
              p = std::move(whole);
            }
            if (!p || p->width != scene.width || p->height != scene.height) {
              std::fprintf(stderr, "PhotoQuality: %s gave %s (%dx%d) for %s\n", a.name.c_str(),
                           p ? "a picture of another size" : "no picture", p ? p->width : 0, p ? p->height : 0,
                           frameName.c_str());
              continue;
            }
            if (noise == 0) seconds[a.name] += t;
            developed[a.name] = std::move(*p);
          }
        }
        if (perFrame) std::printf("%-40s %-14s", frameName.c_str(), kNoiseNames[noise]);
        for (auto& [name, p] : developed) {
          const std::array<double, 3> g = fitGains(p, scene, kBorder);
          if (noise == 0) gainsSeen[name].push_back(g);
          const Figures f = measure(p, scene, classes, kBorder);
          results[noise][name].push_back(f);
          if (perFrame) std::printf(" %s %.2f/%.2f/%.2f", name.c_str(), f.all, f.edges, f.linearAll);
        }
        if (perFrame) std::printf("\n");
        if (noise == 0 && crops) {
          const Window w = hardest(developed["SDK"], classes, kBorder);
          auto panel = [&](const char* name) {
            auto it = developed.find(name);
            return it == developed.end() ? nullptr : &it->second;
          };
          const fs::path out = *crops / (photo.stem().string() + "-phase" + std::to_string(phase) + ".png");
          (void)writePanels({&scene, panel("SDK"), panel("RT AMaZE"), panel("RT RCD"), panel("LibRaw DHT")}, w, out);
          hardCrops.push_back({w.error, out.filename().string(), w});
        }
      }
    }
  }
  fs::remove_all(work, ec);

  std::printf("PhotoQuality: %zu photographs, both filter phases; medians over the frames\n", photos.size());
  std::printf("%-12s %-14s %7s %7s %7s %7s %7s %8s %8s %7s %7s %7s\n", "method", "data", "all", "edges", "flat", "axis",
              "diag", "lin all", "lin edg", "false%", "zipper%", "over");
  for (int noise = 0; noise < 3; ++noise) {
    for (const std::string& m : methods) {
      const std::vector<Figures>& v = results[noise][m];
      if (v.empty()) continue;
      auto med = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& f : v) values.push_back(f.*field);
        return median(values);
      };
      std::printf("%-12s %-14s %7.2f %7.2f %7.2f %7.2f %7.2f %8.2f %8.2f %7.2f %7.2f %7.2f\n", m.c_str(),
                  kNoiseNames[noise], med(&Figures::all), med(&Figures::edges), med(&Figures::flat),
                  med(&Figures::axis), med(&Figures::diagonal), med(&Figures::linearAll), med(&Figures::linearEdges),
                  med(&Figures::falseColour), med(&Figures::zipper), med(&Figures::overshoot));
    }
  }
  std::printf("\nchannel gains of the fit (R/G, B/G; equal gains mean the same data), and seconds per megapixel:\n");
  for (const std::string& m : methods) {
    double worst = 0;
    for (const auto& g : gainsSeen[m])
      worst = std::max({worst, std::fabs(g[0] / g[1] - 1), std::fabs(g[2] / g[1] - 1)});
    std::printf("  %-12s gains within %.4f of each other; %.3f s/Mpixel (whole program run)\n", m.c_str(), worst,
                seconds[m] / (pixels / 1e6));
  }
  // The SDK's margin to the best anchor per frame, noise-free.
  if (withAnchors) {
    const std::vector<Figures>& sdk = results[0]["SDK"];
    double worst = 1e9;
    for (std::size_t i = 0; i < sdk.size(); ++i) {
      double best = -1e9;
      for (const Anchor& a : anchors()) {
        const std::vector<Figures>& v = results[0][a.name];
        if (i < v.size()) best = std::max(best, v[i].all);
      }
      worst = std::min(worst, sdk[i].all - best);
    }
    std::printf("\nnoise-free, the SDK's worst frame against the best anchor on it: %+.2f dB (all pixels)\n", worst);
  }
  if (crops) {
    std::sort(hardCrops.begin(), hardCrops.end(), [](const Hard& a, const Hard& b) { return a.error > b.error; });
    std::printf("hardest crops (scene | SDK | AMaZE | RCD | DHT):\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(4, hardCrops.size()); ++i) {
      std::printf("  %s at (%d, %d)\n", hardCrops[i].name.c_str(), hardCrops[i].at.x, hardCrops[i].at.y);
    }
  }
  return 0;
}
