#include "Timecodes.h"

#include <BXTFoundation/Timecode.h>

namespace osprane {
namespace {

std::optional<BXT::Timecode> Parse(const std::string& text, const ExactRate& rate) {
  BXT::Timecode timecode(static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator));
  if (text.empty() || !timecode.SetTime(BXT::MakeString(text))) return std::nullopt;
  return timecode;
}

}  // namespace

std::string TimecodeAfter(const std::string& start, const ExactRate& rate, std::uint32_t frames) {
  std::optional<BXT::Timecode> timecode = Parse(start, rate);
  if (!timecode) return {};
  timecode->IncrementHMSF(0, 0, 0, frames);
  return BXT::MakeStdString(timecode->GetString());
}

std::optional<std::int64_t> FramesFromStart(const std::string& start, const ExactRate& rate, const std::string& text) {
  const std::optional<BXT::Timecode> from = Parse(start, rate);
  std::optional<BXT::Timecode> to = Parse(text, rate);
  if (!from || !to) return std::nullopt;
  // The asked timecode counts as the start does (a ':' written for a drop-frame clip's ';' means the same frame).
  if (to->IsDropFrame() != from->IsDropFrame()) {
    std::string same = text;
    for (char& c : same) {
      if (c == ':' || c == ';') c = from->IsDropFrame() ? ';' : ':';
    }
    to = Parse(same, rate);
    if (!to) return std::nullopt;
  }
  return to->GetFrameCount() - from->GetFrameCount();
}

}  // namespace osprane
