// Removing a temporary file that will not be completed. A removal that fails leaves a file nobody asked for,
// so it is said, naming the file, instead of being passed over.
#pragma once

#include <filesystem>

namespace osprane {

// Removes `path` when it is there; a failure is one line on standard error naming the file.
void RemovePartialFile(const std::filesystem::path& path) noexcept;

}  // namespace osprane
