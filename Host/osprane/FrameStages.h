// What an export does to each decoded frame before it is written, for dailies and pulls: a proxy size, a look,
// letterboxing to the movie's exact size, a burn-in; or scene-linear light for OpenEXR. Each stage is skipped
// when not asked for; with none, the frame goes to the writer as the importer made it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BurnIn.h"
#include "ClipSession.h"
#include "FrameRate.h"
#include "HostPicture.h"
#include "PictureColour.h"
#include "PictureResize.h"

namespace osprane {

struct StageOptions {
  std::optional<LookSpec> look;
  std::optional<std::string> burnIn;
  std::optional<PictureSize> resize;
  bool letterbox = false;  // movies: exactly the asked size, the picture in its middle
};

// Pictures a stage writes into, kept from frame to frame by a caller that makes one frame at a time.
struct StageBuffers {
  HostPicture resized, looked, boxed;
};

class FrameStages {
 public:
  // Reads the look and loads the burn-in's font: throws std::runtime_error when either cannot be used.
  FrameStages(const StageOptions& options, int exposureIndex);

  const PictureColour& Colour() const { return mColour; }
  // Whether the frames must be developed as Log C (a look works on the Log C picture).
  bool NeedsLogC() const { return mColour.HasLook(); }
  // Whether frames reach the writer as they are.
  bool Passthrough() const { return !mColour.HasLook() && !mBurnIn && !mResize; }
  // The size of the pictures made from frames of size `frame`.
  PictureSize OutputSize(PictureSize frame) const;
  // Whether a frame of half `full` already has the pixels of the asked size.
  bool HalfSizeSuffices(PictureSize full) const;

  // A display picture (movie, PNG, TIFF): the frame's own pixels when no stage is asked for, else pixels in
  // `buffers`.
  HostPixels ToDisplay(const HostPixels& frame, const BurnInFacts& facts, StageBuffers& buffers) const;
  // Scene-linear light (OpenEXR).
  void ToSceneLinear(const HostPixels& frame, SceneGamut gamut, const BurnInFacts& facts, HalfPicture& out) const;

 private:
  PictureColour mColour;
  std::optional<BurnInRenderer> mBurnIn;
  std::optional<PictureSize> mResize;
  bool mLetterbox;
};

// What the burn-in fields say of frame `frame` of the session's clip.
BurnInFacts FrameFacts(const ClipSession& session, const std::optional<ExactRate>& rate, std::uint32_t frame);

// The frames to export, from 0: --frames A-B, or --in and --out by timecode (both inclusive), else the whole
// clip. Throws UsageError for a range outside the clip or a timecode that is not one of its frames.
struct FrameRange {
  std::uint32_t first = 0, last = 0;
};
FrameRange ResolveFrameRange(const ClipSession& session, std::optional<std::uint32_t> first,
                             std::optional<std::uint32_t> last, const std::optional<std::string>& in,
                             const std::optional<std::string>& out);

}  // namespace osprane
