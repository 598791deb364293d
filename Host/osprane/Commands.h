// The verbs of osprane. Each takes the arguments after the verb and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace osprane {

using Arguments = std::vector<std::string>;

// Bad arguments: the message goes to standard error with the usage, and the exit status is 2.
struct UsageError {
  std::string message;
};

// Frame requests kept ahead by default: one per core.
std::uint32_t DefaultInFlight();
// A count of frame requests ahead (1 to 1024) from an argument of `verb`; throws UsageError otherwise.
std::uint32_t ParseInFlight(const std::string& text, const std::string& verb);

int Formats(const Arguments& arguments);
int Info(const Arguments& arguments);
int Export(const Arguments& arguments);
int Copy(const Arguments& arguments);
int Settings(const Arguments& arguments);
int Bench(const Arguments& arguments);

}  // namespace osprane
