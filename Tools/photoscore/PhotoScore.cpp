/*
 * Measures how closely a developed raw frame matches the photograph it was made from.
 * loadPhotograph gives the linear scene, record turns it into an ARRIRAW file in memory, and
 * developWithSdk develops that file, while readPpm16 takes in a picture developed elsewhere.
 * fitGains then removes a scale difference per channel, classify sorts the scene's pixels into
 * flat areas and edges, and measure compares the two pictures class by class. Scene and developed
 * picture must have the same size, and measure needs a border of at least 1.
 */
#include "PhotoScore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <random>

#include <png.h>

#include <ArriRawSDK/ArriRaw.h>
#include <ArriRawSDK/SensorData.h>

#include "ArriClipWriter.h"

namespace photoscore {

namespace fs = std::filesystem;

std::optional<Picture> loadPhotograph(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return std::nullopt;
  // Asks libpng for 16-bit linear light, so no sRGB decoding is needed here. It has to be set
  // before the buffer is sized, as PNG_IMAGE_SIZE depends on it; that size is in bytes, hence the
  // division by 2.
  image.format = PNG_FORMAT_LINEAR_RGB;
  std::vector<std::uint16_t> samples(PNG_IMAGE_SIZE(image) / 2);
  if (!png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr)) return std::nullopt;
  const ArriRaw::Matrix3 toAwg = ArriRaw::invert(ArriRaw::alexaWideGamutTo(ArriRaw::ColorSpace::Rec709));
  // Two columns more than a multiple of 16: see the declaration.
  Picture p{(static_cast<int>(image.width) - 2) / 16 * 16 + 2, static_cast<int>(image.height) & ~1, {}};
  // A 1000×667 file becomes 994×666: (1000 − 2) / 16 × 16 + 2 = 994, and clearing the lowest bit
  // makes the height even. The surplus is cut at the right and bottom.
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // Rows in samples are image.width long, not p.width; using the trimmed width would skew the
      // picture.
      const std::uint16_t* s = &samples[(static_cast<std::size_t>(y) * image.width + x) * 3];
      const ArriRaw::Rgb v = ArriRaw::apply(toAwg, {s[0] / 65535.0, s[1] / 65535.0, s[2] / 65535.0});
      for (int c = 0; c < 3; ++c) p.at(x, y, c) = static_cast<float>(std::max(0.0, v[c]));
    }
  }
  return p;
}

// Nothing is clamped: the caller must keep the rectangle inside p.
Picture crop(const Picture& p, int x0, int y0, int width, int height) {
  Picture out{width, height, {}};
  out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) out.at(x, y, c) = p.at(x0 + x, y0 + y, c);
    }
  }
  return out;
}

// Takes a window two columns narrower than p, so shift may be 0, 1 or 2. Different shifts put the
// same detail on different columns of the colour filter pattern. A width from loadPhotograph
// becomes a multiple of 16, for example 994 − 2 = 992.
Picture phase(const Picture& p, int shift) {
  Picture out{p.width - 2, p.height, {}};
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      for (int c = 0; c < 3; ++c) out.at(x, y, c) = p.at(x + shift, y, c);
    }
  }
  return out;
}

// The gains come from the same header that is stored in the file, so the recorded codes and the
// settings a developer reads agree. The whole picture counts as active.
Recording record(const Picture& scene, int exposureIndex, const std::optional<Noise>& noise) {
  arimake::ClipOptions o;
  o.clipName = "PHOTO";
  o.geometry = {static_cast<std::uint32_t>(scene.width), static_cast<std::uint32_t>(scene.height),
                static_cast<std::uint32_t>(scene.width), static_cast<std::uint32_t>(scene.height)};
  o.exposureIndex = static_cast<std::uint32_t>(exposureIndex);
  const ArriRawMeta::ArriFileHeaderV3 header = arimake::makeHeader(o, 0);
  Recording r;
  r.gains = ArriRaw::recordingGains(header);
  const double black = o.blackLevel, range = ArriRaw::kSensorWhiteCode - black;
  // A fixed seed makes the noise repeatable. Without noise the generator is never drawn from.
  std::mt19937_64 random(noise ? noise->seed : 0);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<std::uint16_t> codes(static_cast<std::size_t>(scene.width) * scene.height);
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      const int c = static_cast<int>(ArriRaw::cfaColorAt(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
      // Each pixel keeps only the channel its filter passes. Clamping at 1 imitates a full sensor:
      // scene values above 1 / gain are lost.
      double signal = std::clamp(scene.at(x, y, c) * r.gains[c], 0.0, 1.0);
      if (noise) {
        const double electrons = signal * noise->fullWell;
        // Works in electrons: the variance of photon noise equals the electron count, and read
        // noise adds to it as a square. With fullWell 10000 and readNoise 10, a signal of 0.25 is
        // 2500 electrons, so the deviation is √2600 ≈ 51 electrons, or 0.0051 of the signal range.
        signal += std::sqrt(electrons + noise->readNoise * noise->readNoise) * normal(random) / noise->fullWell;
      }
      // Noise is added after the clipping above, so codes may fall below black or rise above
      // white. The second clamp holds them within 12 bits.
      codes[static_cast<std::size_t>(y) * scene.width + x] =
          static_cast<std::uint16_t>(std::lround(std::clamp(black + range * signal, 0.0, 4095.0)));
    }
  }
  r.file.resize(sizeof(header) + header.imageDataSize);
  std::memcpy(r.file.data(), &header, sizeof(header));
  (void)ArriRaw::packSensorData(codes.data(), o.geometry.width, o.geometry.height, r.file.data() + sizeof(header),
                                header.imageDataSize);
  return r;
}

