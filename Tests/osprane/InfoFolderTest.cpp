// osprane info on a card: a line per clip with its span, size and health, the same as a JSON array, and the
// single clip's JSON with the frame numbers it lacks and the frames that are damaged.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <HostKit/Plugin.h>
#include <TestSupport/ScratchFolder.h>
#include <nlohmann/json.hpp>

#include "RunOsprane.h"

namespace {

namespace fs = std::filesystem;

using namespace osprane_test;

// Writes a whole clip and a damaged one into the same reel folder, then gives info the card's
// root, so both must be found several folders down. The text is compared in full, the JSON field
// by field, and the damaged clip's own document is then held against its entry in the card's
// array.
TEST(InfoFolder, ACardAtAGlance) {
  const osptest::ScratchFolder root("osprane-card");
  // The space and the accented letter put a folder name that is not plain ASCII on the way to the
  // clips.
  const fs::path reel = root / "card" / "CLIPS" / "Día 1" / "A002";
  arimake::ClipOptions whole;
  whole.clipName = "A002C004";
  whole.geometry = *arimake::geometryPreset("small");
  whole.frameCount = 5;
  whole.frameRate = 25000;
  whole.startTimecode = 0x01000000;
  const auto wholeFiles = arimake::writeClip(whole, reel);
  arimake::ClipOptions broken = whole;
  broken.clipName = "A002C003";
  broken.frameCount = 30;
  broken.frameRate = 29970;
  // The digits are read as hours, minutes, seconds and frames: 00;59;59;28. Two frames later comes
  // 01;00;00;00, with no numbers dropped at the full hour, so the last of 28 frames is
  // 01;00;00;25.
  broken.startTimecode = 0x00595928;
  broken.dropFrame = true;
  const auto brokenFiles = arimake::writeClip(broken, reel);
  // Files 4 and 5 go, which leaves 28 of 30 and one gap after file 3. File 7 is only cut short, so
  // it still counts as a frame.
  fs::remove(brokenFiles[4]);
  fs::remove(brokenFiles[5]);
  fs::resize_file(brokenFiles[7], 1000);
  const std::uint64_t frameBytes = fs::file_size(brokenFiles[0]);
  ASSERT_EQ(frameBytes, 35200u) << "the sizes below are those of the small frames";

  const RunResult text = Osprane(root.Path(), {"info", (root / "card").string()});
  ASSERT_EQ(text.status, 0) << text.err;
  // A002C003 comes first although it was written second. Its size is 27 × 35200 + 1000 = 951400
  // bytes, or 929.1 KiB; the whole clip's is 5 × 35200 = 176000 bytes, or 171.9 KiB.
  EXPECT_EQ(text.out,
            "A002C003  28 frames  29.970 fps  00;59;59;28-01;00;00;25  00:00:00:28  929.1 KiB  gaps: 2 frame numbers "
            "have no frame file (2 after A002C003_0000003.ari); 1 damaged frame: A002C003_0000007.ari is damaged: "
            "1000 bytes, its header says 35200\n"
            "A002C004  5 frames  25.000 fps  01:00:00:00-01:00:00:04  00:00:00:05  171.9 KiB  continuous\n");

  const RunResult json = Osprane(root.Path(), {"info", (root / "card").string(), "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json clips = nlohmann::json::parse(json.out);
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0]["clip"], brokenFiles[0].string());
  EXPECT_EQ(clips[0]["durationFrames"], 28);
  EXPECT_EQ(clips[0]["endTimecode"], "01;00;00;25");
  EXPECT_EQ(clips[0]["sizeBytes"], frameBytes * 27 + 1000);
  EXPECT_EQ(clips[0]["missingFrames"], nlohmann::json::array({4, 5}));
  EXPECT_EQ(clips[0]["damagedFrames"][0]["file"], brokenFiles[7].string());
  EXPECT_EQ(clips[1]["numbering"], "continuous");
  // A clip with nothing wrong carries empty arrays, not null or an absent field.
  EXPECT_EQ(clips[1]["missingFrames"], nlohmann::json::array());
  EXPECT_EQ(clips[1]["damagedFrames"], nlohmann::json::array());

  // One clip: the same fields in its document, and the damaged frame in its text.
  const RunResult one = Osprane(root.Path(), {"info", brokenFiles[0].string(), "--json"});
  ASSERT_EQ(one.status, 0) << one.err;
  const nlohmann::json document = nlohmann::json::parse(one.out);
  EXPECT_EQ(document["numbering"], clips[0]["numbering"]);
  EXPECT_EQ(document["missingFrames"], clips[0]["missingFrames"]);
  EXPECT_EQ(document["damagedFrames"], clips[0]["damagedFrames"]);
  const RunResult oneText = Osprane(root.Path(), {"info", brokenFiles[0].string()});
  EXPECT_NE(oneText.out.find("\ndamaged frames  A002C003_0000007.ari is damaged: 1000 bytes"), std::string::npos)
      << oneText.out;
  EXPECT_NE(Osprane(root.Path(), {"info", wholeFiles[0].string()}).out.find("\ndamaged frames  none\n"),
            std::string::npos);

  // Three parents up from the reel is the card folder, and nothing in it has this name.
  const RunResult empty =
      Osprane(root.Path(), {"info", reel.parent_path().parent_path().parent_path().string() + "/nothing"});
  EXPECT_EQ(empty.status, 1);
}

}  // namespace
