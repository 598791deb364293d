#include "PictureColour.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <HostKit/Plugin.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "PictureBands.h"

#if defined(OSPRANE_COLOUR)
#include <ArriRawSDK/ColorScience.h>
#include <Imath/half.h>
#include <OpenColorIO/OpenColorIO.h>
namespace OCIO = OCIO_NAMESPACE;
#endif

namespace osprane {

Chromaticities GamutChromaticities(SceneGamut gamut) {
  if (gamut == SceneGamut::kAces) {
    // ACES2065-1: the AP0 primaries and the ACES white.
    return {{0.7347f, 0.2653f}, {0.0f, 1.0f}, {0.0001f, -0.0770f}, {0.32168f, 0.33767f}};
  }
  return {{0.6840f, 0.3130f}, {0.2210f, 0.8480f}, {0.0861f, -0.1020f}, {0.3127f, 0.3290f}};
}

Chromaticities Rec709Chromaticities() { return {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3127f, 0.3290f}}; }

DisplayColour DescribeDisplayColour(const unsigned char* record, const PictureColour& colour) {
  const auto encoding = ImporterAPI::ReadAt<std::uint32_t>(record, ImporterAPI::SettingsFieldOffset("colorEncoding"));
  const auto exposureIndex = ImporterAPI::ReadAt<std::int32_t>(record, ImporterAPI::SettingsFieldOffset("exposureIndex"));
  DisplayColour display;
  if (colour.LookOutputsRec709() || (!colour.HasLook() && encoding == ImporterAPI::kColorEncodingRec709)) {
    display.kind = DisplayColour::Kind::kRec709;
    display.name = colour.HasLook() ? "Rec 709 (the look's output)" : "Rec 709";
    display.chromaticities = Rec709Chromaticities();
  } else if (colour.HasLook() || encoding == ImporterAPI::kColorEncodingLogC) {
    display.kind = DisplayColour::Kind::kLogC;
    display.name = "ARRI Log C3 (EI " + std::to_string(exposureIndex) + "), ALEXA Wide Gamut";
    if (colour.HasLook()) display.name += ", with the look";
    display.chromaticities = GamutChromaticities(SceneGamut::kAlexaWideGamut);
  } else {
    display.name = "colour encoding " + std::to_string(encoding);
  }
  return display;
}

#if defined(OSPRANE_COLOUR)

