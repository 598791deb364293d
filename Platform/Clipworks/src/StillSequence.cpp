/*
 * Finds the numbered files that belong with one example file and presents them as a clip in frame
 * order. CreateStillSequenceFromExampleFile splits the example's name around its digits, scans the
 * folder for names with the same prefix and extension, sorts them by number and hands the list to
 * a StillSequence. Its methods then work from that stored list. Only GetModificationState returns
 * to the disk, to hash what the files look like at the time of the call.
 */
#include "Clipworks/StillSequence.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "BXTFoundation/PathUtils.h"
#include "zilcore/utility/Murmur3Mixer.h"

namespace CW {
namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A file name taken apart around its frame number: prefix, digits, then the extension with its dot.
struct NameParts {
  BXT::String prefix;
  BXT::String number;
  BXT::String extension;
};

// The digits must end right before the last dot: shot_0012.dpx gives "shot_", "0012" and ".dpx",
// while take.12 fails because its stem has no digits. Without a dot the extension is empty. On
// failure `parts` is left unchanged.
bool SplitName(const BXT::String& name, NameParts& parts) {
  const std::size_t dot = name.rfind(u'.');
  const std::size_t stemEnd = dot == BXT::String::npos ? name.size() : dot;
  std::size_t numberStart = stemEnd;
  while (numberStart > 0 && IsDigit(name[numberStart - 1])) --numberStart;
  if (numberStart == stemEnd) return false;
  parts.prefix = name.substr(0, numberStart);
  parts.number = name.substr(numberStart, stemEnd - numberStart);
  parts.extension = name.substr(stemEnd);
  return true;
}

// Numeric order of digit strings of any length, without converting them: fewer significant digits is smaller.
// Equal values (7 and 007) fall back to the text, so the order is total and the same on every system.
bool NumberLess(const StillSequence::Frame& a, const StillSequence::Frame& b) {
  // A number made only of zeros becomes empty, so it sorts before every other number.
  auto significant = [](const BXT::String& digits) {
    const std::size_t first = digits.find_first_not_of(u'0');
    return first == BXT::String::npos ? BXT::String() : digits.substr(first);
  };
  const BXT::String x = significant(a.number);
  const BXT::String y = significant(b.number);
  // 9 comes before 0010 because one significant digit is fewer than two. At equal length, text
  // order is numeric order.
  if (x.size() != y.size()) return x.size() < y.size();
  if (x != y) return x < y;
  return a.fileName < b.fileName;
}

BXT::String MakeDisplayName(const BXT::String& prefix, const BXT::String& folder) {
  BXT::String name = prefix;
  // At most one trailing separator goes, so "shot_" shows as "shot" and "shot__" as "shot_".
  if (!name.empty() && (name.back() == u'_' || name.back() == u'.' || name.back() == u'-')) name.pop_back();
  if (!name.empty()) return name;
  // Files named by number alone: the clip is its folder.
  BXT::String trimmed = folder;
  while (!trimmed.empty() && BXT::PathUtils::IsSeparator(trimmed.back())) trimmed.pop_back();
  return BXT::PathUtils::GetFullFilePart(trimmed);
}

}  // namespace

StillSequence::StillSequence(BXT::String folder, std::vector<Frame> frames, BXT::String displayName)
    : mFolder(std::move(folder)), mFrames(std::move(frames)), mDisplayName(std::move(displayName)) {}

std::int32_t StillSequence::GenerateNthFileName(std::int32_t n, BXT::String& name) const {
  // `n` is a position in the sorted list, not a frame number: with files 10, 11 and 15, n = 2
  // gives file 15.
  if (n < 0 || static_cast<std::size_t>(n) >= mFrames.size()) {
    name.clear();
    return -1;
  }
  // Nothing is inserted between the two, so mFolder must be empty or end with a separator.
  name = mFolder + mFrames[static_cast<std::size_t>(n)].fileName;
  return 0;
}

std::int32_t StillSequence::GetDisplayName(BXT::String& name) const {
  name = mDisplayName;
  return 0;
}

