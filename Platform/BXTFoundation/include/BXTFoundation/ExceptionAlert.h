// The host's unhandled-exception alert.
#pragma once

#include <functional>
#include <string>

namespace BXT {

// Presents or records `text` for a caught exception. The alert may set `flag` to silence the site that owns
// it. Returns true when the caught exception is to be thrown on.
bool ThrowAfterUnhandledExceptionAlert(bool& flag, const std::string& text);

// The host program decides what the alert does. Without a handler the text goes to standard error and the
// answer is false. Returns the previous handler.
using UnhandledExceptionAlertHandler = std::function<bool(bool& flag, const std::string& text)>;
UnhandledExceptionAlertHandler SetUnhandledExceptionAlertHandler(UnhandledExceptionAlertHandler handler);

}  // namespace BXT
