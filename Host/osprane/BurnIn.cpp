/*
 * Fills a text pattern with the facts of one frame and blends the result, in a darkened box, into
 * the bottom of a picture. The pattern is checked by BurnInPatternError and filled in by
 * ExpandBurnIn, which does not report errors itself. In a build with FreeType, both Draw overloads
 * call Layout for a coverage mask and then blend that mask into the picture's own samples. Layout
 * takes its glyphs from Font::At, whose per-size cache is the state that calls on one renderer
 * share. Without FreeType the constructor throws.
 */
#include "BurnIn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

#if defined(OSPRANE_BURN_IN)
#include <Imath/half.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace osprane {
namespace {

// BurnInPatternError accepts exactly these names, so a new one also needs a branch in FieldValue
// and a place in the error text.
constexpr const char* kFields[] = {"timecode", "clip", "frame", "ei", "kelvin"};

std::string FieldValue(const std::string& name, const BurnInFacts& facts) {
  if (name == "timecode") return facts.timecode;
  if (name == "clip") return facts.clip;
  if (name == "frame") return std::to_string(facts.frame);
  if (name == "ei") return std::to_string(facts.exposureIndex);
  // Any name not matched above ends here, so an unknown field would print the colour temperature;
  // BurnInPatternError is what keeps such names out. The value is rounded to a whole number:
  // 5600.4 gives "5600".
  char kelvin[32];
  std::snprintf(kelvin, sizeof(kelvin), "%.0f", facts.kelvin);
  return kelvin;
}

// How dark the box makes what lies under it: a fraction of it is left.
constexpr float kBoxKeeps = 0.35f;

}  // namespace

std::optional<std::string> BurnInPatternError(const std::string& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') continue;
    const std::size_t end = pattern.find('}', i);
    if (end == std::string::npos) return "the burn-in '" + pattern + "' leaves a '{' open";
    const std::string name = pattern.substr(i + 1, end - i - 1);
    if (std::find(std::begin(kFields), std::end(kFields), name) == std::end(kFields)) {
      return "the burn-in has no field {" + name + "}: its fields are {timecode} {clip} {frame} {ei} {kelvin}";
    }
    // Resumes after the closing brace. A '}' with no '{' before it is never looked at and passes
    // as plain text.
    i = end;
  }
  return std::nullopt;
}

// Values are appended and not scanned again, so a brace or backslash inside a clip name comes out
// as it is. A '{' that is never closed is copied like any other character.
std::string ExpandBurnIn(const std::string& pattern, const BurnInFacts& facts) {
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const std::size_t end = pattern.find('}', i);
      if (end != std::string::npos) {
        text += FieldValue(pattern.substr(i + 1, end - i - 1), facts);
        i = end;
        continue;
      }
    }
    // Only a backslash followed by 'n' is an escape; before anything else, or at the end of the
    // pattern, the backslash is kept.
    if (pattern[i] == '\\' && i + 1 < pattern.size() && pattern[i + 1] == 'n') {
      text += '\n';
      ++i;
      continue;
    }
    text += pattern[i];
  }
  return text;
}

#if defined(OSPRANE_BURN_IN)

namespace {

struct Glyph {
  // left and top place the bitmap relative to the pen and the baseline, with top counted upwards.
  // The bitmap holds width × height bytes with no padding between rows.
  std::int32_t advance = 0, left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> bitmap;
};

// The printable ASCII glyphs at one pixel size, with the line's ascent and height.
struct GlyphSet {
  // Indexed by character code minus 32, for codes 32 to 126.
  std::array<Glyph, 95> glyphs;
  std::int32_t ascent = 0, lineHeight = 0;
};

// FreeType gives these metrics in 64ths of a pixel; adding 32 before the shift rounds to the
// nearest pixel. For example 100 (1.56 pixels) becomes 132 >> 6 = 2.
std::int32_t Pixels26(FT_Pos value) { return static_cast<std::int32_t>((value + 32) >> 6); }

}  // namespace

struct BurnInRenderer::Font {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // FreeType's face serves one thread at a time; each size is rendered once.
  mutable std::mutex mutex;
  mutable std::map<std::int32_t, std::unique_ptr<GlyphSet>> sizes;

