/*
 * Holds one process-wide reporter behind a mutex and asks it whether to break, answering false
 * when none is set. It is copied under the lock and called outside it, so a reporter may call
 * SetContractReporter without deadlock.
 */
#include "zilcore/debug/Contract.h"

#include <mutex>

#include <windows.h>

namespace zilcore::debug {
namespace {

std::mutex sMutex;
ContractReporter sReporter;

}  // namespace

void SetContractReporter(ContractReporter reporter) {
  std::lock_guard lock(sMutex);
  sReporter = std::move(reporter);
}

bool BreakAfterContractDialog(const char* condition, const char* function, const char* file, int line) {
  ContractReporter reporter;
  {
    std::lock_guard lock(sMutex);
    reporter = sReporter;
  }
  return reporter ? reporter(condition, function, file, line) : false;
}

void BreakIfDebugging() {
  if (IsDebuggerPresent()) DebugBreak();
}

}  // namespace zilcore::debug
