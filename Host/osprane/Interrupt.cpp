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

#if defined(_WIN32)

InterruptGuard::InterruptGuard() : mSignals {
  SIGINT, SIGTERM,
#if defined(SIGHUP)
      SIGHUP
#else
      0
#endif
}
, mPrevious{} {
  sSignal = 0;
  for (int i = 0; i < kSignals; ++i) mPrevious[i] = mSignals[i] == 0 ? SIG_ERR : std::signal(mSignals[i], &OnInterrupt);
}

InterruptGuard::~InterruptGuard() {
  for (int i = 0; i < kSignals; ++i) {
    if (mSignals[i] != 0) std::signal(mSignals[i], mPrevious[i] == SIG_ERR ? SIG_DFL : mPrevious[i]);
  }
}

#else

// Installed with sigaction and SA_RESTART: with std::signal it is the C library's (or a sanitizer's
// stand-in's) choice whether a blocking call the signal interrupts resumes, and a picture being written
// into a pipe would fail with EINTR instead of being finished.
InterruptGuard::InterruptGuard() : mSignals{SIGINT, SIGTERM, SIGHUP}, mPrevious{}, mInstalled{} {
  sSignal = 0;
  struct sigaction wanted {};
  wanted.sa_handler = &OnInterrupt;
  sigemptyset(&wanted.sa_mask);
  wanted.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignals; ++i) mInstalled[i] = ::sigaction(mSignals[i], &wanted, &mPrevious[i]) == 0;
}

InterruptGuard::~InterruptGuard() {
  for (int i = 0; i < kSignals; ++i) {
    if (mInstalled[i]) (void)::sigaction(mSignals[i], &mPrevious[i], nullptr);
  }
}

#endif

bool Interrupted() { return sSignal.load(std::memory_order_relaxed) != 0; }

int InterruptedStatus() {
  const int signal = sSignal.load(std::memory_order_relaxed);
  return 128 + (signal == 0 ? SIGINT : signal);
}

}  // namespace osprane
