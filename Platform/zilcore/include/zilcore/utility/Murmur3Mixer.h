// Incremental MurmurHash3 (the x64, 128-bit variant): data is added piece by piece and the two 64-bit lanes give
// a Guid. Adding the same bytes in any split gives the same result as hashing them in one piece, and with both
// lanes seeded with the same 32-bit value the result equals the published MurmurHash3_x64_128 of those bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "zilcore/utility/Guid.h"

namespace zilcore::utility {

class Murmur3Mixer {
 public:
  explicit Murmur3Mixer(std::uint64_t seed = 0) noexcept : Murmur3Mixer(seed, seed) {}
  Murmur3Mixer(std::uint64_t lane1, std::uint64_t lane2) noexcept : mLane1(lane1), mLane2(lane2) {}

  void Add(const void* data, std::size_t size) noexcept;

  // A value's bytes as they lie in memory (little-endian on every target of the host). Pointers and arrays
  // are left out on purpose: an address hashes nothing stable, and a string literal would bring its terminator.
  // Kept as written: the formatter of Debian 12 runs a requires-clause into the declaration.
  // clang-format off
  template <typename T>
    requires std::is_trivially_copyable_v<T> && (!std::is_pointer_v<T>) && (!std::is_array_v<T>)
  void Add(const T& value) noexcept {
    Add(&value, sizeof(value));
  }
  // clang-format on
  // Text by its code units, without a terminator.
  void Add(std::string_view text) noexcept { Add(text.data(), text.size()); }
  void Add(std::u16string_view text) noexcept { Add(text.data(), text.size() * sizeof(char16_t)); }

  // The hash of everything added so far: lane 1 and then lane 2, each least significant byte first. The mixer
  // is left as it was, so more data may follow.
  Guid ToGuid() const noexcept;

  std::uint64_t GetLength() const noexcept { return mLength; }

 private:
  void MixBlock(const std::uint8_t* block) noexcept;

  std::uint64_t mLane1;
  std::uint64_t mLane2;
  std::uint64_t mLength = 0;
  std::uint8_t mPending[16] = {};
  std::size_t mPendingSize = 0;
};

}  // namespace zilcore::utility
