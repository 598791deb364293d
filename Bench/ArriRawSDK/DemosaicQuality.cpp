// How close a developed frame comes to the scene it was recorded from. The clip maker knows its scene exactly,
// pixel by pixel; the SDK develops the frame to scene-linear ALEXA Wide Gamut (Log C decoded again) and LibRaw's
// dcraw_emu develops the same file with its own demosaics (raw colour, linear 16-bit, the recording's black,
// white and white balance). Each
// picture is fitted to the scene per channel (gain and offset, least squares over every pixel but a border), so
// that neither decoder's colour or scale decides, and then compared: PSNR over all pixels, near edges and in flat
// areas, false colour next to neutral edges, and the lowest value on the dark side of the hard 10:1 edge around
// the moving square. The targets are printed beside the SDK's figures. --portable develops without the AVX2
// kernels.
//   DemosaicQuality [--geometry NAME] [--border N] [--dcraw PATH] [--crops FOLDER] [--portable]
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <png.h>

#include <ArriRawSDK/ArriRaw.h>
#include <ArriRawSDK/ColorScience.h>

#include "ArriClipWriter.h"
#include "CpuFeatures.h"
#include "PhotoScore.h"

namespace {

// A developed picture in scene-linear floats, top-down, 3 values per pixel.
using Linear = photoscore::Picture;
using photoscore::developWithSdk;
using photoscore::readPpm16;

std::optional<Linear> developWithDcraw(const std::string& dcraw, const std::filesystem::path& frame, int quality,
                                       const ArriRaw::Rgb& gains, std::string& why) {
  const std::filesystem::path out = frame.parent_path() / ("q" + std::to_string(quality) + ".ppm");
  char matched[160];
  std::snprintf(matched, sizeof(matched), "-4 -o 0 -k 256 -S 4095 -r %.6f 1 %.6f 1", gains[1] / gains[0],
                gains[1] / gains[2]);
  // The paths are this program's own temporary names; nothing from outside reaches the command line.
  const std::string command = "'" + dcraw + "' " + matched + " -q " + std::to_string(quality) + " -Z '" + out.string() +
                              "' '" + frame.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    why = "dcraw_emu failed";
    return std::nullopt;
  }
  std::optional<Linear> picture = readPpm16(out);
  if (!picture) why = "dcraw_emu's picture could not be read";
  return picture;
}

struct Masks {
  int width = 0, height = 0;
  std::vector<unsigned char> valid, edge, flat, neutralEdge;
};

// Edge: a scene value more than 2% away from the centre's within two pixels. Flat: the scene is the same within
// three pixels. Neutral edge: an edge pixel whose whole 5×5 neighbourhood is grey.
Masks makeMasks(const Linear& scene, int border) {
  const int w = scene.width, h = scene.height;
  Masks m{w, h, {}, {}, {}, {}};
  const std::size_t n = static_cast<std::size_t>(w) * h;
  m.valid.assign(n, 0);
  m.edge.assign(n, 0);
  m.flat.assign(n, 0);
  m.neutralEdge.assign(n, 0);
  auto neutral = [&](int x, int y) {
    return scene.at(x, y, 0) == scene.at(x, y, 1) && scene.at(x, y, 1) == scene.at(x, y, 2);
  };
  for (int y = border; y < h - border; ++y) {
    for (int x = border; x < w - border; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      m.valid[i] = 1;
      bool edge = false, flat = true, allNeutral = true;
      for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
          const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
          const bool near = std::abs(dx) <= 2 && std::abs(dy) <= 2;
          for (int c = 0; c < 3; ++c) {
            const float centre = scene.at(x, y, c), other = scene.at(sx, sy, c);
            if (other != centre) flat = false;
            if (near && std::fabs(other - centre) > 0.02f * std::max(centre, other)) edge = true;
          }
          if (near && !neutral(sx, sy)) allNeutral = false;
        }
      }
      m.edge[i] = edge;
      m.flat[i] = flat;
      m.neutralEdge[i] = edge && allNeutral;
    }
  }
  return m;
}

// Gain and offset per channel that bring the picture closest to the scene over the valid pixels.
void fitToScene(Linear& p, const Linear& scene, const Masks& m) {
  for (int c = 0; c < 3; ++c) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (!m.valid[static_cast<std::size_t>(y) * p.width + x]) continue;
        const double v = p.at(x, y, c), s = scene.at(x, y, c);
        sx += v;
        sy += s;
        sxx += v * v;
        sxy += v * s;
        count += 1;
      }
    }
    const double gain = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    const double offset = (sy - gain * sx) / count;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) p.at(x, y, c) = static_cast<float>(gain * p.at(x, y, c) + offset);
    }
  }
}

