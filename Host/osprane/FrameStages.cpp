/*
 * Runs the chosen stages over one decoded frame at a time, and settles which frames are exported.
 * ToDisplay chains resize, look, letterbox and burn-in, each stage taking up the picture before
 * it, while ToSceneLinear resizes, converts to linear light and draws the burn-in on the result.
 * Both are const and keep their pictures in locals or in what the caller passes. FrameFacts
 * supplies the facts that either one hands to the burn-in.
 */
#include "FrameStages.h"

#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "Commands.h"
#include "Timecodes.h"

namespace osprane {

FrameStages::FrameStages(const StageOptions& options, int exposureIndex)
    : mColour(options.look, exposureIndex), mResize(options.resize), mLetterbox(options.letterbox) {
  if (options.burnIn) mBurnIn.emplace(*options.burnIn);
}

PictureSize FrameStages::OutputSize(PictureSize frame) const {
  if (!mResize) return frame;
  return mLetterbox ? *mResize : FitInside(frame, *mResize);
}

// Halves round down, as they do when a half-size frame is requested. A 3840x2160 frame fitted to
// 1920x1080 passes, since 1920 <= 1920 and 1080 <= 1080; a fit 2048 wide needs the full decode.
bool FrameStages::HalfSizeSuffices(PictureSize full) const {
  if (!mResize) return false;
  const PictureSize fit = FitInside(full, *mResize);
  return fit.width <= full.width / 2 && fit.height <= full.height / 2;
}

// The result is a view that owns nothing: it holds until the frame is released or the same buffers
// serve another call.
HostPixels FrameStages::ToDisplay(const HostPixels& frame, const BurnInFacts& facts, StageBuffers& buffers) const {
  if (Passthrough()) return frame;
  HostPixels current = frame;
  HostPicture* owned = nullptr;
  if (mResize) {
    ResizePicture(current, FitInside({frame.width, frame.height}, *mResize), buffers.resized);
    owned = &buffers.resized;
    current = owned->View();
  }
  // The look makes a picture of its own; without one, the burn-in needs a copy to draw on (the frame itself
  // may still be in the host's cache).
  if (mColour.HasLook() || owned == nullptr) {
    mColour.ToDisplay(current, buffers.looked);
    owned = &buffers.looked;
  }
  // Boxing comes before the burn-in, so the text is drawn on the final picture. A fit that already
  // has the asked size needs no bars.
  if (mResize && mLetterbox && (owned->width != mResize->width || owned->height != mResize->height)) {
    Letterbox(*owned, *mResize, buffers.boxed);
    owned = &buffers.boxed;
  }
  if (mBurnIn) mBurnIn->Draw(facts, *owned);
  return owned->View();
}

void FrameStages::ToSceneLinear(const HostPixels& frame, SceneGamut gamut, const BurnInFacts& facts,
                                HalfPicture& out) const {
  HostPicture resized;
  HostPixels current = frame;
  if (mResize) {
    ResizePicture(frame, FitInside({frame.width, frame.height}, *mResize), resized);
    current = resized.View();
  }
  mColour.ToSceneLinear(current, gamut, out);
  if (mBurnIn) mBurnIn->Draw(facts, out);
}

BurnInFacts FrameFacts(const ClipSession& session, const std::optional<ExactRate>& rate, std::uint32_t frame) {
  BurnInFacts facts;
  // Without a rate the timecode keeps its default; the other facts are filled in all the same.
  if (rate) facts.timecode = DisplayTimecode(TimecodeAfter(session.StartTimecode(), *rate, frame));
  facts.clip = session.DisplayName();
  facts.frame = frame;
  facts.exposureIndex =
      ImporterAPI::ReadAt<std::int32_t>(session.Settings(), ImporterAPI::SettingsFieldOffset("exposureIndex"));
  facts.kelvin =
      ImporterAPI::ReadAt<double>(session.Settings(), ImporterAPI::SettingsFieldOffset("correlatedColorTemperature"));
  return facts;
}

FrameRange ResolveFrameRange(const ClipSession& session, std::optional<std::uint32_t> first,
                             std::optional<std::uint32_t> last, const std::optional<std::string>& in,
                             const std::optional<std::string>& out) {
  const std::uint32_t count = session.FrameCount();
  // An empty clip gets 0 as its last frame, because count - 1 would wrap to 4294967295; the final
  // check then refuses it.
  FrameRange range{first.value_or(0), last.value_or(count == 0 ? 0 : count - 1)};
  if (in || out) {
    if (first || last) throw UsageError{"export: --frames or --in/--out-tc, not both"};
    const auto rate = ExactFrameRate(session.Info().rateValue, session.Info().rateScale);
    const std::string start = session.StartTimecode();
    const auto frameAt = [&](const std::string& text, const char* option) -> std::uint32_t {
      const auto frames = rate ? FramesFromStart(start, *rate, text) : std::nullopt;
      if (!frames) {
        throw UsageError{std::string("export: ") + option + " wants a timecode of the clip (HH:MM:SS:FF from " + start +
                         "), not '" + text + "'"};
      }
      // Checked before the cast to unsigned, which would turn a timecode ahead of the start into a
      // huge frame number.
      if (*frames < 0 || *frames >= count) {
        throw UsageError{std::string("export: ") + option + " " + text + " is outside the clip (" + start + " and " +
                         std::to_string(count) + " frames on)"};
      }
      return static_cast<std::uint32_t>(*frames);
    };
    if (in) range.first = frameAt(*in, "--in");
    if (out) range.last = frameAt(*out, "--out-tc");
  }
  if (range.last < range.first) {
    throw UsageError{"export: frames " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                     " are an empty range"};
  }
  // With first <= last already settled, testing last bounds both ends: a clip of 10 frames takes
  // 0-9 and refuses 0-10.
  if (count == 0 || range.last >= count) {
    throw UsageError{"export: the clip has frames 0-" + std::to_string(count == 0 ? 0 : count - 1) + ", not " +
                     std::to_string(range.first) + "-" + std::to_string(range.last)};
  }
  return range;
}

}  // namespace osprane
