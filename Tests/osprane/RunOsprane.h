// Running the built osprane as a person does, with its output captured, for the tests of its verbs.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

namespace osprane_test {

struct RunResult {
  int status = -1;
  std::string out, err;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string OspraneProgram() { return (HostKit::ProgramFolder() / "osprane").string(); }

// Runs osprane with `arguments`, its output kept in files of `scratch`. `shell`, when given, runs before the
// program in the same shell (limits, signal dispositions).
inline RunResult Osprane(const std::filesystem::path& scratch, const std::vector<std::string>& arguments,
                         const std::string& shell = {}) {
  std::string command = shell + "exec " + Quoted(OspraneProgram());
  for (const auto& argument : arguments) command += " " + Quoted(argument);
  const std::filesystem::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string()) + " </dev/null";
  RunResult result;
  const int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadBytes(out);
  result.err = ReadBytes(err);
  return result;
}

}  // namespace osprane_test
