/*
 * Reads, verifies and extends the hash-list history stored as XML beside a folder's files. Load
 * follows the chain file, compares each generation's C4 ID with the chain's and parses it, filling
 * mGenerations and mChain in step. Latest, Recorded and ActionFor answer from those generations
 * and pass over records that failed or have no xxh64. Append writes a new generation file, then
 * the chain, and updates the two members last, so a failed write leaves them as they were. All of
 * it is compiled only with OSPRANE_OFFLOAD defined.
 */
#include "AscMhl.h"

#if defined(OSPRANE_OFFLOAD)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "C4Id.h"
#include "FileHash.h"
#include "FrameFileCheck.h"

namespace osprane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNamespace = "urn:ASC:MHL:v2.0";
constexpr const char* kChainNamespace = "urn:ASC:MHL:DIRECTORY:v2.0";
// What every history leaves out: itself, and the notes some systems leave in every folder.
constexpr const char* kIgnored[] = {".DS_Store", "ascmhl", "ascmhl/"};

// Element names without a namespace prefix: another writer may bind the format's namespace to one.
std::string_view LocalName(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns an empty node when nothing matches. pugixml answers such a node with empty text and
// attributes, which is why ParseGeneration can chain calls without testing each one.
pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) {
  for (const auto& child : node.children()) {
    if (child.type() == pugi::node_element && LocalName(child) == name) return child;
  }
  return {};
}

// Keeps document order, which Load's check of the sequence numbers depends on.
std::vector<pugi::xml_node> Children(const pugi::xml_node& node, std::string_view name) {
  std::vector<pugi::xml_node> found;
  for (const auto& child : node.children()) {
    if (child.type() == pugi::node_element && LocalName(child) == name) found.push_back(child);
  }
  return found;
}

std::string HostName() {
  // The zeroed buffer and the length one short of it leave a terminator even if the system cuts a
  // long name.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

std::tm Utc(std::time_t seconds) {
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  return parts;
}

// Writes the document under a temporary name beside `path`, flushed to the disk, then renames it.
void WriteAtomically(const pugi::xml_document& document, const fs::path& path) {
  // Staying in the same folder keeps the rename within one file system, where it replaces the
  // target in one step.
  const fs::path temporary = TemporaryCopyName(path);
  std::ostringstream text;
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  const std::string bytes = text.str();
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) throw OffloadError("cannot write " + HostKit::PathText(path) + ": " + DescribeFileError(errno));
  // fflush must come before fsync: the first passes the library's buffer to the system, the second
  // sends the system's copy to the disk. The chain of && stops at the first failure.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0 &&
                       ::fsync(::fileno(file)) == 0;
  // Taken now because fclose and remove can overwrite errno.
  const int error = errno;
  // fclose stands first in the condition so that the file is closed after a failed write too.
  if (std::fclose(file) != 0 || !written) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw OffloadError("cannot write " + HostKit::PathText(path) + ": " + DescribeFileError(error));
  }
  std::error_code renamed;
  fs::rename(temporary, path, renamed);
  if (renamed) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw OffloadError("cannot write " + HostKit::PathText(path) + ": " + renamed.message());
  }
}