struct Figures {
  double all = 0, edges = 0, flat = 0;  // PSNR in dB, peak 1.0 (diffuse white)
  double falseColour = 0;               // mean spread of R, G, B next to neutral edges, % of the scene value
  double worstUndershoot = 0;           // lowest value beside the hard edge, % of its darker side
};

Figures measure(const Linear& p, const Linear& scene, const Masks& m, const arimake::PixelRect& square,
                double darkSide) {
  double se[3] = {0, 0, 0}, count[3] = {0, 0, 0};
  double chroma = 0, chromaCount = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * p.width + x;
      if (!m.valid[i]) continue;
      double e = 0;
      for (int c = 0; c < 3; ++c) e += std::pow(p.at(x, y, c) - scene.at(x, y, c), 2);
      const int kinds[3] = {1, m.edge[i], m.flat[i]};
      for (int k = 0; k < 3; ++k) {
        if (kinds[k]) {
          se[k] += e;
          count[k] += 3;
        }
      }
      if (m.neutralEdge[i]) {
        const float r = p.at(x, y, 0), g = p.at(x, y, 1), b = p.at(x, y, 2);
        chroma += (std::max({r, g, b}) - std::min({r, g, b})) / scene.at(x, y, 1);
        chromaCount += 1;
      }
    }
  }
  auto psnr = [](double sum, double n) { return n > 0 && sum > 0 ? 10.0 * std::log10(n / sum) : INFINITY; };
  Figures f;
  f.all = psnr(se[0], count[0]);
  f.edges = psnr(se[1], count[1]);
  f.flat = psnr(se[2], count[2]);
  f.falseColour = chromaCount > 0 ? 100.0 * chroma / chromaCount : 0.0;
  double lowest = INFINITY;
  for (int y = square.y0 - 4; y < square.y1 + 4; ++y) {
    for (int x = square.x0 - 4; x < square.x1 + 4; ++x) {
      if (x < 0 || y < 0 || x >= p.width || y >= p.height || scene.at(x, y, 1) != darkSide) continue;
      for (int c = 0; c < 3; ++c) lowest = std::min(lowest, static_cast<double>(p.at(x, y, c)));
    }
  }
  f.worstUndershoot = 100.0 * lowest / darkSide;
  return f;
}

// An 8-bit picture of the square's top-left corner, four times enlarged, for a person to look at.
bool writeCrop(const Linear& p, const arimake::PixelRect& square, const std::filesystem::path& path) {
  constexpr int kSide = 24, kZoom = 4, kOut = kSide * kZoom;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kOut) * kOut * 3);
  for (int y = 0; y < kOut; ++y) {
    for (int x = 0; x < kOut; ++x) {
      const int sx = std::clamp(square.x0 - kSide / 2 + x / kZoom, 0, p.width - 1);
      const int sy = std::clamp(square.y0 - kSide / 2 + y / kZoom, 0, p.height - 1);
      for (int c = 0; c < 3; ++c) {
        const double v = std::clamp(static_cast<double>(p.at(sx, sy, c)), 0.0, 1.0);
        rgb[(static_cast<std::size_t>(y) * kOut + x) * 3 + c] =
            static_cast<unsigned char>(std::lround(255.0 * std::pow(v, 1 / 2.2)));
      }
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kOut;
  image.height = kOut;
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.string().c_str(), 0, rgb.data(), kOut * 3, nullptr) != 0;
}

void printLine(const char* name, const Figures& f) {
  std::printf("%-22s %8.2f %9.2f %9.2f %13.3f %17.1f\n", name, f.all, f.edges, f.flat, f.falseColour,
              f.worstUndershoot);
}

}  // namespace

