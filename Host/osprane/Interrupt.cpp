#include "Interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace osprane {
namespace {

// Read on every thread of a verb that works on several (export --jobs): lock-free atomics, which a signal
// handler may set as safely as a sig_atomic_t. The first signal decides the exit status.
std::atomic<int> sSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int signal) {
  const int saved = errno;  // the interrupted code may be about to read it
  int none = 0;
  sSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
  errno = saved;
}

}  // namespace

InterruptGuard::InterruptGuard()
    : mSignals{SIGINT, SIGTERM,
#if defined(SIGHUP)
               SIGHUP
#else
               0
#endif
      },
      mPrevious{} {
  sSignal = 0;
  for (int i = 0; i < kSignals; ++i) {
    mPrevious[i] = mSignals[i] == 0 ? SIG_ERR : std::signal(mSignals[i], &OnInterrupt);
  }
}

InterruptGuard::~InterruptGuard() {
  for (int i = 0; i < kSignals; ++i) {
    if (mSignals[i] != 0) std::signal(mSignals[i], mPrevious[i] == SIG_ERR ? SIG_DFL : mPrevious[i]);
  }
}

bool Interrupted() { return sSignal.load(std::memory_order_relaxed) != 0; }

int InterruptedStatus() {
  const int signal = sSignal.load(std::memory_order_relaxed);
  return 128 + (signal == 0 ? SIGINT : signal);
}

}  // namespace osprane
