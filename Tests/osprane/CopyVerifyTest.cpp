// osprane copy and verify as a DIT runs them on a card: takes never mixed, a resumed offload, destinations
// that are the source, the ASC MHL record read back against the format's structure, a later check that finds
// what changed, went missing or came new, and a stop by TERM in the middle of a copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string_view>
#include <sstream>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <HostKit/Plugin.h>
#include <TestSupport/ScratchFolder.h>

#include "AscMhl.h"
#include "RunOsprane.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using namespace osprane_test;

void FlipByte(const fs::path& file, std::uintmax_t offset) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  io.seekg(static_cast<std::streamoff>(offset));
  const char byte = static_cast<char>(io.get() ^ 0x01);
  io.seekp(static_cast<std::streamoff>(offset));
  io.put(byte);
}

class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mOptions.clipName = "B002C007";
    mOptions.geometry = *arimake::geometryPreset("small");
    mOptions.frameCount = 3;
    mOptions.frameRate = 24000;
  }

  RunResult Osprane(const std::vector<std::string>& arguments) const {
    return osprane_test::Osprane(mRoot.Path(), arguments);
  }

  std::vector<fs::path> Clip(const std::string& folder, std::uint32_t frames, std::uint32_t kelvin = 4300) const {
    arimake::ClipOptions options = mOptions;
    options.frameCount = frames;
    options.whiteBalanceKelvin = kelvin;
    return arimake::writeClip(options, mRoot / folder / mOptions.clipName);
  }

  const osptest::ScratchFolder mRoot{"osprane-copy"};
  arimake::ClipOptions mOptions;
};

