// The fuzz target: acts as the host on one input. The first byte picks a mode; each mode reads the rest of
// the input its own way and drives the built plug-in through its export.
//
// Clip mode:     byte 1 plans the clip (see PlanFromControl), the rest is every frame file's bytes.
// Settings mode: bytes 1 to 32 are the settings record handed to every import of a small valid clip.
// Async mode:    byte 1 plans the clip as in the clip mode, byte 2 counts the steps (at most 32), four bytes
//                each (kind, frame, size, settings length; see fuzzhost::AsyncStep), the rest is every
//                frame file's bytes.
// Dialog mode:   byte 1 plans the clip, bytes 2 to 33 are the settings record the dialog opens with, bytes
//                34 to 37 four user actions (see DialogAction), byte 38 closes with OK (odd) or Cancel, the
//                rest is every frame file's bytes.
// Records mode:  byte 1 the length of the settings record handed to selectors 47, 46 and 38 (0 to 64), byte 2
//                the size of the host's settings block at clip information (1 to 64), bytes 3 to 66 their
//                bytes, byte 67 how the dialog's script is made from the rest: odd, the rest is the script's
//                text as it stands; even, the rest is actions of arbitrary values (see ScriptFromBytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "FuzzHost.h"

namespace {

using fuzzhost::ClipPlan;
using fuzzhost::Damage;

// Control byte of the clip mode: bits 0-1 frame count - 1; bits 2-3 the damage; bit 4 damages the first
// frame (else the last); bit 5 imports outside the clip; bit 6 copies the clip; bit 7 cancels the copy.
ClipPlan PlanFromControl(std::uint8_t control) {
  ClipPlan plan;
  plan.frames = 1u + (control & 0x3u);
  plan.damage = static_cast<Damage>((control >> 2) & 0x3u);
  plan.damagedFrame = (control & 0x10u) != 0 ? 0 : plan.frames - 1;
  plan.outsideTimes = (control & 0x20u) != 0;
  plan.copy = (control & 0x40u) != 0;
  plan.cancelCopy = (control & 0x80u) != 0;
  return plan;
}

void ClipMode(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const ClipPlan plan = PlanFromControl(data[0]);
  const std::vector<std::uint8_t> frame(data + 1, data + size);
  fuzzhost::Host& host = fuzzhost::Host::Get();
  host.DriveClip(host.WriteClip(plan, frame), plan, nullptr);
}

// A small clip whose every frame the plug-in reads: the settings are then all that varies.
const std::vector<std::uint8_t>& ValidFrame() {
  static const std::vector<std::uint8_t> sFrame = [] {
    arimake::ClipOptions options;
    options.geometry = arimake::Geometry{32, 16, 28, 14};
    return arimake::makeFrameFile(options, 0);
  }();
  return sFrame;
}

void SettingsMode(const std::uint8_t* data, std::size_t size) {
  std::uint8_t record[ImporterAPI::kSourceSettingsRecordSize] = {};
  std::memcpy(record, data, size < sizeof(record) ? size : sizeof(record));
  ClipPlan plan;
  plan.frames = 2;
  plan.outsideTimes = true;
  fuzzhost::Host& host = fuzzhost::Host::Get();
  host.DriveClip(host.WriteClip(plan, ValidFrame()), plan, record);
}

void AsyncMode(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  ClipPlan plan = PlanFromControl(data[0]);
  plan.copy = false;
  const std::size_t count = std::min<std::size_t>(data[1], 32);
  if (size < 2 + 4 * count) return;
  std::vector<fuzzhost::AsyncStep> steps(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* step = data + 2 + 4 * i;
    steps[i].kind = static_cast<fuzzhost::AsyncStep::Kind>(step[0] % fuzzhost::AsyncStep::kCount);
    steps[i].frame = step[1];
    steps[i].size = step[2];
    steps[i].settingsLength = step[3];
  }
  const std::vector<std::uint8_t> frame(data + 2 + 4 * count, data + size);
  fuzzhost::Host& host = fuzzhost::Host::Get();
  host.DriveAsync(host.WriteClip(plan, frame.empty() ? ValidFrame() : frame), steps);
}

// A user action from one byte: the low three bits pick the control, the rest the value.
std::string DialogAction(std::uint8_t byte) {
  const unsigned v = byte >> 3;  // 0 to 31
  switch (byte & 0x7u) {
    case 0: return "slide whiteBalanceSlider " + std::to_string(1000 + 400 * v);
    case 1: return "slide tintSlider -9..9 " + std::to_string(1 + v % 4);
    case 2: return "pick exposure " + std::to_string(v % 15);  // 14: no such item
    case 3: return "pick ColorSpace " + std::to_string(v % 2);
    case 4: return "slide scrubSlider " + std::to_string(v % 6);
    case 5: return "type whiteBalanceHotTextNumber " + std::to_string(500 * v);
    case 6: return v % 2 == 0 ? std::string("click reset") : std::string("type tintHotTextNumber x");
    default: return "type tintHotTextNumber " + std::to_string(static_cast<int>(v) - 16);
  }
}

void DialogMode(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 1 + ImporterAPI::kSourceSettingsRecordSize + 4 + 1;
  if (size < kHead) return;
  const ClipPlan plan = PlanFromControl(data[0]);
  const std::uint8_t* record = data + 1;
  std::string script;
  for (std::size_t i = 0; i < 4; ++i) script += DialogAction(data[33 + i]) + "; ";
  script += (data[37] & 1u) != 0 ? "click okButton" : "click cancelButton";
  const std::vector<std::uint8_t> frame(data + kHead, data + size);
  fuzzhost::Host& host = fuzzhost::Host::Get();
  host.DriveDialog(host.WriteClip(plan, frame), record, script);
}

// User actions from arbitrary bytes, three or more each: the verb, the control (one of the layout's, or a
// name made of the bytes), then the value: a double from eight bytes (NaN, infinities and all), text up to
// the next byte below 0x20, or a position.
std::string ScriptFromBytes(const std::uint8_t* data, std::size_t size) {
  static const char* const kControls[] = {
      "whiteBalanceSlider", "tintSlider",   "scrubSlider", "whiteBalanceHotTextNumber",
      "tintHotTextNumber",  "exposure",     "ColorSpace",  "reset",
      "okButton",           "cancelButton", "preview",     "timecodeStatic"};
  std::string script;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t verb = data[at++];
    const std::uint8_t which = data[at++];
    std::string control =
        which < std::size(kControls) * 16 ? kControls[which % std::size(kControls)] : "x" + std::to_string(which);
    std::string action;
    switch (verb % 6) {
      case 0:
      case 1: {
        double value = 0;
        const std::size_t take = std::min<std::size_t>(sizeof(value), size - at);
        std::memcpy(&value, data + at, take);
        at += take;
        char text[40];
        std::snprintf(text, sizeof(text), "%.17g", value);
        action = "slide " + control + " " + text;
        break;
      }
      case 2: {
        std::string text;
        while (at < size && data[at] >= 0x20 && data[at] != ';') text += static_cast<char>(data[at++]);
        if (at < size) ++at;
        action = "type " + control + " " + text;
        break;
      }
      case 3: action = "pick " + control + " " + std::to_string(at < size ? data[at++] : 0); break;
      case 4: action = "click " + control; break;
      default: action = verb & 0x80u ? "key enter" : "key escape";
    }
    script += action + "; ";
  }
  return script;
}

