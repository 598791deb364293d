// Contract failures: code that finds one of its conditions broken reports it to the host, which decides
// whether a debugger should stop there.
#pragma once

#include <functional>

namespace zilcore::debug {

// The host's reporter: shown the failed condition, the function, the source file and the line; answers
// whether to break into the debugger.
using ContractReporter = std::function<bool(const char* condition, const char* function, const char* file, int line)>;
void SetContractReporter(ContractReporter reporter);

// Hands the failure to the host's reporter; true when it asks to break. Without a reporter nothing is
// shown and the answer is false.
bool BreakAfterContractDialog(const char* condition, const char* function, const char* file, int line);

// Breaks into the debugger when one is attached; does nothing otherwise.
void BreakIfDebugging();

}  // namespace zilcore::debug