// Strict about the root element, its version and a path in each hash; other absent elements just
// read as empty text or a size of 0. number stays 0 here, since the chain supplies it in Load.
MhlGeneration ParseGeneration(const fs::path& file) {
  const std::string name = HostKit::PathText(file);
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_file(file.c_str());
  if (!parsed) throw OffloadError("the ASC MHL file " + name + " is not XML: " + parsed.description());
  const pugi::xml_node root = document.document_element();
  if (LocalName(root) != "hashlist" || std::string_view(root.attribute("version").value()) != "2.0") {
    throw OffloadError("the ASC MHL file " + name + " is not an ASC MHL 2.0 hash list");
  }
  MhlGeneration generation;
  generation.fileName = HostKit::PathText(file.filename());
  const pugi::xml_node creator = Child(root, "creatorinfo");
  generation.creationDate = Child(creator, "creationdate").text().get();
  generation.hostName = Child(creator, "hostname").text().get();
  generation.tool = Child(creator, "tool").text().get();
  generation.toolVersion = Child(creator, "tool").attribute("version").value();
  const pugi::xml_node process = Child(root, "processinfo");
  generation.process = Child(process, "process").text().get();
  for (const auto& pattern : Children(Child(process, "ignore"), "pattern")) {
    generation.ignore.push_back(pattern.text().get());
  }
  for (const auto& hash : Children(Child(root, "hashes"), "hash")) {
    const pugi::xml_node path = Child(hash, "path");
    const pugi::xml_node xxh64 = Child(hash, "xxh64");
    if (!path) throw OffloadError("the ASC MHL file " + name + " has a hash without a path");
    MhlFileRecord record;
    record.path = path.text().get();
    record.size = path.attribute("size").as_ullong();
    record.modified = path.attribute("lastmodificationdate").value();
    // Files hashed only in formats this tool does not compute keep their place without an xxh64.
    if (xxh64) {
      record.xxh64 = xxh64.text().get();
      // ActionFor compares hashes as plain text, so upper-case digits from another writer would
      // otherwise count as a mismatch.
      std::transform(record.xxh64.begin(), record.xxh64.end(), record.xxh64.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      record.action = xxh64.attribute("action").value();
      record.hashDate = xxh64.attribute("hashdate").value();
    }
    generation.files.push_back(std::move(record));
  }
  return generation;
}

}  // namespace

std::string IsoDate(std::chrono::system_clock::time_point time) {
  const std::tm parts = Utc(std::chrono::system_clock::to_time_t(time));
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string IsoDate(fs::file_time_type time) {
  // File times may count from another epoch and in another unit than system_clock, so they are
  // converted before formatting.
  return IsoDate(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time)));
}

