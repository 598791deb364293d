// The project file as settings, info and export share it: keys that every spelling of a clip's path finds,
// any byte in a key, a missing file, writers at once, and records or --set values the importer would not
// develop with, named before anything is imported.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <TestSupport/ScratchFolder.h>

#include "RunOsprane.h"

namespace {

namespace fs = std::filesystem;
using namespace osprane_test;

class SettingsProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {}

  std::vector<fs::path> Clip(const fs::path& folder) const {
    arimake::ClipOptions options;
    options.clipName = "B002C007";
    options.geometry = *arimake::geometryPreset("small");
    options.frameCount = 2;
    return arimake::writeClip(options, folder);
  }

  // Stores white balance `kelvin` for the clip named by `clip` through the scripted dialog.
  RunResult StoreKelvin(const std::string& clip, const fs::path& project, int kelvin) const {
    return Osprane(mRoot.Path(), {"settings", clip, "--project", project.string(), "--do",
                                  "slide whiteBalanceSlider " + std::to_string(kelvin) + "; click okButton"});
  }

  static bool HasKelvin(const RunResult& info, int kelvin) {
    return info.out.find("  correlatedColorTemperature  " + std::to_string(kelvin) + "\n") != std::string::npos;
  }

  const osptest::ScratchFolder mRoot{"osprane-project"};
};

// A record stored under one spelling of the clip's path is found under every other, and a key with a line
// break or a carriage return in it comes back from the file as it went in.
TEST_F(SettingsProjectTest, KeysAreCanonicalPathsAndHoldAnyByte) {
  const auto clip = Clip(mRoot / "card" / "B002C007");
  fs::create_directory_symlink(mRoot / "card", mRoot / "link");
  const fs::path project = mRoot / "p.txt";
  const fs::path start = fs::current_path();
  fs::current_path(mRoot.Path());
  const RunResult stored = StoreKelvin("./card/../card//B002C007/B002C007_0000001.ari", project, 3200);
  fs::current_path(start);
  ASSERT_EQ(stored.status, 0) << stored.err;
  for (const fs::path& spelling : {clip[0], mRoot / "link" / "B002C007" / "B002C007_0000000.ari",
                                   mRoot / "card" / "." / "B002C007" / ".." / "B002C007" / "B002C007_0000001.ari"}) {
    const RunResult info = Osprane(mRoot.Path(), {"info", spelling.string(), "--project", project.string()});
    EXPECT_TRUE(HasKelvin(info, 3200)) << spelling << "\n" << info.out << info.err;
  }

  for (const std::string folder : {"take\r", "take\n2", "100%"}) {
    SCOPED_TRACE(folder);
    const auto odd = Clip(mRoot / folder);
    ASSERT_EQ(StoreKelvin(odd[0].string(), project, 4400).status, 0);
    EXPECT_TRUE(HasKelvin(Osprane(mRoot.Path(), {"info", odd[0].string(), "--project", project.string()}), 4400));
  }
  EXPECT_TRUE(HasKelvin(Osprane(mRoot.Path(), {"info", clip[0].string(), "--project", project.string()}), 3200))
      << "the other records are kept";
}

// A project file that is not there: info and export refuse it, settings makes it. Six settings started at
// once on one project each keep their record.
TEST_F(SettingsProjectTest, AMissingProjectAndWritersAtOnce) {
  const auto clip = Clip(mRoot / "clip");
  const fs::path missing = mRoot / "missing.txt";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"info", clip[0].string(), "--project", missing.string()},
        std::vector<std::string>{"export", clip[0].string(), "--project", missing.string(), "--out",
                                 (mRoot / "out").string()}}) {
    const RunResult run = Osprane(mRoot.Path(), arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "osprane: project file " + missing.string() + " does not exist\n");
  }
  EXPECT_FALSE(fs::exists(mRoot / "out"));
  EXPECT_FALSE(fs::exists(missing));

  std::string together;
  for (int i = 0; i < 6; ++i) {
    const auto files = Clip(mRoot / ("clip" + std::to_string(i)));
    together += Quoted(OspraneProgram()) + " settings " + Quoted(files[0].string()) + " --project " +
                Quoted(missing.string()) + " --do " +
                Quoted("slide whiteBalanceSlider " + std::to_string(3000 + 100 * i) + "; click okButton") +
                " >/dev/null 2>&1 & ";
  }
  ASSERT_EQ(std::system((together + "wait").c_str()), 0);
  for (int i = 0; i < 6; ++i) {
    const fs::path first = mRoot / ("clip" + std::to_string(i)) / "B002C007_0000000.ari";
    EXPECT_TRUE(
        HasKelvin(Osprane(mRoot.Path(), {"info", first.string(), "--project", missing.string()}), 3000 + 100 * i))
        << i << "\n"
        << ReadBytes(missing);
  }
}

