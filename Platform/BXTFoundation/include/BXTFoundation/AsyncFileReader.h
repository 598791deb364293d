// A file opened for reads that complete later, on the reader's own threads: the caller queues a read into its
// buffer and is called back with what arrived. Reads go through the system's page cache.
#pragma once

#include <cstdint>
#include <memory>

#include "BXTFoundation/ErrorCodes.h"
#include "BXTFoundation/String.h"

namespace BXT {

class AsyncFileReader {
 public:
  // Called once per queued read, on one of the reader's threads (never inside QueueReadRequest), with the
  // three contexts given to QueueReadRequest, the bytes delivered and kSuccess or a negative error.
  using ReadCompletion = void (*)(void* context1, void* context2, void* context3, std::uint32_t bytesRead,
                                  Result status);

  static constexpr std::uint32_t kDefaultReadAlignment = 4096;

  AsyncFileReader() noexcept;
  // Closes the reader (see Close).
  ~AsyncFileReader();
  AsyncFileReader(const AsyncFileReader&) = delete;
  AsyncFileReader& operator=(const AsyncFileReader&) = delete;

  // Opens the file at `path` for reading into `reader` (closing what it held). kSuccess or a negative error,
  // with `reader` closed.
  [[nodiscard]] static Result Open(const String& path, AsyncFileReader& reader);
  bool IsOpen() const noexcept;

  // The multiple that every read's offset, length and buffer address must be: a power of two, the same for
  // the life of the open reader.
  std::uint32_t GetReadAlignment() const noexcept;

  // Queues a read of `length` bytes at `offset` into `buffer`. kSuccess when queued; a negative error, with
  // nothing queued, when the reader is not open, the completion is null, or the offset, length or buffer
  // address is not a multiple of the read alignment. A read past the end of the file delivers the bytes that
  // exist and succeeds.
  [[nodiscard]] Result QueueReadRequest(std::uint64_t offset, std::uint32_t length, void* buffer,
                                        ReadCompletion completion, void* context1, void* context2, void* context3);

  // Closes the reader: queued reads that have not started are dropped without a call; one in progress is
  // waited for, unless Close is called from that read's own completion.
  void Close();

  // Tests: the alignment of readers opened from now on (a power of two; 0 gives back the default), and the
  // number of successful opens in the process so far.
  static void SetReadAlignmentForTesting(std::uint32_t alignment);
  static std::int64_t OpenCountForTesting();

  // The open file and its reads under way, shared with the reads queued on it.
  struct State;

 private:
  std::shared_ptr<State> mState;
};

}  // namespace BXT
