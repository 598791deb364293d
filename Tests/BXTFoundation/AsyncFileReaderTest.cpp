/*
 * Reads scratch files through AsyncFileReader and checks what reaches the completion callbacks.
 * Each test writes a file of known bytes, opens a reader on it, queues reads into an aligned
 * buffer and passes a Delivery as the first context. The callback records its arguments there
 * under a mutex, and the test waits on the condition variable before it looks at them. Read
 * alignment and the open count are static in the reader, so they are shared between tests: the
 * fixture resets the first, and the second is compared only as a difference.
 */
#include "BXTFoundation/AsyncFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <TestSupport/ScratchFolder.h>

#include "BXTFoundation/PathUtils.h"

using BXT::AsyncFileReader;

namespace {

// What one read's completion saw, waited for by the test.
struct Delivery {
  std::mutex mutex;
  std::condition_variable arrived;
  int calls = 0;
  std::uint32_t bytes = 0;
  BXT::Result status = 1;
  void* contexts[3] = {};
  std::thread::id thread;
  AsyncFileReader* closeFromCallback = nullptr;

  // Static, so that it can be passed as a plain function; the first context must therefore be the
  // Delivery itself.
  static void Completion(void* c1, void* c2, void* c3, std::uint32_t bytes, BXT::Result status) {
    auto* self = static_cast<Delivery*>(c1);
    // Close comes before anything is recorded. If it waited for this very callback, calls would
    // stay 0 and Wait would time out.
    if (self->closeFromCallback != nullptr) self->closeFromCallback->Close();
    std::lock_guard lock(self->mutex);
    ++self->calls;
    self->bytes = bytes;
    self->status = status;
    self->contexts[0] = c1;
    self->contexts[1] = c2;
    self->contexts[2] = c3;
    self->thread = std::this_thread::get_id();
    // Notified with the mutex still held: Wait cannot return until the lock is released, so the
    // test cannot destroy the condition variable during this call.
    self->arrived.notify_all();
  }

  // Returns false after 30 seconds without a completion, so a lost one fails the test instead of
  // hanging it. The predicate also covers a completion that came before the wait began, and
  // spurious wakeups.
  bool Wait() {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(30), [this] { return calls > 0; });
  }
};

// An aligned buffer for reads, as the callers make them.
struct AlignedBuffer {
  // The spare 8192 bytes leave room for the bytes that At skips, so size bytes remain usable for
  // alignments up to 8192.
  explicit AlignedBuffer(std::size_t size) : bytes(size + 8192) {}
  unsigned char* At(std::size_t alignment) {
    auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
    // An address 16 bytes past a 4096 boundary skips 4080 bytes. The outer remainder turns a skip
    // of 4096 into 0 when the address is already aligned.
    return bytes.data() + ((alignment - address % alignment) % alignment);
  }
  std::vector<unsigned char> bytes;
};

class AsyncFileReaderTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so an alignment set by one test does not leak into the next.
  void TearDown() override { AsyncFileReader::SetReadAlignmentForTesting(0); }

  BXT::String MakeFile(std::size_t size) {
    mContent.resize(size);
    // i * 7 alone repeats every 256 bytes and would make all blocks alike. Adding i >> 9 raises
    // the pattern by one every 512 bytes, so data from a wrong offset shows up; the whole repeats
    // only after 128 KiB.
    for (std::size_t i = 0; i < size; ++i) mContent[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    const auto path = mRoot / "frame.ari";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(mContent.data()), static_cast<std::streamsize>(size));
    return BXT::PathUtils::FromNativePath(path);
  }

  const osptest::ScratchFolder mRoot{"bxt-async"};
  std::vector<unsigned char> mContent;
};

}  // namespace

TEST_F(AsyncFileReaderTest, OpenFailsForAMissingFileAndCountsOpens) {
  AsyncFileReader reader;
  const std::int64_t before = AsyncFileReader::OpenCountForTesting();
  EXPECT_LT(AsyncFileReader::Open(BXT::PathUtils::FromNativePath(mRoot / "missing.ari"), reader), 0);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(AsyncFileReader::OpenCountForTesting(), before);
  ASSERT_EQ(AsyncFileReader::Open(MakeFile(10), reader), BXT::kSuccess);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.GetReadAlignment(), 4096u);
  EXPECT_EQ(AsyncFileReader::OpenCountForTesting(), before + 1);
}

