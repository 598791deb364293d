// A SMPTE timecode: hours, minutes, seconds and frames at a frame rate. A ';' before the frames marks
// drop-frame counting (frame numbers 0 and 1, or 0 to 3 at 60 frames, skipped at each minute but every
// tenth), used at the NTSC rates.
#pragma once

#include <cstdint>

#include <BXTFoundation/String.h>

namespace BXT {

class Timecode {
 public:
  // 30 frames per second, at 00:00:00:00, until set otherwise.
  Timecode() = default;
  explicit Timecode(double framesPerSecond) { SetFrameRate(framesPerSecond); }

  // Frames per second, e.g. 24, 25, 29.97; a rate that is not finite or not above 0 changes nothing.
  void SetFrameRate(double framesPerSecond);
  double GetFrameRate() const { return mRate; }
  // Frames counted per second: the rate rounded.
  std::int64_t FramesPerSecond() const;

  // "hh:mm:ss:ff", with ';' anywhere between fields for drop-frame; fields out of their range carry into the
  // next (a frames field of 40 at 25 frames is one second and 15 frames). False, and no change, when the text
  // is no timecode.
  bool SetTime(const String& text);
  bool IsDropFrame() const { return mDropFrame; }

  // Moves the timecode on by whole hours, minutes, seconds and frames (negative values move back). A day
  // wraps round.
  void IncrementHMSF(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t frames);

  // Frames since midnight.
  std::int64_t GetFrameCount() const { return mFrames; }
  String GetString() const;

 private:
  std::int64_t FramesPerDay() const;
  // Drop-frame label fields <-> frame counts.
  std::int64_t CountFromFields(std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t f) const;
  void Normalise();

  double mRate = 30;
  bool mDropFrame = false;
  // As the text that set the time wrote them: a drop-frame timecode keeps its ';'s.
  std::u16string mSeparators = u":::";
  std::int64_t mFrames = 0;
};

}  // namespace BXT
