// What osprane can tell of frame files without the importer: which names belong to a clip, and whether a
// file holds as many bytes as its header says it does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace osprane {

// The names of a clip's frame files: one prefix ("A001C002_"), digits, one extension (".ari"), as the first
// frame file shows them.
class FrameNamePattern {
 public:
  explicit FrameNamePattern(const std::filesystem::path& frameFile);
  // Whether `name` (a file name, no folder) is a frame of a clip of this name, any frame number.
  bool Matches(const std::string& name) const;
  // Whether `name` is a temporary file a copy of such a frame leaves when it is stopped hard:
  // ".<frame file name>.<16 hexadecimal digits>.partial".
  bool MatchesTemporary(const std::string& name) const;

 private:
  std::string mPrefix;
  std::string mExtension;
};

// The temporary name beside `target` under which a copy writes it: hidden, with a random tail.
std::filesystem::path TemporaryCopyName(const std::filesystem::path& target);

// A frame file shorter than its header says: the file's size and the size the header gives (header length
// at byte 8 plus image data byte count at byte 64 of the public ARRIRAW layout).
struct FrameDamage {
  std::uint64_t size;
  std::uint64_t expected;
};
// Nothing when the file is whole, or is too short or too foreign to carry the two counts (the importer says
// what is wrong with those).
std::optional<FrameDamage> CheckFrameFile(const std::filesystem::path& file);
// "B002C007_0000001.ari is damaged: 1000 bytes, its header says 4000".
std::string DescribeDamage(const std::filesystem::path& file, const FrameDamage& damage);

}  // namespace osprane
