// The host suites that HostKit implements: frame buffers (VPix), their creation, the frame cache, the
// string suite (<HostKit/HostStringSuite.h>) and the image processing suite (<HostKit/HostImageProcessingSuite.h>).
// The transmit suite is offered only on request (<HostKit/HostTransmitSuite.h>).
#pragma once

#include <cstddef>
#include <cstdint>

#include <HostKit/FrameCache.h>
#include <ImporterAPI/LegacySuite.h>
#include <ImporterAPI/VPixSuites.h>

namespace HostKit {

// Offers the suites through the suite service; HostParameters() does it once for every plug-in.
void InstallHostSuites();

const ImporterAPI::VPixSuite1* VPixSuite();
const ImporterAPI::VPixCreator2Suite3* VPixCreatorSuite();
const ImporterAPI::VPixCacheSuite6* VPixCacheSuite();
const ImporterAPI::LegacySuite1* LegacySuite();

// The frame cache and its statistics: <HostKit/FrameCache.h>.

// A decoded frame as FindFrame would find it, waited for: a new handle as soon as the frame is in the cache,
// or null once no decode request of the process is queued or under way and it is still not there. Counts
// as one lookup.
ImporterAPI::VPixHandle WaitForFrame(std::int32_t cacheId, std::int32_t stream, std::int32_t frameNumber,
                                     const ImporterAPI::FrameFormatRec& format, const void* settings,
                                     std::int32_t settingsSize);

// Frame buffers handed out through the suites and not yet released (for leak checks in tests).
std::int64_t LiveFrameBuffers();

}  // namespace HostKit
