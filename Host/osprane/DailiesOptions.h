// The export's options for dailies and pulls: a look, burn-ins, proxy sizes, frame ranges by timecode and the
// scene-linear gamut, as the command line gives them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FrameStages.h"

namespace osprane {

struct DailiesOptions {
  std::optional<std::filesystem::path> look;
  std::string cccid;
  std::optional<LookOutput> lookOutput;
  std::optional<std::string> burnIn;
  std::optional<PictureSize> resize;
  std::optional<std::string> in, out;
  std::optional<SceneGamut> gamut;

  // The stages the options ask for; throws UsageError for options that go together only (--cccid without
  // --look, ...) or an option the build cannot serve.
  StageOptions Stages(bool movie, bool sceneLinear) const;
};

// The export's rows of these options.
std::vector<Option> DailiesRows(DailiesOptions& options);

}  // namespace osprane
