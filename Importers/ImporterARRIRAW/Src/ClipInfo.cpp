/*
 * Answers the host's questions about a clip from its first frame's header: size, rate, duration,
 * name, start timecode and default source settings. The two instance methods read the metadata and
 * still sequence that OpenFile stores, so they describe a clip only once it has run.
 * GetDefaultSettingsForFile needs no open clip: it goes from a path through a sequence of its own
 * and ReadFirstFrame.
 */
#include "ClipInfo.h"

#include <cstring>

#include <Clipworks/StillSequence.h>
#include <ImporterAPI/Packed.h>

#include "ArriHeader.h"
#include "ClipOpen.h"
#include "DecoderState.h"
#include "ImporterARRIRAW.h"
#include "SourceSettings.h"
#include "TextFields.h"
#include "host/HostServices.h"

namespace ARRIRAW {
namespace {

void AppendTwoDigits(std::string& text, unsigned value) {
  if (value < 10) text += '0';
  text += std::to_string(value);
}

}  // namespace

std::string FormatStartTimecode(const ArriRaw::RawImageMetadata& metadata) {
  // The word holds eight decimal digits of four bits each, hours in the top byte and frames in the
  // lowest: 0x10203015 reads as 10:20:30:15.
  const std::uint32_t word = Header::StartTimecode(metadata);
  const auto digit = [word](int shift) { return (word >> shift) & 0xFu; };
  const unsigned hours = 10 * digit(28) + digit(24);
  const unsigned minutes = 10 * digit(20) + digit(16);
  const unsigned seconds = 10 * digit(12) + digit(8);
  const unsigned frames = 10 * digit(4) + digit(0);
  // The flags are tested by sign, so their top bit alone decides the separator.
  const char separator = Header::TimecodeFlags(metadata) < 0 ? ';' : ':';
  std::string text;
  AppendTwoDigits(text, hours);
  text += separator;
  AppendTwoDigits(text, minutes);
  text += separator;
  AppendTwoDigits(text, seconds);
  text += separator;
  AppendTwoDigits(text, frames);
  return text;
}

ImporterAPI::Result GetDefaultSettingsForFile(ImporterAPI::SettingsQueryRec& query,
                                              ImporterAPI::DefaultSettingsOutRec& output) {
  const BXT::String path = BXT::MakeStringFromTerminated(query.path);
  std::shared_ptr<CW::StillSequence> sequence = CW::CreateStillSequenceFromExampleFile(path);
  if (!sequence) return ImporterAPI::kResultFileError;
  ArriRaw::RawImageMetadata metadata;
  std::shared_ptr<ARRIRAWDecoderState> decoderState;
  // Cache identifier −1 keeps this short-lived decoder state out of the host's frame cache and,
  // unlike 0, passes ValidateDecoderState. A failed read does not keep the defaults from being
  // written below; the caller learns of it from the result.
  const ImporterAPI::Result result = ReadFirstFrame(-1, sequence, metadata, decoderState);
  const ARRIRAWSourceSettings defaults = MakeDefaultSourceSettings(metadata);
  if (ImporterAPI::DefaultSettingsRec* buffer = output.buffer) {
    buffer->targetIsRec709 = Header::TargetColorSpace(metadata) == 0 ? 1 : 0;
    std::memcpy(buffer->settings, &defaults, kSourceSettingsSize);
  }
  return result;
}

}  // namespace ARRIRAW

ImporterAPI::Result ImporterARRIRAW::GetClipInfo(ImporterAPI::ClipInfoRec& record) {
  using namespace ARRIRAW;
  record.word0 = 1;
  record.byte18 = 0;
  record.word38 = 1;
  record.word34 = 1;
  record.word54 = 1;
  record.word50 = 1;
  record.height = Header::ActiveImageHeight(mFrameMetadata);
  record.width = Header::ActiveImageWidth(mFrameMetadata);
  record.rateValue = Header::FrameRate(mFrameMetadata);
  record.rateScale = 1000;
  const std::int32_t frames = mStillSequence ? mStillSequence->GetNumberOfFrames() : 0;
  // One frame lasts rateScale units, so 48 frames make 48000. The product is unsigned: beyond
  // 4294967 frames it wraps instead of overflowing a signed number.
  record.duration = static_cast<std::uint32_t>(frames) * 1000u;
  if (mStillSequence) {
    BXT::String name;
    mStillSequence->GetDisplayName(name);
    // A name of up to 255 characters is copied with its terminating zero; a longer one leaves the
    // field as it was.
    if (name.size() < 256) std::memcpy(record.displayName, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  }

  const ARRIRAWSourceSettings defaults = MakeDefaultSourceSettings(mFrameMetadata);
  void* settings = record.settings;
  const host::HostServices host = Host();
  // The block is the host's: only the host knows how long it is, and a block shorter than a record is
  // foreign whatever its first bytes say.
  const std::int32_t size = host.Memory() != nullptr ? host.Memory()->size(settings) : 0;
  if (!IsValidSourceSettings(settings, size) && host.Memory() != nullptr) {
    // A foreign record is the host's block: it goes back to the host before the defaults replace it.
    if (size > 0) host.Memory()->dispose(settings);
    // The new block belongs to this object until Release hands it over to the record, and so to
    // the host.
    host::HostMemoryBlock fresh(host, kSourceSettingsSize);
    if (fresh.Get() != nullptr) std::memcpy(fresh.Get(), &defaults, kSourceSettingsSize);
    record.settings = fresh.Release();
  }
  const std::u16string effect(kSourceSettingsEffectName);
  std::memcpy(record.settingsEffectName, effect.c_str(), (effect.size() + 1) * sizeof(char16_t));
  return ImporterAPI::kResultNoError;
}

ImporterAPI::Result ImporterARRIRAW::GetTimecode(ImporterAPI::TimecodeRec& record) {
  using namespace ARRIRAW;
  const std::string text = FormatStartTimecode(mFrameMetadata);
  CopyTerminated(record.timecode, sizeof(record.timecode), text);
  CopyTerminated(record.timecodeCopy, sizeof(record.timecodeCopy), text);
  const auto extra = Header::TimecodeUserBytes(mFrameMetadata);
  std::memcpy(record.extra, extra.data(), sizeof(record.extra));
  return ImporterAPI::kResultNoError;
}
