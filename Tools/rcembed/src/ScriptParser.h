// Reads the resources that a resource script declares.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "Resource.h"

namespace rcembed {

struct ParsedScript {
  std::vector<Resource> mResources;
  std::vector<std::filesystem::path> mIncludedFiles;  // files whose bytes became resources
};

// `directory` is where relative file references are looked up: the script's own folder, as windres does.
// Throws ScriptError.
ParsedScript ParseScript(std::string_view script, const std::filesystem::path& directory);

}  // namespace rcembed
