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
  // The start itself as the importer wrote it, whether or not it counts at this rate.
  if (frames == 0) return start;
  std::optional<BXT::Timecode> timecode = Parse(start, rate);
  if (!timecode) return {};
  timecode->IncrementHMSF(0, 0, 0, frames);
  return BXT::MakeStdString(timecode->GetString());
}

std::string DisplayTimecode(const std::string& text) {
  const bool dropFrame = text.find(';') != std::string::npos;
  std::string display = text;
  const std::size_t last = display.find_last_of(":;");
  for (std::size_t i = 0; i < display.size(); ++i) {
    if (display[i] == ':' || display[i] == ';') display[i] = i == last && dropFrame ? ';' : ':';
  }
  return display;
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
