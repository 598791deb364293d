/*
 * Passes the text of a caught exception to one handler for the whole process, or to standard error
 * when none is set.
 */
#include "BXTFoundation/ExceptionAlert.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace BXT {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex sMutex;
  return sMutex;
}

UnhandledExceptionAlertHandler& Handler() {
  static UnhandledExceptionAlertHandler sHandler;
  return sHandler;
}

}  // namespace

bool ThrowAfterUnhandledExceptionAlert(bool& flag, const std::string& text) {
  UnhandledExceptionAlertHandler handler;
  {
    std::lock_guard lock(HandlerMutex());
    // Copied so that the call below runs without the lock; a handler may then set another handler
    // without a deadlock.
    handler = Handler();
  }
  if (handler) return handler(flag, text);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  return false;
}

UnhandledExceptionAlertHandler SetUnhandledExceptionAlertHandler(UnhandledExceptionAlertHandler handler) {
  std::lock_guard lock(HandlerMutex());
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace BXT
