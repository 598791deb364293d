// osprane's command line as tables, in the shape of FFmpeg's fftools/cmdutils.h: each verb states its operands
// and options as rows (name, argument, help, what it sets), one parser reads every verb's arguments by them, and
// the verb's help is printed from the same rows, so the help cannot drift from what is accepted.
//
// The rules, the same for every verb:
//   --name VALUE and --name=VALUE are one thing; a flag takes no value.
//   An option given twice is a usage error, except the rows that add to a list (--set).
//   --help or -h in place of an option prints the verb's help; "--" ends the options.
//
// To add an option to a verb: add a row to the verb's table (the function named <Verb>Command at the top of the
// verb's file) with a field of its options to set. A row shared by several verbs is made by one of the functions
// below, so that its name, help and checks are the same everywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"

namespace osprane {

// `osprane VERB --help`: the help text, printed on standard output with exit status 0.
struct HelpWanted {
  std::string text;
};

// One option of a verb.
struct Option {
  std::string_view name;      // "--size"
  std::string_view argument;  // the value as the help names it ("full|half"); empty for a flag
  std::string_view help;
  // Takes the value (empty for a flag) into the verb's options. Throws UsageError for a value it refuses, its
  // message starting with the option's name ("--size is full or half, not 'quarter'"); the verb's name is put
  // before it.
  std::function<void(const std::string& value)> set;
  bool repeatable = false;  // each use adds to a list
};

// One operand (an argument that is not an option), in the order they come.
struct Operand {
  std::string_view name;     // "CLIP"
  std::string_view missing;  // what is said when it is not given: "which clip?"
  std::function<void(const std::string& value)> set;
  bool many = false;  // takes every operand from here on (one at least)
};

struct Command {
  std::string_view verb;
  // What the verb does, in lines of the help; printed under the synopsis as it stands.
  std::string_view summary;
  std::vector<Operand> operands;
  std::vector<Option> options;
};

// The names of the options the arguments gave.
using GivenOptions = std::set<std::string, std::less<>>;

// Reads `arguments` (those after the verb) by the command's rows, calling each row's `set`. Throws UsageError
// ("VERB: ..."), or HelpWanted when the arguments ask for the help.
GivenOptions ParseCommandLine(const Command& command, const Arguments& arguments);

// The synopsis ("export CLIP [--frames A-B] [--size full|half] ..."), the summary and one entry per option.
std::string Help(const Command& command);

// The one reading of a whole number on the command line: decimal digits only (no sign, no blanks), from `low`
// to `high`; nothing otherwise.
std::optional<std::uint64_t> WholeNumber(std::string_view text, std::uint64_t low, std::uint64_t high);

// Frame requests kept ahead by default: one per core.
std::uint32_t DefaultInFlight();
// A count of frame requests ahead (1 to 1024); throws UsageError naming --in-flight otherwise.
std::uint32_t InFlightCount(const std::string& text);

// Rows that several verbs share.
Option PluginsOption(std::filesystem::path& folder);
Option ProjectOption(std::optional<std::filesystem::path>& file);
Option SizeOption(bool& half);
// Checks each assignment against the settings record's fields as it is read.
Option SetOption(std::vector<std::string>& assignments);
Option InFlightOption(std::optional<std::uint32_t>& count, std::string_view help);

// Rows of the common kinds.
Option FlagOption(std::string_view name, std::string_view help, bool& on);
Option PathOption(std::string_view name, std::string_view argument, std::string_view help,
                  std::optional<std::filesystem::path>& path);
// The operand as a text, as typed.
Operand TextOperand(std::string_view name, std::string_view missing, std::string& text);

}  // namespace osprane
