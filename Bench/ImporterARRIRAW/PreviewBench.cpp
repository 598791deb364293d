// One settings-preview update (half-size decode, conversion to 8 bits, the redraw of what it changed) beside one
// half-size import of the same clip alone, in interleaved rounds inside one modal run of the dialog; then a
// scrub across the clip with the host's transmit output on, counting the push tasks that ever wait at once.
//   PreviewBench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <Clipworks/StillSequence.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <HostKit/ScriptedUser.h>
#include <HostKit/HostSuites.h>
#include <HostKit/SuiteRegistry.h>
#include <HostKit/HostTransmitSuite.h>
#include <zilui/ui/UI_NodeManager.h>

#include "ARRIRAWSetupDialog.h"
#include "ClipInfo.h"
#include "ClipOpen.h"
#include "DecoderState.h"
#include "FrameImport.h"
#include "Instruments.h"
#include "PreviewTransmit.h"
#include "host/SuiteCache.h"

namespace {

using namespace ARRIRAW;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Length of the generated clip. Import frames and slider targets are both taken modulo this, so
// they stay within 0 to 7, and the final scrub takes 4 x 8 = 32 steps.
constexpr std::uint32_t kFrames = 8;

// An instrument of the plug-in's code, which this build counts: a name nothing keeps is a fault here.
instruments::Instrument& Instrument(const char* name) {
  instruments::Instrument* found = instruments::Find(name);
  if (found == nullptr) {
    std::fprintf(stderr, "no instrument %s in this build of the plug-in's code\n", name);
    std::exit(1);
  }
  return *found;
}

// The time the last preview update spent in a stage.
double StageSeconds(const char* name) { return static_cast<double>(Instrument(name).Value()) * 1e-9; }

// Sorts its own copy, so the caller's values stay in round order. An even count gives the upper of
// the two middle values: of 1, 2, 3, 4 it returns 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Needs at least one value, because both ends of the range are dereferenced. The scale applies to
// all three figures: 1e3 turns seconds into milliseconds, 1 leaves a ratio as it is.
void Report(const char* what, const std::vector<double>& v, double scale, const char* unit) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::printf("  %-28s median %8.2f %s   min %8.2f   max %8.2f\n", what, Median(v) * scale, unit, *lo * scale,
              *hi * scale);
}

// Binary mode keeps the bytes as they are. A file that does not open gives an empty string, not an
// error.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the timed rounds from inside the dialog's modal run: each call of PerformNextAction does
// one full round, and the call after the last round closes the dialog.
struct Rounds : zilui::ui::UI_ModalDriver {
  int rounds = 0;
  int done = 0;
  SettingsDialog::ARRIRAWSetupDialog* dialog = nullptr;
  // Slide i moves to frame (i + 1) % kFrames, the same frame that the import of that round reads.
  // The two formulas must change together.
  std::vector<HostKit::UserAction> slides;
  std::shared_ptr<CW::StillSequence> sequence;
  // The import's own decoder state, apart from the one the dialogs are given.
  std::shared_ptr<ARRIRAWDecoderState> importState;
  ARRIRAWSourceSettings settings{};
  // One entry per round in each, at the same index.
  std::vector<double> imports, updates, ratios, decode, convert, draw, other;

  double ImportOnce(std::uint32_t frame) {
    HostKit::ClearFrameCache();  // every import decodes
    const auto start = Clock::now();
    host::FrameBuffer out = ReadFrame(frame, 2, sequence, &settings, &importState);
    if (!out) std::abort();
    // The time is taken before the buffer is released, so the release is not counted.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.Reset();
    return seconds;
  }

