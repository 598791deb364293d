#include "PictureColour.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "PictureBands.h"

#if defined(OSPRANE_COLOUR)
#include <ArriRawSDK/ColorScience.h>
#include <Imath/half.h>
#include <OpenColorIO/OpenColorIO.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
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
  const auto exposureIndex =
      ImporterAPI::ReadAt<std::int32_t>(record, ImporterAPI::SettingsFieldOffset("exposureIndex"));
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
      if (std::strcmp(child.getElementName(), "InputDescription") == 0 &&
          MentionsSceneLinear(child.getElementValue())) {
        return true;
      }
    }
  }
  return false;
}

// Four floats as one value (GCC's and clang's vector extension): a lattice node's R, G, B and a pad.
typedef float Float4 __attribute__((vector_size(16)));

// A host sample in [0, 1] written back as one: NaN ends at 0, and as the value is not negative, adding a half
// rounds it.
inline std::uint16_t HostSample(float value) {
  value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
  return static_cast<std::uint16_t>(value * kHostOne + 0.5f);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define OSPRANE_LATTICE_AVX2 1

bool CpuHasAvx2() {
  static const bool sHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  }();
  return sHas;
}

// What Lattice::Row does, eight pixels at a time (their cells, tetrahedra and weights in vectors): `count` a
// multiple of 8.
__attribute__((target("avx2,fma"))) void LatticeRowAvx2(const float* nodes, std::int32_t size, const std::uint16_t* in,
                                                        std::uint16_t* out, std::size_t count) {
  const __m256 scale = _mm256_set1_ps(static_cast<float>(size - 1) / kHostOne);
  const __m256 last = _mm256_set1_ps(static_cast<float>(size - 1));
  const __m256i lastBase = _mm256_set1_epi32(size - 2);
  // Steps between nodes, in floats (four to a node).
  const __m256i dr = _mm256_set1_epi32(4), dg = _mm256_set1_epi32(4 * size), db = _mm256_set1_epi32(4 * size * size);
  const __m256i all = _mm256_add_epi32(dr, _mm256_add_epi32(dg, db));
  const __m256i low16 = _mm256_set1_epi32(0xffff);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(kHostSampleOne));
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 full = _mm_set1_ps(kHostOne), half = _mm_set1_ps(0.5f);
  alignas(32) std::int32_t first[8], second[8], third[8], fourth[8];
  alignas(32) float highs[8], middles[8], lows[8];
  const __m256i evenOdd = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (std::size_t i = 0; i < count; i += 8, in += 32, out += 32) {
    // Eight pixels of b, g, r, x: the (b, g) and (r, x) pairs gathered into a vector each.
    const __m256i a = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), evenOdd);
    const __m256i b =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16)), evenOdd);
    const __m256i bg = _mm256_permute2x128_si256(a, b, 0x20), rx = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256 xr = _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(rx, low16)), scale), last);
    const __m256 xg = _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(bg, 16)), scale), last);
    const __m256 xb = _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(bg, low16)), scale), last);
    const __m256i ir = _mm256_min_epi32(_mm256_cvttps_epi32(xr), lastBase);
    const __m256i ig = _mm256_min_epi32(_mm256_cvttps_epi32(xg), lastBase);
    const __m256i ib = _mm256_min_epi32(_mm256_cvttps_epi32(xb), lastBase);
    const __m256 fr = _mm256_sub_ps(xr, _mm256_cvtepi32_ps(ir));
    const __m256 fg = _mm256_sub_ps(xg, _mm256_cvtepi32_ps(ig));
    const __m256 fb = _mm256_sub_ps(xb, _mm256_cvtepi32_ps(ib));
    const __m256i base = _mm256_add_epi32(_mm256_mullo_epi32(ir, dr),
                                          _mm256_add_epi32(_mm256_mullo_epi32(ig, dg), _mm256_mullo_epi32(ib, db)));
    const __m256i rAboveG = _mm256_castps_si256(_mm256_cmp_ps(fr, fg, _CMP_GE_OQ));
    const __m256i rAboveB = _mm256_castps_si256(_mm256_cmp_ps(fr, fb, _CMP_GE_OQ));
    const __m256i gAboveB = _mm256_castps_si256(_mm256_cmp_ps(fg, fb, _CMP_GE_OQ));
    const __m256i most =
        _mm256_blendv_epi8(_mm256_blendv_epi8(db, dg, gAboveB), dr, _mm256_and_si256(rAboveG, rAboveB));
    const __m256i least =
        _mm256_blendv_epi8(_mm256_blendv_epi8(dr, dg, rAboveG), db, _mm256_and_si256(gAboveB, rAboveB));
    const __m256 high = _mm256_max_ps(fr, _mm256_max_ps(fg, fb)), low = _mm256_min_ps(fr, _mm256_min_ps(fg, fb));
    const __m256 middle = _mm256_sub_ps(_mm256_sub_ps(_mm256_add_ps(fr, _mm256_add_ps(fg, fb)), high), low);
    const __m256i i1 = _mm256_add_epi32(base, most);
    const __m256i i3 = _mm256_add_epi32(base, all);
    const __m256i i2 = _mm256_sub_epi32(i3, least);
    // Each pixel's four nodes are loaded whole (R, G, B and the pad side by side) and blended with its
    // weights: fewer loads than gathering every channel of every node on its own.
    _mm256_store_si256(reinterpret_cast<__m256i*>(first), base);
    _mm256_store_si256(reinterpret_cast<__m256i*>(second), i1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(third), i2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(fourth), i3);
    _mm256_store_ps(highs, high);
    _mm256_store_ps(middles, middle);
    _mm256_store_ps(lows, low);
    for (int p = 0; p < 8; ++p) {
      const __m128 v0 = _mm_load_ps(nodes + first[p]), v1 = _mm_load_ps(nodes + second[p]);
      const __m128 v2 = _mm_load_ps(nodes + third[p]), v3 = _mm_load_ps(nodes + fourth[p]);
      __m128 v = _mm_fmadd_ps(_mm_broadcast_ss(highs + p), _mm_sub_ps(v1, v0), v0);
      v = _mm_fmadd_ps(_mm_broadcast_ss(middles + p), _mm_sub_ps(v2, v1), v);
      v = _mm_fmadd_ps(_mm_broadcast_ss(lows + p), _mm_sub_ps(v3, v2), v);
      // max and min with the value second: NaN ends at 0, as in HostSample.
      v = _mm_min_ps(one, _mm_max_ps(zero, v));
      // R, G, B, pad as integers, then b, g, r and an opaque alpha, packed to 16 bits.
      __m128i q = _mm_cvttps_epi32(_mm_fmadd_ps(v, full, half));
      q = _mm_blend_epi16(_mm_shuffle_epi32(q, _MM_SHUFFLE(3, 0, 1, 2)), opaque, 0xC0);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * p), _mm_packus_epi32(q, q));
    }
  }
}
#endif

