// osprane: drives importer plug-ins exactly as the host application does.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <exception>
#include <string>

#include <BXTFoundation/ExceptionAlert.h>
#include <BXTFoundation/String.h>
#include <HostKit/Plugin.h>

#include "CommandLine.h"
#include "Commands.h"

namespace {

// The verbs, in the order the usage lists them. A new verb gets a row here, a declaration in Commands.h and a
// file of its own whose table of options starts it.
struct Verb {
  const char* name;
  // Shown in the usage only; each verb parses and checks its own operands.
  const char* operands;
  const char* summary;
  // Takes the arguments after the verb and returns the exit status. It may throw: Run turns help,
  // usage errors and failures into output and a status.
  int (*run)(const osprane::Arguments&);
};

constexpr Verb kVerbs[] = {
    {"formats", "", "lists the formats of the importer plug-ins", &osprane::Formats},
    {"info", "CLIP|DIR", "what the host learns of a clip; a line per clip of a folder", &osprane::Info},
    {"export", "CLIP", "decodes frames into 16-bit pictures, or the clip into a ProRes or DNxHR movie",
     &osprane::Export},
    {"settings", "CLIP", "the clip's source settings dialog, scripted, with a picture of it", &osprane::Settings},
    {"bench", "CLIP", "how fast the clip's frames arrive, synchronously and asynchronously", &osprane::Bench},
    {"copy", "CLIP DEST ...", "copies the clip's frame files, checked and recorded (ASC MHL), into each DEST",
     &osprane::Copy},
    {"verify", "DEST", "checks a copy against its ASC MHL record", &osprane::Verify},
};

std::string Usage() {
  std::string text =
      "usage: osprane VERB [arguments]   (osprane VERB --help: the verb's options)\n"
      "       osprane --help | --version\n"
      "An option given twice is a usage error, but --set, whose assignments all apply;\n"
      "--name=value is --name value.\nverbs:\n";
  for (const Verb& verb : kVerbs) {
    std::string form = "  " + std::string(verb.name) + " " + verb.operands;
    // Summaries start in column 22. The size + 1 leaves at least one space after a longer form:
    // one of 25 characters is padded to 26, not cut.
    form.resize(std::max<std::size_t>(form.size() + 1, 22), ' ');
    text += form + verb.summary + "\n";
  }
  return text;
}

// Exit status 0 is for help and the version, 2 for a wrong command line, 1 for a failure;
// otherwise the verb's own status is passed on.
int Run(const std::vector<std::string>& all) {
  if (all.empty()) {
    // Usage nobody asked for is an error and goes to stderr; --help below prints the same text to
    // stdout, where it can be piped.
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  if (all[0] == "--help" || all[0] == "-h") {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (all[0] == "--version") {
    std::printf("osprane %s\n", OSPRANE_VERSION);
    return 0;
  }
  const auto verb = std::find_if(std::begin(kVerbs), std::end(kVerbs),
                                 [&](const Verb& candidate) { return all[0] == candidate.name; });
  if (verb == std::end(kVerbs)) {
    std::fprintf(stderr, "osprane: unknown verb '%s'; see osprane --help\n", all[0].c_str());
    return 2;
  }
  // The host's alert: a plug-in's unhandled exception is shown, and the request goes on without it.
  BXT::SetUnhandledExceptionAlertHandler([](bool&, const std::string& text) {
    std::fprintf(stderr, "osprane: plug-in reported: %s", text.c_str());
    return false;
  });
  try {
    // The verb's own name is dropped: "verify DEST" reaches Verify as the single argument "DEST".
    return verb->run(osprane::Arguments(all.begin() + 1, all.end()));
  } catch (const osprane::HelpWanted& help) {
    // A verb's --help arrives as an exception, which leaves the verb before it does any work, yet
    // it counts as success.
    std::fputs(help.text.c_str(), stdout);
    return 0;
  } catch (const osprane::UsageError& error) {
    // Usage errors have a handler of their own because they carry `message`, end with 2 and point
    // to the verb's help.
    std::fprintf(stderr, "osprane: %s; see osprane %s --help\n", error.message.c_str(), verb->name);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "osprane: %s\n", error.what());
    return 1;
  }
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::wstring w(argv[i]);
    // On Windows wchar_t is one UTF-16 unit, so copying unit by unit loses nothing and surrogate
    // pairs stay whole for the conversion. A narrow main would get the arguments in the system's
    // code page, where some file names cannot be written.
    arguments.push_back(BXT::MakeStdString(std::u16string(w.begin(), w.end())));
  }
  return Run(arguments);
}
#else
// Skips the program's name, as wmain does, so Run finds the verb at index 0 on both platforms.
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
