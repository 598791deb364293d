/*
 * Turns a verb's table of rows into a parser and a help text. ParseCommandLine walks the arguments
 * once, finds the row for each and hands the value to that row's setter, which writes straight
 * into the verb's options; Help prints the same rows. The functions at the end build the rows that
 * verbs share. Their setters hold references, so the options they write to must outlive the
 * Command. Refusals travel as UsageError and gain the verb's name on the way out.
 */
#include "CommandLine.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "SettingsEdit.h"

namespace osprane {
namespace {

// Help texts start at this column, and both the synopsis and the help texts wrap at kHelpWidth,
// counted from the left edge with the indent included.
constexpr std::size_t kHelpColumn = 26;
constexpr std::size_t kHelpWidth = 110;

// Matches the whole name, dashes included, so abbreviations are not accepted. The pointer leads
// into the command's own rows and lasts as long as they do; null means no such option.
const Option* FindOption(const Command& command, std::string_view name) {
  for (const Option& option : command.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::string Prefixed(const Command& command, const std::string& message) {
  return std::string(command.verb) + ": " + message;
}

// Runs a row's setter, putting the verb before what it refuses.
void Set(const Command& command, const std::function<void(const std::string&)>& set, const std::string& value) {
  // Setters do not know which verb they serve, so the name is added here. Exceptions of other
  // types pass through unchanged.
  try {
    set(value);
  } catch (const UsageError& error) {
    throw UsageError{Prefixed(command, error.message)};
  }
}

std::string OptionForm(const Option& option) {
  std::string form(option.name);
  if (!option.argument.empty()) form += " " + std::string(option.argument);
  return form;
}

// `words` in lines of at most `width` columns, each after `indent` spaces but the first.
std::string Wrapped(const std::vector<std::string>& words, std::size_t indent, std::size_t width) {
  std::string out, line;
  for (const std::string& word : words) {
    // The 1 is the blank before the word. With indent 26 and width 110, a line of 80 takes a word
    // of 3 (26 + 80 + 1 + 3 = 110) but not one of 4. A word too long for the width still gets a
    // line, since an empty line is not broken.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  return out + line;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    // Without a further blank, find gives npos and min turns it into the end of the text. Of two
    // blanks in a row the second gives end == start, which adds no empty word.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The synopsis in pieces that a line break may not split: the verb, each operand, each option with its value.
std::vector<std::string> SynopsisPieces(const Command& command) {
  std::vector<std::string> pieces{std::string(command.verb)};
  for (const Operand& operand : command.operands) {
    pieces.push_back(std::string(operand.name) + (operand.many ? " ..." : ""));
  }
  for (const Option& option : command.options) {
    pieces.push_back("[" + OptionForm(option) + (option.repeatable ? " ..." : "") + "]");
  }
  return pieces;
}

}  // namespace

// Setters run as their arguments are read, so when this throws, the options before the bad
// argument are already set. The first problem from the left wins, a request for help included;
// missing operands are noticed after the last argument.
GivenOptions ParseCommandLine(const Command& command, const Arguments& arguments) {
  GivenOptions given;
  std::size_t operand = 0;
  std::size_t manyTaken = 0;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (argument == "--help" || argument == "-h")) throw HelpWanted{Help(command)};
    // Text with a single dash, such as "-x", falls through to the operands, as does everything
    // after "--".
    if (!optionsEnded && argument.starts_with("--")) {
      const auto equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      const Option* option = FindOption(command, name);
      if (option == nullptr) throw UsageError{Prefixed(command, "unexpected argument '" + argument + "'")};
      std::string value;
      if (option->argument.empty()) {
        if (equals != std::string::npos) throw UsageError{Prefixed(command, name + " takes no value")};
      } else if (equals != std::string::npos) {
        // The split is at the first '=', so "--set=illumination=1" gives the name "--set" and the
        // value "illumination=1".
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like: "--burn-in --help" makes "--help" the
        // text and prints no help.
        value = arguments[++i];
      } else {
        throw UsageError{Prefixed(command, name + " wants " + std::string(option->argument))};
      }
      // Checked before the setter runs, so a refused repeat does not overwrite the first value.
      if (!given.insert(name).second && !option->repeatable) {
        throw UsageError{Prefixed(command, name + " is given twice")};
      }
      Set(command, option->set, value);
      continue;
    }
    if (operand >= command.operands.size()) {
      throw UsageError{Prefixed(command, "unexpected argument '" + argument + "'")};
    }
    const Operand& row = command.operands[operand];
    Set(command, row.set, argument);
    // A `many` row keeps its place and takes the remaining operands, so it has to be the last row;
    // one after it could not be filled.
    if (row.many) {
      ++manyTaken;
    } else {
      ++operand;
    }
  }
  // For "copy CLIP A B" operand stays at 1 and manyTaken is 2, so the DEST row counts as given.
  // With CLIP alone manyTaken is 0 and its `missing` text is thrown.
  for (std::size_t missing = operand; missing < command.operands.size(); ++missing) {
    if (!command.operands[missing].many || manyTaken == 0) {
      throw UsageError{Prefixed(command, std::string(command.operands[missing].missing))};
    }
  }
  return given;
}

std::string Help(const Command& command) {
  // 15 is the length of "usage: osprane ", so continued lines stand under the verb.
  std::string text = "usage: osprane " + Wrapped(SynopsisPieces(command), 15, kHelpWidth) + "\n";
  if (!command.summary.empty()) text += "\n" + std::string(command.summary) + "\n";
  if (!command.options.empty()) text += "\noptions:\n";
  for (const Option& option : command.options) {
    std::string form = "  " + OptionForm(option);
    // Keeps two blanks or more between form and help: a form of 24 characters is padded to 26, one
    // of 25 puts its help on the next line.
    form += form.size() + 1 < kHelpColumn ? std::string(kHelpColumn - form.size(), ' ')
                                          : "\n" + std::string(kHelpColumn, ' ');
    std::string help(option.help);
    if (option.repeatable) help += "; may be given more than once";
    text += form + Wrapped(Words(help), kHelpColumn, kHelpWidth) + "\n";
  }
  text += "  --help, -h              this help\n";
  return text;
}

std::optional<std::uint64_t> WholeNumber(std::string_view text, std::uint64_t low, std::uint64_t high) {
  // 19 digits cannot overflow 64 bits, so the loop below needs no check. Longer texts are refused
  // even where leading zeros would make the value small.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char digit : text) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
  if (value < low || value > high) return std::nullopt;
  return value;
}

// One request per CPU the process may run on: under an affinity mask (taskset, a container's CPU set) more
// requests than CPUs only hold more frames in memory, and the machine's core count would be the slowest
// setting there. Where the system gives no mask, the machine's count.
std::uint32_t DefaultInFlight() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The call fails where the kernel's CPU mask is larger than cpu_set_t; the count below then
  // serves.
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<std::uint32_t>(CPU_COUNT(&allowed));
  }
#endif
  // hardware_concurrency may answer 0 when the count is unknown, and at least one request is
  // needed.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::uint32_t InFlightCount(const std::string& text) {
  const auto count = WholeNumber(text, 1, 1024);
  if (!count) throw UsageError{"--in-flight is a number of frames from 1 to 1024, not '" + text + "'"};
  return static_cast<std::uint32_t>(*count);
}

Option PluginsOption(std::filesystem::path& folder) {
  return {"--plugins", "DIR", "load the importer plug-ins of DIR (default: the plug-in folder beside this program)",
          [&folder](const std::string& value) { folder = HostKit::Utf8Path(value); }};
}

Option ProjectOption(std::optional<std::filesystem::path>& file) {
  return PathOption("--project", "FILE",
                    "the project file that keeps each clip's settings record: the record stored for the clip is "
                    "the one the importer is given (the settings verb stores the accepted one)",
                    file);
}

Option SizeOption(bool& half) {
  return {"--size", "full|half", "decode at full size (the default) or at half size",
          [&half](const std::string& value) {
            if (value != "full" && value != "half") throw UsageError{"--size is full or half, not '" + value + "'"};
            half = value == "half";
          }};
}

Option SetOption(std::vector<std::string>& assignments) {
  return {"--set", "field=value",
          "edits the settings record: colorEncoding (0, 1, logc, rec709), illumination, exposureIndex, "
          "greenMagentaTint, correlatedColorTemperature",
          [&assignments](const std::string& value) {
            // A bad setting is found before the clip is opened.
            unsigned char scratch[ImporterAPI::kSourceSettingsRecordSize] = {};
            // Applied to a scratch record for its checks alone; the text is what is kept, in the
            // order given, to be applied to the clip's record later.
            ApplySetting(scratch, value);
            assignments.push_back(value);
          },
          true};
}

Option InFlightOption(std::optional<std::uint32_t>& count, std::string_view help) {
  return {"--in-flight", "N", help, [&count](const std::string& value) { count = InFlightCount(value); }};
}

Option FlagOption(std::string_view name, std::string_view help, bool& on) {
  // The parser passes an empty value for a flag, so it is ignored.
  return {name, {}, help, [&on](const std::string&) { on = true; }};
}

Option PathOption(std::string_view name, std::string_view argument, std::string_view help,
                  std::optional<std::filesystem::path>& path) {
  return {name, argument, help, [&path](const std::string& value) { path = HostKit::Utf8Path(value); }};
}

Operand TextOperand(std::string_view name, std::string_view missing, std::string& text) {
  return {name, missing, [&text](const std::string& value) { text = value; }};
}

}  // namespace osprane
