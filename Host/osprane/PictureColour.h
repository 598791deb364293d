// The colour of exported pictures beyond what the importer develops: a look (a 3D LUT or an ASC CDL, through
// OpenColorIO) on the Log C picture, and scene-linear light for OpenEXR, in ALEXA Wide Gamut or ACES2065-1.
// Frames reach it developed as Log C at the record's exposure index; the Log C curve is the decoder's own,
// inverted exactly, so 0.18 comes back for an 18% grey card exposed as that index prescribes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostPicture.h"

namespace osprane {

// What a look's result is: a Rec 709 display picture, or still the camera's encoding.
enum class LookOutput { kRec709, kLogC };

struct LookSpec {
  std::filesystem::path file;  // what OpenColorIO reads: .cube, .3dl, .cdl, .cc, .ccc, ...
  std::string cccid;           // the correction of a collection (.ccc, or a .cdl of several)
  LookOutput output = LookOutput::kRec709;
};

// Primaries and white of scene-linear pictures.
enum class SceneGamut { kAlexaWideGamut, kAces };

struct Chromaticities {
  std::array<float, 2> red, green, blue, white;
};
Chromaticities GamutChromaticities(SceneGamut gamut);
// Rec 709's, for display pictures' tags.
Chromaticities Rec709Chromaticities();

// Half floats, rows top-down, R, G, B, A per pixel: what an OpenEXR file holds.
struct HalfPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> rgba;  // the halves' bits
};

// Whether this build has OpenColorIO (looks, ACES) and scene-linear pictures.
bool PictureColourAvailable();

class PictureColour {
 public:
  // `look` is read now; `exposureIndex` is the one the frames are developed at. Throws std::runtime_error
  // saying why a look cannot be used (a file OpenColorIO cannot read, an unknown correction id), or when this
  // build has no OpenColorIO.
  PictureColour(const std::optional<LookSpec>& look, int exposureIndex);
  ~PictureColour();
  PictureColour(const PictureColour&) = delete;
  PictureColour& operator=(const PictureColour&) = delete;

  bool HasLook() const;
  // Whether the look's result is a Rec 709 display picture (movie tags, display pictures' tags).
  bool LookOutputsRec709() const;
  // Whether the look takes scene-linear light rather than Log C (as its file says).
  bool LookTakesSceneLinear() const;
  // Whether the look is one 3D LUT that OpenColorIO's processor was found to reduce it to, interpolated here
  // straight from the frame's samples (the display pictures' road); other looks run through the processor.
  bool LookRunsOnLattice() const;

  // A display picture (movie, PNG, TIFF) with the look applied: `out` takes the size of `in`.
  void ToDisplay(const HostPixels& in, HostPicture& out) const;
  // Scene-linear light in `gamut`, the look applied first; alpha 1. Throws std::runtime_error when the look
  // makes a display picture (no scene-linear light is left to write).
  void ToSceneLinear(const HostPixels& in, SceneGamut gamut, HalfPicture& out) const;

 private:
  struct State;
  std::unique_ptr<State> mState;
};

// How a display picture's samples are encoded: as the record developed them, or as the look made them.
struct DisplayColour {
  enum class Kind { kRec709, kLogC, kOther } kind = Kind::kOther;
  std::string name;  // "Rec 709", "ARRI Log C3 (EI 800), ALEXA Wide Gamut", ...
  std::optional<Chromaticities> chromaticities;
};
DisplayColour DescribeDisplayColour(const unsigned char* record, const PictureColour& colour);

}  // namespace osprane
