// A 16-byte identifier: the unique identity of objects that live in one process (a clip's decoder state) and
// the name of content (frame identities, clip content states) when made by hashing.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zilcore::utility {

class Guid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // All sixteen bytes zero: the identifier of nothing.
  constexpr Guid() noexcept = default;
  constexpr explicit Guid(const Bytes& bytes) noexcept : mBytes(bytes) {}

  // A random (version 4) identifier; safe to call from any thread.
  static Guid CreateUnique();

  // The sixteen bytes in their stored order, which is the in-memory layout of a Windows GUID: bytes 0 to 3 are
  // its first 32-bit number, least significant byte first, 4 and 5 and then 6 and 7 the two 16-bit numbers,
  // likewise, and 8 to 15 the last eight bytes in order.
  static Bytes GuidToBytes(const Guid& guid) noexcept { return guid.mBytes; }
  static Guid BytesToGuid(const Bytes& bytes) noexcept { return Guid(bytes); }

  const Bytes& GetBytes() const noexcept { return mBytes; }
  bool IsNull() const noexcept { return mBytes == Bytes{}; }
  std::size_t Hash() const noexcept;

  friend constexpr bool operator==(const Guid&, const Guid&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const Guid&, const Guid&) noexcept = default;

 private:
  Bytes mBytes{};
};

}  // namespace zilcore::utility

template <>
struct std::hash<zilcore::utility::Guid> {
  std::size_t operator()(const zilcore::utility::Guid& guid) const noexcept { return guid.Hash(); }
};
