// Instruments for the benchmarks, each named once where it is kept (as LLVM's STATISTIC): a value that
// counts up and down and remembers its highest since a reset, and a stopwatch that puts a stage's time into
// one. They work only in the benchmarks' build of the plug-in's code (OSP_INSTRUMENTS defined); in the
// shipped build every operation is empty, nothing reads a clock and no instrument can be found by name.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace ARRIRAW::instruments {

#ifdef OSP_INSTRUMENTS
inline constexpr bool kCounting = true;
#else
inline constexpr bool kCounting = false;
#endif

class Instrument {
 public:
  // `name` (a literal: it is kept) is how a benchmark finds it.
  explicit Instrument(const char* name) noexcept;
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  void Add(std::int64_t delta) noexcept {
    if constexpr (kCounting) RaiseHighest(mValue.fetch_add(delta, std::memory_order_relaxed) + delta);
  }
  void Set(std::int64_t value) noexcept {
    if constexpr (kCounting) {
      mValue.store(value, std::memory_order_relaxed);
      RaiseHighest(value);
    }
  }
  std::int64_t Value() const noexcept { return mValue.load(std::memory_order_relaxed); }
  // The highest value since the last reset; a reset starts again from the value now.
  std::int64_t Highest() const noexcept { return mHighest.load(std::memory_order_relaxed); }
  void ResetHighest() noexcept { mHighest.store(Value(), std::memory_order_relaxed); }

  const char* Name() const noexcept { return mName; }

 private:
  void RaiseHighest(std::int64_t value) noexcept;

  friend Instrument* Find(std::string_view name) noexcept;

  const char* mName;
  Instrument* mNext = nullptr;
  std::atomic<std::int64_t> mValue{0};
  std::atomic<std::int64_t> mHighest{0};
};

// The instrument of that name; null for a name nothing keeps, and for every name in the shipped build.
Instrument* Find(std::string_view name) noexcept;

// Time from its start (or restart) into a stage's instrument, in nanoseconds.
class Stopwatch {
 public:
  Stopwatch() noexcept { Restart(); }
  void Restart() noexcept {
    if constexpr (kCounting) mStart = std::chrono::steady_clock::now();
  }
  void Record(Instrument& stage) const noexcept {
    if constexpr (kCounting) {
      stage.Set(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - mStart).count());
    }
  }

 private:
  std::chrono::steady_clock::time_point mStart{};
};

}  // namespace ARRIRAW::instruments
