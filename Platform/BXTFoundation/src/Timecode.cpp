/*
 * Turns a four-field time label into a frame count within one day, moves that count and prints it
 * back as a label. The count is the only position kept, so fields are derived from it on each
 * print. Parsing and stepping both finish in Normalise, which wraps the count at midnight.
 * Drop-frame mode changes the numbering and the day's length, never the stored frames.
 */
#include "BXTFoundation/Timecode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace BXT {
namespace {

// Numbers dropped at each minute's start: 2 per 30 nominal frames.
std::int64_t DroppedPerMinute(std::int64_t fps) { return fps / 15; }

}  // namespace

void Timecode::SetFrameRate(double framesPerSecond) {
  // A rejected rate leaves the old one in force.
  if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0 || framesPerSecond > 1000) return;
  mRate = framesPerSecond;
  Normalise();
}

// A rate such as 0.3 rounds to 0; the floor of 1 keeps later divisions valid.
std::int64_t Timecode::FramesPerSecond() const { return std::max<std::int64_t>(1, std::llround(mRate)); }

std::int64_t Timecode::FramesPerDay() const {
  const std::int64_t fps = FramesPerSecond();
  std::int64_t perDay = 24 * 3600 * fps;
  // Six minutes an hour drop nothing, leaving 54: at 30 a day has 2592000 - 2592 = 2589408 frames.
  if (mDropFrame) perDay -= 24 * 54 * DroppedPerMinute(fps);
  return perDay;
}

std::int64_t Timecode::CountFromFields(std::int64_t h, std::int64_t m, std::int64_t s, std::int64_t f) const {
  const std::int64_t fps = FramesPerSecond();
  const std::int64_t totalMinutes = 60 * h + m;
  std::int64_t count = ((totalMinutes * 60) + s) * fps + f;
  // Every tenth minute drops nothing: 00:01:00;02 at 30 gives 1802 - 2 = 1800.
  if (mDropFrame) count -= DroppedPerMinute(fps) * (totalMinutes - totalMinutes / 10);
  return count;
}

void Timecode::Normalise() {
  const std::int64_t day = FramesPerDay();
  mFrames %= day;
  // The remainder keeps the sign, so -1 becomes the day's last frame.
  if (mFrames < 0) mFrames += day;
}

bool Timecode::SetTime(const String& text) {
  std::vector<std::int64_t> fields;
  std::u16string separators;
  bool drop = false;
  std::int64_t value = 0;
  int digits = 0;
  for (const char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      // Nine digits keep the count's arithmetic within 64 bits.
      if (++digits > 9) return false;
      value = value * 10 + (c - u'0');
    } else if (c == u':' || c == u';' || c == u'.') {
      if (digits == 0) return false;
      drop = drop || c == u';';
      separators.push_back(c == u';' ? u';' : u':');
      fields.push_back(value);
      value = 0;
      digits = 0;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  fields.push_back(value);
  if (fields.size() != 4) return false;
  // Drop-frame counting exists only at the rates that need it.
  const std::int64_t fps = FramesPerSecond();
  // Members change only from here, after all checks; CountFromFields reads mDropFrame, so it is
  // set first.
  mDropFrame = drop && fps % 30 == 0;
  mSeparators = mDropFrame ? separators : u":::";
  mFrames = CountFromFields(fields[0], fields[1], fields[2], fields[3]);
  Normalise();
  return true;
}

void Timecode::IncrementHMSF(std::int64_t hours, std::int64_t minutes, std::int64_t seconds, std::int64_t frames) {
  const std::int64_t fps = FramesPerSecond();
  const std::int64_t day = FramesPerDay();
  // Whole hours, minutes and seconds move the label by that much time; frames count frames.
  const std::int64_t perMinute = mDropFrame ? 60 * fps - DroppedPerMinute(fps) : 60 * fps;
  const std::int64_t perTenMinutes = mDropFrame ? 10 * perMinute + DroppedPerMinute(fps) : 600 * fps;
  const std::int64_t span =
      (hours % 24) * 6 * perTenMinutes + (minutes / 10) * perTenMinutes + (minutes % 10) * perMinute + seconds * fps;
  // Reducing each term first keeps the sum small; negative steps are left to Normalise.
  mFrames = (mFrames + span % day + frames % day) % day;
  Normalise();
}

String Timecode::GetString() const {
  const std::int64_t fps = FramesPerSecond();
  std::int64_t n = mFrames;
  if (mDropFrame) {
    // Back from a count to the label, which skips the dropped numbers.
    const std::int64_t drop = DroppedPerMinute(fps);
    const std::int64_t perTen = 600 * fps - 9 * drop;
    const std::int64_t perMinute = 60 * fps - drop;
    const std::int64_t tens = n / perTen;
    const std::int64_t rest = n % perTen;
    n += 9 * drop * tens;
    // A ten-minute block's first minute is longer by `drop`: count 1799 stays 00:00:59;29, while
    // 1800 becomes 1802, 00:01:00;02.
    if (rest > drop) n += drop * ((rest - drop) / perMinute);
  }
  const std::int64_t f = n % fps;
  const std::int64_t s = (n / fps) % 60;
  const std::int64_t m = (n / (fps * 60)) % 60;
  const std::int64_t h = (n / (fps * 3600)) % 24;
  char text[48];
  std::snprintf(text, sizeof text, "%02lld%c%02lld%c%02lld%c%02lld", static_cast<long long>(h),
                static_cast<char>(mSeparators[0]), static_cast<long long>(m), static_cast<char>(mSeparators[1]),
                static_cast<long long>(s), static_cast<char>(mSeparators[2]), static_cast<long long>(f));
  return MakeString(text);
}

}  // namespace BXT
