/*
 * Raises the host's own errors for dialog code, so that a broken contract or a wrong node type
 * leaves as an exception.
 */
#include "DialogContract.h"

#include <zilcore/config/Error.h>
#include <zilcore/debug/Contract.h>

namespace ARRIRAW {

void FailContract(const char* condition, const char* function, const char* file, int line) {
  // The break comes first; the error is raised whether or not a debugger stopped here.
  if (zilcore::debug::BreakAfterContractDialog(condition, function, file, line)) zilcore::debug::BreakIfDebugging();
  zilcore::config::ThrowError(
      0, "$$$/zilcore/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!", 105, 25,
      nullptr);
}

void FailTypeConversion() {
  zilcore::config::ThrowError(1, "$$$/zilcore/utility/Error/InvalidTypeConversion=Invalid type conversion.", 105, 21,
                              nullptr);
}

}  // namespace ARRIRAW
