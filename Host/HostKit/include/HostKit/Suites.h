// The host suites that HostKit implements: frame buffers (VPix), their creation, the frame cache, and the
// string suite (<HostKit/StringSuite.h>).
#pragma once

#include <cstddef>
#include <cstdint>

#include <ImporterAPI/VPixSuites.h>

namespace HostKit {

// Offers the suites through the suite service; HostParameters() does it once for every plug-in.
void InstallHostSuites();

const ImporterAPI::VPixSuite1* VPixSuite();
const ImporterAPI::VPixCreator2Suite3* VPixCreatorSuite();
const ImporterAPI::VPixCacheSuite6* VPixCacheSuite();

// The frame cache: decoded and raw frames, least recently used first out once their pixels pass the budget.
// A frame found or added stays valid for whoever holds a handle to it, also after it leaves the cache.
struct FrameCacheStats {
  std::size_t frames;       // decoded frames held
  std::size_t rawFrames;
  std::size_t bytes;        // pixels held
  std::uint64_t hits;
  std::uint64_t misses;
  std::uint64_t additions;
};
FrameCacheStats GetFrameCacheStats();
void SetFrameCacheBudget(std::size_t bytes);
void ClearFrameCache();

// Frame buffers handed out through the suites and not yet released (for leak checks in tests).
std::int64_t LiveFrameBuffers();

}  // namespace HostKit
