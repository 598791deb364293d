// Ctrl-C, TERM and HUP as a request to stop: long verbs poll Interrupted() and end cleanly, leaving nothing
// half-written, instead of the program dying in the middle of a file. A job runner's timeout or a closed
// terminal deserves the same clean end as a person's Ctrl-C.
#pragma once

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace osprane {

// While one lives, SIGINT, SIGTERM and SIGHUP (where the system has them) set the flag instead of ending the
// program; the previous handlers come back at its end.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static constexpr int kSignals = 3;
  int mSignals[kSignals];
#if defined(_WIN32)
  void (*mPrevious[kSignals])(int);
#else
  struct sigaction mPrevious[kSignals];
  bool mInstalled[kSignals];
#endif
};

// Whether a stop signal came since the guard was set up.
bool Interrupted();

// The exit status after a stop, as a shell reports a program ended by that signal: 128 + its number
// (130 for Ctrl-C, 143 for TERM, 129 for HUP).
int InterruptedStatus();

}  // namespace osprane