  // The face goes first because it belongs to the library and would be gone once the library is
  // closed. The null tests cover a constructor that threw halfway.
  ~Font() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }

  // The lock spans the whole rendering because the pixel size is set on the shared face and must
  // hold until the last glyph is loaded. The returned reference may be used after the lock is
  // released: a set lives on the heap, is never removed while the Font exists, and is not changed
  // once filled.
  const GlyphSet& At(std::int32_t pixels) const {
    std::lock_guard lock(mutex);
    auto& set = sizes[pixels];
    if (set) return *set;
    set = std::make_unique<GlyphSet>();
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    set->ascent = Pixels26(face->size->metrics.ascender);
    set->lineHeight = Pixels26(face->size->metrics.height);
    for (int c = 32; c < 127; ++c) {
      Glyph& glyph = set->glyphs[static_cast<std::size_t>(c - 32)];
      // A character that fails to load keeps its zero advance and empty bitmap, so it takes no
      // room and draws nothing.
      if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot slot = face->glyph;
      glyph.advance = Pixels26(slot->advance.x);
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      glyph.width = static_cast<std::int32_t>(slot->bitmap.width);
      glyph.height = static_cast<std::int32_t>(slot->bitmap.rows);
      for (std::int32_t y = 0; y < glyph.height; ++y) {
        // FreeType's rows lie pitch bytes apart, which can be more than the width; copying width
        // bytes from each drops the padding.
        const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
        glyph.bitmap.insert(glyph.bitmap.end(), row, row + glyph.width);
      }
    }
    return *set;
  }
};

bool BurnInAvailable() { return true; }

// mFont is complete before the body runs, so a throw below still destroys it, and ~Font releases
// whatever was opened.
BurnInRenderer::BurnInRenderer(std::string pattern) : mPattern(std::move(pattern)), mFont(std::make_unique<Font>()) {
  if (FT_Init_FreeType(&mFont->library) != 0) throw std::runtime_error("FreeType cannot start");
  if (FT_New_Face(mFont->library, OSPRANE_BURN_IN_FONT, 0, &mFont->face) != 0) {
    throw std::runtime_error(std::string("the burn-in font ") + OSPRANE_BURN_IN_FONT +
                             " cannot be read (Debian's fonts-dejavu-core installs it)");
  }
}

BurnInRenderer::~BurnInRenderer() = default;

BurnInMask BurnInRenderer::Layout(const BurnInFacts& facts, std::int32_t pictureWidth,
                                  std::int32_t pictureHeight) const {
  // One line of text is a 27th of the picture's height: 40 pixels on HD.
  const std::int32_t pixels = std::max<std::int32_t>(8, pictureHeight / 27);
  const GlyphSet& set = mFont->At(pixels);
  std::vector<std::string> lines(1);
  for (char c : ExpandBurnIn(mPattern, facts)) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  const auto glyphOf = [&](char c) -> const Glyph& {
    const auto code = static_cast<unsigned char>(c);
    // Bytes outside printable ASCII show as '?', so a two-byte UTF-8 character shows as two. The
    // cast to unsigned matters because a plain char may be negative and would give a bad index.
    return set.glyphs[code >= 32 && code < 127 ? code - 32 : '?' - 32];
  };
  std::int32_t textWidth = 0;
  for (const auto& line : lines) {
    std::int32_t width = 0;
    for (char c : line) width += glyphOf(c).advance;
    textWidth = std::max(textWidth, width);
  }
  const std::int32_t pad = std::max<std::int32_t>(2, pixels / 4);
  BurnInMask mask;
  // The box never exceeds the picture, which keeps both Draw loops inside its rows. Text that no
  // longer fits is cut by the bounds tests below.
  mask.width = std::min(pictureWidth, textWidth + 2 * pad);
  mask.height = std::min(pictureHeight, static_cast<std::int32_t>(lines.size()) * set.lineHeight + 2 * pad);
  mask.left = (pictureWidth - mask.width) / 2;
  mask.top = std::max(0, pictureHeight - mask.height - pad);
  mask.coverage.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::int32_t width = 0;
    for (char c : lines[l]) width += glyphOf(c).advance;
    // Each line is centred by itself. A line wider than the box starts at a negative position and
    // loses both ends.
    std::int32_t penX = (mask.width - width) / 2;
    const std::int32_t baseline = pad + static_cast<std::int32_t>(l) * set.lineHeight + set.ascent;
    for (char c : lines[l]) {
      const Glyph& glyph = glyphOf(c);
      for (std::int32_t y = 0; y < glyph.height; ++y) {
        const std::int32_t my = baseline - glyph.top + y;
        if (my < 0 || my >= mask.height) continue;
        for (std::int32_t x = 0; x < glyph.width; ++x) {
          const std::int32_t mx = penX + glyph.left + x;
          if (mx < 0 || mx >= mask.width) continue;
          std::uint8_t& cover = mask.coverage[static_cast<std::size_t>(my) * mask.width + mx];
          // Where neighbouring glyphs overlap, the stronger coverage wins; a sum could overflow
          // the byte.
          cover = std::max(cover, glyph.bitmap[static_cast<std::size_t>(y) * glyph.width + x]);
        }
      }
      penX += glyph.advance;
    }
  }
  return mask;
}

