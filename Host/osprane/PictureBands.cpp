#include "PictureBands.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace osprane {

void InPictureBands(std::int32_t rows, std::size_t bytes, const std::function<void(std::int32_t, std::int32_t)>& work) {
  if (rows <= 0) return;
  // A band is a pass over a few MB at least: below that a thread costs more than it saves.
  constexpr std::size_t kBytesPerBand = std::size_t{2} << 20;
  const auto cores = static_cast<std::size_t>(std::max(1u, std::thread::hardware_concurrency()));
  const auto bands = static_cast<std::int32_t>(
      std::min<std::size_t>({bytes / kBytesPerBand + 1, cores, static_cast<std::size_t>(rows)}));
  if (bands <= 1) {
    work(0, rows);
    return;
  }
  std::exception_ptr failure;
  std::mutex failureMutex;
  const auto run = [&](std::int32_t band) {
    try {
      work(static_cast<std::int32_t>(std::int64_t{rows} * band / bands),
           static_cast<std::int32_t>(std::int64_t{rows} * (band + 1) / bands));
    } catch (...) {
      std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(bands - 1));
  for (std::int32_t band = 1; band < bands; ++band) threads.emplace_back(run, band);
  run(0);
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace osprane
