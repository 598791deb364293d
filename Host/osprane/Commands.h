// The verbs of osprane. Each takes the arguments after the verb and returns the exit status; each reads them by
// its table of operands and options (CommandLine.h), found at the top of the verb's file.
#pragma once

#include <string>
#include <vector>

namespace osprane {

using Arguments = std::vector<std::string>;

// Bad arguments: the message goes to standard error in one line that points at the verb's help, and the exit
// status is 2.
struct UsageError {
  std::string message;
};

int Formats(const Arguments& arguments);
int Info(const Arguments& arguments);
int Export(const Arguments& arguments);
int Copy(const Arguments& arguments);
int Verify(const Arguments& arguments);
int Settings(const Arguments& arguments);
int Bench(const Arguments& arguments);

}  // namespace osprane
