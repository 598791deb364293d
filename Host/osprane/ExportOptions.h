// What `osprane export` is asked: pictures (png, tiff, exr) or, with a movie --format, one movie.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "DailiesOptions.h"

namespace osprane {

struct ExportOptions {
  std::string clip;
  std::string format = "png";
  std::optional<std::uint32_t> first, last;
  std::string profile;
  bool half = false;
  std::optional<std::filesystem::path> out;
  bool overwrite = false;  // pictures or a movie already there are replaced instead of refusing the export
  std::vector<std::string> settings;
  std::optional<std::filesystem::path> project;
  std::filesystem::path plugins = HostKit::DefaultPluginFolder();
  bool async = false;
  std::optional<std::uint32_t> inFlight;
  std::optional<unsigned> jobs;
  DailiesOptions dailies;
};

// The movie export of the options, whose --format names a movie codec.
int ExportMovie(const ExportOptions& options);

}  // namespace osprane