namespace {

// One file's part of a modification state: whether it is there, its name, size and time. Every piece is
// length-framed so that no two different lists of files hash alike by running into each other.
void AddFileState(zilcore::utility::Murmur3Mixer& mixer, const BXT::String& path, const BXT::String& name) {
  // The error_code overloads report failure without throwing; a file whose status can't be read
  // counts as absent.
  std::error_code error;
  const std::filesystem::path native = BXT::PathUtils::ToNativePath(path);
  const bool present = std::filesystem::is_regular_file(native, error);
  mixer.Add(static_cast<std::uint8_t>(present ? 1 : 0));
  mixer.Add(static_cast<std::uint64_t>(name.size()));
  mixer.Add(std::u16string_view(name));
  if (!present) return;
  const std::uintmax_t size = std::filesystem::file_size(native, error);
  // A file that disappears after the presence check adds 0 here and the state is still completed.
  mixer.Add(static_cast<std::uint64_t>(error ? 0 : size));
  const auto time = std::filesystem::last_write_time(native, error);
  mixer.Add(static_cast<std::int64_t>(error ? 0 : time.time_since_epoch().count()));
}

}  // namespace

zilcore::utility::Guid StillSequence::GetModificationState(const CompanionFunction& companion) const {
  zilcore::utility::Murmur3Mixer mixer;
  mixer.Add(static_cast<std::uint64_t>(mFrames.size()));
  for (const Frame& frame : mFrames) {
    const BXT::String path = mFolder + frame.fileName;
    // The name is hashed without its folder, so the folder's own path does not affect the state.
    AddFileState(mixer, path, frame.fileName);
    const BXT::String companionPath = companion ? companion(path) : BXT::String();
    if (companionPath.empty()) {
      // A companion's state starts with 0 or 1, so 2 can't be confused with a missing or present
      // companion.
      mixer.Add(static_cast<std::uint8_t>(2));
      continue;
    }
    AddFileState(mixer, companionPath, BXT::PathUtils::GetFullFilePart(companionPath));
  }
  return mixer.ToGuid();
}

std::shared_ptr<StillSequence> CreateStillSequenceFromExampleFile(const BXT::String& examplePath) {
  const BXT::String folder = BXT::PathUtils::GetFullDirectoryPart(examplePath);
  NameParts example;
  if (!SplitName(BXT::PathUtils::GetFullFilePart(examplePath), example)) return nullptr;

  std::error_code error;
  const std::filesystem::path exampleNative = BXT::PathUtils::ToNativePath(examplePath);
  // Without this check, a missing example could still yield a sequence from its siblings.
  if (!std::filesystem::is_regular_file(exampleNative, error)) return nullptr;

  // The "." serves only the scan; `folder` itself stays empty in the sequence.
  const std::filesystem::path folderNative = BXT::PathUtils::ToNativePath(folder.empty() ? BXT::String(u".") : folder);
  std::vector<StillSequence::Frame> frames;
  std::filesystem::directory_iterator entries(folderNative, error);
  if (error) return nullptr;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return nullptr;
    // Kept apart from `error`, so an entry whose type can't be read is skipped without ending the
    // scan.
    std::error_code typeError;
    if (!entries->is_regular_file(typeError)) continue;
    BXT::String name = BXT::PathUtils::FromNativePath(entries->path().filename());
    NameParts parts;
    // Digit counts may differ and gaps are accepted, so shot_9 and shot_12 can share a sequence.
    if (!SplitName(name, parts) || parts.prefix != example.prefix || parts.extension != example.extension) continue;
    frames.push_back(StillSequence::Frame{std::move(name), std::move(parts.number)});
  }
  // A failed increment turns `entries` into the end iterator and leaves the loop, so testing here
  // keeps a partial listing from being returned.
  if (error || frames.empty()) return nullptr;
  std::sort(frames.begin(), frames.end(), NumberLess);
  return std::make_shared<StillSequence>(folder, std::move(frames), MakeDisplayName(example.prefix, folder));
}

}  // namespace CW
