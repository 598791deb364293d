// The host's unhandled-exception alert: the texts it is given and the guard that hands them over.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include <BXTFoundation/ExceptionAlert.h>

namespace ARRIRAW {

// One flag per catch site, false at load; the host's alert may set a flag to silence its site for good.
extern bool sStdExceptionAlertFlag;
extern bool sUnknownExceptionAlertFlag;
extern bool sCreateAlertFlag;

// The text of an exception that ended a request: the low 32 bits of the noted instance handle, the selector
// and, for a standard exception, its what() text (null for any other exception).
std::string RequestAlertText(std::uint64_t notedHandle, std::int32_t selector, const char* what);

// The text of a standard exception that ended the creation of an importer instance.
std::string CreateAlertText(const char* what);

// The flags of one guarded site: standard exceptions alert through `standard`; others through `other`, or
// pass through untouched when it is null.
struct AlertSite {
  bool* standard;
  bool* other;
};

// Runs `body`; true when it returned. An exception it throws is handed to the host's alert with the text
// that `text(what)` makes, unless the site's flag is set; when the alert asks for it, the exception is thrown
// on to the caller, otherwise the guard answers false.
template <typename Body, typename Text>
bool RunUnderAlert(AlertSite site, Text&& text, Body&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& exception) {
    if (!*site.standard && BXT::ThrowAfterUnhandledExceptionAlert(*site.standard, text(exception.what()))) throw;
  } catch (...) {
    if (site.other == nullptr) throw;
    if (!*site.other && BXT::ThrowAfterUnhandledExceptionAlert(*site.other, text(nullptr))) throw;
  }
  return false;
}

// Runs `body` where nothing may leave: a thread of the host's or of a pool that entered plug-in code, a
// callback whose caller cannot unwind, a destructor. What `body` returns, or `fallback` when it throws.
template <typename T, typename Body>
T RunNoThrow(T fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

// The same for a body that answers nothing: true when it returned, false when it threw.
template <typename Body>
bool RunNoThrow(Body&& body) noexcept {
  return RunNoThrow(false, [&] {
    std::forward<Body>(body)();
    return true;
  });
}

}  // namespace ARRIRAW