// A 3D LUT's lattice of size³ nodes, red varying fastest, interpolated in tetrahedra as OpenColorIO's CPU
// renderer interpolates a 3D LUT. A look that OpenColorIO reduces to one such LUT runs here, straight from the
// frame's 16-bit samples to the display picture's, eight pixels at a time where the processor has AVX2: the
// float pictures on either side of OpenColorIO's processor cost as much as its interpolation, which works one
// pixel at a time.
class Lattice {
 public:
  // The lattice of `cpu`, when the optimised `processor` is one tetrahedral 3D LUT (with nothing else but
  // ranges, which the clamp to the lattice covers) and both of Row's roads reproduce what `cpu` makes of
  // every probed sample; otherwise nothing, and the look runs through OpenColorIO.
  static std::optional<Lattice> Of(const OCIO::ConstProcessorRcPtr& processor, const OCIO::ConstCPUProcessorRcPtr& cpu);

  // `width` host pixels (b, g, r, x; kHostSampleOne for 1.0) through the look, alpha opaque.
  void Row(const std::uint16_t* in, std::uint16_t* out, std::int32_t width) const { Row(in, out, width, true); }

 private:
  void Row(const std::uint16_t* in, std::uint16_t* out, std::int32_t width, bool vectors) const {
    std::size_t done = 0;
#if defined(OSPRANE_LATTICE_AVX2)
    if (vectors && CpuHasAvx2()) {
      done = static_cast<std::size_t>(width) / 8 * 8;
      LatticeRowAvx2(reinterpret_cast<const float*>(mNodes.data()), mSize, in, out, done);
    }
#else
    (void)vectors;
#endif
    for (std::size_t x = done; x < static_cast<std::size_t>(width); ++x) {
      const Float4 v = At(in + 4 * x);
      for (int c = 0; c < 3; ++c) out[4 * x + 2 - static_cast<std::size_t>(c)] = HostSample(v[c]);
      out[4 * x + 3] = static_cast<std::uint16_t>(kHostSampleOne);
    }
  }