// Frame files of the clip's name that are not this clip's refuse the destination, naming the first of them,
// and leave it as it was; --overwrite leaves exactly the copied clip.
TEST_F(CopyTest, TakesAreNeverMixed) {
  struct Case {
    const char* name;
    std::uint32_t earlierFrames;
    bool changeFrame1;  // the earlier take's frame 1 has one byte of its own: same size, another hash
    const char* firstDiffering;
    const char* why;
  };
  const Case cases[] = {
      {"another take, fewer frames", 5, false, "B002C007_0000003.ari", "is a frame this clip does not have"},
      {"another take, same frames, one byte", 3, true, "B002C007_0000001.ari", "differs from the clip's frame"},
      {"another take, other sizes", 3, false, "B002C007_0000000.ari", "differs in size from the clip's frame"},
  };
  const auto clip = Clip("card", 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dest = mRoot / c.name;
    std::vector<fs::path> earlier;
    if (std::string(c.why).find("size") != std::string::npos) {
      arimake::ClipOptions bigger = mOptions;
      bigger.geometry = {256, 144, 256, 144};
      bigger.frameCount = c.earlierFrames;
      earlier = arimake::writeClip(bigger, mRoot / (std::string(c.name) + " take") / mOptions.clipName);
    } else {
      earlier = Clip(std::string(c.name) + " take", c.earlierFrames);
      if (c.changeFrame1) FlipByte(earlier[1], 3000);
    }
    ASSERT_EQ(Osprane({"copy", earlier[0].string(), dest.string()}).status, 0);
    const fs::path folder = dest / "B002C007";
    std::vector<std::string> before;
    for (const auto& name : NamesIn(folder)) before.push_back(ReadBytes(folder / name));

    const RunResult refused = Osprane({"copy", clip[0].string(), dest.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    EXPECT_NE(refused.err.find((folder / c.firstDiffering).string() + " " + c.why), std::string::npos) << refused.err;
    std::vector<std::string> after;
    for (const auto& name : NamesIn(folder)) after.push_back(ReadBytes(folder / name));
    EXPECT_EQ(after, before) << "a refused copy writes nothing";

    const RunResult overwritten = Osprane({"copy", clip[0].string(), dest.string(), "--overwrite"});
    ASSERT_EQ(overwritten.status, 0) << overwritten.err;
    EXPECT_EQ(NamesIn(folder),
              (std::vector<std::string>{"B002C007_0000000.ari", "B002C007_0000001.ari", "B002C007_0000002.ari"}));
    for (const auto& file : clip) EXPECT_EQ(ReadBytes(folder / file.filename()), ReadBytes(file)) << file;
    // The frames of the other take were removed on purpose: a check of the folder finds it whole.
    const RunResult verified = Osprane({"verify", dest.string()});
    EXPECT_EQ(verified.status, 0) << verified.err;
  }
}

// A copy stopped hard left a temporary file and some frames: the next copy removes the one, verifies and keeps
// the others, copies the rest with the source's modification times, and records all.
TEST_F(CopyTest, AResumedCopyKeepsWhatIsThereAndCopiesTheRest) {
  const auto clip = Clip("card", 3);
  const fs::path dest = mRoot / "dest", folder = dest / "B002C007";
  fs::create_directories(folder);
  fs::copy_file(clip[0], folder / clip[0].filename());
  const fs::path leftover = folder / ".B002C007_0000001.ari.0123456789abcdef.partial";
  std::ofstream(leftover) << "half a frame";
  const fs::path unrelated = folder / ".notes.partial";
  std::ofstream(unrelated) << "not ours";

  const RunResult run = Osprane({"copy", clip[0].string(), dest.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "copied 3 frame files to " + folder.string() + ", 1 of them already there and verified\n");
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(unrelated)) << "only temporary files of the clip's frames are removed";
  for (const auto& file : clip) {
    EXPECT_EQ(ReadBytes(folder / file.filename()), ReadBytes(file)) << file;
    if (file != clip[0]) {
      EXPECT_EQ(fs::last_write_time(folder / file.filename()), fs::last_write_time(file)) << file;
    }
  }
  const osprane::MhlHistory history = osprane::MhlHistory::Load(dest);
  ASSERT_EQ(history.Generations().size(), 1u);
  EXPECT_EQ(history.Generations()[0].files.size(), 3u);
}

// The clip's own folder, or a folder inside it, as the destination: refused, the camera originals untouched.
TEST_F(CopyTest, TheSourceOrAPlaceInsideItIsRefused) {
  const auto clip = Clip("card", 3);
  const fs::path source = clip[0].parent_path();
  const std::string before = ReadBytes(clip[1]);
  const auto modified = fs::last_write_time(clip[1]);
  const std::string inside = " is inside the clip's folder " + source.string();
  const std::pair<fs::path, std::string> cases[] = {
      {source.parent_path(), " would go into " + source.string() + ", the clip's own folder"},
      {source, "the destination " + source.string() + " is the clip's own folder"},
      {source / "backup", "the destination " + (source / "backup").string() + inside},
      {source / ".." / "B002C007" / "x", inside},
  };
  for (const auto& [dest, said] : cases) {
    const RunResult run = Osprane({"copy", clip[0].string(), dest.string()});
    EXPECT_EQ(run.status, 1) << dest;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("copy refused: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  }
  EXPECT_EQ(NamesIn(source),
            (std::vector<std::string>{"B002C007_0000000.ari", "B002C007_0000001.ari", "B002C007_0000002.ari"}));
  EXPECT_EQ(ReadBytes(clip[1]), before);
  EXPECT_EQ(fs::last_write_time(clip[1]), modified);
}

std::string Sha512C4(const std::string& bytes) {
  unsigned char digest[64];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha512(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// The C4 ID's base-58 digits back to the 64 bytes of the SHA-512 they stand for.
std::string C4Digest(const std::string& id) {
  static const std::string kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::vector<unsigned> number(64, 0);  // big-endian bytes
  for (std::size_t i = 2; i < id.size(); ++i) {
    unsigned carry = static_cast<unsigned>(kAlphabet.find(id[i]));
    for (auto byte = number.rbegin(); byte != number.rend(); ++byte) {
      const unsigned value = *byte * 58 + carry;
      *byte = value & 0xFF;
      carry = value >> 8;
    }
  }
  return std::string(number.begin(), number.end());
}

std::vector<std::string> ChildNames(const pugi::xml_node& node) {
  std::vector<std::string> names;
  for (const auto& child : node.children()) names.emplace_back(child.name());
  return names;
}

// Whether `text` has the shape `shape`: '#' stands for a decimal digit, '*' for a base 58 digit, any other
// character for itself.
bool HasShape(std::string_view text, std::string_view shape) {
  constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool fits = shape[i] == '#'   ? c >= '0' && c <= '9'
                      : shape[i] == '*' ? kBase58.find(c) != std::string_view::npos
                                        : c == shape[i];
    if (!fits) return false;
  }
  return true;
}

// An ISO 8601 date and time with its zone.
bool IsIsoDate(std::string_view text) {
  if (text.size() == 20) return HasShape(text, "####-##-##T##:##:##Z");
  if (text.size() != 25 || (text[19] != '+' && text[19] != '-')) return false;
  std::string shape = "####-##-##T##:##:##?##:##";
  shape[19] = text[19];
  return HasShape(text, shape);
}

std::string IsoUtc(fs::file_time_type time) {
  const auto seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time)));
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Every field an offload application's reader looks for, in the format's order, in both destinations: the
// generation with its creator, process and one hash per file, and the chain with the C4 ID of that file.
TEST_F(CopyTest, EachDestinationGetsAnAscMhlRecordOfTheFormatsStructure) {
  const auto clip = Clip("card", 3);
  const fs::path a = mRoot / "shuttle A", b = mRoot / "shuttle B";
  const RunResult run = Osprane({"copy", clip[0].string(), a.string(), b.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const fs::path& dest : {a, b}) {
    SCOPED_TRACE(dest.string());
    const auto names = NamesIn(dest / "ascmhl");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "ascmhl_chain.xml");
    const std::string generationName = names[0];
    EXPECT_TRUE(HasShape(generationName, "0001_" + dest.filename().string() + "_####-##-##_######Z.mhl"))
        << generationName;

    pugi::xml_document generation;
    ASSERT_TRUE(generation.load_file((dest / "ascmhl" / generationName).c_str()));
    const pugi::xml_node list = generation.document_element();
    EXPECT_STREQ(list.name(), "hashlist");
    EXPECT_STREQ(list.attribute("version").value(), "2.0");
    EXPECT_STREQ(list.attribute("xmlns").value(), "urn:ASC:MHL:v2.0");
    EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"creatorinfo", "processinfo", "hashes"}));
    const pugi::xml_node creator = list.child("creatorinfo");
    EXPECT_EQ(ChildNames(creator), (std::vector<std::string>{"creationdate", "hostname", "tool"}));
    EXPECT_TRUE(IsIsoDate(creator.child_value("creationdate"))) << creator.child_value("creationdate");
    EXPECT_STRNE(creator.child_value("hostname"), "");
    EXPECT_STREQ(creator.child_value("tool"), "osprane");
    EXPECT_STRNE(creator.child("tool").attribute("version").value(), "");
    const pugi::xml_node process = list.child("processinfo");
    EXPECT_STREQ(process.child_value("process"), "transfer");
    std::vector<std::string> patterns;
    for (const auto& pattern : process.child("ignore").children("pattern"))
      patterns.emplace_back(pattern.child_value());
    EXPECT_NE(std::find(patterns.begin(), patterns.end(), "ascmhl"), patterns.end());

    std::size_t index = 0;
    for (const auto& hash : list.child("hashes").children("hash")) {
      ASSERT_LT(index, clip.size());
      const fs::path copy = dest / "B002C007" / clip[index].filename();
      EXPECT_EQ(ChildNames(hash), (std::vector<std::string>{"path", "xxh64"}));
      const pugi::xml_node path = hash.child("path");
      EXPECT_EQ(std::string(path.child_value()), "B002C007/" + clip[index].filename().string());
      EXPECT_EQ(path.attribute("size").as_ullong(), fs::file_size(copy));
      EXPECT_EQ(std::string(path.attribute("lastmodificationdate").value()), IsoUtc(fs::last_write_time(clip[index])));
      const pugi::xml_node xxh64 = hash.child("xxh64");
      const std::string bytes = ReadBytes(copy);
      char expected[17];
      std::snprintf(expected, sizeof expected, "%016llx",
                    static_cast<unsigned long long>(XXH64(bytes.data(), bytes.size(), 0)));
      EXPECT_STREQ(xxh64.child_value(), expected);
      EXPECT_STREQ(xxh64.attribute("action").value(), "original");
      EXPECT_TRUE(IsIsoDate(xxh64.attribute("hashdate").value()));
      ++index;
    }
    EXPECT_EQ(index, clip.size());

    pugi::xml_document chain;
    ASSERT_TRUE(chain.load_file((dest / "ascmhl" / "ascmhl_chain.xml").c_str()));
    const pugi::xml_node directory = chain.document_element();
    EXPECT_STREQ(directory.name(), "ascmhldirectory");
    EXPECT_STREQ(directory.attribute("xmlns").value(), "urn:ASC:MHL:DIRECTORY:v2.0");
    const pugi::xml_node entry = directory.child("hashlist");
    EXPECT_EQ(entry.attribute("sequencenr").as_int(), 1);
    EXPECT_EQ(std::string(entry.child_value("path")), generationName);
    const std::string c4 = entry.child_value("c4");
    EXPECT_TRUE(HasShape(c4, "c4" + std::string(88, '*'))) << c4;
    EXPECT_EQ(C4Digest(c4), Sha512C4(ReadBytes(dest / "ascmhl" / generationName)));
    EXPECT_TRUE(directory.child("hashlist").next_sibling("hashlist").empty());
  }
}