void BurnInRenderer::Draw(const BurnInFacts& facts, HostPicture& picture) const {
  const BurnInMask mask = Layout(facts, picture.width, picture.height);
  const float one = static_cast<float>(kHostSampleOne);
  for (std::int32_t y = 0; y < mask.height; ++y) {
    std::uint16_t* row = picture.Row(mask.top + y) + 4 * mask.left;
    const std::uint8_t* cover = mask.coverage.data() + static_cast<std::size_t>(y) * mask.width;
    for (std::int32_t x = 0; x < mask.width; ++x, row += 4) {
      const float text = cover[x] * (1.0f / 255.0f);
      for (int c = 0; c < 3; ++c) {
        // Samples above full scale are clamped first, so boxed stays below one and the blend
        // cannot pass it. With full scale as 1, a white sample under half-covered text gives 0.35
        // + 0.65 × 0.5 = 0.675. The fourth sample of each pixel is left alone.
        const float boxed = std::min<float>(row[c], one) * kBoxKeeps;
        // Not negative, so adding a half rounds it (as lround would, without a library call per sample).
        row[c] = static_cast<std::uint16_t>(boxed + (one - boxed) * text + 0.5f);
      }
    }
  }
}

void BurnInRenderer::Draw(const BurnInFacts& facts, HalfPicture& picture) const {
  const auto width = static_cast<std::int32_t>(picture.width), height = static_cast<std::int32_t>(picture.height);
  const BurnInMask mask = Layout(facts, width, height);
  for (std::int32_t y = 0; y < mask.height; ++y) {
    std::uint16_t* row = picture.rgba.data() + (static_cast<std::size_t>(mask.top + y) * width + mask.left) * 4;
    const std::uint8_t* cover = mask.coverage.data() + static_cast<std::size_t>(y) * mask.width;
    for (std::int32_t x = 0; x < mask.width; ++x, row += 4) {
      const float text = cover[x] * (1.0f / 255.0f);
      for (int c = 0; c < 3; ++c) {
        Imath::half value;
        value.setBits(row[c]);
        // Scene-linear values may lie far above 1.0. Clamping them keeps a highlight from shining
        // through the box: 8.0 becomes 0.35, the same as 1.0 does.
        const float boxed = std::min(static_cast<float>(value), 1.0f) * kBoxKeeps;
        row[c] = Imath::half(boxed + (1.0f - boxed) * text).bits();
      }
    }
  }
}

#else

// The unique_ptr member needs a complete type where the renderer is destroyed, even though no Font
// is made in this build.
struct BurnInRenderer::Font {};

bool BurnInAvailable() { return false; }

BurnInRenderer::BurnInRenderer(std::string pattern) : mPattern(std::move(pattern)) {
  throw std::runtime_error("burn-ins are not available in this build (it has no FreeType)");
}
BurnInRenderer::~BurnInRenderer() = default;
// The constructor above always throws, so no object exists to call these; they satisfy the class
// declaration.
BurnInMask BurnInRenderer::Layout(const BurnInFacts&, std::int32_t, std::int32_t) const { return {}; }
void BurnInRenderer::Draw(const BurnInFacts&, HostPicture&) const {}
void BurnInRenderer::Draw(const BurnInFacts&, HalfPicture&) const {}

#endif

}  // namespace osprane
