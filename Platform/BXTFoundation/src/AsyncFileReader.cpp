#include "BXTFoundation/AsyncFileReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "BXTFoundation/File.h"
#include "BXTFoundation/ProcessLifetime.h"

namespace BXT {

struct AsyncFileReader::State {
  File file;
  std::uint32_t alignment = kDefaultReadAlignment;
  std::mutex readMutex;  // a position and its read go together
  // Guards closed and readingOn. It is not held during a read or a completion, so Close can get in
  // meanwhile.
  std::mutex mutex;
  std::condition_variable readEnded;
  bool closed = false;
  std::vector<std::thread::id> readingOn;  // threads on which one of this reader's reads is under way
};

namespace {

std::atomic<std::uint32_t> sReadAlignment{AsyncFileReader::kDefaultReadAlignment};
std::atomic<std::int64_t> sOpens{0};

struct QueuedRead {
  std::shared_ptr<AsyncFileReader::State> state;
  std::uint64_t offset;
  std::uint32_t length;
  void* buffer;
  AsyncFileReader::ReadCompletion completion;
  void* contexts[3];
};

// One large read shared out in pieces: the thread that took the read and the idle threads it asked to help
// each take the next piece until none is left. The taker waits only for pieces that a helper is reading, so
// it never waits for work no one has started, and delivers once every piece is in.
class SharedRead {
 public:
  // In about `pieces` pieces (fewer when whole blocks of kPieceAlignment do not make that many).
  SharedRead(File& file, std::uint64_t offset, std::uint32_t length, void* buffer, std::uint32_t pieces)
      : mFile(file),
        mOffset(offset),
        mBuffer(static_cast<unsigned char*>(buffer)),
        mLength(length),
        mPieceBytes(PieceBytes(length, pieces)),
        mPieces(static_cast<std::uint32_t>((std::uint64_t{length} + mPieceBytes - 1) / mPieceBytes)),
        mCounts(mPieces, 0),
        mStatuses(mPieces, kSuccess) {}

  std::uint32_t Pieces() const { return mPieces; }

  // Reads pieces until none is left to take.
  void Help() {
    for (std::uint32_t piece; (piece = mNext.fetch_add(1)) < mPieces;) {
      const std::uint64_t start = std::uint64_t{piece} * mPieceBytes;
      const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(mPieceBytes, mLength - start));
      std::uint32_t count = 0;
      const Result status = mFile.ReadAt(mOffset + start, mBuffer + start, length, count);
      std::lock_guard lock(mMutex);
      mCounts[piece] = count;
      mStatuses[piece] = status;
      if (++mDone == mPieces) mAllDone.notify_all();
    }
  }

  // The taker's part: its share of the pieces, then the wait for the rest. The bytes delivered are those
  // up to the first piece that failed or came short (the end of the file); the status, that piece's.
  Result Perform(std::uint32_t& count) {
    Help();
    std::unique_lock lock(mMutex);
    mAllDone.wait(lock, [this] { return mDone == mPieces; });
    count = 0;
    for (std::uint32_t piece = 0; piece < mPieces; ++piece) {
      count += mCounts[piece];
      const std::uint64_t start = std::uint64_t{piece} * mPieceBytes;
      if (Failed(mStatuses[piece])) return mStatuses[piece];
      if (mCounts[piece] < std::min<std::uint64_t>(mPieceBytes, mLength - start)) break;
    }
    return kSuccess;
  }

 private:
  static constexpr std::uint64_t kPieceAlignment = 64 * 1024;

  static std::uint32_t PieceBytes(std::uint32_t length, std::uint32_t pieces) {
    const std::uint64_t even = (std::uint64_t{length} + pieces - 1) / pieces;
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, (even + kPieceAlignment - 1) / kPieceAlignment * kPieceAlignment));
  }

  File& mFile;
  const std::uint64_t mOffset;
  unsigned char* const mBuffer;
  const std::uint32_t mLength;
  const std::uint32_t mPieceBytes;
  const std::uint32_t mPieces;
  std::atomic<std::uint32_t> mNext{0};
  std::mutex mMutex;
  std::condition_variable mAllDone;
  std::uint32_t mDone = 0;
  std::vector<std::uint32_t> mCounts;
  std::vector<Result> mStatuses;
};

