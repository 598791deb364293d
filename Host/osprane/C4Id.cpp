/*
 * Turns bytes, or a whole file read into memory, into a fixed-length identifier by hashing them
 * with SHA-512 and rewriting the digest in base 58.
 */
#include "C4Id.h"

#if defined(OSPRANE_OFFLOAD)
#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "FileHash.h"

namespace osprane {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// 58^88 is just over 2^515, so 88 digits hold any 512-bit value; smaller numbers are padded with
// '1', the zero digit.
constexpr std::size_t kDigits = 88;

}  // namespace

std::string C4Id(const void* data, std::size_t size) {
  std::array<unsigned char, 64> digest{};
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest.data(), &length, EVP_sha512(), nullptr) != 1 || length != digest.size()) {
    throw OffloadError("SHA-512 is not available");
  }
  // Long division of the 512-bit number by 58, least significant digit first.
  std::string digits;
  std::vector<unsigned char> number(digest.begin(), digest.end());
  while (digits.size() < kDigits) {
    unsigned remainder = 0;
    // Each pass divides the number in place and leaves one digit as the remainder. The remainder
    // is at most 57, so value is at most 57 × 256 + 255 = 14847, and its quotient, 255, still fits
    // the byte.
    for (auto& byte : number) {
      const unsigned value = remainder * 256 + byte;
      byte = static_cast<unsigned char>(value / 58);
      remainder = value % 58;
    }
    digits += kAlphabet[remainder];
  }
  return "c4" + std::string(digits.rbegin(), digits.rend());
}

std::string C4IdOfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) throw OffloadError("cannot read " + HostKit::PathText(path));
  if (!in.is_open()) throw OffloadError("cannot read " + HostKit::PathText(path));
  return C4Id(bytes.data(), bytes.size());
}

}  // namespace osprane
#endif
