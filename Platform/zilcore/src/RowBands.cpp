#include "zilcore/threads/RowBands.h"

#include <algorithm>
#include <atomic>

#include "zilcore/threads/AsyncThreadedExecutor.h"
#include "zilcore/threads/TaskGroup.h"

namespace zilcore::threads {
namespace {

// A band is the pass over a few MB: big enough that posting it costs nothing beside it, small enough that
// every thread of the pool gets one for a full frame.
constexpr std::size_t kBytesPerBand = std::size_t{2} << 20;

// Every thread that joins takes the next band until none is left, so the bands go to whichever threads are
// free; a helper that starts late finds none and returns.
class Bands {
 public:
  Bands(std::int32_t rows, std::int32_t count, const ConvertRows& convert)
      : mRows(rows), mCount(count), mConvert(convert) {}

  void Run() {
    for (std::int32_t band = mNext.fetch_add(1); band < mCount; band = mNext.fetch_add(1)) {
      if (!mConvert(Start(band), Start(band + 1))) mFailed = true;
    }
  }

  bool Failed() const { return mFailed.load(); }

 private:
  std::int32_t Start(std::int32_t band) const {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(mRows) * band / mCount);
  }

  const std::int32_t mRows, mCount;
  const ConvertRows& mConvert;
  std::atomic<std::int32_t> mNext{0};
  std::atomic<bool> mFailed{false};
};

}  // namespace

bool ConvertInRowBands(std::int32_t rows, std::size_t bytes, const ConvertRows& convert) {
  if (rows <= 0) return true;
  const AsyncThreadedExecutorPtr pool = GetCPUBoundExecutor();
  const std::size_t threads = pool ? static_cast<std::size_t>(std::max(1, pool->GetThreadCount())) : 1;
  const auto count = static_cast<std::int32_t>(
      std::min<std::size_t>({bytes / kBytesPerBand + 1, threads, static_cast<std::size_t>(rows)}));
  if (count <= 1) return convert(0, rows);
  Bands bands(rows, count, convert);
  {
    // The group's wait runs here whatever happens, so no helper outlives `bands`.
    TaskGroup helpers(pool);
    for (std::int32_t helper = 1; helper < count; ++helper) helpers.Post([&bands] { bands.Run(); });
    bands.Run();
    helpers.Wait();
  }
  return !bands.Failed();
}

}  // namespace zilcore::threads
