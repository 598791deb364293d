// The copy engine in-process, where a test can reach between the write and the read-back: a byte that
// changes on its way to the disk is found, named, and the copy neither kept nor recorded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <TestSupport/ScratchFolder.h>

#include "AscMhl.h"
#include "Offload.h"

namespace {

namespace fs = std::filesystem;

// Two destinations receive the same three frames and only one is tampered with, so the good copy
// shows that a failure at one destination does not stop the other.
TEST(Offload, AByteChangedBetweenWriteAndReadBackIsFound) {
  const osptest::ScratchFolder root("osprane-offload");
  arimake::ClipOptions options;
  options.clipName = "B002C007";
  options.geometry = *arimake::geometryPreset("small");
  options.frameCount = 3;
  const auto files = arimake::writeClip(options, root / "card" / "B002C007");
  const osprane::OffloadDestination good{root / "good", root / "good" / "B002C007"};
  const osprane::OffloadDestination bad{root / "bad", root / "bad" / "B002C007"};

  osprane::OffloadOptions flip;
  std::vector<fs::path> readBack;
  flip.beforeReadBack = [&](const fs::path& written) {
    readBack.push_back(written);
    // Only frame 1 at the bad destination is touched. Searching for the name, not comparing it
    // whole, also matches a file that still carries a temporary suffix.
    if (written.parent_path() != bad.folder || written.filename().string().find("_0000001.ari") == std::string::npos) {
      return;
    }
    // Opening for both reading and writing keeps the existing contents, where writing alone would
    // truncate the file. The stream closes as the hook returns, so the byte is flushed before the
    // read-back.
    std::fstream io(written, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(2000);
    io.put('\x5a');
  };
  const osprane::OffloadResult result = osprane::Offload(files, {good, bad}, flip);
  EXPECT_EQ(readBack.size(), 5u) << "every written file is read back: 3 + 2, the bad destination stops at frame 1";
  ASSERT_EQ(result.destinations.size(), 2u);
  EXPECT_TRUE(result.destinations[0].errors.empty());
  EXPECT_EQ(result.destinations[0].copied, 3u);
  ASSERT_EQ(result.destinations[1].errors.size(), 1u);
  const std::string& error = result.destinations[1].errors[0];
  // Position 0 means the message has to begin with the file's final path; what follows the phrase
  // is left open.
  EXPECT_EQ(error.find((bad.folder / "B002C007_0000001.ari").string() + " did not read back as written"), 0u) << error;
  // Frame 0 went through before frame 1 failed, and frame 2 was never tried there.
  EXPECT_EQ(result.destinations[1].copied, 1u);
  EXPECT_TRUE(result.leftovers.empty());

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(bad.folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"B002C007_0000000.ari"}) << "no bad copy, no temporary file";
  // The history is loaded from the destination's root, not from the clip folder inside it.
  EXPECT_TRUE(osprane::MhlHistory::Load(bad.root).Empty()) << "a failed copy is not recorded";
  EXPECT_EQ(osprane::MhlHistory::Load(good.root).Generations().size(), 1u);
}

}  // namespace
