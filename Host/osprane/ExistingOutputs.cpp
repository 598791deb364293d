/*
 * Ends a command with a ClipError when outputs it would write already exist; an empty list passes.
 */
#include "ExistingOutputs.h"

#include <string>

#include <HostKit/Paths.h>

#include "ClipSession.h"

namespace osprane {

void RefuseExistingOutputs(const std::vector<std::filesystem::path>& existing, std::string_view what) {
  if (existing.empty()) return;
  // Cannot wrap, as an empty list has returned. Three files give "and 2 more".
  const std::size_t more = existing.size() - 1;
  throw ClipError(HostKit::PathText(existing.front()) + " exists" +
                  (more != 0 ? " (and " + std::to_string(more) + " more of the " + std::string(what) + ")" : "") +
                  "; --overwrite replaces them");
}

}  // namespace osprane