// Reads the metadata first, since the settings and the buffer size depend on it, and the pixels
// only after setup. Any failing step gives an empty result.
std::optional<Picture> developWithSdk(const std::vector<std::uint8_t>& file, double* seconds) {
  ArriRaw::ArriRawImageDecoder decoder;
  ArriRaw::RawImageMetadata metadata;
  if (decoder.read(metadata, file.data(), file.size()).isError()) return std::nullopt;
  // The file's own settings go in first, then colour space and encoding are replaced, so the
  // result has the primaries of the scene. In the opposite order the header could undo the choice.
  ArriRaw::ArriRawDecoderSettings s;
  (void)s.setFromFileHeader(metadata);
  (void)s.setColorSpace(ArriRaw::ColorSpace::AlexaWideGamut);
  (void)s.setColorEncoding(ArriRaw::ColorEncoding::LogC);
  if (decoder.setup(s).isError()) return std::nullopt;
  const int w = static_cast<int>(metadata.arriFileHeader().imageWidth);
  const int h = static_cast<int>(metadata.arriFileHeader().imageHeight);
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(w) * h * 3);
  ArriRaw::RgbImageDataTpl<unsigned short> image;
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(w) * 6;
  // The three channels are interleaved in one buffer: each starts one sample after the previous,
  // steps by 3 samples, and has rows of w × 6 bytes. Height is passed before width.
  if (image.map({pixels.data(), 3, rowBytes}, {pixels.data() + 1, 3, rowBytes}, {pixels.data() + 2, 3, rowBytes}, h, w)
          .isError()) {
    return std::nullopt;
  }
  // Only the decoding of the picture is timed; metadata, setup and the LogC conversion below stay
  // outside.
  const auto start = std::chrono::steady_clock::now();
  if (decoder.read(image, file.data(), file.size()).isError()) return std::nullopt;
  if (seconds != nullptr) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The LogC curve varies with the exposure index, so it is taken from the settings the frame was
  // developed with.
  const ArriRaw::LogCCurve curve = ArriRaw::LogCCurve::forExposureIndex(s.getISO());
  // The decoded curve as a table of all 65536 codes.
  std::vector<float> table(65536);
  for (int i = 0; i < 65536; ++i) table[static_cast<std::size_t>(i)] = static_cast<float>(curve.decode(i / 65535.0));
  Picture out{w, h, std::vector<float>(pixels.size())};
  for (std::size_t i = 0; i < pixels.size(); ++i) out.rgb[i] = table[pixels[i]];
  return out;
}

std::optional<Picture> readPpm16(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxValue = 0;
  in >> magic >> w >> h >> maxValue;
  // Exactly one whitespace byte separates the header from the samples. Skipping more could swallow
  // samples that happen to look like whitespace.
  in.get();
  if (!in || magic != "P6" || w <= 0 || h <= 0 || maxValue != 65535) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(w) * h * 6);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return std::nullopt;
  Picture out{w, h, std::vector<float>(bytes.size() / 2)};
  for (std::size_t i = 0; i < out.rgb.size(); ++i) {
    // Samples are stored high byte first: 0x12 0x34 gives 4660. Values stay in 0 to 65535, so they
    // need fitGains before measure, which clamps at 1.
    out.rgb[i] = static_cast<float>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  }
  return out;
}

