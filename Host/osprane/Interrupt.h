// Ctrl-C as a request to stop: long verbs poll Interrupted() and end cleanly, leaving nothing half-written,
// instead of the program dying in the middle of a file.
#pragma once

namespace osprane {

// The exit status after Ctrl-C, as a shell reports a program ended by SIGINT.
inline constexpr int kInterruptedStatus = 130;

// While one lives, SIGINT sets the flag instead of ending the program; the previous handler comes back at
// its end.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  void (*mPrevious)(int);
};

// Whether Ctrl-C came since the guard was set up.
bool Interrupted();

}  // namespace osprane
