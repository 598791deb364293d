#include "RowBands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <zilcore/threads/AsyncThreadedExecutor.h>

#include "AlertGuard.h"

namespace ARRIRAW {
namespace {

// A band is the pass over a few MB: big enough that posting it costs nothing beside it, small enough that
// every thread of the pool gets one for a full frame.
constexpr std::size_t kBytesPerBand = std::size_t{2} << 20;

// Shared with the helper tasks, which may start after the call returned (the pool was busy): they then find
// no band left and touch nothing else.
struct Bands {
  Bands(std::int32_t rows, std::int32_t count, const ConvertRows& convert)
      : mRows(rows), mCount(count), mConvert(&convert) {}

  // Takes and converts bands until none is left; answers when this thread finished the last one.
  void Run() {
    for (;;) {
      const std::int32_t band = mNext.fetch_add(1);
      if (band >= mCount) return;
      // Also a pool thread's band: a band that throws fails, and is counted done all the same, so that the
      // caller's wait ends.
      if (!RunNoThrow(false, [&] { return (*mConvert)(Start(band), Start(band + 1)); })) mFailed = true;
      if (mDone.fetch_add(1) + 1 == mCount) {
        std::lock_guard lock(mMutex);
        mAllDone.notify_all();
      }
    }
  }

  void WaitForAll() {
    std::unique_lock lock(mMutex);
    mAllDone.wait(lock, [&] { return mDone.load() == mCount; });
  }

  std::int32_t Start(std::int32_t band) const {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(mRows) * band / mCount);
  }

  const std::int32_t mRows, mCount;
  const ConvertRows* mConvert;
  std::atomic<std::int32_t> mNext{0}, mDone{0};
  std::atomic<bool> mFailed{false};
  std::mutex mMutex;
  std::condition_variable mAllDone;
};

}  // namespace

bool ConvertInRowBands(std::int32_t rows, std::size_t bytes, const ConvertRows& convert) {
  if (rows <= 0) return true;
  const zilcore::threads::AsyncThreadedExecutorPtr pool = zilcore::threads::GetCPUBoundExecutor();
  const std::size_t threads = pool ? static_cast<std::size_t>(std::max(1, pool->GetThreadCount())) : 1;
  const auto count = static_cast<std::int32_t>(
      std::min<std::size_t>({bytes / kBytesPerBand + 1, threads, static_cast<std::size_t>(rows)}));
  if (count <= 1) return convert(0, rows);
  const auto bands = std::make_shared<Bands>(rows, count, convert);
  for (std::int32_t helper = 1; helper < count; ++helper) pool->Post([bands] { bands->Run(); });
  bands->Run();
  bands->WaitForAll();
  return !bands->mFailed.load();
}

}  // namespace ARRIRAW