std::vector<std::string> FilesToRecord(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
  if (error) throw OffloadError("cannot read the folder " + HostKit::PathText(root) + ": " + error.message());
  for (; it != end; it.increment(error)) {
    if (error) throw OffloadError("cannot read the folder " + HostKit::PathText(root) + ": " + error.message());
    const std::string name = HostKit::PathText(it->path().filename());
    // Depth 0 limits this to the history directly under root; a folder of that name further down
    // is walked like any other. Without disable_recursion_pending the next increment would enter
    // the folder despite the continue.
    if (it.depth() == 0 && name == kMhlFolder && it->is_directory(error)) {
      it.disable_recursion_pending();
      continue;
    }
    if (name == ".DS_Store" || !it->is_regular_file(error)) continue;
    files.push_back(it->path().lexically_relative(root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

MhlHistory MhlHistory::Load(const fs::path& root) {
  MhlHistory history;
  history.mRoot = root;
  const fs::path folder = root / kMhlFolder;
  const fs::path chainPath = folder / kMhlChainFile;
  std::error_code error;
  if (!fs::exists(chainPath, error)) {
    // A missing or empty folder is a history not yet begun. Files without a chain cannot be
    // checked against anything and are refused.
    if (fs::is_directory(folder, error) && !fs::is_empty(folder, error)) {
      throw OffloadError("the ASC MHL history in " + HostKit::PathText(folder) + " has no " + kMhlChainFile);
    }
    return history;
  }
  const std::string chainName = HostKit::PathText(chainPath);
  pugi::xml_document chain;
  const pugi::xml_parse_result parsed = chain.load_file(chainPath.c_str());
  if (!parsed) throw OffloadError("the ASC MHL chain " + chainName + " is not XML: " + parsed.description());
  const pugi::xml_node directory = chain.document_element();
  if (LocalName(directory) != "ascmhldirectory") {
    throw OffloadError("the ASC MHL chain " + chainName + " is not an ASC MHL directory file");
  }
  // Generations must run 1, 2, 3 without a gap, because Append numbers the next one from their
  // count. An entry without sequencenr reads as 0 and is refused.
  unsigned expected = 1;
  for (const auto& entry : Children(directory, "hashlist")) {
    const unsigned number = entry.attribute("sequencenr").as_uint();
    const std::string name = Child(entry, "path").text().get();
    const std::string c4 = Child(entry, "c4").text().get();
    if (number != expected || name.empty() || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos) {
      throw OffloadError("the ASC MHL chain " + chainName + " lists generation " + std::to_string(number) + " where " +
                         std::to_string(expected) + " belongs");
    }
    const fs::path file = folder / HostKit::Utf8Path(name);
    if (!fs::is_regular_file(file, error)) {
      throw OffloadError("the ASC MHL generation " + HostKit::PathText(file) + " that the chain lists is missing");
    }
    // Compared before parsing, so that a changed file is reported as changed even when it is no
    // longer valid XML.
    if (C4IdOfFile(file) != c4) {
      throw OffloadError("the ASC MHL generation " + HostKit::PathText(file) +
                         " is not what was written: its C4 ID differs from the chain's");
    }
    MhlGeneration generation = ParseGeneration(file);
    generation.number = number;
    history.mGenerations.push_back(std::move(generation));
    history.mChain.emplace_back(name, c4);
    ++expected;
  }
  return history;
}

// Goes from the newest generation to the oldest. The pointer refers to a record inside this
// history and must not outlive it.
const MhlFileRecord* MhlHistory::Latest(const std::string& path) const {
  for (auto generation = mGenerations.rbegin(); generation != mGenerations.rend(); ++generation) {
    for (const auto& record : generation->files) {
      // A hash that failed its check is not what the file should hold.
      if (record.path == path && !record.xxh64.empty() && record.action != "failed") return &record;
    }
  }
  return nullptr;
}

std::map<std::string, const MhlFileRecord*> MhlHistory::Recorded() const {
  std::map<std::string, const MhlFileRecord*> recorded;
  for (const auto& generation : mGenerations) {
    // A copy into a folder holds the whole clip: frames of its name that an earlier copy recorded there and
    // this one does not list were another take, removed on purpose (--overwrite), not lost.
    if (generation.process == "transfer") {
      // emplace keeps the first pattern for a folder, so the first record listed there decides
      // which frame names count as the clip's.
      std::map<std::string, FrameNamePattern> clips;  // folder, the frame names of the clip copied into it
      std::set<std::string> listed;
      for (const auto& record : generation.files) {
        const fs::path path = fs::path(record.path);
        clips.emplace(path.parent_path().generic_string(), FrameNamePattern(path.filename()));
        listed.insert(record.path);
      }
      // If an earlier transfer recorded frames 1 to 10 of a clip and this one lists 1 to 5, frames
      // 6 to 10 are erased. Paths in other folders, or with names the pattern does not match,
      // stay. erase returns the next iterator, since the erased one can no longer be advanced.
      for (auto it = recorded.begin(); it != recorded.end();) {
        const fs::path path = fs::path(it->first);
        const auto clip = clips.find(path.parent_path().generic_string());
        const bool replaced = clip != clips.end() && listed.count(it->first) == 0 &&
                              clip->second.Matches(path.filename().generic_string());
        it = replaced ? recorded.erase(it) : std::next(it);
      }
    }
    for (const auto& record : generation.files) {
      // Generations run from oldest to newest, so each accepted record overwrites the one before;
      // a failed one leaves the earlier good hash in place.
      if (!record.xxh64.empty() && record.action != "failed") recorded[record.path] = &record;
    }
  }
  return recorded;
}

// With hash A on record, a file that now hashes to B is failed. Latest passes over that failed
// record, so a later check still compares with A, and a file restored to A is verified again.
std::string MhlHistory::ActionFor(const std::string& path, const std::string& xxh64) const {
  const MhlFileRecord* latest = Latest(path);
  if (latest == nullptr) return "original";
  return latest->xxh64 == xxh64 ? "verified" : "failed";
}

fs::path MhlHistory::Append(const std::string& process, const std::vector<MhlFileRecord>& files,
                            std::chrono::system_clock::time_point now) {
  const fs::path folder = mRoot / kMhlFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder, error)) {
    throw OffloadError("cannot create the ASC MHL folder " + HostKit::PathText(folder));
  }
  // Relies on Load's check that numbers have no gaps: after two generations this is 3, written as
  // 0003 in the file name.
  const unsigned number = static_cast<unsigned>(mGenerations.size()) + 1;
  const std::tm parts = Utc(std::chrono::system_clock::to_time_t(now));
  char stamp[32];
  // No colons here, unlike IsoDate, since some file systems refuse them in names.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%SZ", &parts);
  char sequence[16];
  std::snprintf(sequence, sizeof sequence, "%04u", number);
  // Making the path absolute first gives a root such as . a real name. A trailing slash leaves
  // filename empty, so for /media/clip/ the parent path /media/clip supplies clip.
  std::string rootName = HostKit::PathText(fs::absolute(mRoot, error).lexically_normal().filename());
  if (rootName.empty())
    rootName = HostKit::PathText(fs::absolute(mRoot, error).lexically_normal().parent_path().filename());
  const std::string fileName = std::string(sequence) + "_" + rootName + "_" + stamp + ".mhl";

  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node list = document.append_child("hashlist");
  list.append_attribute("version") = "2.0";
  list.append_attribute("xmlns") = kNamespace;
  pugi::xml_node creator = list.append_child("creatorinfo");
  creator.append_child("creationdate").text() = IsoDate(now).c_str();
  creator.append_child("hostname").text() = HostName().c_str();
  pugi::xml_node tool = creator.append_child("tool");
  tool.text() = "osprane";
  tool.append_attribute("version") = OSPRANE_VERSION;
  pugi::xml_node processInfo = list.append_child("processinfo");
  processInfo.append_child("process").text() = process.c_str();
  pugi::xml_node ignore = processInfo.append_child("ignore");
  for (const char* pattern : kIgnored) ignore.append_child("pattern").text() = pattern;
  pugi::xml_node hashes = list.append_child("hashes");
  for (const auto& record : files) {
    pugi::xml_node hash = hashes.append_child("hash");
    pugi::xml_node path = hash.append_child("path");
    path.text() = record.path.c_str();
    path.append_attribute("size") = static_cast<unsigned long long>(record.size);
    path.append_attribute("lastmodificationdate") = record.modified.c_str();
    pugi::xml_node xxh64 = hash.append_child("xxh64");
    xxh64.text() = record.xxh64.c_str();
    xxh64.append_attribute("action") = record.action.c_str();
    xxh64.append_attribute("hashdate") = record.hashDate.c_str();
  }
  const fs::path generationPath = folder / HostKit::Utf8Path(fileName);
  // The rename in WriteAtomically would replace an existing file without asking, so this is
  // checked before.
  if (fs::exists(generationPath, error)) {
    throw OffloadError("the ASC MHL generation " + HostKit::PathText(generationPath) + " is there already");
  }
  WriteAtomically(document, generationPath);
  const std::string c4 = C4IdOfFile(generationPath);

  pugi::xml_document chain;
  pugi::xml_node chainDeclaration = chain.append_child(pugi::node_declaration);
  chainDeclaration.append_attribute("version") = "1.0";
  chainDeclaration.append_attribute("encoding") = "UTF-8";
  pugi::xml_node directory = chain.append_child("ascmhldirectory");
  directory.append_attribute("xmlns") = kChainNamespace;
  // A copy, so that mChain is untouched if the write below throws.
  std::vector<std::pair<std::string, std::string>> entries = mChain;
  entries.emplace_back(fileName, c4);
  unsigned sequenceNumber = 1;
  for (const auto& [name, id] : entries) {
    pugi::xml_node entry = directory.append_child("hashlist");
    entry.append_attribute("sequencenr") = sequenceNumber++;
    entry.append_child("path").text() = name.c_str();
    entry.append_child("c4").text() = id.c_str();
  }
  // Written after the generation file, so the chain never lists a file that has not been put in
  // place.
  WriteAtomically(chain, folder / kMhlChainFile);

  // Only these four fields are filled; the date, host name, tool and ignore patterns stay empty
  // until the history is loaded again.
  MhlGeneration generation;
  generation.number = number;
  generation.fileName = fileName;
  generation.process = process;
  generation.files = files;
  mGenerations.push_back(std::move(generation));
  mChain = std::move(entries);
  return generationPath;
}

}  // namespace osprane
#endif
