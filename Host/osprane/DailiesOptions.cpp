/*
 * Reads the export's dailies options in two steps. The rows check each value by itself and store
 * it as it is parsed; Stages, called once parsing is done, checks how the options fit together and
 * builds the stage settings from them. Most fields are optionals, so that an option not given can
 * be told from one given with its default value.
 */
#include "DailiesOptions.h"

#include <HostKit/Paths.h>

namespace osprane {

// The combinations are checked here and not in the setters because options come in any order:
// --cccid may stand before its --look.
StageOptions DailiesOptions::Stages(bool movie, bool sceneLinear) const {
  if (!look && (!cccid.empty() || lookOutput)) throw UsageError{"export: --cccid and --look-output go with --look"};
  if (gamut && !sceneLinear) throw UsageError{"export: --colorspace goes with --format exr"};
  // Refuses rec709 only when it was asked for; an unset output passes and becomes Log C below.
  if (sceneLinear && lookOutput == LookOutput::kRec709) {
    throw UsageError{"export: an EXR holds scene-linear light, not a Rec 709 display picture: --look-output logc"};
  }
  if (look && !PictureColourAvailable())
    throw UsageError{"export: --look is not available in this build (it has no OpenColorIO)"};
  if (burnIn && !BurnInAvailable())
    throw UsageError{"export: --burn-in is not available in this build (it has no FreeType)"};
  StageOptions stages;
  if (look) {
    // EXR pictures keep the camera's encoding through the look, to decode it into scene-linear light.
    stages.look = LookSpec{*look, cccid, lookOutput.value_or(sceneLinear ? LookOutput::kLogC : LookOutput::kRec709)};
  }
  stages.burnIn = burnIn;
  stages.resize = resize;
  // Set for movies even without --resize, where `resize` stays empty.
  stages.letterbox = movie;
  return stages;
}

// The setters keep a reference to `o`, which must outlive the rows. None is repeatable, so a
// second use is a usage error.
std::vector<Option> DailiesRows(DailiesOptions& o) {
  return {
      {"--colorspace", "awg|aces", "the primaries of exr pictures: ALEXA Wide Gamut (the default) or ACES2065-1",
       [&o](const std::string& value) {
         if (value != "awg" && value != "aces") throw UsageError{"--colorspace is awg or aces, not '" + value + "'"};
         // Storing the default too lets Stages refuse "--colorspace awg" for a format other than
         // exr.
         o.gamut = value == "aces" ? SceneGamut::kAces : SceneGamut::kAlexaWideGamut;
       }},
      {"--look", "FILE",
       "a look through OpenColorIO on the Log C picture: a 3D LUT (.cube, .3dl, ...) or an ASC CDL (.cdl, .cc, "
       ".ccc); a CDL whose InputDescription says scene-linear takes scene-linear light",
       [&o](const std::string& value) { o.look = HostKit::Utf8Path(value); }},
      {"--cccid", "ID", "the correction of a CDL collection that --look applies",
       [&o](const std::string& value) { o.cccid = value; }},
      {"--look-output", "rec709|logc",
       "what the look makes: a Rec 709 picture (the default; movies are tagged so) or still Log C (exr: logc)",
       [&o](const std::string& value) {
         if (value != "rec709" && value != "logc")
           throw UsageError{"--look-output is rec709 or logc, not '" + value + "'"};
         o.lookOutput = value == "rec709" ? LookOutput::kRec709 : LookOutput::kLogC;
       }},
      {"--burn-in", "TEXT",
       "text in a box at the bottom of every picture: {timecode} (the frame's), {clip}, {frame}, {ei}, {kelvin}; "
       "\\n starts a new line",
       [&o](const std::string& value) {
         // Checks the pattern while the command line is read, so a bad one is refused before it is
         // stored.
         if (const auto error = BurnInPatternError(value)) throw UsageError{"--burn-in: " + *error};
         o.burnIn = value;
       }},
      {"--resize", "WxH",
       "pictures fitted inside W x H, keeping their aspect (Lanczos; from the half-size decode when that is "
       "large enough); movies letterboxed to exactly W x H",
       [&o](const std::string& value) {
         o.resize = ParsePictureSize(value);
         // An unreadable size leaves the optional empty, which would otherwise look like no
         // --resize at all.
         if (!o.resize) throw UsageError{"--resize wants WxH (each from 2 to 16384), not '" + value + "'"};
       }},
      {"--in", "TC", "from the frame of that timecode (HH:MM:SS:FF; instead of --frames)",
       [&o](const std::string& value) { o.in = value; }},
      {"--out-tc", "TC", "to the frame of that timecode, inclusive (--out names the file or folder)",
       [&o](const std::string& value) { o.out = value; }},
  };
}

}  // namespace osprane
