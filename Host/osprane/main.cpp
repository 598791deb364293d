// osprane: drives importer plug-ins exactly as the host application does.
#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include <BXTFoundation/ExceptionAlert.h>
#include <BXTFoundation/String.h>
#include <HostKit/Plugin.h>

#include "Commands.h"

namespace {

// Run prints this whole text to stderr for a missing verb, an unknown verb or a UsageError. The
// verbs named here and the map in Run are separate lists, so a new verb has to be added to both.
// It is passed to the print calls as data and not as the format, so a percent sign added to it
// would print as it stands.
constexpr const char* kUsage =
    "usage: osprane <verb> [arguments]\n"
    "verbs:\n"
    "  formats [--plugins DIR]   list the formats of the importer plug-ins in DIR\n"
    "                            (default: the plug-in folder beside this program)\n"
    "  info CLIP [--files] [--json] [--project FILE] [--plugins DIR]\n"
    "                            what the host learns of a clip: size, rate, duration, name, timecode,\n"
    "                            frame sizes, the default settings record, the content state and the\n"
    "                            properties report; --files lists the clip's frame files; --json prints\n"
    "                            it all as one JSON document\n"
    "  export CLIP [--frames A-B] [--size full|half] [--format png|tiff|exr] [--out DIR]\n"
    "              [--set field=value ...] [--project FILE] [--async [--in-flight N]] [--jobs N]\n"
    "              [--plugins DIR]\n"
    "                            decodes frames A to B (from 0; default all) into 16-bit pictures\n"
    "                            <DIR>/<frame file name>.<format> (default DIR: ./<name>_export);\n"
    "                            Ctrl-C stops after the picture in progress\n"
    "                            --set edits the settings record: colorEncoding (0, 1, logc, rec709),\n"
    "                            illumination, exposureIndex, greenMagentaTint, correlatedColorTemperature;\n"
    "                            --async decodes N frames ahead (default: cores) through the importer's\n"
    "                            asynchronous requests; Ctrl-C stops after the picture being written\n"
    "  export CLIP --format prores|dnxhr [--profile P] [--size full|half] [--out FILE.mov]\n"
    "              [--in-flight N] [--set field=value ...] [--project FILE] [--plugins DIR]\n"
    "                            the whole clip as one QuickTime movie (default ./<name>.mov): ProRes\n"
    "                            proxy, lt, 422, hq (default), 4444 or DNxHR lb, sq, hq (default), hqx, 444,\n"
    "                            with the clip's rate and timecode; N frames decode ahead (default: cores)\n"
    "  settings CLIP [--do \"A; B; ...\"] [--snapshot PNG] [--transmit DIR] [--project FILE]\n"
    "                [--plugins DIR]\n"
    "                            the clip's source settings dialog, driven by the actions (slide ID V,\n"
    "                            slide ID A..B N, type ID TEXT, pick ID N|'text', click ID,\n"
    "                            key enter|escape, snap FILE); prints the record before and after;\n"
    "                            --snapshot saves the dialog as it was before the closing action;\n"
    "                            --transmit offers the host's external output, which writes every\n"
    "                            frame the preview pushes as DIR/transmit_NNNN.png;\n"
    "                            --project keeps the accepted record of each clip (info and export\n"
    "                            --project hand it to the importer)\n"
    "  bench CLIP [--size full|half] [--in-flight 1,2,4,...] [--cache-budget MiB] [--plugins DIR]\n"
    "                            frames per second of the synchronous import and of the asynchronous one\n"
    "                            at each count of requests in flight, with cache hits and peak memory\n"
    "  copy CLIP DEST [--plugins DIR]\n"
    "                            copies the clip's frame files into DEST/<name>/ with a progress bar;\n"
    "                            Ctrl-C stops the copy and leaves no partial file\n";

// Takes the arguments without the program's name and returns the process's exit status: 2 when the
// command line is wrong, 1 when the work fails with an exception, otherwise whatever the verb
// returns.
int Run(const std::vector<std::string>& all) {
  // The verbs share one signature, so dispatch is a lookup by the exact name.
  const std::map<std::string, int (*)(const osprane::Arguments&)> verbs = {
      {"formats", &osprane::Formats},
      {"info", &osprane::Info},
      {"export", &osprane::Export},
      {"copy", &osprane::Copy},
      {"settings", &osprane::Settings},
      {"bench", &osprane::Bench},
  };
  // Has to come before the lookup, which reads all[0].
  if (all.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto verb = verbs.find(all[0]);
  if (verb == verbs.end()) {
    std::fprintf(stderr, "osprane: unknown verb '%s'\n%s", all[0].c_str(), kUsage);
    return 2;
  }
  // The host's alert: a plug-in's unhandled exception is shown, and the request goes on without it.
  BXT::SetUnhandledExceptionAlertHandler([](bool&, const std::string& text) {
    // The handler is in place before the verb runs, so it covers all of the verb's work with
    // plug-ins. The text goes out as it comes, with no line break added, and the bool reference is
    // left as the caller set it.
    std::fprintf(stderr, "osprane: plug-in reported: %s", text.c_str());
    return false;
  });
  try {
    // The verb's own name is dropped, so a verb sees just what follows it: "info CLIP --json"
    // hands Info the list CLIP, --json.
    return verb->second(osprane::Arguments(all.begin() + 1, all.end()));
  } catch (const osprane::UsageError& error) {
    // A usage mistake repeats the usage text, since the user has to change the command line.
    std::fprintf(stderr, "osprane: %s\n%s", error.message.c_str(), kUsage);
    return 2;
  } catch (const std::exception& error) {
    // A failure in the work prints its message alone; the usage text would bury it. The separate
    // status lets a script tell a failed clip from a mistyped command.
    std::fprintf(stderr, "osprane: %s\n", error.what());
    return 1;
  }
}

}  // namespace

#if defined(_WIN32)
// Windows passes wide arguments to wmain, so clip paths with characters outside the system's code
// page arrive whole, which a narrow main would not ensure.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::wstring w(argv[i]);
    // wchar_t is 16 bits wide here, so each unit copies into one char16_t and surrogate pairs stay
    // together.
    arguments.push_back(BXT::MakeStdString(std::u16string(w.begin(), w.end())));
  }
  return Run(arguments);
}
#else
// The range starts past the program's name; with no arguments it is empty and Run prints the
// usage.
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
