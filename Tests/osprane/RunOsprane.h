// Running the built osprane as a person does, with its output captured, for the tests of its verbs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Starts osprane with `arguments` and does not wait for it: its output goes to /dev/null, its errors to the
// descriptor `errors`. The child's process id, or -1 when it could not start.
inline pid_t StartOsprane(const std::vector<std::string>& arguments, int errors) {
  std::vector<std::string> words{OspraneProgram()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors, 2);
  pid_t child = -1;
  if (posix_spawn(&child, words[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// The same with its errors written into the file `errors`.
inline pid_t StartOsprane(const std::vector<std::string>& arguments, const std::filesystem::path& errors) {
  const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return -1;
  const pid_t child = StartOsprane(arguments, file);
  ::close(file);
  return child;
}

}  // namespace osprane_test
