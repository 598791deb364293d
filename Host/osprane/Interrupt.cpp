#include "Interrupt.h"

#include <csignal>

namespace osprane {
namespace {

volatile std::sig_atomic_t sInterrupted = 0;

void OnInterrupt(int) { sInterrupted = 1; }

}  // namespace

InterruptGuard::InterruptGuard() : mPrevious(std::signal(SIGINT, &OnInterrupt)) { sInterrupted = 0; }

InterruptGuard::~InterruptGuard() { std::signal(SIGINT, mPrevious == SIG_ERR ? SIG_DFL : mPrevious); }

bool Interrupted() { return sInterrupted != 0; }

}  // namespace osprane
