/*
 * Owns one VPix buffer and turns its pixels into a 16-bit RGB image. The constructor acquires the
 * suite, and the destructor releases the buffer through it before giving the suite back. Pixels
 * checks the address and the geometry in the buffer's header, and ToRgb converts the view it
 * returns. That view points into the buffer, so it must not outlive the HostFrame.
 */
#include "HostFrame.h"

#include <cstring>
#include <stdexcept>

#include <HostKit/SuiteRegistry.h>
#include <ImporterAPI/Suites.h>

namespace osprane {
namespace {

const ImporterAPI::VPixSuite1* AcquireVPixSuite() {
  const void* suite = nullptr;
  const auto* service = HostKit::SuiteService();
  if (service->AcquireSuite(ImporterAPI::kVPixSuite.name, ImporterAPI::kVPixSuite.version, &suite) != 0 ||
      suite == nullptr) {
    throw std::runtime_error(std::string("the host offers no \"") + ImporterAPI::kVPixSuite.name + "\"");
  }
  return static_cast<const ImporterAPI::VPixSuite1*>(suite);
}

constexpr std::size_t kBytesPerPixel = 8;

}  // namespace

HostFrame::HostFrame(ImporterAPI::VPixHandle handle) : mSuite(AcquireVPixSuite()), mHandle(handle) {}

HostFrame::~HostFrame() {
  if (mHandle != nullptr) (void)mSuite->ReleaseBuffer(mHandle);
  (void)HostKit::SuiteService()->ReleaseSuite(ImporterAPI::kVPixSuite.name, ImporterAPI::kVPixSuite.version);
}

// The size comes from the bounds in the buffer's header, so the handle must not be null here;
// Pixels tests it first.
std::int32_t HostFrame::Width() const { return (*mHandle)->right - (*mHandle)->left; }
std::int32_t HostFrame::Height() const { return (*mHandle)->bottom - (*mHandle)->top; }

HostPixels HostFrame::Pixels() const {
  if (mHandle == nullptr) throw std::runtime_error("no frame buffer");
  char* first = nullptr;
  if (mSuite->GetPixelAddress(mHandle, ImporterAPI::kVPixAccessReadWrite, &first) != 0 || first == nullptr) {
    throw std::runtime_error("the frame buffer's pixels cannot be addressed");
  }
  const std::int32_t width = Width();
  const std::int32_t height = Height();
  const std::int64_t rowBytes = (*mHandle)->rowBytes;
  // Four 16-bit samples make 8 bytes a pixel: a picture 1920 wide needs rows of at least 15360
  // bytes. A negative stride fails the same test.
  if (width <= 0 || height <= 0 || rowBytes < std::int64_t{width} * std::int64_t{kBytesPerPixel}) {
    throw std::runtime_error("the frame buffer has no usable picture");
  }
  return HostPixels{first, rowBytes, width, height};
}

RgbImage HostFrame::ToRgb() const { return osprane::ToRgb(Pixels()); }

// Takes rows stored in either direction, since Row applies the sign of rowBytes.
RgbImage ToRgb(const HostPixels& pixels) {
  const std::int32_t width = pixels.width;
  const std::int32_t height = pixels.height;
  RgbImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.samples.resize(std::size_t{image.width} * image.height * 3);
  for (std::int32_t y = 0; y < height; ++y) {
    const char* row = reinterpret_cast<const char*>(pixels.Row(y));
    std::uint16_t* out = image.Row(static_cast<std::uint32_t>(y));
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint16_t pixel[4];  // B, g, r, x
      std::memcpy(pixel, row + std::size_t(x) * kBytesPerPixel, sizeof(pixel));
      // Red is third in memory. Half scale, 16384, becomes 32768; 32768 becomes 65535, and
      // anything above it is clamped there.
      out[0] = HostSampleTo16(pixel[2]);
      out[1] = HostSampleTo16(pixel[1]);
      out[2] = HostSampleTo16(pixel[0]);
      out += 3;
    }
  }
  return image;
}

}  // namespace osprane
