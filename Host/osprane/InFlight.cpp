/*
 * Decides how many frames may be decoded ahead, from the machine's thread count or a checked
 * option text.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "Commands.h"

namespace osprane {

// hardware_concurrency may return 0 when the count is unknown.
std::uint32_t DefaultInFlight() { return std::max(1u, std::thread::hardware_concurrency()); }

std::uint32_t ParseInFlight(const std::string& text, const std::string& verb) {
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // strtoul accepts signs and stops at stray text: "8x" leaves end at 'x'.
  if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno == ERANGE || value < 1 || value > 1024) {
    throw UsageError{verb + ": --in-flight is a number of frames from 1 to 1024, not '" + text + "'"};
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace osprane