// Finds for each channel the gain g that minimises the sum of (g·p − scene)², which is Σ(p·scene)
// / Σ(p²). For p = 2, 4 and scene = 1, 2 that is 10 / 20 = 0.5. The border is left out of the fit,
// but p is scaled in place everywhere. A channel that is zero throughout keeps gain 1.
std::array<double, 3> fitGains(Picture& p, const Picture& scene, int border) {
  std::array<double, 3> g{};
  for (int c = 0; c < 3; ++c) {
    double sxy = 0, sxx = 0;
    for (int y = border; y < p.height - border; ++y) {
      for (int x = border; x < p.width - border; ++x) {
        const double v = p.at(x, y, c);
        sxy += v * scene.at(x, y, c);
        sxx += v * v;
      }
    }
    g[static_cast<std::size_t>(c)] = sxx > 0 ? sxy / sxx : 1.0;
  }
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      for (int c = 0; c < 3; ++c) p.at(x, y, c) = static_cast<float>(p.at(x, y, c) * g[static_cast<std::size_t>(c)]);
    }
  }
  return g;
}

inline double display(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The sRGB encoding, which makes equal errors look about equally large in dark and bright areas:
// 0.18 becomes about 0.46. Everything above 1 encodes as 1, so differences there don't count.
double displayEncode(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Kinds are 1 flat, 2 edge near an axis, 3 edge near a diagonal, 4 edge between the two, and 0
// anything else, border included. They come from the scene alone, so different developed pictures
// are judged on the same pixels.
Classes classify(const Picture& scene, int border) {
  Classes k;
  k.shown = scene;
  for (float& v : k.shown.rgb) v = static_cast<float>(displayEncode(v));
  const int w = scene.width, h = scene.height;
  k.kind.assign(static_cast<std::size_t>(w) * h, 0);
  auto luma = [&](int x, int y) {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return 0.25 * k.shown.at(x, y, 0) + 0.5 * k.shown.at(x, y, 1) + 0.25 * k.shown.at(x, y, 2);
  };
  for (int y = border; y < h - border; ++y) {
    for (int x = border; x < w - border; ++x) {
      double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          for (int c = 0; c < 3; ++c) {
            const double v = k.shown.at(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1), c);
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
          }
        }
      }
      // The widest range of any one channel over 5×5 pixels, so a change of colour at equal
      // brightness also keeps a pixel from being flat.
      const double spread = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (spread < 0.02) {
        k.kind[i] = 1;
        continue;
      }
      // Sobel gradients, gx across and gy down, on the display-encoded luma.
      const double gx = (luma(x + 1, y - 1) + 2 * luma(x + 1, y) + luma(x + 1, y + 1)) -
                        (luma(x - 1, y - 1) + 2 * luma(x - 1, y) + luma(x - 1, y + 1));
      const double gy = (luma(x - 1, y + 1) + 2 * luma(x, y + 1) + luma(x + 1, y + 1)) -
                        (luma(x - 1, y - 1) + 2 * luma(x, y - 1) + luma(x + 1, y - 1));
      // A vertical step of height h gives gx = 4h, so the division makes the magnitude the step
      // height itself; the limit below is a step of 0.06 of the display range.
      const double magnitude = std::hypot(gx, gy) / 4;
      // Stays kind 0: too busy to be flat, too weak for an edge. measure counts such pixels only
      // in the overall figures.
      if (magnitude < 0.06) continue;
      // Angle folded into [0, 45] degrees from the nearest axis.
      double angle = std::atan2(std::fabs(gy), std::fabs(gx)) * 180.0 / M_PI;
      if (angle > 45) angle = 90 - angle;
      // With gx = 1 and gy = 3 the angle is 71.6°, folded to 18.4°; that lies between the limits,
      // so the pixel ends as kind 4.
      k.kind[i] = angle < 15 ? 2 : (angle > 30 ? 3 : 0);
      if (k.kind[i] == 0) k.kind[i] = 4;  // an edge between the two
    }
  }
  return k;
}