  Float4 At(const std::uint16_t* bgra) const {
    float f[3];
    std::size_t i[3];
    for (int c = 0; c < 3; ++c) {
      float x = static_cast<float>(bgra[2 - c]) * mScale;
      x = x < mLast ? x : mLast;
      const auto whole = std::min(static_cast<std::int32_t>(x), mSize - 2);
      f[c] = x - static_cast<float>(whole);
      i[c] = static_cast<std::size_t>(whole);
    }
    const std::size_t dr = 1, dg = static_cast<std::size_t>(mSize), db = dg * dg, all = dr + dg + db;
    const Float4* n = mNodes.data() + i[0] * dr + i[1] * dg + i[2] * db;
    const float fr = f[0], fg = f[1], fb = f[2];
    // The tetrahedron the point lies in runs from the lattice cell's first node along the axis of the largest
    // fraction, then the middle one, to the opposite node; ties give the same value either way.
    const std::size_t most = fr >= fg && fr >= fb ? dr : (fg >= fb ? dg : db);
    const std::size_t least = fb <= fg && fb <= fr ? db : (fg <= fr ? dg : dr);
    const float high = std::max(fr, std::max(fg, fb)), low = std::min(fr, std::min(fg, fb));
    const float middle = fr + fg + fb - high - low;
    const Float4 c0 = n[0], c1 = n[most], c2 = n[all - least], c3 = n[all];
    return c0 + high * (c1 - c0) + middle * (c2 - c1) + low * (c3 - c2);
  }

  std::int32_t mSize = 0;
  float mScale = 0, mLast = 0;
  std::vector<Float4> mNodes;
};

std::optional<Lattice> Lattice::Of(const OCIO::ConstProcessorRcPtr& processor,
                                   const OCIO::ConstCPUProcessorRcPtr& cpu) {
  const auto group =
      processor->getOptimizedProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_DEFAULT)
          ->createGroupTransform();
  unsigned long size = 0;
  for (int t = 0; t < group->getNumTransforms(); ++t) {
    const OCIO::ConstTransformRcPtr transform = group->getTransform(t);
    if (transform->getTransformType() == OCIO::TRANSFORM_TYPE_RANGE) continue;
    const auto lut = OCIO::DynamicPtrCast<const OCIO::Lut3DTransform>(transform);
    if (!lut || size != 0 || lut->getDirection() != OCIO::TRANSFORM_DIR_FORWARD) return std::nullopt;
    if (lut->getInterpolation() != OCIO::INTERP_TETRAHEDRAL && lut->getInterpolation() != OCIO::INTERP_BEST) {
      return std::nullopt;
    }
    size = lut->getGridSize();
  }
  if (size < 2 || size > 129) return std::nullopt;
  Lattice lattice;
  lattice.mSize = static_cast<std::int32_t>(size);
  lattice.mLast = static_cast<float>(size - 1);
  lattice.mScale = lattice.mLast / kHostOne;
  lattice.mNodes.resize(size * size * size);
  // The nodes as OpenColorIO evaluates them, whatever bit depth or scale the file kept them in.
  for (unsigned long b = 0, k = 0; b < size; ++b) {
    for (unsigned long g = 0; g < size; ++g) {
      for (unsigned long r = 0; r < size; ++r, ++k) {
        float rgb[3] = {static_cast<float>(r) / lattice.mLast, static_cast<float>(g) / lattice.mLast,
                        static_cast<float>(b) / lattice.mLast};
        cpu->applyRGB(rgb);
        lattice.mNodes[k] = Float4{rgb[0], rgb[1], rgb[2], 0.0f};
      }
    }
  }
  // Probes: a grid of samples over the whole range and past its end, and scattered ones between (a count
  // that leaves a few for the one-pixel road after the eight-pixel one); each must come out as OpenColorIO
  // has it, rounded to the same host sample or the next.
  std::vector<std::uint16_t> probes;
  for (std::uint32_t b = 0; b <= 36000; b += 2250) {
    for (std::uint32_t g = 0; g <= 36000; g += 2250) {
      for (std::uint32_t r = 0; r <= 36000; r += 2250) {
        probes.insert(probes.end(),
                      {static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(r), 0});
      }
    }
  }
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::uint16_t>((state >> 8) % (kHostSampleOne + 1));
  };
  while (probes.size() / 4 % 8 != 7 || probes.size() / 4 < 8192)
    probes.insert(probes.end(), {next(), next(), next(), 0});
  const auto width = static_cast<std::int32_t>(probes.size() / 4);
  std::vector<std::uint16_t> got(probes.size());
  for (const bool vectors : {false, true}) {
    lattice.Row(probes.data(), got.data(), width, vectors);
    for (std::size_t p = 0; p < probes.size(); p += 4) {
      float expected[3] = {probes[p + 2] / kHostOne, probes[p + 1] / kHostOne, probes[p] / kHostOne};
      cpu->applyRGB(expected);
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(int{got[p + 2 - c]} - int{HostSample(expected[c])}) > 1) return std::nullopt;
      }
      if (got[p + 3] != kHostSampleOne) return std::nullopt;
    }
  }
  return lattice;
}

}  // namespace