// What the importer would not develop with is one line naming the field, the value and the accepted range:
// as a --set value (a usage error) and as a stored record (before the clip's frames are imported).
TEST_F(SettingsProjectTest, ValuesOutOfRangeAreNamedWithTheirRange) {
  const auto clip = Clip(mRoot / "clip");
  struct SetCase {
    const char* assignment;
    const char* said;
  };
  const SetCase sets[] = {
      {"correlatedColorTemperature=100000",
       "correlatedColorTemperature 100000 is outside the accepted range 2000 to 11000"},
      {"correlatedColorTemperature=nan", "correlatedColorTemperature nan is outside the accepted range 2000 to 11000"},
      {"exposureIndex=2147483647", "exposureIndex 2147483647 is outside the accepted range 50 to 3200"},
      {"greenMagentaTint=-9", "greenMagentaTint -9 is outside the accepted range -8 to 8"},
      {"colorEncoding=2", "colorEncoding 2 is outside the accepted range 0 to 1"},
      {"colorEncoding=Rec2020", "colorEncoding cannot take 'Rec2020' (LogC or Rec709, in any case, or 0 or 1)"},
  };
  for (const SetCase& c : sets) {
    const RunResult run =
        Osprane(mRoot.Path(), {"export", clip[0].string(), "--set", c.assignment, "--out", (mRoot / "o").string()});
    EXPECT_EQ(run.status, 2) << c.assignment;
    EXPECT_EQ(run.err, std::string("osprane: export: --set: ") + c.said + "; see osprane export --help\n");
  }
  EXPECT_FALSE(fs::exists(mRoot / "o"));
  for (const char* name : {"logc", "LogC", "LOGC", "Log C", "rec709", "Rec709", "Rec 709"}) {
    const RunResult run =
        Osprane(mRoot.Path(), {"export", clip[0].string(), "--frames", "0", "--set",
                               std::string("colorEncoding=") + name, "--out", (mRoot / name).string()});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
  }

  // Stored records: the tag and one field each, written into the project file as bytes.
  const fs::path project = mRoot / "p.txt";
  ASSERT_EQ(StoreKelvin(clip[0].string(), project, 5600).status, 0);
  const std::string text = ReadBytes(project);
  const std::string key = text.substr(text.find('\n') + 1 + 65);
  const std::string good = text.substr(text.find('\n') + 1, 64);
  struct RecordCase {
    std::string hex;
    const char* said;
  };
  const RecordCase records[] = {
      {"09" + good.substr(2), "tag 9 is a version of the settings record this importer does not know (accepted: 8)"},
      // exposure index 0x7fffffff, little-endian at byte 12
      {good.substr(0, 24) + "ffffff7f" + good.substr(32),
       "exposureIndex 2147483647 is outside the accepted range 50 to 3200"},
      // 100000.0 at byte 24
      {good.substr(0, 48) + "00000000006af840",
       "correlatedColorTemperature 100000 is outside the accepted range 2000 to 11000"},
  };
  for (const RecordCase& c : records) {
    std::ofstream(project, std::ios::binary | std::ios::trunc) << "osprane project 2\n" << c.hex << " " << key;
    for (const char* verb : {"info", "export", "settings"}) {
      const RunResult run = Osprane(mRoot.Path(), {verb, clip[0].string(), "--project", project.string()});
      EXPECT_EQ(run.status, 1) << verb;
      EXPECT_EQ(run.err,
                "osprane: project file " + project.string() + ", record of " + clip[0].string() + ": " + c.said + "\n")
          << verb;
    }
  }
}

// Control IDs as people type them: any case works, the help lists them, and a wrong one is answered with
// the dialog's own list.
TEST_F(SettingsProjectTest, ControlIdsInAnyCase) {
  const auto clip = Clip(mRoot / "clip");
  const RunResult picked =
      Osprane(mRoot.Path(), {"settings", clip[0].string(), "--do", "pick colorspace 1; click OKBUTTON"});
  ASSERT_EQ(picked.status, 0) << picked.err;
  const std::string after = picked.out.substr(picked.out.find("record after"));
  EXPECT_NE(after.find("  colorEncoding               1 (Rec 709)\n"), std::string::npos) << picked.out;
  EXPECT_NE(after.find("dialog          accepted"), std::string::npos) << picked.out;
  const RunResult help = Osprane(mRoot.Path(), {"settings", "--help"});
  for (const char* id : {"scrubSlider", "ColorSpace", "exposure", "whiteBalanceSlider", "whiteBalanceHotTextNumber",
                         "tintSlider", "tintHotTextNumber", "reset", "okButton", "cancelButton"}) {
    EXPECT_NE(help.out.find(id), std::string::npos) << id;
  }
  const RunResult wrong = Osprane(mRoot.Path(), {"settings", clip[0].string(), "--do", "click applyButton"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("no control 'applyButton' (the dialog's controls: "), std::string::npos) << wrong.err;
  EXPECT_NE(wrong.err.find("whiteBalanceSlider"), std::string::npos) << wrong.err;
}

}  // namespace
