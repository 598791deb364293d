// The host suites that HostKit implements: frame buffers (VPix), their creation, the frame cache, the
// string suite (<HostKit/StringSuite.h>) and the image processing suite (<HostKit/ImageProcessingSuite.h>).
// The transmit suite is offered only on request (<HostKit/TransmitSuite.h>).
#pragma once

#include <cstddef>
#include <cstdint>

#include <ImporterAPI/LegacySuite.h>
#include <ImporterAPI/VPixSuites.h>

namespace HostKit {

// Offers the suites through the suite service; HostParameters() does it once for every plug-in.
void InstallHostSuites();

const ImporterAPI::VPixSuite1* VPixSuite();
const ImporterAPI::VPixCreator2Suite3* VPixCreatorSuite();
const ImporterAPI::VPixCacheSuite6* VPixCacheSuite();
const ImporterAPI::LegacySuite1* LegacySuite();

// The frame cache: decoded and raw frames, least recently used first out once their storage passes the
// budget. An entry costs the whole pixel memory it keeps alive (a crop, its parent's picture), so the budget
// bounds the memory the cache holds. A frame found or added stays valid for whoever holds a handle to it,
// also after it leaves the cache.
struct FrameCacheStats {
  std::size_t frames;       // decoded frames held
  std::size_t rawFrames;
  std::size_t bytes;        // storage held
  std::uint64_t hits;
  std::uint64_t misses;
  std::uint64_t additions;
};
FrameCacheStats GetFrameCacheStats();
// The budget of a process that sets none.
inline constexpr std::size_t kDefaultFrameCacheBudget = std::size_t{1} << 30;
void SetFrameCacheBudget(std::size_t bytes);
std::size_t GetFrameCacheBudget();
void ClearFrameCache();

// A decoded frame as FindFrame would find it, waited for: a new handle as soon as the frame is in the cache,
// or null once no decode request of the process is queued or under way and it is still not there. Counts
// as one lookup.
ImporterAPI::VPixHandle WaitForFrame(std::int32_t cacheId, std::int32_t stream, std::int32_t frameNumber,
                                     const ImporterAPI::FrameFormatRec& format, const void* settings,
                                     std::int32_t settingsSize);

// Frame buffers handed out through the suites and not yet released (for leak checks in tests).
std::int64_t LiveFrameBuffers();

}  // namespace HostKit