// verify on a copy as it was: exit 0 and a second generation verifying every file. After a changed byte, a
// removed frame and a new file: each is named, the status is 1, and the third generation records the
// changed file as failed and the new one as original.
TEST_F(CopyTest, VerifyFindsChangedMissingAndNewFiles) {
  const auto clip = Clip("card", 3);
  const fs::path a = mRoot / "A", b = mRoot / "B", folder = a / "B002C007";
  ASSERT_EQ(Osprane({"copy", clip[0].string(), a.string(), b.string()}).status, 0);
  const RunResult clean = Osprane({"verify", a.string()});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_NE(clean.out.find("verified 3 files in " + a.string() + ": all as recorded"), std::string::npos) << clean.out;
  osprane::MhlHistory history = osprane::MhlHistory::Load(a);
  ASSERT_EQ(history.Generations().size(), 2u);
  EXPECT_EQ(history.Generations()[1].process, "in-place");
  for (const auto& record : history.Generations()[1].files) EXPECT_EQ(record.action, "verified") << record.path;

  FlipByte(folder / "B002C007_0000001.ari", 4000);
  fs::remove(folder / "B002C007_0000002.ari");
  std::ofstream(folder / "notes.txt") << "lens: 32mm";
  const RunResult found = Osprane({"verify", a.string()});
  EXPECT_EQ(found.status, 1);
  for (const std::string& line : {"osprane: changed: " + (folder / "B002C007_0000001.ari").string(),
                                  "osprane: missing: " + (folder / "B002C007_0000002.ari").string(),
                                  "osprane: new: " + (folder / "notes.txt").string()}) {
    EXPECT_NE(found.err.find(line + " ("), std::string::npos) << line << " in\n" << found.err;
  }
  EXPECT_NE(found.err.find("1 changed, 1 missing, 1 new of 3 files recorded"), std::string::npos) << found.err;
  history = osprane::MhlHistory::Load(a);
  ASSERT_EQ(history.Generations().size(), 3u);
  std::map<std::string, std::string> actions;
  for (const auto& record : history.Generations()[2].files) actions[record.path] = record.action;
  EXPECT_EQ(actions, (std::map<std::string, std::string>{{"B002C007/B002C007_0000000.ari", "verified"},
                                                         {"B002C007/B002C007_0000001.ari", "failed"},
                                                         {"B002C007/notes.txt", "original"}}));
  // A failed check is no new reference: the change is found again.
  const RunResult again = Osprane({"verify", a.string()});
  EXPECT_NE(again.err.find("1 changed, 1 missing, 0 new"), std::string::npos) << again.err;
  EXPECT_EQ(Osprane({"verify", b.string()}).status, 0) << "the other destination is whole";
}

