// The result of every SDK operation that can fail: no error when default-constructed, otherwise a code and a
// text that says what went wrong, so that a caller can log it or show it without knowing the SDK's internals.
#pragma once

#include <string>
#include <utility>

namespace ArriRaw {

enum class ErrorCode : int {
  None = 0,
  InvalidArgument = 1,  // a value the caller passed is out of range or inconsistent
  InvalidFile = 2,      // the bytes are not an ARRIRAW frame, or one that contradicts itself
  OutOfMemory = 3,      // the allocator gave no block
  NotSupported = 4,     // a setting or mode this SDK does not implement
  InvalidState = 5,     // an operation came before what it depends on (e.g. read before setup)
};

class [[nodiscard]] ErrorValue {
 public:
  ErrorValue() = default;
  ErrorValue(ErrorCode code, std::string message) : mCode(code), mMessage(std::move(message)) {}

  bool isError() const { return mCode != ErrorCode::None; }
  ErrorCode code() const { return mCode; }
  // Empty for no error; otherwise one line in English.
  const std::string& message() const { return mMessage; }

 private:
  ErrorCode mCode = ErrorCode::None;
  std::string mMessage;
};

}  // namespace ArriRaw