// A read past the end delivers what the file has and succeeds, on a thread of the reader's, with the
// three contexts.
TEST_F(AsyncFileReaderTest, ReadPastTheEndDeliversWhatExists) {
  AsyncFileReader reader;
  ASSERT_EQ(AsyncFileReader::Open(MakeFile(5000), reader), BXT::kSuccess);
  AlignedBuffer buffer(8192);
  Delivery delivery;
  int second = 0, third = 0;
  ASSERT_EQ(reader.QueueReadRequest(0, 8192, buffer.At(4096), &Delivery::Completion, &delivery, &second, &third),
            BXT::kSuccess);
  ASSERT_TRUE(delivery.Wait());
  EXPECT_EQ(delivery.calls, 1);
  EXPECT_EQ(delivery.status, BXT::kSuccess);
  EXPECT_EQ(delivery.bytes, 5000u);
  EXPECT_EQ(delivery.contexts[1], &second);
  EXPECT_EQ(delivery.contexts[2], &third);
  EXPECT_NE(delivery.thread, std::this_thread::get_id());
  EXPECT_TRUE(std::equal(mContent.begin(), mContent.end(), buffer.At(4096)));

  // A read that starts beyond the end, at 8192 in a file of 5000 bytes, is a success with 0 bytes,
  // not an error.
  Delivery atEnd;
  ASSERT_EQ(reader.QueueReadRequest(8192, 4096, buffer.At(4096), &Delivery::Completion, &atEnd, nullptr, nullptr),
            BXT::kSuccess);
  ASSERT_TRUE(atEnd.Wait());
  EXPECT_EQ(atEnd.status, BXT::kSuccess);
  EXPECT_EQ(atEnd.bytes, 0u);
}

// A read of a whole frame file, which the reader's idle threads share, arrives whole and once: from the start
// and from inside the file, each running past the end.
TEST_F(AsyncFileReaderTest, ALargeReadArrivesWholeAndOnce) {
  const std::size_t size = (9u << 20) + 12345;
  AsyncFileReader reader;
  ASSERT_EQ(AsyncFileReader::Open(MakeFile(size), reader), BXT::kSuccess);
  for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{3 * 4096}}) {
    SCOPED_TRACE(offset);
    // Rounded up to whole blocks of 4096. From offset 0, 9449529 bytes need 2308 blocks, or
    // 9453568 bytes; the last block holds just 57 bytes of the file and leaves 4039 untouched.
    const std::uint32_t length = (size - offset + 4095) / 4096 * 4096;
    AlignedBuffer buffer(length);
    std::fill(buffer.bytes.begin(), buffer.bytes.end(), 0xEE);
    Delivery delivery;
    ASSERT_EQ(reader.QueueReadRequest(offset, length, buffer.At(4096), &Delivery::Completion, &delivery, nullptr,
                                      nullptr),
              BXT::kSuccess);
    ASSERT_TRUE(delivery.Wait());
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(delivery.status, BXT::kSuccess);
    EXPECT_EQ(delivery.bytes, size - offset);
    EXPECT_TRUE(std::equal(mContent.begin() + static_cast<std::ptrdiff_t>(offset), mContent.end(), buffer.At(4096)));
    EXPECT_EQ(buffer.At(4096)[size - offset], 0xEE) << "nothing written past the file's bytes";
  }
}

