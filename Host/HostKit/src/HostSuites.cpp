/*
 * Implements the suites through which a plug-in gets pixel buffers, reads their layout and shares
 * decoded or raw frames with the host through the process-wide frame cache. Buffers made here and
 * frames found in the cache leave through HandOut, which wraps a frame in a handle and counts it;
 * ReleaseBuffer takes it off the count again. InstallHostSuites registers the tables, and the
 * accessors after it give host code the same ones. WaitForFrame is the host's side of the cache:
 * it looks for a frame again and again while decode requests are live.
 */
#include "HostKit/HostSuites.h"

#include <atomic>
#include <cstring>
#include <string>

#include <Clipworks/IdentifiedDecodeQueue.h>
#include <Clipworks/PixelFormatMapping.h>
#include <ImporterAPI/LegacySuite.h>
#include <ImporterAPI/Results.h>
#include <Framekeep/Framekeep.h>

#include "HostKit/FrameCache.h"
#include "HostKit/HostImageProcessingSuite.h"
#include "HostKit/HostStringSuite.h"
#include "HostKit/SuiteRegistry.h"

namespace HostKit {
namespace {

using ImporterAPI::VPixHandle;

std::atomic<std::int64_t> sLiveBuffers{0};

// A handle that could not be made is not counted, so a null result leaves nothing to release.
VPixHandle HandOut(const FK::FramekeepPtr& frame) {
  VPixHandle handle = FK::NewVPixFromFramekeep(frame);
  if (handle != nullptr) ++sLiveBuffers;
  return handle;
}

// VPix suite.

std::int32_t ReleaseBuffer(VPixHandle buffer) {
  if (buffer == nullptr) return -1;
  --sLiveBuffers;
  return FK::ReleaseVPix(buffer) < 0 ? -1 : 0;
}

// The unnamed second argument is accepted and ignored. A frame without a pixel address counts as a
// failure, with null left in *address.
std::int32_t GetPixelAddress(VPixHandle buffer, std::int32_t, char** address) {
  if (buffer == nullptr || address == nullptr) return -1;
  *address = static_cast<char*>(FK::GetPixelAddress(buffer));
  return *address != nullptr ? 0 : -1;
}

// Each output may be null, so a caller can ask for just the edges it needs.
std::int32_t GetBounds(VPixHandle buffer, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                       std::int32_t* bottom) {
  if (buffer == nullptr || *buffer == nullptr) return -1;
  const auto& record = **buffer;
  if (left) *left = record.left;
  if (top) *top = record.top;
  if (right) *right = record.right;
  if (bottom) *bottom = record.bottom;
  return 0;
}

std::int32_t GetRowBytes(VPixHandle buffer, std::int32_t* rowBytes) {
  if (buffer == nullptr || *buffer == nullptr || rowBytes == nullptr) return -1;
  *rowBytes = (*buffer)->rowBytes;
  return 0;
}

std::int32_t GetPixelAspectRatio(VPixHandle buffer, std::int32_t* numerator, std::int32_t* denominator) {
  FK::FramekeepPtr frame = FK::GetFramekeep(buffer);
  if (!frame || numerator == nullptr || denominator == nullptr) return -1;
  *numerator = frame->GetPixelAspectRatio().GetNumerator();
  *denominator = frame->GetPixelAspectRatio().GetDenominator();
  return 0;
}

const ImporterAPI::VPixSuite1 sVPixSuite{&ReleaseBuffer, &GetPixelAddress, &GetBounds, &GetRowBytes,
                                         &GetPixelAspectRatio};

// Creator suite.

std::int32_t CreateBuffer(VPixHandle* out, std::int32_t, std::uint32_t pixelFormat, std::int32_t width,
                          std::int32_t height, bool, std::int32_t, std::int32_t aspectNumerator,
                          std::int32_t aspectDenominator) {
  // *out is cleared before the work starts, so a caller that passed a valid pointer reads null
  // after a failure rather than an old handle.
  if (out == nullptr) return -1;
  *out = nullptr;
  FK::FramekeepPtr frame;
  const zilmediatypes::PixelAspectRatio aspect{aspectNumerator, aspectDenominator};
  if (FK::CreateFramekeep(frame, CW::SDKToBEPixelFormat(pixelFormat), width, height, aspect, true, false) < 0) {
    return -1;
  }
  *out = HandOut(frame);
  return *out != nullptr ? 0 : -1;
}

// A raw buffer is bytes, not pixels: one row of 8-bit BGRA pixels underneath, whose first byte sits at a
// multiple of `alignment` and that holds at least `size` bytes, a sub-frame at the aligned place of a
// frame a little larger that reaches to the end of the larger frame's row. Its record says what it is: no
// pixel format, and a row byte count that is the bytes it holds from its first, so that row bytes ×
// height is its size as for every other buffer.
VPixHandle HandOutRaw(const FK::FramekeepPtr& frame) {
  VPixHandle handle = HandOut(frame);
  if (handle == nullptr) return nullptr;
  (*handle)->rowBytes =
      frame->GetWidth() * static_cast<std::int32_t>(zilmediatypes::BytesPerPixel(frame->GetPixelFormat()));
  (*handle)->pixelFormat = zilmediatypes::kBEPixelFormatInvalid;
  return handle;
}

// Example: size 100 and alignment 64 give 25 pixels and 16 of slack, which makes a width of 44
// with rows in steps of 4 pixels. If the base lies 16 bytes past a multiple of 64, the shift is 48
// bytes or 12 pixels, and the 32 pixels that remain hold 128 bytes, enough for the 100 asked for.
std::int32_t CreateRawBuffer(VPixHandle* out, std::int32_t, std::uint32_t size, std::uint32_t alignment) {
  if (out == nullptr) return -1;
  *out = nullptr;
  // Refuses zero and whatever is not a power of two: 64 & 63 is 0 and passes, 48 & 47 is 32 and
  // fails.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return -1;
  constexpr std::uint64_t kPixelBytes = 4;
  // Whole rows of 16 bytes: the sub-frame, which starts on a 16-byte boundary, then holds whole ones too.
  constexpr std::uint64_t kRowPixels = FK::kRowAlignment / kPixelBytes;
  // Worked out in 64 bits, since rounding up a size near the 32-bit limit would wrap in 32.
  // Rounding up makes 100 bytes 25 pixels and 101 bytes 26.
  const std::uint64_t pixels = (std::uint64_t{size} + kPixelBytes - 1) / kPixelBytes;
  // Room for the largest shift to the aligned place. Up to 4 the pixel size already gives the
  // alignment, so nothing is added.
  const std::uint64_t slack = alignment > kPixelBytes ? (alignment - 1) / kPixelBytes + 1 : 0;
  const std::uint64_t width = (pixels + slack + kRowPixels - 1) / kRowPixels * kRowPixels;
  // A size of 0 is refused here, and the width limit keeps the row's byte count within a signed
  // 32-bit integer.
  if (pixels == 0 || width > 0x7FFFFFFF / kPixelBytes) return -1;
  FK::FramekeepPtr frame;
  if (FK::CreateFramekeep(frame, zilmediatypes::kBEPixelFormatBgra8u, static_cast<std::int32_t>(width), 1,
                          zilmediatypes::PixelAspectRatio{1, 1}, false, false) < 0) {
    return -1;
  }
  const auto base = reinterpret_cast<std::uintptr_t>(frame->GetBaseAddress());
  // The outer remainder matters for a base that is already aligned: with alignment 64 the inner
  // part is 64, which has to become a shift of 0.
  const std::uintptr_t shift = (alignment - base % alignment) % alignment;
  if (shift % kPixelBytes != 0) return -1;  // cannot happen: frames start on 16-byte boundaries
  FK::FramekeepPtr aligned;
  const FK::Rect rect{static_cast<std::int32_t>(shift / kPixelBytes), 0, static_cast<std::int32_t>(width), 1};
  if (FK::CreateVideoSubFrame(aligned, frame, rect) < 0) return -1;
  *out = HandOutRaw(aligned);
  return *out != nullptr ? 0 : -1;
}

const ImporterAPI::VPixCreator2Suite3 sCreatorSuite{&CreateBuffer, &CreateRawBuffer};

// Frame cache.

std::string SettingsBytes(const void* settings, std::int32_t size) {
  // Null settings and a size of zero or less all become the same empty key part, so a frame stored
  // without settings is found by a lookup without them. Otherwise the bytes are taken as they are,
  // zeros included.
  if (settings == nullptr || size <= 0) return std::string();
  return std::string(static_cast<const char*>(settings), static_cast<std::size_t>(size));
}

std::int32_t AddFrame(std::int32_t cacheId, std::int32_t stream, VPixHandle frame, std::int32_t frameNumber,
                      const void* settings, std::int32_t settingsSize) {
  // The key takes size and pixel format from the frame itself, whereas a lookup takes them from
  // the requested format. A frame is therefore found only under the size and format it really has.
  FK::FramekeepPtr keep = FK::GetFramekeep(frame);
  if (!keep) return -1;
  ProcessFrameCache().Put(DecodedFrameKey{cacheId, stream, frameNumber, keep->GetWidth(), keep->GetHeight(),
                                          keep->GetPixelFormat(), SettingsBytes(settings, settingsSize)},
                          keep);
  return 0;
}

// FindFrame and WaitForFrame both build their keys here, so they agree on what makes two requests
// the same. The caller's pixel format is converted first, because AddFrame stores the frame's own
// kind.
DecodedFrameKey DecodedKeyOf(std::int32_t cacheId, std::int32_t stream, std::int32_t frameNumber,
                             const ImporterAPI::FrameFormatRec& format, const void* settings,
                             std::int32_t settingsSize) {
  return {cacheId,
          stream,
          frameNumber,
          format.width,
          format.height,
          CW::SDKToBEPixelFormat(format.pixelFormat),
          SettingsBytes(settings, settingsSize)};
}

// Formats are tried in the caller's order and the first one in the cache wins, so the preferred
// format belongs first. With null formats or a count of zero nothing is looked up and the answer
// is -1.
std::int32_t FindFrame(std::int32_t cacheId, std::int32_t stream, std::int32_t frameNumber, std::int32_t formatCount,
                       const ImporterAPI::FrameFormatRec* formats, VPixHandle* out, const void* settings,
                       std::int32_t settingsSize) {
  if (out == nullptr) return -1;
  *out = nullptr;
  for (std::int32_t i = 0; formats != nullptr && i < formatCount; ++i) {
    const FK::FramekeepPtr found =
        ProcessFrameCache().Find(DecodedKeyOf(cacheId, stream, frameNumber, formats[i], settings, settingsSize));
    if (found) {
      *out = HandOut(found);
      return *out != nullptr ? 0 : -1;
    }
  }
  return -1;
}

std::int32_t AddRawFrame(std::int32_t cacheId, VPixHandle raw, std::int32_t frameIndex) {
  FK::FramekeepPtr keep = FK::GetFramekeep(raw);
  if (!keep) return -1;
  ProcessFrameCache().Put(RawFrameKey{cacheId, frameIndex}, keep);
  return 0;
}

std::int32_t FindRawFrame(std::int32_t cacheId, std::int32_t frameIndex, VPixHandle* out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  const FK::FramekeepPtr found = ProcessFrameCache().Find(RawFrameKey{cacheId, frameIndex});
  if (!found) return -1;
  *out = HandOutRaw(found);
  // The cache gives back a frame, not the record that went with it, so the raw record's row bytes
  // and missing pixel format have to be set again.
  return *out != nullptr ? 0 : -1;
}

const ImporterAPI::VPixCacheSuite6 sCacheSuite{&AddFrame, &FindFrame, &AddRawFrame, &FindRawFrame};

// Legacy suite.

std::int32_t FrameDurationFromRate(std::int32_t numerator, std::int32_t denominator, std::int64_t* ticks) {
  if (numerator <= 0 || denominator <= 0 || ticks == nullptr) return -1;
  *ticks = ImporterAPI::TicksPerFrameAtRate(static_cast<double>(numerator) / static_cast<double>(denominator));
  return 0;
}

const ImporterAPI::LegacySuite1 sLegacySuite{&FrameDurationFromRate};

}  // namespace

void InstallHostSuites() {
  InstallStringSuite();
  InstallImageProcessingSuite();
  OfferSuite(ImporterAPI::kVPixSuite.name, ImporterAPI::kVPixSuite.version, &sVPixSuite);
  OfferSuite(ImporterAPI::kVPixCreator2Suite.name, ImporterAPI::kVPixCreator2Suite.version, &sCreatorSuite);
  OfferSuite(ImporterAPI::kVPixCacheSuite.name, ImporterAPI::kVPixCacheSuite.version, &sCacheSuite);
  OfferSuite(ImporterAPI::kLegacySuite.name, ImporterAPI::kLegacySuite.version, &sLegacySuite);
}

const ImporterAPI::VPixSuite1* VPixSuite() { return &sVPixSuite; }
const ImporterAPI::VPixCreator2Suite3* VPixCreatorSuite() { return &sCreatorSuite; }
const ImporterAPI::VPixCacheSuite6* VPixCacheSuite() { return &sCacheSuite; }
const ImporterAPI::LegacySuite1* LegacySuite() { return &sLegacySuite; }

// Returns a counted handle that the caller has to release, or null once a look finds nothing and
// no request was live before that look.
VPixHandle WaitForFrame(std::int32_t cacheId, std::int32_t stream, std::int32_t frameNumber,
                        const ImporterAPI::FrameFormatRec& format, const void* settings, std::int32_t settingsSize) {
  const DecodedFrameKey key = DecodedKeyOf(cacheId, stream, frameNumber, format, settings, settingsSize);
  // Bounds each wait, so that activity the queues do not report (a request that was never queued) costs a
  // little time rather than a hang.
  constexpr std::int32_t kLongestQuietMilliseconds = 100;
  for (;;) {
    // Both values are read before the lookup. Activity after this point differs from the count
    // handed to the wait, so a frame that arrives just after the lookup is not slept through.
    // Likewise, if no request was live before the lookup, its miss is final; asking afterwards
    // could miss a frame stored in between.
    const std::uint64_t seen = CW::DecodeActivityCount();
    const bool live = CW::LiveDecodeRequests() > 0;
    // One lookup's worth in the statistics, however long the wait: its miss is the last look's.
    const FK::FramekeepPtr found =
        ProcessFrameCache().Find(key, live ? FrameCache::Counted::kHitOnly : FrameCache::Counted::kHitOrMiss);
    if (found) return HandOut(found);
    if (!live) return nullptr;
    CW::WaitForDecodeActivity(seen, kLongestQuietMilliseconds);
  }
}

std::int64_t LiveFrameBuffers() { return sLiveBuffers.load(); }

}  // namespace HostKit