namespace {

constexpr float kHostOne = static_cast<float>(kHostSampleOne);
// Rows converted at once within a band: a few hundred KB of floats, which stay in the core's cache between
// the stages.
constexpr std::int32_t kChunkRows = 16;

using Matrix = std::array<float, 9>;

// ALEXA Wide Gamut to ACES2065-1 as OpenColorIO's own ARRI transform has it (with its chromatic adaptation
// from D65 to the ACES white); its Log C part is left out, the decoder's own curve stands in for it.
Matrix AlexaWideGamutToAces() {
  const auto builtin = OCIO::BuiltinTransform::Create();
  builtin->setStyle("ARRI_ALEXA-LOGC-EI800-AWG_to_ACES2065-1");
  const auto group = OCIO::Config::CreateRaw()->getProcessor(builtin)->createGroupTransform();
  for (int i = 0; i < group->getNumTransforms(); ++i) {
    const auto matrix = OCIO::DynamicPtrCast<const OCIO::MatrixTransform>(group->getTransform(i));
    if (!matrix) continue;
    double m[16];
    matrix->getMatrix(m);
    return {static_cast<float>(m[0]), static_cast<float>(m[1]), static_cast<float>(m[2]),
            static_cast<float>(m[4]), static_cast<float>(m[5]), static_cast<float>(m[6]),
            static_cast<float>(m[8]), static_cast<float>(m[9]), static_cast<float>(m[10])};
  }
  throw std::runtime_error("OpenColorIO's ARRI transform has no gamut matrix");
}

bool MentionsSceneLinear(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("linear") != std::string::npos;
}

// An ASC CDL says what it applies to in its InputDescription; any other look takes Log C.
bool TakesSceneLinear(const OCIO::ConstProcessorRcPtr& processor) {
  const auto group = processor->createGroupTransform();
  for (int i = 0; i < group->getNumTransforms(); ++i) {
    const auto cdl = OCIO::DynamicPtrCast<const OCIO::CDLTransform>(group->getTransform(i));
    if (!cdl) continue;
    const OCIO::FormatMetadata& metadata = cdl->getFormatMetadata();
    for (int c = 0; c < metadata.getNumChildrenElements(); ++c) {
      const OCIO::FormatMetadata& child = metadata.getChildElement(c);
      if (std::strcmp(child.getElementName(), "InputDescription") == 0 && MentionsSceneLinear(child.getElementValue())) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

struct PictureColour::State {
  ArriRaw::LogCCurve curve{};
  // Scene-linear light of every host sample: the curve inverted exactly, once per export.
  std::vector<float> decodeTable;
  OCIO::ConstCPUProcessorRcPtr look;
  LookOutput output = LookOutput::kRec709;
  bool takesSceneLinear = false;
  std::optional<Matrix> toAces;
  std::string acesError;

  // Rows [y0, y1) of `in` as floats, four per pixel (OpenColorIO's own layout, the fastest it takes): Log C, or
  // scene-linear light for a look that takes it.
  void Load(const HostPixels& in, std::int32_t y0, std::int32_t y1, bool linear, std::vector<float>& out) const {
    const auto width = static_cast<std::size_t>(in.width);
    out.resize(width * 4 * static_cast<std::size_t>(y1 - y0));
    float* o = out.data();
    for (std::int32_t y = y0; y < y1; ++y) {
      const std::uint16_t* row = in.Row(y);
      if (linear) {
        for (std::size_t x = 0; x < width; ++x, o += 4) {
          o[0] = decodeTable[row[4 * x + 2]];
          o[1] = decodeTable[row[4 * x + 1]];
          o[2] = decodeTable[row[4 * x]];
          o[3] = 1.0f;
        }
      } else {
        for (std::size_t x = 0; x < width; ++x, o += 4) {
          o[0] = row[4 * x + 2] * (1.0f / kHostOne);
          o[1] = row[4 * x + 1] * (1.0f / kHostOne);
          o[2] = row[4 * x] * (1.0f / kHostOne);
          o[3] = 1.0f;
        }
      }
    }
  }

  void ApplyLook(std::vector<float>& rgb, std::int32_t width, std::int32_t rows) const {
    OCIO::PackedImageDesc image(rgb.data(), width, rows, 4);
    look->apply(image);
  }
};

bool PictureColourAvailable() { return true; }

PictureColour::PictureColour(const std::optional<LookSpec>& look, int exposureIndex)
    : mState(std::make_unique<State>()) {
  State& s = *mState;
  s.curve = ArriRaw::LogCCurve::forExposureIndex(exposureIndex);
  s.decodeTable.resize(65536);
  for (std::size_t code = 0; code < s.decodeTable.size(); ++code) {
    s.decodeTable[code] = static_cast<float>(s.curve.decode(static_cast<double>(code) / kHostSampleOne));
  }
  try {
    s.toAces = AlexaWideGamutToAces();
  } catch (const std::exception& error) {
    s.acesError = error.what();
  }
  if (!look) return;
  s.output = look->output;
  const std::string file = HostKit::PathText(std::filesystem::absolute(look->file));
  const auto processorFor = [&](const std::string& cccid) {
    const auto transform = OCIO::FileTransform::Create();
    transform->setSrc(file.c_str());
    if (!cccid.empty()) transform->setCCCId(cccid.c_str());
    transform->setInterpolation(OCIO::INTERP_BEST);
    return OCIO::Config::CreateRaw()->getProcessor(transform);
  };
  try {
    std::string cccid = look->cccid;
    std::string extension = look->file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    // A CDL or collection of one correction needs no id; of several, the id says which.
    if (cccid.empty() && (extension == ".cdl" || extension == ".ccc")) {
      bool several = true;
      try {
        (void)processorFor("1");
      } catch (const OCIO::Exception&) {
        several = false;
      }
      if (several) throw std::runtime_error("the look " + file + " holds several corrections: --cccid names one");
      cccid = "0";
    }
    const auto processor = processorFor(cccid);
    s.takesSceneLinear = TakesSceneLinear(processor);
    s.look = processor->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_DEFAULT);
  } catch (const OCIO::Exception& error) {
    throw std::runtime_error("the look " + file + " cannot be used: " + error.what());
  }
}

PictureColour::~PictureColour() = default;

bool PictureColour::HasLook() const { return mState->look != nullptr; }
bool PictureColour::LookOutputsRec709() const { return HasLook() && mState->output == LookOutput::kRec709; }
bool PictureColour::LookTakesSceneLinear() const { return HasLook() && mState->takesSceneLinear; }

void PictureColour::ToDisplay(const HostPixels& in, HostPicture& out) const {
  const State& s = *mState;
  out.Resize(in.width, in.height);
  const std::size_t bytes = static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height) * 8;
  // A scene-linear look that keeps the camera's encoding goes back to Log C for the display picture.
  const bool reencode = s.takesSceneLinear && s.output == LookOutput::kLogC;
  InPictureBands(in.height, bytes, [&](std::int32_t first, std::int32_t end) {
    std::vector<float> rgb;
    for (std::int32_t y0 = first; y0 < end; y0 += kChunkRows) {
      const std::int32_t y1 = std::min(end, y0 + kChunkRows);
      if (!s.look) {
        for (std::int32_t y = y0; y < y1; ++y) std::memcpy(out.Row(y), in.Row(y), static_cast<std::size_t>(in.width) * 8);
        continue;
      }
      s.Load(in, y0, y1, s.takesSceneLinear, rgb);
      s.ApplyLook(rgb, in.width, y1 - y0);
      const float* v = rgb.data();
      for (std::int32_t y = y0; y < y1; ++y) {
        std::uint16_t* row = out.Row(y);
        for (std::int32_t x = 0; x < in.width; ++x, v += 4, row += 4) {
          for (int c = 0; c < 3; ++c) {
            float value = reencode ? static_cast<float>(s.curve.encode(v[c])) : v[c];
            // Written so that NaN ends at 0; the value is not negative, so adding a half rounds it.
            value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
            row[2 - c] = static_cast<std::uint16_t>(value * kHostOne + 0.5f);
          }
          row[3] = static_cast<std::uint16_t>(kHostSampleOne);
        }
      }
    }
  });
}

void PictureColour::ToSceneLinear(const HostPixels& in, SceneGamut gamut, HalfPicture& out) const {
  const State& s = *mState;
  if (s.look && s.output == LookOutput::kRec709 && !s.takesSceneLinear) {
    throw std::runtime_error(
        "the look makes a Rec 709 display picture, which holds no scene-linear light for OpenEXR "
        "(--look-output logc keeps the camera's encoding)");
  }
  if (gamut == SceneGamut::kAces && !s.toAces) {
    throw std::runtime_error("OpenColorIO offers no ALEXA Wide Gamut to ACES transform: " + s.acesError);
  }
  out.width = static_cast<std::uint32_t>(in.width);
  out.height = static_cast<std::uint32_t>(in.height);
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  const std::size_t bytes = static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height) * 8;
  const Matrix* matrix = gamut == SceneGamut::kAces ? &*s.toAces : nullptr;
  const std::uint16_t one = Imath::half(1.0f).bits();
  InPictureBands(in.height, bytes, [&](std::int32_t first, std::int32_t end) {
    std::vector<float> rgb;
    for (std::int32_t y0 = first; y0 < end; y0 += kChunkRows) {
      const std::int32_t y1 = std::min(end, y0 + kChunkRows);
      // Without a look the decode table gives scene-linear light at once.
      s.Load(in, y0, y1, !s.look || s.takesSceneLinear, rgb);
      if (s.look) {
        s.ApplyLook(rgb, in.width, y1 - y0);
        if (!s.takesSceneLinear) {
          for (std::size_t i = 0; i < rgb.size(); i += 4) {
            for (std::size_t c = 0; c < 3; ++c) rgb[i + c] = static_cast<float>(s.curve.decode(rgb[i + c]));
          }
        }
      }
      const float* v = rgb.data();
      std::uint16_t* o = out.rgba.data() + static_cast<std::size_t>(y0) * out.width * 4;
      for (std::size_t i = 0, n = rgb.size() / 4; i < n; ++i, v += 4, o += 4) {
        float r = v[0], g = v[1], b = v[2];
        if (matrix != nullptr) {
          const Matrix& m = *matrix;
          r = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
          g = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
          b = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
        }
        o[0] = Imath::half(r).bits();
        o[1] = Imath::half(g).bits();
        o[2] = Imath::half(b).bits();
        o[3] = one;
      }
    }
  });
}

#else

struct PictureColour::State {};

bool PictureColourAvailable() { return false; }

PictureColour::PictureColour(const std::optional<LookSpec>& look, int) {
  if (look) throw std::runtime_error("looks are not available in this build (it has no OpenColorIO)");
}
PictureColour::~PictureColour() = default;
bool PictureColour::HasLook() const { return false; }
bool PictureColour::LookOutputsRec709() const { return false; }
bool PictureColour::LookTakesSceneLinear() const { return false; }
void PictureColour::ToDisplay(const HostPixels& in, HostPicture& out) const {
  out.Reset(in.width, in.height);
  for (std::int32_t y = 0; y < in.height; ++y) std::memcpy(out.Row(y), in.Row(y), static_cast<std::size_t>(in.width) * 8);
}
void PictureColour::ToSceneLinear(const HostPixels&, SceneGamut, HalfPicture&) const {
  throw std::runtime_error("scene-linear pictures are not available in this build (it has no OpenColorIO)");
}

#endif

}  // namespace osprane