// Offset, length and address must each be multiples of the alignment; otherwise nothing is queued.
TEST_F(AsyncFileReaderTest, MisalignedReadsAreRefused) {
  AlignedBuffer buffer(3 * 4096);
  unsigned char* aligned = buffer.At(4096);
  struct Case {
    std::uint32_t alignment;
    std::uint64_t offset;
    std::uint32_t length;
    // Bytes added to an address aligned to 4096. A shift of 512 still suits an alignment of 512,
    // while 256 does not.
    std::size_t addressShift;
    bool accepted;
  };
  const Case cases[] = {
      {4096, 0, 4096, 0, true},  {4096, 4096, 8192, 0, true}, {4096, 1, 4096, 0, false},
      {4096, 0, 4097, 0, false}, {4096, 0, 100, 0, false},    {4096, 0, 4096, 16, false},
      {1, 3, 7, 1, true},        {512, 512, 1024, 512, true}, {512, 0, 512, 256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alignment << " " << c.offset << " " << c.length << " " << c.addressShift);
    AsyncFileReader::SetReadAlignmentForTesting(c.alignment);
    AsyncFileReader reader;
    ASSERT_EQ(AsyncFileReader::Open(MakeFile(3 * 4096), reader), BXT::kSuccess);
    EXPECT_EQ(reader.GetReadAlignment(), c.alignment);
    Delivery delivery;
    const BXT::Result queued = reader.QueueReadRequest(c.offset, c.length, aligned + c.addressShift,
                                                       &Delivery::Completion, &delivery, nullptr, nullptr);
    if (c.accepted) {
      ASSERT_EQ(queued, BXT::kSuccess);
      ASSERT_TRUE(delivery.Wait());
      EXPECT_EQ(delivery.bytes, c.length);
      EXPECT_TRUE(std::equal(mContent.begin() + static_cast<std::ptrdiff_t>(c.offset),
                             mContent.begin() + static_cast<std::ptrdiff_t>(c.offset + c.length),
                             aligned + c.addressShift));
    } else {
      EXPECT_LT(queued, 0);
      // Closing first means no completion can still be on its way when the count is checked.
      reader.Close();
      EXPECT_EQ(delivery.calls, 0);
    }
  }
  AsyncFileReader closed;
  Delivery none;
  EXPECT_LT(closed.QueueReadRequest(0, 4096, aligned, &Delivery::Completion, &none, nullptr, nullptr), 0);
}

// Close from inside the read's own completion returns (no wait for itself); the reader is closed after.
TEST_F(AsyncFileReaderTest, CloseFromItsOwnCompletionDoesNotWaitForItself) {
  AsyncFileReader reader;
  ASSERT_EQ(AsyncFileReader::Open(MakeFile(4096), reader), BXT::kSuccess);
  AlignedBuffer buffer(4096);
  Delivery delivery;
  delivery.closeFromCallback = &reader;
  ASSERT_EQ(reader.QueueReadRequest(0, 4096, buffer.At(4096), &Delivery::Completion, &delivery, nullptr, nullptr),
            BXT::kSuccess);
  ASSERT_TRUE(delivery.Wait());
  EXPECT_EQ(delivery.bytes, 4096u);
}

// Close waits for reads under way and drops the ones not started: every queued read is either delivered
// whole before Close returns or never called.
TEST_F(AsyncFileReaderTest, CloseLeavesNoReadBehind) {
  constexpr int kReads = 64;
  AlignedBuffer buffer(std::size_t{kReads} * 65536);
  std::vector<Delivery> deliveries(kReads);
  AsyncFileReader reader;
  ASSERT_EQ(AsyncFileReader::Open(MakeFile(std::size_t{kReads} * 65536), reader), BXT::kSuccess);
  for (int i = 0; i < kReads; ++i) {
    // Each read has its own 64 KiB of the file and of the buffer, so the reads never overlap.
    ASSERT_EQ(reader.QueueReadRequest(std::uint64_t{65536} * i, 65536, buffer.At(4096) + std::size_t{65536} * i,
                                      &Delivery::Completion, &deliveries[i], nullptr, nullptr),
              BXT::kSuccess);
  }
  // Closed straight after queuing, when reads may be finished, under way or not yet started. How
  // many get delivered depends on timing, so the test fixes no number.
  reader.Close();
  int delivered = 0;
  for (auto& delivery : deliveries) {
    std::lock_guard lock(delivery.mutex);
    if (delivery.calls == 0) continue;
    ++delivered;
    EXPECT_EQ(delivery.bytes, 65536u);
  }
  // Gives a stray completion time to arrive. The second sum then differs from delivered if a
  // dropped read was called after all, or if a read was called twice.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int later = 0;
  for (auto& delivery : deliveries) {
    std::lock_guard lock(delivery.mutex);
    later += delivery.calls;
  }
  EXPECT_EQ(later, delivered);
}