// The readers' threads, shared by every reader of the process and never destroyed (a read may still be
// queued when the process ends). Reads from the page cache are bound by copying, so a few threads serve
// many readers; a large read that finds nothing else queued and threads idle is shared with them, so that
// a lone frame file arrives in a fraction of the time one thread takes to copy it.
class ReadThreads {
 public:
  static ReadThreads& Get() {
    static ReadThreads& sThreads = ProcessLifetime<ReadThreads>();
    return sThreads;
  }

  bool Queue(QueuedRead read) {
    {
      std::lock_guard lock(mMutex);
      // Without a thread the queue would never drain, so the read is refused and QueueReadRequest
      // answers kErrorIO.
      if (mThreads == 0) return false;
      mReads.push_back(std::move(read));
    }
    mWork.notify_one();
    return true;
  }

 private:
  template <typename T, typename... Args>
  friend T& BXT::ProcessLifetime(Args&&... args);

  // Pieces below this size are not worth a thread's wake-up.
  static constexpr std::uint32_t kSmallestPiece = std::uint32_t{2} << 20;
  static constexpr std::uint32_t kMostPieces = 4;

  ReadThreads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Half the cores, kept within 2 to 8: 12 cores give 6, 32 give 8, and an unknown count gives
    // 2.
    const unsigned count = std::clamp(cores / 2, 2u, 8u);
    for (unsigned i = 0; i < count; ++i) {
      try {
        std::thread(&ReadThreads::Loop, this).detach();
        ++mThreads;
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  void Loop() {
    for (;;) {
      QueuedRead read;
      std::shared_ptr<SharedRead> help;
      {
        std::unique_lock lock(mMutex);
        ++mIdle;
        mWork.wait(lock, [this] { return !mReads.empty() || !mHelp.empty(); });
        --mIdle;
        if (!mHelp.empty()) {
          help = std::move(mHelp.front());
          mHelp.pop_front();
        } else {
          read = std::move(mReads.front());
          mReads.pop_front();
        }
      }
      if (help) {
        help->Help();
      } else {
        Perform(read);
      }
    }
  }

  // The helpers a read of `length` bytes may have now: none while other reads wait, which have the threads.
  std::uint32_t HelpersFor(std::uint32_t length) {
    if (!kShareReads) return 0;
    const std::uint32_t pieces = std::min(kMostPieces, length / kSmallestPiece);
    std::lock_guard lock(mMutex);
    const auto asked = static_cast<std::uint32_t>(mHelp.size());
    if (pieces < 2 || !mReads.empty() || mIdle <= asked) return 0;
    return std::min(pieces - 1, mIdle - asked);
  }

  Result Read(QueuedRead& read, std::uint32_t& count) {
    AsyncFileReader::State& state = *read.state;
    const std::uint32_t helpers = read.length >= 2 * kSmallestPiece ? HelpersFor(read.length) : 0;
    // Nothing may leave a reader's thread: without memory for the pieces, the read is one thread's.
    std::shared_ptr<SharedRead> shared;
    if (helpers > 0) {
      try {
        shared = std::make_shared<SharedRead>(state.file, read.offset, read.length, read.buffer, helpers + 1);
      } catch (const std::bad_alloc&) {
        shared.reset();
      }
    }
    if (!shared) {
      std::lock_guard lock(state.readMutex);
      Result status = state.file.SetPosition(read.offset);
      if (Succeeded(status)) status = state.file.Read(read.buffer, read.length, count);
      return status;
    }
    // Fewer helpers than wanted only means more pieces for this thread.
    const std::uint32_t wanted = std::min(helpers, shared->Pieces() - 1);
    std::uint32_t asked = 0;
    {
      std::lock_guard lock(mMutex);
      try {
        for (; asked < wanted; ++asked) mHelp.push_back(shared);
      } catch (const std::bad_alloc&) {
        // As many as were asked.
      }
    }
    for (std::uint32_t i = 0; i < asked; ++i) mWork.notify_one();
    return shared->Perform(count);
  }

  void Perform(QueuedRead& read) {
    AsyncFileReader::State& state = *read.state;
    {
      std::lock_guard lock(state.mutex);
      if (state.closed) return;  // dropped by Close before it started
      state.readingOn.push_back(std::this_thread::get_id());
    }
    std::uint32_t count = 0;
    const Result status = Read(read, count);
    try {
      read.completion(read.contexts[0], read.contexts[1], read.contexts[2], count, status);
    } catch (...) {
      // A completion must not throw; one that does must not take the reader's thread with it.
    }
    {
      std::lock_guard lock(state.mutex);
      auto& on = state.readingOn;
      on.erase(std::find(on.begin(), on.end(), std::this_thread::get_id()));
    }
    state.readEnded.notify_all();
    read.state.reset();
  }

#ifdef _WIN32
  // A handle opened for plain reads serves one read at a time, whatever the thread: pieces would only queue.
  static constexpr bool kShareReads = false;
#else
  static constexpr bool kShareReads = true;
#endif

  std::mutex mMutex;
  std::condition_variable mWork;
  std::deque<QueuedRead> mReads;
  std::deque<std::shared_ptr<SharedRead>> mHelp;  // asks for help with a read under way, before any new read
  unsigned mThreads = 0;
  std::uint32_t mIdle = 0;  // threads waiting for work
};

// Holds only for powers of two: with 512 the mask is 511, so 1024 leaves 0 and 1000 leaves 488.
bool IsMultiple(std::uint64_t value, std::uint32_t alignment) { return (value & (alignment - 1)) == 0; }

}  // namespace

AsyncFileReader::AsyncFileReader() noexcept = default;

AsyncFileReader::~AsyncFileReader() { Close(); }

Result AsyncFileReader::Open(const String& path, AsyncFileReader& reader) {
  reader.Close();
  auto state = std::make_shared<State>();
  const Result opened = state->file.Create(path, File::kAccessRead, File::kShareRead | File::kShareDelete,
                                           File::kOpenExisting, File::kAttributesNormal, false);
  if (Failed(opened)) return opened;
  // Fixed for as long as the file is open; a later change of the setting reaches only readers
  // opened after it.
  state->alignment = sReadAlignment.load();
  reader.mState = std::move(state);
  ++sOpens;
  return kSuccess;
}

bool AsyncFileReader::IsOpen() const noexcept { return mState != nullptr; }

std::uint32_t AsyncFileReader::GetReadAlignment() const noexcept {
  return mState ? mState->alignment : sReadAlignment.load();
}

Result AsyncFileReader::QueueReadRequest(std::uint64_t offset, std::uint32_t length, void* buffer,
                                         ReadCompletion completion, void* context1, void* context2, void* context3) {
  if (!mState) return kErrorNotOpen;
  const std::uint32_t alignment = mState->alignment;
  if (completion == nullptr || (buffer == nullptr && length > 0)) return kErrorInvalidArgument;
  if (!IsMultiple(offset, alignment) || !IsMultiple(length, alignment) ||
      !IsMultiple(reinterpret_cast<std::uintptr_t>(buffer), alignment)) {
    return kErrorInvalidArgument;
  }
  QueuedRead read{mState, offset, length, buffer, completion, {context1, context2, context3}};
  return ReadThreads::Get().Queue(std::move(read)) ? kSuccess : kErrorIO;
}

void AsyncFileReader::Close() {
  std::shared_ptr<State> state = std::move(mState);
  if (!state) return;
  {
    std::unique_lock lock(state->mutex);
    state->closed = true;
    const auto here = std::this_thread::get_id();
    state->readEnded.wait(lock, [&] {
      const auto& on = state->readingOn;
      // The caller's own thread does not count: a completion that calls Close would otherwise wait
      // for itself forever.
      return std::all_of(on.begin(), on.end(), [&](std::thread::id id) { return id == here; });
    });
  }
  std::lock_guard lock(state->readMutex);
  (void)state->file.Close();
}

void AsyncFileReader::SetReadAlignmentForTesting(std::uint32_t alignment) {
  if (alignment == 0) alignment = kDefaultReadAlignment;
  // Anything but a power of two is ignored, because IsMultiple relies on it.
  if ((alignment & (alignment - 1)) != 0) return;
  sReadAlignment = alignment;
}

std::int64_t AsyncFileReader::OpenCountForTesting() { return sOpens.load(); }

}  // namespace BXT
