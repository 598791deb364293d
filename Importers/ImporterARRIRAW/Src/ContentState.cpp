/*
 * Turns the modification state of a clip's files into GUID text for the host. The sequence is made
 * anew from the path on each call, so no open importer is needed, and it receives
 * MakeCompanionPath to find the metadata file beside a frame file.
 */
#include "ContentState.h"

#include <cstring>

#include <Clipworks/StillSequence.h>
#include <ImporterAPI/SelectorRecords.h>

#include "ImporterARRIRAW.h"

namespace ARRIRAW {

BXT::String MakeCompanionPath(const BXT::String& path) { return path.empty() ? BXT::String() : path + u".xmp"; }

std::array<char, 37> FormatGuidText(const zilcore::utility::Guid& guid) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Reverses the bytes within the first three groups: stored bytes 78 56 34 12 read as 12345678.
  // The last eight bytes keep their order.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  const auto& bytes = guid.GetBytes();
  std::array<char, 37> text{};
  std::size_t at = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
    const std::uint8_t byte = bytes[static_cast<std::size_t>(kOrder[i])];
    text[at++] = kDigits[byte >> 4];
    text[at++] = kDigits[byte & 0xF];
  }
  text[at] = '\0';
  return text;
}

ImporterAPI::Result GetContentState(ImporterAPI::ContentStateRec& record) {
  const BXT::String path = BXT::MakeStringFromTerminated(record.path);
  std::shared_ptr<CW::StillSequence> sequence = CW::CreateStillSequenceFromExampleFile(path);
  if (!sequence) return ImporterAPI::kResultFileError;
  const CW::StillSequence::CompanionFunction companion = &MakeCompanionPath;
  const std::array<char, 37> text = FormatGuidText(sequence->GetModificationState(companion));
  std::memcpy(record.stateText, text.data(), text.size());
  return ImporterAPI::kResultNoError;
}

}  // namespace ARRIRAW
