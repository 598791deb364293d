// osprane settings: the source settings dialog worked by a scripted user, and the project that keeps its record.
#include "OspraneFixture.h"

#include <cstdio>
#include <fstream>
#include <set>

namespace ospranetest {

// The dialog is scripted once with okButton, and what it stored is then read back through its own
// printout, the project file, info and export; a second, cancelled run must leave all of it alone.
TEST_F(OspraneTest, SettingsDialogEditsTheProjectsRecord) {
  const fs::path project = sRoot / "settings" / "p.txt", snapshot = sRoot / "settings" / "d.png";
  fs::create_directories(project.parent_path());
  // The second frame file is opened on purpose, as the record must still be keyed by the first.
  // The slider is sent 5649.9, just under the midpoint of 5600 and 5700, and the record must hold
  // 5600.
  const RunResult run = Osprane({"settings", sClip[1].string(), "--do",
                                 "slide whiteBalanceSlider 5649.9; pick exposure 10; click okButton", "--snapshot",
                                 snapshot.string(), "--project", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto after = RecordAfter(run.out, "record after");
  ASSERT_EQ(after.size(), 6u) << run.out;
  EXPECT_EQ(after[3], "  exposureIndex               1600");
  EXPECT_EQ(after[5], "  correlatedColorTemperature  5600");
  EXPECT_EQ(RecordAfter(run.out, "record before")[3], "  exposureIndex               1280");
  EXPECT_NE(run.out.find("dialog          accepted"), std::string::npos);
  const Picture dialog = ReadPngRaw(snapshot);
  EXPECT_GT(dialog.width, 900u);
  EXPECT_GT(dialog.height, 450u);
  // One record, under the clip's first frame file, whichever file was opened.
  const auto lines = Lines(ReadText(project));
  // The header line plus a single record; the space put before the path makes the match cover the
  // whole key, not just the tail of a longer one.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with(" " + fs::absolute(sClip[0]).string())) << lines[1];

  // Asked through the third frame file, info has to arrive at the same key to find 1600.
  const RunResult info = Osprane({"info", sClip[2].string(), "--project", project.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("  exposureIndex               1600"), std::string::npos) << info.out;
  // The same frame is exported without and with the project, so the stored record is what sets the
  // two pictures apart; the mean has to rise by more than 5%.
  const fs::path plain = sRoot / "settings" / "plain", stored = sRoot / "settings" / "stored";
  ASSERT_EQ(Osprane({"export", sClip[0].string(), "--frames", "0", "--out", plain.string()}).status, 0);
  ASSERT_EQ(Osprane(
                {"export", sClip[0].string(), "--frames", "0", "--out", stored.string(), "--project", project.string()})
                .status,
            0);
  EXPECT_GT(ReadPngRaw(stored / "B002C007_0000000.png").Mean(),
            ReadPngRaw(plain / "B002C007_0000000.png").Mean() * 1.05)
      << "decoded at 1600 instead of the recorded 1280";

  // Cancelled: the project keeps what it had.
  const std::string kept = ReadText(project);
  // The script changes the exposure before it cancels, so a record still at 1600 shows that the
  // pick was dropped. Cancelling counts as success, status 0.
  const RunResult cancelled = Osprane(
      {"settings", sClip[0].string(), "--do", "pick exposure 0; click cancelButton", "--project", project.string()});
  ASSERT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_NE(cancelled.out.find("dialog          cancelled"), std::string::npos);
  EXPECT_EQ(RecordAfter(cancelled.out, "record after")[3], "  exposureIndex               1600");
  EXPECT_EQ(ReadText(project), kept);
}

TEST_F(OspraneTest, SettingsWithBadActionsOrProjectsFailInOneLine) {
  const fs::path folder = sRoot / "bad-settings";
  fs::create_directories(folder);
  const fs::path good = folder / "good.txt", foreign = folder / "foreign.txt";
  // One project holds a header and no records; the other has a record for this very clip whose
  // data, "zz", is not hexadecimal.
  std::ofstream(good) << "osprane project 1\n";
  std::ofstream(foreign) << "osprane project 1\nzz " << sClip[0].string() << "\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    fs::path project;
  };
  // Status 1 is for scripts or projects that fail when used, status 2 for a command line that is
  // itself wrong. Each row needs at least two arguments, because arguments[1] labels the failures.
  const Case cases[] = {
      {{"--do", "jump okButton"}, 1, good},
      {{"--do", "click nothing; click okButton"}, 1, good},
      {{"--do", "pick exposure 99"}, 1, good},
      {{"--do", "click okButton"}, 1, foreign},
      {{"--do", "click okButton", "--snapshot"}, 2, good},
      {{"--do", "\f"}, 2, good},
  };
  for (const Case& c : cases) {
    const std::string before = ReadText(c.project);
    // The case's arguments go last so that a trailing --snapshot really has no value after it.
    std::vector<std::string> arguments = {"settings", sClip[0].string(), "--project", c.project.string()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = Osprane(arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments[1];
    EXPECT_TRUE(run.err.starts_with("osprane: ")) << run.err;
    // Only status 1 is held to a single line of error output.
    if (c.status == 1) {
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
    EXPECT_EQ(ReadText(c.project), before) << c.arguments[1];
  }
  EXPECT_FALSE(fs::exists(folder / "good.txt.tmp"));
}

// Frames an earlier external output left are kept unless --overwrite, which leaves this run's frames only.
TEST_F(OspraneTest, SettingsTransmitKeepsEarlierFramesUnlessOverwrite) {
  const fs::path monitor = sRoot / "monitor";
  fs::create_directories(monitor);
  for (const char* name : {"transmit_0002.png", "transmit_0001.png", "transmit_1.png"}) {
    std::ofstream(monitor / name) << "earlier";
  }
  // Without --overwrite at first; the same list is reused below with the flag appended.
  std::vector<std::string> arguments = {"settings", sClip[0].string(), "--transmit", monitor.string(),
                                        "--do",     "click okButton"};
  const RunResult refused = Osprane(arguments);
  EXPECT_EQ(refused.status, 1);
  // The lowest number is named although 0002 was created first, and "1 more" is 0002:
  // transmit_1.png lacks the four digits and is not counted.
  EXPECT_EQ(refused.err, "osprane: " + (monitor / "transmit_0001.png").string() +
                             " exists (and 1 more of the transmitted frames); --overwrite replaces them\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(ReadText(monitor / "transmit_0001.png") == "earlier") << "an earlier frame was replaced";

  arguments.push_back("--overwrite");
  const RunResult replaced = Osprane(arguments);
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  int written = -1;
  // The blank in the format matches any run of spaces, and a result of 1 means the frame count was
  // read.
  ASSERT_EQ(std::sscanf(replaced.out.substr(replaced.out.find("transmit  ")).c_str(), "transmit %d frames", &written),
            1)
      << replaced.out;
  // transmit_1.png is expected to survive --overwrite, as it is not one of the transmitted names.
  std::set<fs::path> expected = {monitor / "transmit_1.png"}, present;
  // Numbering starts at 1 with four digits, so frame 1 is transmit_0001.png; reading each as a PNG
  // shows that the "earlier" text is gone.
  for (int frame = 1; frame <= written; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "transmit_%04d.png", frame);
    expected.insert(monitor / name);
    EXPECT_GT(ReadPngRaw(monitor / name).width, 0u) << name;
  }
  // Comparing whole sets catches both a missing frame and a stale one, such as an old 0002 left
  // behind by a run that wrote one frame.
  for (const auto& entry : fs::directory_iterator(monitor)) present.insert(entry.path());
  EXPECT_EQ(present, expected);
}

}  // namespace ospranetest