// Gathers squared errors per class, and counts of visible faults, in one pass. The 3×3
// neighbourhoods are read without clamping, which is why border must be at least 1. Use the border
// given to classify.
Figures measure(const Picture& p, const Picture& scene, const Classes& k, int border) {
  const int w = p.width, h = p.height;
  Picture shown = p;
  for (float& v : shown.rgb) v = static_cast<float>(displayEncode(v));
  enum { kAll, kEdge, kFlat, kAxis, kDiagonal, kLinearAll, kLinearEdge, kSums };
  double se[kSums] = {}, n[kSums] = {};
  double falseColour = 0, edges = 0, zipper = 0, valid = 0, overshoot = 0;
  for (int y = border; y < h - border; ++y) {
    for (int x = border; x < w - border; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      double e = 0, el = 0;
      for (int c = 0; c < 3; ++c) {
        e += std::pow(shown.at(x, y, c) - k.shown.at(x, y, c), 2);
        // Both sides are limited to 1, so a highlight brighter than white costs nothing if it was
        // developed as white.
        el += std::pow(std::clamp(static_cast<double>(p.at(x, y, c)), 0.0, 1.0) - std::min(1.0f, scene.at(x, y, c)), 2);
      }
      const int kind = k.kind[i];
      const bool edge = kind >= 2;
      auto add = [&](int s, double v) {
        se[s] += v;
        // e and el each sum three channels, so a pixel counts as three samples.
        n[s] += 3;
      };
      add(kAll, e);
      add(kLinearAll, el);
      if (kind == 1) add(kFlat, e);
      if (edge) {
        add(kEdge, e);
        add(kLinearEdge, el);
        edges += 1;
        if (kind == 2) add(kAxis, e);
        if (kind == 3) add(kDiagonal, e);
        // Compares R − G and B − G with the scene. An equal error in all three channels cancels
        // out, so only a shift of colour counts.
        const double dr = (shown.at(x, y, 0) - shown.at(x, y, 1)) - (k.shown.at(x, y, 0) - k.shown.at(x, y, 1));
        const double db = (shown.at(x, y, 2) - shown.at(x, y, 1)) - (k.shown.at(x, y, 2) - k.shown.at(x, y, 1));
        if (std::max(std::fabs(dr), std::fabs(db)) > 0.04) falseColour += 1;
        double excursion = 0;
        for (int c = 0; c < 3; ++c) {
          double lo = 1e9, hi = -1e9;
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              lo = std::min(lo, static_cast<double>(k.shown.at(x + dx, y + dy, c)));
              hi = std::max(hi, static_cast<double>(k.shown.at(x + dx, y + dy, c)));
            }
          }
          const double v = shown.at(x, y, c);
          // Only the part outside the scene's 3×3 range counts: with hi = 0.60, a value of 0.65
          // adds 0.05. Blur stays within the range and adds nothing.
          excursion += std::max(0.0, v - hi) + std::max(0.0, lo - v);
        }
        overshoot += excursion / 3;
      }
      // Zipper: against the neighbour most like this pixel in the scene.
      double best = 1e9, bestOut = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          double d = 0, dOut = 0;
          for (int c = 0; c < 3; ++c) {
            d += std::fabs(k.shown.at(x + dx, y + dy, c) - k.shown.at(x, y, c));
            dOut += std::fabs(shown.at(x + dx, y + dy, c) - shown.at(x, y, c));
          }
          // On a tie the neighbour visited first is kept.
          if (d < best) {
            best = d;
            bestOut = dOut;
          }
        }
      }
      valid += 1;
      // The distances sum three channels, hence 0.03 × 3. A pixel counts when it differs from its
      // closest scene neighbour by that much more than it does in the scene.
      if (bestOut - best > 0.03 * 3) zipper += 1;
    }
  }
  // Peak value is 1, so count / sum is the inverse of the mean squared error: 0.0001 gives 40 dB.
  // An empty class or an exact match gives NAN.
  auto psnr = [](double sum, double count) { return count > 0 && sum > 0 ? 10.0 * std::log10(count / sum) : NAN; };
  Figures f;
  f.all = psnr(se[kAll], n[kAll]);
  f.edges = psnr(se[kEdge], n[kEdge]);
  f.flat = psnr(se[kFlat], n[kFlat]);
  f.axis = psnr(se[kAxis], n[kAxis]);
  f.diagonal = psnr(se[kDiagonal], n[kDiagonal]);
  f.linearAll = psnr(se[kLinearAll], n[kLinearAll]);
  f.linearEdges = psnr(se[kLinearEdge], n[kLinearEdge]);
  // False colour is a percentage of edge pixels, zipper a percentage of all pixels inside the
  // border, and overshoot the mean per edge pixel in thousandths of the display range.
  f.falseColour = edges > 0 ? 100.0 * falseColour / edges : 0;
  f.zipper = valid > 0 ? 100.0 * zipper / valid : 0;
  f.overshoot = edges > 0 ? 1000.0 * overshoot / edges : 0;
  return f;
}

}  // namespace photoscore
