#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <TestSupport/ScratchFolder.h>

#include "BXTFoundation/PathUtils.h"
#include "Clipworks/StillSequence.h"

using BXT::String;
namespace fs = std::filesystem;

namespace {

BXT::String WithXmp(const BXT::String& path) { return path + u".xmp"; }

// A clip of three frame files, one of them with a companion; each case changes one thing on disk and asks a
// new sequence for its state, as the host does for every question.
class ModificationStateTest : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* name : {"A_0001.ari", "A_0002.ari", "A_0003.ari", "A_0002.ari.xmp"}) Write(name, "frame");
    mBaseline = State();
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(mRoot / name, std::ios::binary) << bytes;
    fs::last_write_time(mRoot / name, kTime);
  }
  zilcore::utility::Guid State(const std::string& example = "A_0001.ari",
                               CW::StillSequence::CompanionFunction companion = &WithXmp) const {
    auto sequence = CW::CreateStillSequenceFromExampleFile(BXT::PathUtils::FromNativePath(mRoot / example));
    EXPECT_TRUE(sequence);
    return sequence ? sequence->GetModificationState(companion) : zilcore::utility::Guid();
  }

  static inline const fs::file_time_type kTime = fs::file_time_type::clock::now() - std::chrono::hours(24);
  const osptest::ScratchFolder mRoot{"cw-state"};
  zilcore::utility::Guid mBaseline;
};

TEST_F(ModificationStateTest, AnUnchangedClipKeepsItsStateFromAnyFrame) {
  EXPECT_FALSE(mBaseline.IsNull());
  EXPECT_EQ(State(), mBaseline);
  EXPECT_EQ(State("A_0003.ari"), mBaseline);
  // The companion rule is part of what is hashed: without it the state is another.
  EXPECT_NE(State("A_0001.ari", {}), mBaseline);
}

TEST_F(ModificationStateTest, EveryChangeToAFrameOrCompanionChangesTheState) {
  const std::vector<std::pair<const char*, std::function<void(ModificationStateTest&)>>> changes = {
      {"frame touched", [](auto& t) { fs::last_write_time(t.mRoot / "A_0003.ari", kTime + std::chrono::seconds(2)); }},
      {"frame resized", [](auto& t) { t.Write("A_0001.ari", "frame!"); }},
      {"frame added", [](auto& t) { t.Write("A_0004.ari", "frame"); }},
      {"frame removed", [](auto& t) { fs::remove(t.mRoot / "A_0003.ari"); }},
      {"companion added", [](auto& t) { t.Write("A_0001.ari.xmp", "meta"); }},
      {"companion removed", [](auto& t) { fs::remove(t.mRoot / "A_0002.ari.xmp"); }},
      {"companion resized", [](auto& t) { t.Write("A_0002.ari.xmp", "meta data"); }},
      {"companion touched",
       [](auto& t) { fs::last_write_time(t.mRoot / "A_0002.ari.xmp", kTime - std::chrono::seconds(2)); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    TearDown();
    SetUp();
    change(*this);
    EXPECT_NE(State(), mBaseline);
  }
}

// A sequence made before a frame goes away sees the loss too, not only new sequences.
TEST_F(ModificationStateTest, AnExistingSequenceSeesAFrameRemoved) {
  auto sequence = CW::CreateStillSequenceFromExampleFile(BXT::PathUtils::FromNativePath(mRoot / "A_0001.ari"));
  ASSERT_TRUE(sequence);
  fs::remove(mRoot / "A_0002.ari");
  EXPECT_NE(sequence->GetModificationState(&WithXmp), mBaseline);
}

}  // namespace
