#include "BXTFoundation/AsyncFileReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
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

// The readers' threads, shared by every reader of the process and never destroyed (a read may still be
// queued when the process ends). Reads from the page cache are bound by copying, so a few threads serve
// many readers.
class ReadThreads {
 public:
  static ReadThreads& Get() {
    static ReadThreads& sThreads = ProcessLifetime<ReadThreads>();
    return sThreads;
  }

  bool Queue(QueuedRead read) {
    {
      std::lock_guard lock(mMutex);
      if (mThreads == 0) return false;
      mReads.push_back(std::move(read));
    }
    mWork.notify_one();
    return true;
  }

 private:
  template <typename T, typename... Args>
  friend T& BXT::ProcessLifetime(Args&&... args);

  ReadThreads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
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
      {
        std::unique_lock lock(mMutex);
        mWork.wait(lock, [this] { return !mReads.empty(); });
        read = std::move(mReads.front());
        mReads.pop_front();
      }
      Perform(read);
    }
  }

  static void Perform(QueuedRead& read) {
    AsyncFileReader::State& state = *read.state;
    {
      std::lock_guard lock(state.mutex);
      if (state.closed) return;  // dropped by Close before it started
      state.readingOn.push_back(std::this_thread::get_id());
    }
    std::uint32_t count = 0;
    Result status;
    {
      std::lock_guard lock(state.readMutex);
      status = state.file.SetPosition(read.offset);
      if (Succeeded(status)) status = state.file.Read(read.buffer, read.length, count);
    }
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

  std::mutex mMutex;
  std::condition_variable mWork;
  std::deque<QueuedRead> mReads;
  unsigned mThreads = 0;
};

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
      return std::all_of(on.begin(), on.end(), [&](std::thread::id id) { return id == here; });
    });
  }
  std::lock_guard lock(state->readMutex);
  (void)state->file.Close();
}

void AsyncFileReader::SetReadAlignmentForTesting(std::uint32_t alignment) {
  if (alignment == 0) alignment = kDefaultReadAlignment;
  if ((alignment & (alignment - 1)) != 0) return;
  sReadAlignment = alignment;
}

std::int64_t AsyncFileReader::OpenCountForTesting() { return sOpens.load(); }

}  // namespace BXT