// TERM in the middle of a copy: frames before the one under way are complete, nothing partial is left, the
// count is said, and the status is 128 + 15. The copy is held at frame 2 by its own warning about that
// damaged frame, written into a full pipe, until the signal has been sent.
TEST_F(CopyTest, TermInTheMiddleOfACopyLeavesOnlyCompleteFrames) {
  const auto clip = Clip("card", 4);
  fs::resize_file(clip[2], fs::file_size(clip[2]) - 100);
  const fs::path dest = mRoot / "dest", folder = dest / "B002C007";
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
  ::fcntl(pipe[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (::write(pipe[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(pipe[1], F_SETFL, 0);
  const pid_t child = StartOsprane({"copy", clip[0].string(), dest.string()}, pipe[1]);
  ::close(pipe[1]);
  ASSERT_GT(child, 0);
  // Frame 1 complete: the copy has gone past it and waits to say that frame 2 is damaged.
  std::error_code error;
  while (!fs::exists(folder / "B002C007_0000001.ari", error)) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "osprane ended before the copy got to frame 2";
    ::usleep(1000);
  }
  ::kill(child, SIGTERM);
  std::string said;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  said = said.substr(said.find_first_not_of('x'));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << said;
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"B002C007_0000000.ari", "B002C007_0000001.ari"}));
  EXPECT_NE(said.find("osprane: copy cancelled; 2 of 4 frame files are complete in " + folder.string() +
                      ", no partial file left"),
            std::string::npos)
      << said;
  EXPECT_FALSE(fs::exists(dest / "ascmhl" / "ascmhl_chain.xml")) << "a stopped copy records nothing";
}

}  // namespace