int main(int argc, char** argv) {
  std::string geometryName = "2880x1620", dcraw = "dcraw_emu";
  std::optional<std::filesystem::path> crops;
  int border = 4;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--geometry" && hasValue) {
      geometryName = argv[++i];
    } else if (a == "--border" && hasValue) {
      border = std::max(0, std::atoi(argv[++i]));
    } else if (a == "--dcraw" && hasValue) {
      dcraw = argv[++i];
    } else if (a == "--portable") {
      ArriRaw::detail::allowAvx2(false);
    } else if (a == "--crops" && hasValue) {
      crops = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: DemosaicQuality [--geometry NAME] [--border N] [--dcraw PATH] [--crops FOLDER] [--portable]\n");
      return 2;
    }
  }
  arimake::ClipOptions o;
  const std::optional<arimake::Geometry> g = arimake::geometryPreset(geometryName);
  if (!g) {
    std::fprintf(stderr, "DemosaicQuality: unknown geometry %s\n", geometryName.c_str());
    return 2;
  }
  o.geometry = *g;
  o.clipName = "QUALITY";
  const std::vector<std::uint8_t> file = arimake::makeFrameFile(o, 0);
  const ArriRaw::Rgb gains = ArriRaw::recordingGains(arimake::makeHeader(o, 0));
  const arimake::PixelRect square = arimake::movingSquareRect(o.geometry, 0);

  Linear scene{static_cast<int>(g->width), static_cast<int>(g->height), arimake::renderScene(*g, 0)};
  const Masks masks = makeMasks(scene, border);
  // The dark side of the hard edge: the strip around the square.
  const double darkSide = scene.at(square.x1, square.centerY(), 1);
  const double brightSide = scene.at(square.centerX(), square.centerY(), 1);

  std::printf("%s frame of arimake's scene, %d-pixel border left out; hard edge %.2f : %.2f\n", geometryName.c_str(),
              border, brightSide, darkSide);
  std::printf("%-22s %8s %9s %9s %13s %17s\n", "", "all dB", "edges dB", "flat dB", "false colour %",
              "worst undershoot %");

  std::optional<Linear> sdk = developWithSdk(file);
  if (!sdk) {
    std::fprintf(stderr, "DemosaicQuality: the SDK could not develop the frame\n");
    return 1;
  }
  fitToScene(*sdk, scene, masks);
  const Figures ours = measure(*sdk, scene, masks, square, darkSide);
  printLine("SDK", ours);

  std::error_code ec;
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() /
      ("DemosaicQuality." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(work, ec);
  if (crops) {
    std::filesystem::create_directories(*crops, ec);
    if (!writeCrop(*sdk, square, *crops / "sdk.png")) std::fprintf(stderr, "DemosaicQuality: cannot write the crops\n");
  }
  const std::filesystem::path frame = work / "QUALITY_0000000.ari";
  {
    std::ofstream out(frame, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::optional<Figures> ahd;
  const std::array<std::pair<int, const char*>, 3> methods = {
      {{0, "dcraw_emu -q 0 (linear)"}, {3, "dcraw_emu -q 3 (AHD)"}, {11, "dcraw_emu -q 11 (DHT)"}}};
  for (const auto& [quality, name] : methods) {
    std::string why;
    std::optional<Linear> p = developWithDcraw(dcraw, frame, quality, gains, why);
    if (!p || p->width != scene.width || p->height != scene.height) {
      std::printf("%-22s %s\n", name, p ? "picture of another size" : why.c_str());
      continue;
    }
    fitToScene(*p, scene, masks);
    const Figures f = measure(*p, scene, masks, square, darkSide);
    printLine(name, f);
    if (quality == 3) ahd = f;
    if (crops) (void)writeCrop(*p, square, *crops / ("dcraw-q" + std::to_string(quality) + ".png"));
  }
  std::filesystem::remove_all(work, ec);

  std::printf("\ntargets for the SDK:\n");
  bool met = true;
  auto target = [&](const char* what, bool ok, double value, const char* relation, double goal) {
    std::printf("  %-44s %8.2f %s %8.2f  %s\n", what, value, relation, goal, ok ? "met" : "MISSED");
    met = met && ok;
  };
  if (ahd) {
    target("edge PSNR (dB) at least AHD's", ours.edges >= ahd->edges, ours.edges, ">=", ahd->edges);
    target("false colour on neutral edges (%) at most AHD's", ours.falseColour <= ahd->falseColour, ours.falseColour,
           "<=", ahd->falseColour);
  } else {
    std::printf("  (no AHD figures: LibRaw's dcraw_emu did not run)\n");
  }
  target("worst undershoot at the 10:1 edge (%)", ours.worstUndershoot >= 90.0, ours.worstUndershoot, ">=", 90.0);
  return met ? 0 : 1;
}