  double UpdateOnce(zilui::ui::UI_Dialog& view, int round) {
    HostKit::ScriptedUser user({slides[static_cast<std::size_t>(round) % slides.size()]}, nullptr);
    // The clock starts once the scripted user exists, so only performing the slide is timed.
    const auto start = Clock::now();
    (void)user.PerformNextAction(view);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  bool PerformNextAction(zilui::ui::UI_Dialog& view) override {
    // With 21 rounds, the 22nd call comes here and ends the modal run without measuring anything.
    if (done == rounds) {
      view.EndModal(zilui::ui::kResponseCancel);
      return true;
    }
    // Rounds 0, 1, ... 6, 7 use frames 1, 2, ... 7, 0, so two rounds in a row never ask for the
    // same frame.
    const auto frame = static_cast<std::uint32_t>((done + 1) % kFrames);
    double import = 0, update = 0;
    // Alternate which goes first, so that neither always finds the caches warm.
    if (done % 2 == 0) {
      import = ImportOnce(frame);
      update = UpdateOnce(view, done);
    } else {
      update = UpdateOnce(view, done);
      import = ImportOnce(frame);
    }
    // The instruments hold only the latest update's times, so they are read in every round before
    // the next update replaces them.
    const double decodeSeconds = StageSeconds("preview.decode");
    const double convertSeconds = StageSeconds("preview.convert");
    const double drawSeconds = StageSeconds("preview.draw");
    imports.push_back(import);
    updates.push_back(update);
    // Divides within the round, so a load that slows both halves largely cancels out: 30 ms over
    // 20 ms gives 1.5.
    ratios.push_back(update / import);
    decode.push_back(decodeSeconds);
    convert.push_back(convertSeconds);
    draw.push_back(drawSeconds);
    // What the three stages do not account for: an update of 30 ms with stages of 18, 6 and 2 ms
    // leaves 4 ms.
    other.push_back(update - decodeSeconds - convertSeconds - drawSeconds);
    ++done;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so there is always a round to report.
  // The default is odd, which gives the median a true middle value.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  HostKit::InstallHostSuites();
  // The output is there all along, but wants no frame while the rounds are timed.
  HostKit::OfferTransmitSuite();
  HostKit::SetTransmitFrameWanted(false);
  host::RegisterSuiteService(HostKit::SuiteService());
  const fs::path folder = fs::temp_directory_path() / "osp-preview-bench";
  fs::remove_all(folder);
  arimake::ClipOptions options;
  options.geometry = *arimake::geometryPreset("3424x2202-2880");
  options.frameCount = kFrames;
  const auto files = arimake::writeClip(options, folder);
  const BXT::String path = BXT::MakeString(HostKit::PathText(files[0]));

  Rounds driver;
  driver.rounds = rounds;
  driver.sequence = CW::CreateStillSequenceFromExampleFile(path);
  ArriRaw::RawImageMetadata metadata;
  std::shared_ptr<ARRIRAWDecoderState> dialogState;
  // Opens the clip twice to fill two separate decoder states, first the import's, then the
  // dialog's. Either failure ends the run.
  if (ReadFirstFrame(1, driver.sequence, metadata, driver.importState) != ImporterAPI::kResultNoError ||
      ReadFirstFrame(-1, driver.sequence, metadata, dialogState, FrameExtent::kDevelopedImage) !=
          ImporterAPI::kResultNoError) {
    std::fprintf(stderr, "PreviewBench: the clip does not open\n");
    return 1;
  }
  driver.settings = MakeDefaultSourceSettings(metadata);
  for (std::uint32_t frame = 1; frame <= kFrames; ++frame) {
    driver.slides.push_back(HostKit::ParseUserActions("slide scrubSlider " + std::to_string(frame % kFrames)).front());
  }
  const std::string layout = ReadText(OSP_SETUP_LAYOUT);
  // The dialogs get a pointer to this copy, so nothing they write there reaches the settings the
  // timed imports use.
  ARRIRAWSourceSettings record = driver.settings;

  {
    // Declared before the dialog, so it is destroyed after it.
    HostKit::UiSession ui(&driver);
    SettingsDialog::ARRIRAWSetupDialog dialog(SettingsDialog::kARRIRAWSetupLayoutName,
                                              zilui::ui::UI_NodeManager::Get(false)->GetDefaultDrawSupplier(), nullptr,
                                              driver.sequence, &record, &metadata, dialogState, &ReadFrame,
                                              BXT::MakeString(FormatStartTimecode(metadata)));
    driver.dialog = &dialog;
    // Reading uses a stream up, so each dialog parses a fresh one over the same text.
    std::istringstream stream(layout);
    dialog.ParseSorbScript(stream, false);
  }

  std::printf("3424 x 2202 clip, %d interleaved rounds\n", rounds);
  Report("half-size import alone", driver.imports, 1e3, "ms");
  Report("preview update", driver.updates, 1e3, "ms");
  Report("  decode", driver.decode, 1e3, "ms");
  Report("  conversion to 8 bits", driver.convert, 1e3, "ms");
  Report("  draw", driver.draw, 1e3, "ms");
  // Each median is taken on its own, so the stage medians and this one need not add up to the
  // update's median.
  Report("  rest", driver.other, 1e3, "ms");
  Report("update / import, per round", driver.ratios, 1, "x ");

  // A scrub across the clip while the output takes every frame: the pushes coalesce.
  HostKit::SetTransmitFrameWanted(true);
  // The sink only releases the frame it is handed, so the output adds almost no work of its own to
  // the scrub.
  HostKit::SetTransmitSink([](const ImporterAPI::TransmitInvocationRec&, ImporterAPI::VPixHandle frame) {
    (void)HostKit::VPixSuite()->ReleaseBuffer(frame);
  });
  // Clears the high-water mark, so that the figure printed at the end comes from the scrub alone.
  Instrument("transmit.queuedPushes").ResetHighest();
  // The script becomes "slide scrubSlider 0..7 32; click cancelButton"; the click is what ends
  // this modal run.
  HostKit::ScriptedUser scrub(HostKit::ParseUserActions("slide scrubSlider 0.." + std::to_string(kFrames - 1) + " " +
                                                        std::to_string(4 * kFrames) + "; click cancelButton"),
                              nullptr);
  {
    HostKit::UiSession ui(&scrub);
    SettingsDialog::ARRIRAWSetupDialog dialog(SettingsDialog::kARRIRAWSetupLayoutName,
                                              zilui::ui::UI_NodeManager::Get(false)->GetDefaultDrawSupplier(), nullptr,
                                              driver.sequence, &record, &metadata, dialogState, &ReadFrame,
                                              BXT::MakeString(FormatStartTimecode(metadata)));
    std::istringstream stream(layout);
    dialog.ParseSorbScript(stream, false);
  }
  const HostKit::TransmitStats stats = HostKit::GetTransmitStats();
  std::printf("scrub of %u steps with transmit: %lld pushes, at most %d push task(s) queued at once\n", 4 * kFrames,
              static_cast<long long>(stats.pushes), static_cast<int>(Instrument("transmit.queuedPushes").Highest()));
  fs::remove_all(folder);
  return 0;
}
