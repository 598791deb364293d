// The decoder: reads headers and develops frames. One decoder serves one thread at a time; any number of
// decoders may work at once. Each decoder spreads a frame over several threads taken from one pool that all
// decoders of the process share, so many decoders at once do not oversubscribe the machine.
#pragma once

#include <cstdint>
#include <memory>

#include "ArriRawSDK/DecoderSettings.h"
#include "ArriRawSDK/ErrorValue.h"
#include "ArriRawSDK/ImageData.h"
#include "ArriRawSDK/MemoryAllocator.h"
#include "ArriRawSDK/RawImageMetadata.h"

namespace ArriRaw {

class ArriRawDecoder {
 public:
  virtual ~ArriRawDecoder() = default;
  // Takes a copy of the settings; may be repeated between reads. Invalid settings are kept as given (so that
  // getSetup reports them) and returned as an error; a read under them fails.
  virtual ErrorValue setup(const ArriRawDecoderSettings& settings) = 0;
  virtual ErrorValue getSetup(ArriRawDecoderSettings& settings) const = 0;
  virtual ErrorValue setRenderMode(RenderMode mode) = 0;
  virtual RenderMode getRenderMode() const = 0;
  // Threads one development may use (the caller's included); the default is the machine's hardware threads.
  virtual ErrorValue setNumCpus(int count) = 0;
  virtual int getNumCpus() const = 0;
  // Working memory from now on comes from these callbacks; blocks taken before are released first.
  virtual ErrorValue setAllocator(const ArriRawMemoryAllocator& allocator) = 0;
};

class ArriRawImageDecoder : public ArriRawDecoder {
 public:
  ArriRawImageDecoder();
  ~ArriRawImageDecoder() override;
  ArriRawImageDecoder(const ArriRawImageDecoder&) = delete;
  ArriRawImageDecoder& operator=(const ArriRawImageDecoder&) = delete;

  ErrorValue setup(const ArriRawDecoderSettings& settings) override;
  ErrorValue getSetup(ArriRawDecoderSettings& settings) const override;
  ErrorValue setRenderMode(RenderMode mode) override;
  RenderMode getRenderMode() const override;
  ErrorValue setNumCpus(int count) override;
  int getNumCpus() const override;
  ErrorValue setAllocator(const ArriRawMemoryAllocator& allocator) override;

  // Parses a whole frame file's bytes into `metadata`, checking the header against the buffer. The bytes are
  // needed only during the call. A header version is not judged here.
  ErrorValue read(RawImageMetadata& metadata, const void* data, std::uint64_t size);

  // Size of the picture that read() delivers, under the current setup, from a frame of width × height at the
  // setup's scale (already divided by the proxy factor).
  ErrorValue getFinalDimensions(int width, int height, int& finalWidth, int& finalHeight) const;

  // Develops a whole frame file into the mapped image, whose size must be the final dimensions of the frame.
  // Writes only through the image's three channel views.
  ErrorValue read(RgbImageDataTpl<unsigned short int>& image, const void* data, std::uint64_t size);

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace ArriRaw
