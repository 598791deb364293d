// Burn-ins for dailies: a line or a few of text (the frame's timecode, the clip's name, ...) in a dark box at
// the bottom of the picture, drawn with FreeType in DejaVu Sans Mono at a size that follows the picture's
// height, so an HD proxy and a full-size still read alike.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HostPicture.h"
#include "PictureColour.h"

namespace osprane {

// What a burn-in's fields stand for on one frame.
struct BurnInFacts {
  std::string timecode;     // {timecode}
  std::string clip;         // {clip}
  std::uint32_t frame = 0;  // {frame}: the frame's number in the clip, from 0
  int exposureIndex = 0;    // {ei}
  double kelvin = 0;        // {kelvin}
};

// The text with its fields filled in; "\n" (a newline, or backslash and n) starts a new line.
std::string ExpandBurnIn(const std::string& pattern, const BurnInFacts& facts);
// Why the pattern cannot be drawn (an unknown field, a brace left open); nothing when it can.
std::optional<std::string> BurnInPatternError(const std::string& pattern);

// Whether this build has FreeType.
bool BurnInAvailable();

// Where a burn-in lands and how much each pixel of its box is text.
struct BurnInMask {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> coverage;  // width × height, 255 for solid text
};

class BurnInRenderer {
 public:
  // Loads the font; throws std::runtime_error when it cannot (no FreeType in this build, no font file).
  explicit BurnInRenderer(std::string pattern);
  ~BurnInRenderer();
  BurnInRenderer(const BurnInRenderer&) = delete;
  BurnInRenderer& operator=(const BurnInRenderer&) = delete;

  // The text of `facts` laid out for a picture of that size. Any number of threads may call at once.
  BurnInMask Layout(const BurnInFacts& facts, std::int32_t pictureWidth, std::int32_t pictureHeight) const;

  // Draws onto a display picture (white text, the box darkening what is under it) or onto scene-linear light
  // (white 1.0).
  void Draw(const BurnInFacts& facts, HostPicture& picture) const;
  void Draw(const BurnInFacts& facts, HalfPicture& picture) const;

 private:
  struct Font;
  std::string mPattern;
  std::unique_ptr<Font> mFont;
};

}  // namespace osprane
