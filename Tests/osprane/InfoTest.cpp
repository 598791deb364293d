// osprane info: what the host learns of a clip, as text and as JSON, and the clips it cannot open.
#include "OspraneFixture.h"

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

namespace ospranetest {

// The clip is named by its second frame file, yet the duration and the start timecode must be
// those of the whole sequence.
TEST_F(OspraneTest, InfoPrintsWhatTheHostLearns) {
  const RunResult run = Osprane({"info", sClip[1].string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> expected = {
      "display name    B002C007",
      "frame size      184 x 100",
      "frame rate      24000/1000 (24.000 frames per second)",
      "duration        3 frames",
      "start timecode  10:20:30:04",
      "frame sizes     192 x 108, 96 x 54",
      "  tag                         8",
      "  exposureIndex               1280",
      "  correlatedColorTemperature  4300",
  };
  const auto lines = Lines(run.out);
  for (const auto& line : expected) {
    // Whole lines are compared, so the padding between label and value counts, while the order of
    // the lines does not.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing '" << line << "' in\n" << run.out;
  }
  // Only the presence of this setting is checked here; its value is compared with the JSON in
  // InfoJsonCarriesWhatInfoPrints.
  bool encodingShown = false;
  for (const auto& line : lines) encodingShown |= line.starts_with("  colorEncoding ");
  EXPECT_TRUE(encodingShown) << run.out;
}

TEST_F(OspraneTest, InfoShowsThePropertiesReportTheContentStateAndTheFiles) {
  const RunResult run = Osprane({"info", sClip[1].string(), "--files"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  for (const std::string line : {"ARRIRAW Properties:", "White Balance (Kelvin) : 4300", "Exposure Index : 1280",
                                 "Camera Serial Number : 4711", "files           3"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing '" << line << "' in\n" << run.out;
  }
  const auto state =
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("content state   "); });
  ASSERT_NE(state, lines.end()) << run.out;
  // The label and its padding take 16 characters and the value 36. Only the length is checked, not
  // the value itself.
  EXPECT_EQ(state->size(), 16u + 36u) << *state;
  const auto files = std::find(lines.begin(), lines.end(), "files           3");
  // The heading and three paths must be there before the loop below indexes past the heading. A
  // heading that was not found gives a distance of 0 and stops the test here as well.
  ASSERT_GE(lines.end() - files, 4);
  // The paths follow the heading in frame order, each indented by two spaces and absolute.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(files[static_cast<long>(i) + 1], "  " + fs::absolute(sClip[i]).string());
}

// Every field of `info --json` against the line that `info` prints for it, on the fixture's clip (24 fps)
// and on a drop-frame 29.97 clip, whose rate must come out as the exact 30000/1001.
TEST_F(OspraneTest, InfoJsonCarriesWhatInfoPrints) {
  arimake::ClipOptions dropFrame = sOptions;
  dropFrame.clipName = "D004C001";
  dropFrame.frameCount = 2;
  dropFrame.frameRate = 29970;
  dropFrame.startTimecode = 0x01000000;
  dropFrame.dropFrame = true;
  const fs::path dropClip = arimake::writeClip(dropFrame, sRoot / "json-drop").front();
  // The numerator and denominator are the rate in lowest terms, which the JSON gives beside the
  // value and scale that the text prints. For the fixture's clip these are 24/1 and 24000/1000.
  struct Case {
    fs::path clip;
    std::int64_t numerator, denominator;
    bool dropFrame;
  };
  for (const Case& c : {Case{sClip[0], 24, 1, false}, Case{dropClip, 30000, 1001, true}}) {
    SCOPED_TRACE(c.clip);
    const RunResult text = Osprane({"info", c.clip.string(), "--files"});
    const RunResult json = Osprane({"info", c.clip.string(), "--files", "--json"});
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json info = nlohmann::json::parse(json.out);
    const auto lines = Lines(text.out);
    // Looks for an exact line of the text output. A miss is recorded without ending the test, so
    // one run shows every field that differs.
    const auto has = [&](const std::string& line) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "'" << line << "' not in\n" << text.out;
    };
    has("clip            " + info["clip"].get<std::string>());
    has("importer        " + info["importer"].get<std::string>());
    has("display name    " + info["displayName"].get<std::string>());
    has("frame size      " + std::to_string(info["frameSize"]["width"].get<int>()) + " x " +
        std::to_string(info["frameSize"]["height"].get<int>()));
    const auto& rate = info["frameRate"];
    char rateLine[128];
    // The line is rebuilt from the JSON's value and scale, so the decimal rate must agree with
    // them to three places: 24000/1000 gives 24.000.
    std::snprintf(rateLine, sizeof(rateLine), "frame rate      %u/%u (%.3f frames per second)",
                  rate["value"].get<unsigned>(), rate["scale"].get<unsigned>(),
                  rate["value"].get<double>() / rate["scale"].get<double>());
    has(rateLine);
    EXPECT_EQ(rate["numerator"].get<std::int64_t>(), c.numerator);
    EXPECT_EQ(rate["denominator"].get<std::int64_t>(), c.denominator);
    has("duration        " + std::to_string(info["durationFrames"].get<int>()) + " frames");
    has("start timecode  " + info["startTimecode"].get<std::string>());
    EXPECT_EQ(info["dropFrame"].get<bool>(), c.dropFrame);
    EXPECT_EQ(info["startTimecode"].get<std::string>(), c.dropFrame ? "01;00;00;00" : "10:20:30:04");
    // Joins the sizes as the text does, with a comma between them and none before the first: 192 x
    // 108, 96 x 54 for the fixture's clip.
    std::string sizes;
    for (const auto& size : info["frameSizes"]) {
      sizes += (sizes.empty() ? "" : ", ") + std::to_string(size["width"].get<int>()) + " x " +
               std::to_string(size["height"].get<int>());
    }
    has("frame sizes     " + sizes);
    // Seven entries are six numeric settings and the name of the colour encoding. The loop walks
    // only what the JSON holds, so without this count a setting missing from it would go
    // unnoticed.
    ASSERT_EQ(info["settings"].size(), 7u);
    for (const auto& [name, value] : info["settings"].items()) {
      // The name has no line of its own in the text; it stands in brackets after the encoding's
      // number and is checked with it after the loop.
      if (name == "colorEncodingName") continue;
      // A structured binding is named in the lambda through a copy: before C++20 no compiler let a lambda
      // capture one, and clang before 16 does not yet.
      const std::string prefix = "  " + name + " ";
      // The prefix ends in a space, so a setting is not mistaken for another whose name merely
      // begins the same way.
      const auto line =
          std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
      ASSERT_NE(line, lines.end()) << name;
      // Values start at column 30: two spaces, then the name padded to 28 characters. The parse
      // stops at the first character that is not part of a number, so the bracketed name after the
      // colour encoding does no harm.
      EXPECT_EQ(std::strtod(line->c_str() + 30, nullptr), value.get<double>()) << *line;
    }
    has("  colorEncoding               " + std::to_string(info["settings"]["colorEncoding"].get<int>()) + " (" +
        info["settings"]["colorEncodingName"].get<std::string>() + ")");
    has("content state   " + info["contentState"].get<std::string>());
    // Counts the properties over all sections, since the loop would not notice one that the JSON
    // leaves out.
    std::size_t fields = 0;
    for (const auto& [section, entries] : info["properties"].items()) {
      has("[" + section + "]");
      for (const auto& [name, value] : entries.items()) has(name + " : " + value.get<std::string>()), ++fields;
    }
    EXPECT_EQ(fields, 14u) << "every line of the report";
    has("files           " + std::to_string(info["files"].size()));
    for (const auto& file : info["files"]) has("  " + file.get<std::string>());
  }
}

// Each bad clip goes through both info and export, which must fail alike: status 1, not the 2 of a
// usage error, and a single line on stderr that holds the expected message.
TEST_F(OspraneTest, BadClipsGiveOneLineAndFailure) {
  const fs::path bad = sRoot / "bad";
  fs::create_directories(bad);
  { std::ofstream(bad / "notes.txt") << "not a clip"; }
  // A frame file whose header is cut short: the open finds the sequence but cannot read its first frame.
  {
    std::ifstream in(sClip[0], std::ios::binary);
    std::vector<char> head(1000);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(bad / "C003_0000000.ari", std::ios::binary)
        .write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  struct Case {
    fs::path clip;
    std::string message;
  };
  for (const Case& c : {Case{bad / "missing_0000000.ari", "no such clip"}, Case{bad / "notes.txt", "no importer opens"},
                        Case{bad / "C003_0000000.ari", "cannot read the first frame of"}}) {
    for (const char* verb : {"info", "export"}) {
      std::vector<std::string> arguments = {verb, c.clip.string()};
      // Comparing with a std::string compares the characters; two plain char pointers would be
      // compared by address.
      if (verb == std::string("export")) arguments.insert(arguments.end(), {"--out", (bad / "out").string()});
      const RunResult run = Osprane(arguments);
      EXPECT_EQ(run.status, 1) << verb << " " << c.clip;
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
}

// Paths the system refuses for their length: a folder chain longer than the system allows, reached with a
// short relative path, and a file name longer than a name may be. Both are said to be too long.
TEST_F(OspraneTest, APathLongerThanTheSystemAllowsIsSaidToBeTooLong) {
  // The working folder belongs to the whole test process, so it is kept here and put back before
  // the results are checked.
  const fs::path start = fs::current_path();
  // 200 characters fit in one Linux file name, whose limit is 255 bytes, so only the chain as a
  // whole grows too long.
  const std::string level(200, 'd');
  fs::current_path(sRoot);
  // Declared outside the loop because the way back up needs the number of levels made.
  int depth = 0;
  for (; depth < 24; ++depth) {  // 24 × 201 bytes: past the 4096 a Linux path may hold
    fs::create_directory(level);
    fs::current_path(level);
  }
  // Written relative to the deepest folder, since an absolute path to it would exceed the limit.
  const auto files = arimake::writeClip(sOptions, "clip");
  const RunResult deep = Osprane({"info", files[0].string()});
  // Here the single name is too long, at more than 300 characters, while the folder it is in is an
  // ordinary one.
  const RunResult longName = Osprane({"info", (sRoot / (std::string(300, 'n') + "_0000000.ari")).string()});
  // The clip goes first because fs::remove takes only an empty folder. The chain is then taken
  // down from its deepest level by relative names, so no step needs the overlong path.
  fs::remove_all("clip");
  for (; depth > 0; --depth) {
    fs::current_path("..");
    fs::remove(level);
  }
  fs::current_path(start);
  for (const RunResult* run : {&deep, &longName}) {
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(Lines(run->err).size(), 1u) << run->err;
    EXPECT_NE(run->err.find("the path is longer than the system allows"), std::string::npos) << run->err;
  }
}

}  // namespace ospranetest