struct PictureColour::State {
  ArriRaw::LogCCurve curve{};
  // Scene-linear light of every host sample: the curve inverted exactly, once per export.
  std::vector<float> decodeTable;
  OCIO::ConstCPUProcessorRcPtr look;
  std::optional<Lattice> lattice;  // the look, when it is one 3D LUT that runs here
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
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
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
    if (!s.takesSceneLinear) s.lattice = Lattice::Of(processor, s.look);
  } catch (const OCIO::Exception& error) {
    throw std::runtime_error("the look " + file + " cannot be used: " + error.what());
  }
}

PictureColour::~PictureColour() = default;

bool PictureColour::HasLook() const { return mState->look != nullptr; }
bool PictureColour::LookOutputsRec709() const { return HasLook() && mState->output == LookOutput::kRec709; }
bool PictureColour::LookTakesSceneLinear() const { return HasLook() && mState->takesSceneLinear; }
bool PictureColour::LookRunsOnLattice() const { return mState->lattice.has_value(); }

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
        for (std::int32_t y = y0; y < y1; ++y)
          std::memcpy(out.Row(y), in.Row(y), static_cast<std::size_t>(in.width) * 8);
        continue;
      }
      if (s.lattice) {
        for (std::int32_t y = y0; y < y1; ++y) s.lattice->Row(in.Row(y), out.Row(y), in.width);
        continue;
      }
      s.Load(in, y0, y1, s.takesSceneLinear, rgb);
      s.ApplyLook(rgb, in.width, y1 - y0);
      const float* v = rgb.data();
      for (std::int32_t y = y0; y < y1; ++y) {
        std::uint16_t* row = out.Row(y);
        for (std::int32_t x = 0; x < in.width; ++x, v += 4, row += 4) {
          for (int c = 0; c < 3; ++c)
            row[2 - c] = HostSample(reencode ? static_cast<float>(s.curve.encode(v[c])) : v[c]);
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
bool PictureColour::LookRunsOnLattice() const { return false; }
void PictureColour::ToDisplay(const HostPixels& in, HostPicture& out) const {
  out.Reset(in.width, in.height);
  for (std::int32_t y = 0; y < in.height; ++y)
    std::memcpy(out.Row(y), in.Row(y), static_cast<std::size_t>(in.width) * 8);
}
void PictureColour::ToSceneLinear(const HostPixels&, SceneGamut, HalfPicture&) const {
  throw std::runtime_error("scene-linear pictures are not available in this build (it has no OpenColorIO)");
}

#endif

}  // namespace osprane
