#include "Interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace osprane {
namespace {

// Read on every thread of a verb that works on several (export --jobs): a lock-free atomic, which a signal
// handler may set as safely as a sig_atomic_t.
std::atomic<bool> sInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnInterrupt(int) {
  const int saved = errno;  // the interrupted code may be about to read it
  sInterrupted.store(true, std::memory_order_relaxed);
  errno = saved;
}

}  // namespace

InterruptGuard::InterruptGuard() : mPrevious(std::signal(SIGINT, &OnInterrupt)) { sInterrupted = false; }

InterruptGuard::~InterruptGuard() { std::signal(SIGINT, mPrevious == SIG_ERR ? SIG_DFL : mPrevious); }

bool Interrupted() { return sInterrupted.load(std::memory_order_relaxed); }

}  // namespace osprane
