// C4 IDs (SMPTE ST 2114): the SHA-512 of a file's bytes as one big-endian number in base 58, the form in which
// an ASC MHL chain records each generation file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace osprane {

// "c4" and 88 base-58 digits of the SHA-512 of the bytes.
std::string C4Id(const void* data, std::size_t size);
// The C4 ID of a file's bytes; throws OffloadError when it cannot be read.
std::string C4IdOfFile(const std::filesystem::path& path);

}  // namespace osprane
