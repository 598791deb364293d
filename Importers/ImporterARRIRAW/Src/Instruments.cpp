#include "Instruments.h"

namespace ARRIRAW::instruments {
namespace {

// Instruments are kept in namespace-scope objects, made one after the other while the library starts:
// the list is complete before anything runs that could look a name up.
Instrument* sFirst = nullptr;

}  // namespace

Instrument::Instrument(const char* name) noexcept : mName(name) {
  if constexpr (kCounting) {
    mNext = sFirst;
    sFirst = this;
  }
}

void Instrument::RaiseHighest(std::int64_t value) noexcept {
  std::int64_t highest = mHighest.load(std::memory_order_relaxed);
  while (value > highest && !mHighest.compare_exchange_weak(highest, value, std::memory_order_relaxed)) {
  }
}

Instrument* Find(std::string_view name) noexcept {
  for (Instrument* instrument = sFirst; instrument != nullptr; instrument = instrument->mNext) {
    if (name == instrument->mName) return instrument;
  }
  return nullptr;
}

}  // namespace ARRIRAW::instruments
