// Paths as the host program meets them: typed as UTF-8 text, shown as UTF-8 text, and where the build puts
// the program and its plug-ins.
#pragma once

#include <filesystem>
#include <string>

namespace HostKit {

// A path from UTF-8 text, and back, losslessly on every platform.
std::filesystem::path Utf8Path(const std::string& text);
std::string PathText(const std::filesystem::path& path);

// The folder of the running program, and the build's plug-in folder beside it (../plugins).
std::filesystem::path ProgramFolder();
std::filesystem::path DefaultPluginFolder();

}  // namespace HostKit
