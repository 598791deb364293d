// Outputs already there. A run that would write over files it did not make refuses before it starts, in one
// line naming the first of them, unless it is asked to replace them (--overwrite).
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace osprane {

// Throws ClipError "<first> exists (and N more of the <what>); --overwrite replaces them" when `existing`
// holds any file; `what` names the run's outputs in the plural ("pictures").
void RefuseExistingOutputs(const std::vector<std::filesystem::path>& existing, std::string_view what);

}  // namespace osprane
