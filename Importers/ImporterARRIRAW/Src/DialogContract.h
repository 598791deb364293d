// The host's ways of failing in dialog code: a broken contract (reported to the host, then raised) and a
// node of the wrong kind.
#pragma once

namespace ARRIRAW {

[[noreturn]] void FailContract(const char* condition, const char* function, const char* file, int line);
[[noreturn]] void FailTypeConversion();

// Fails the contract `conditionText` of `function` when `holds` is false.
inline void RequireContract(bool holds, const char* conditionText, const char* function, const char* file, int line) {
  if (!holds) FailContract(conditionText, function, file, line);
}

}  // namespace ARRIRAW