void RecordsMode(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kRecordBytes = 64;
  constexpr std::size_t kHead = 2 + kRecordBytes + 1;
  if (size < kHead) return;
  const auto length = static_cast<std::int32_t>(data[0] % (kRecordBytes + 1));
  const auto blockBytes = static_cast<std::int32_t>(1 + data[1] % kRecordBytes);
  const std::uint8_t* record = data + 2;
  const bool asText = (data[2 + kRecordBytes] & 1u) != 0;
  const std::string script = asText ? std::string(reinterpret_cast<const char*>(data + kHead), size - kHead)
                                    : ScriptFromBytes(data + kHead, size - kHead);
  ClipPlan plan;
  plan.frames = 2;
  fuzzhost::Host& host = fuzzhost::Host::Get();
  host.DriveRecords(host.WriteClip(plan, ValidFrame()), record, length, blockBytes, script);
}

// One function per mode, numbered by its place; a new mode goes at the end, so that every input kept so far
// keeps its meaning. Bytes past the last mode are no input.
using Mode = void (*)(const std::uint8_t* data, std::size_t size);
constexpr Mode kModes[] = {&ClipMode, &SettingsMode, &AsyncMode, &DialogMode, &RecordsMode};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || data[0] >= std::size(kModes)) return 0;
  kModes[data[0]](data + 1, size - 1);
  return 0;
}
