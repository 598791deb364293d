/*
 * Deletes an abandoned temporary file and reports a failure on standard error instead of throwing.
 */
#include "PartialFile.h"

#include <cstdio>
#include <string>
#include <system_error>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

namespace osprane {

void RemovePartialFile(const std::filesystem::path& path) noexcept {
  std::error_code error;
  // A file that is already gone counts as removed.
  if (std::filesystem::remove(path, error) || !error || error == std::errc::no_such_file_or_directory) return;
  // Building the message allocates and may throw, which would end the process in a noexcept
  // function; the fallback is a fixed text that needs no allocation here.
  try {
    std::fprintf(stderr, "osprane: the partial file %s could not be removed: %s\n", HostKit::PathText(path).c_str(),
                 error.message().c_str());
  } catch (...) {
    std::fputs("osprane: a partial file could not be removed\n", stderr);
  }
}

}  // namespace osprane
