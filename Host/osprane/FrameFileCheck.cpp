/*
 * Recognises a clip's frame files and their temporary copies by name, makes those temporary names,
 * and finds frame files cut short. A FrameNamePattern learns prefix and extension from one frame
 * file, and both of its checks end in Matches. TemporaryCopyName and MatchesTemporary must keep to
 * the same form, or leftover copies would no longer be recognised. CheckFrameFile reads just the
 * header and the file's size; DescribeDamage words what it finds.
 */
#include "FrameFileCheck.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

namespace osprane {
namespace {

bool SameLetters(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// An empty span is no number, so a name with nothing between prefix and extension does not match.
bool AllDigits(const std::string& text, std::size_t from, std::size_t to) {
  if (to <= from) return false;
  for (std::size_t i = from; i < to; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

FrameNamePattern::FrameNamePattern(const std::filesystem::path& frameFile) {
  const std::string stem = HostKit::PathText(frameFile.stem());
  // Only the digits at the end of the stem are the frame number: "A001C002_0000001" leaves the
  // prefix "A001C002_", whose inner digits stay.
  std::size_t end = stem.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(stem[end - 1]))) --end;
  mPrefix = stem.substr(0, end);
  mExtension = HostKit::PathText(frameFile.extension());
}

bool FrameNamePattern::Matches(const std::string& name) const {
  // The length test leaves room for at least one digit and keeps the positions below inside the
  // name. The prefix must match in case, the extension need not.
  if (name.size() <= mPrefix.size() + mExtension.size() || name.compare(0, mPrefix.size(), mPrefix) != 0) return false;
  const std::size_t digitsEnd = name.size() - mExtension.size();
  return SameLetters(name.substr(digitsEnd), mExtension) && AllDigits(name, mPrefix.size(), digitsEnd);
}

bool FrameNamePattern::MatchesTemporary(const std::string& name) const {
  constexpr std::size_t kTail = 1 + 16 + 8;  // ".<16 hex>.partial"
  if (name.size() <= 1 + kTail || name[0] != '.' || !name.ends_with(".partial")) return false;
  // For ".A_1.ari.<16 hex>.partial", 33 characters long, this is 33 - 25 = 8, the dot after
  // ".A_1.ari"; what lies between the two dots is the frame file name.
  const std::size_t dot = name.size() - kTail;
  if (name[dot] != '.') return false;
  for (std::size_t i = dot + 1; i < dot + 17; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return Matches(name.substr(1, dot - 1));
}

std::filesystem::path TemporaryCopyName(const std::filesystem::path& target) {
  static std::atomic<std::uint64_t> sCounter{[] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }()};
  // The step is odd, so adding it modulo 2^64 runs through every value before one repeats: calls
  // in one process get different tags, from several threads too. The random start sets processes
  // apart.
  const std::uint64_t tag = sCounter.fetch_add(0x9E3779B97F4A7C15ull);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tail;
  for (int shift = 60; shift >= 0; shift -= 4) tail += kHex[(tag >> shift) & 0xF];
  return target.parent_path() / HostKit::Utf8Path("." + HostKit::PathText(target.filename()) + "." + tail + ".partial");
}

std::optional<FrameDamage> CheckFrameFile(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  // Just enough for the last count read below, four bytes at offset 64.
  unsigned char header[68];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  if (std::memcmp(header, "ARRI", 4) != 0) return std::nullopt;
  // Puts the bytes together lowest first, whatever the byte order of the machine: 78 56 34 12
  // gives 0x12345678.
  const auto word = [&](std::size_t offset) {
    return std::uint32_t{header[offset]} | std::uint32_t{header[offset + 1]} << 8 |
           std::uint32_t{header[offset + 2]} << 16 | std::uint32_t{header[offset + 3]} << 24;
  };
  if (word(4) != 0x12345678u) return std::nullopt;  // the byte-order marker, little-endian files only
  const std::uint64_t size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  // Added in 64 bits, as two 32-bit counts can exceed 32 bits. A header of 1000 and data of 3000
  // expect 4000 bytes; a longer file passes as whole.
  const std::uint64_t expected = std::uint64_t{word(8)} + word(64);
  if (size >= expected) return std::nullopt;
  return FrameDamage{size, expected};
}

std::string DescribeDamage(const std::filesystem::path& file, const FrameDamage& damage) {
  return HostKit::PathText(file) + " is damaged: " + std::to_string(damage.size) + " bytes, its header says " +
         std::to_string(damage.expected);
}

}  // namespace osprane
