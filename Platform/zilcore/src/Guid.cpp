#include "zilcore/utility/Guid.h"

#include <cstring>
#include <mutex>
#include <random>

namespace zilcore::utility {
namespace {

// One generator for the process, seeded once from the system's entropy source with its full state width, so that
// identifiers made in different processes (and on different machines) do not meet.
class UniqueSource {
 public:
  UniqueSource() {
    std::random_device device;
    std::array<std::uint32_t, 16> seed;
    for (auto& word : seed) word = device();
    std::seed_seq sequence(seed.begin(), seed.end());
    mEngine.seed(sequence);
  }

  Guid::Bytes Next() {
    std::uint64_t words[2];
    {
      std::lock_guard<std::mutex> lock(mMutex);
      words[0] = mEngine();
      words[1] = mEngine();
    }
    Guid::Bytes bytes;
    std::memcpy(bytes.data(), words, bytes.size());
    bytes[7] = static_cast<std::uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4 in the third number's top bits
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the standard variant
    return bytes;
  }

 private:
  std::mutex mMutex;
  std::mt19937_64 mEngine;
};

}  // namespace

Guid Guid::CreateUnique() {
  static UniqueSource sSource;
  return Guid(sSource.Next());
}

std::size_t Guid::Hash() const noexcept {
  // The bytes are already well mixed (random or hashed): folding the two halves is enough.
  std::uint64_t halves[2];
  std::memcpy(halves, mBytes.data(), sizeof(halves));
  return static_cast<std::size_t>(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
}

}  // namespace zilcore::utility
