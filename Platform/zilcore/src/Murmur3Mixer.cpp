/*
 * Hashes a byte stream in 16-byte blocks, carrying a partial block from one call to the next. Add
 * first tops up the pending bytes, then mixes whole blocks straight from the caller's memory and
 * stores the rest, so mPendingSize is below 16 between calls. ToGuid runs the closing steps on
 * copies of the lanes.
 */
#include "zilcore/utility/Murmur3Mixer.h"

#include <cstring>

namespace zilcore::utility {
namespace {

constexpr std::uint64_t kC1 = 0x87c37b91114253d5ull;
constexpr std::uint64_t kC2 = 0x4cf5ad432745937full;

// r must be from 1 to 63, because a shift by 64 is undefined.
constexpr std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

constexpr std::uint64_t FinalMix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

// Built byte by byte from p[7] down to p[0], so neither the machine's byte order nor the alignment
// of p matters.
std::uint64_t LoadLittle64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

void Murmur3Mixer::MixBlock(const std::uint8_t* block) noexcept {
  std::uint64_t k1 = LoadLittle64(block);
  std::uint64_t k2 = LoadLittle64(block + 8);

  k1 *= kC1;
  k1 = Rotl(k1, 31);
  k1 *= kC2;
  mLane1 ^= k1;
  mLane1 = Rotl(mLane1, 27);
  mLane1 += mLane2;
  mLane1 = mLane1 * 5 + 0x52dce729;

  k2 *= kC2;
  k2 = Rotl(k2, 33);
  k2 *= kC1;
  mLane2 ^= k2;
  mLane2 = Rotl(mLane2, 31);
  // Uses lane 1 as already updated above, so the order of the two halves is part of the result.
  mLane2 += mLane1;
  mLane2 = mLane2 * 5 + 0x38495ab5;
}

void Murmur3Mixer::Add(const void* data, std::size_t size) noexcept {
  if (size == 0) return;
  auto bytes = static_cast<const std::uint8_t*>(data);
  mLength += size;
  if (mPendingSize > 0) {
    // With 10 bytes pending and 20 new ones, 6 complete the block and the other 14 become the new
    // pending bytes; with only 3 new ones, 13 wait and the call returns.
    const std::size_t take = size < 16 - mPendingSize ? size : 16 - mPendingSize;
    std::memcpy(mPending + mPendingSize, bytes, take);
    mPendingSize += take;
    bytes += take;
    size -= take;
    if (mPendingSize < 16) return;
    MixBlock(mPending);
    mPendingSize = 0;
  }
  for (; size >= 16; bytes += 16, size -= 16) MixBlock(bytes);
  std::memcpy(mPending, bytes, size);
  mPendingSize = size;
}

Guid Murmur3Mixer::ToGuid() const noexcept {
  std::uint64_t h1 = mLane1;
  std::uint64_t h2 = mLane2;

  // The tail: the last 0 to 15 bytes, as the one-piece algorithm mixes them.
  std::uint64_t k1 = 0;
  std::uint64_t k2 = 0;
  // With 11 pending bytes, indices 8 to 10 go into k2 and 0 to 7 into k1, the lowest index in the
  // lowest byte.
  for (std::size_t i = mPendingSize; i > 8; --i) k2 = (k2 << 8) | mPending[i - 1];
  for (std::size_t i = mPendingSize < 8 ? mPendingSize : 8; i > 0; --i) k1 = (k1 << 8) | mPending[i - 1];
  if (mPendingSize > 8) {
    k2 *= kC2;
    k2 = Rotl(k2, 33);
    k2 *= kC1;
    h2 ^= k2;
  }
  if (mPendingSize > 0) {
    k1 *= kC1;
    k1 = Rotl(k1, 31);
    k1 *= kC2;
    h1 ^= k1;
  }

  h1 ^= mLength;
  h2 ^= mLength;
  h1 += h2;
  h2 += h1;
  h1 = FinalMix(h1);
  h2 = FinalMix(h2);
  h1 += h2;
  h2 += h1;

  Guid::Bytes bytes;
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(h1 >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(h2 >> (8 * i));
  }
  return Guid(bytes);
}

}  // namespace zilcore::utility
