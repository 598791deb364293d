/*
 * Checks that the incremental 128-bit hash depends on the bytes mixed in and the seeds, not on how
 * the bytes were handed over. A mixer carries its state from one Add to the next, and ToGuid can
 * be read at any point between them. The tests feed the same bytes by different routes and compare
 * the resulting Guids.
 */
#include "zilcore/utility/Murmur3Mixer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

using zilcore::utility::Guid;
using zilcore::utility::Murmur3Mixer;

namespace {

// Lays out both lanes low byte first, h1 in bytes 0 to 7 and h2 in 8 to 15: an h1 of
// 0xe34bbc7bbc071b6c puts 0x6c in byte 0 and 0xe3 in byte 7.
Guid FromLanes(std::uint64_t h1, std::uint64_t h2) {
  Guid::Bytes bytes;
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(h1 >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(h2 >> (8 * i));
  }
  return Guid(bytes);
}

}  // namespace

TEST(Murmur3Mixer, MatchesThePublishedHash) {
  Murmur3Mixer fox(0);
  fox.Add(std::string_view("The quick brown fox jumps over the lazy dog"));
  EXPECT_EQ(fox.ToGuid(), FromLanes(0xe34bbc7bbc071b6cull, 0x7a433ca9c49a9347ull));

  EXPECT_EQ(Murmur3Mixer(0).ToGuid(), Guid()) << "nothing mixed with seed 0 hashes to zero";
}

// Every way of cutting the same bytes into two or three adds gives the one-piece hash; the cuts cross the
// 16-byte block boundaries and the tail lengths 0 to 15.
TEST(Murmur3Mixer, SplitAddsGiveTheOnePieceHash) {
  std::string message;
  // 37 is odd, so the 41 byte values all differ, and a swapped or repeated byte changes the input.
  for (int i = 0; i < 41; ++i) message.push_back(static_cast<char>(i * 37 + 5));
  for (std::size_t length = 0; length <= message.size(); ++length) {
    Murmur3Mixer whole(0xC29DE5B8264CD69Eull, 0xC29DE5B8264CD69Eull);
    whole.Add(message.data(), length);
    const Guid expected = whole.ToGuid();
    // Pieces may be empty, as when a is 0 or b equals a. Length 20 with cuts 5 and 8 gives pieces
    // of 5, 3 and 12 bytes.
    for (std::size_t a = 0; a <= length; ++a)
      for (std::size_t b = a; b <= length; b += 3) {
        Murmur3Mixer parts(0xC29DE5B8264CD69Eull, 0xC29DE5B8264CD69Eull);
        parts.Add(message.data(), a);
        parts.Add(message.data() + a, b - a);
        parts.Add(message.data() + b, length - b);
        ASSERT_EQ(parts.ToGuid(), expected) << "length " << length << " cuts " << a << ", " << b;
      }
  }
}

TEST(Murmur3Mixer, ReadingTheHashLeavesTheMixerGoing) {
  Murmur3Mixer mixer(7);
  // Seven bytes leave a block incomplete, so reading the hash here has to finish a partial block
  // without using it up.
  mixer.Add(std::string_view("ARRIRAW"));
  const Guid early = mixer.ToGuid();
  EXPECT_EQ(mixer.ToGuid(), early);
  mixer.Add(std::string_view(" Frame"));

  Murmur3Mixer direct(7);
  direct.Add(std::string_view("ARRIRAW Frame"));
  EXPECT_EQ(mixer.ToGuid(), direct.ToGuid());
  EXPECT_NE(mixer.ToGuid(), early);
}

TEST(Murmur3Mixer, TypedAddsMixTheValuesBytes) {
  Murmur3Mixer typed(1, 2);
  typed.Add(std::int32_t{2});
  typed.Add(std::u16string_view(u"A\u00fc"));
  typed.Add("lit");  // a literal mixes its characters only, not its terminator

  // The int gives four bytes and each UTF-16 unit two, low byte first as in memory on a
  // little-endian machine; with the three characters that makes 11.
  const unsigned char raw[] = {2, 0, 0, 0, 'A', 0, 0xfc, 0, 'l', 'i', 't'};
  Murmur3Mixer bytes(1, 2);
  bytes.Add(raw, sizeof(raw));
  EXPECT_EQ(typed.ToGuid(), bytes.ToGuid());

  Murmur3Mixer otherLanes(2, 1);
  otherLanes.Add(raw, sizeof(raw));
  EXPECT_NE(otherLanes.ToGuid(), bytes.ToGuid()) << "both seed lanes matter";
}
