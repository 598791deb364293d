// osprane settings: the clip's source settings dialog, with a scripted user and a picture of it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <HostKit/HostImageProcessingSuite.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <HostKit/ScriptedUser.h>
#include <HostKit/HostTransmitSuite.h>
#include <ImporterAPI/SelectorRecords.h>
#include <zilui/ui/UI_Dialog.h>
#include <zilui/ui/UI_NodeManager.h>

#include "ClipSession.h"
#include "CommandLine.h"
#include "HostFrame.h"
#include "Commands.h"
#include "ExistingOutputs.h"
#include "ImageWriters.h"
#include "Project.h"
#include "SettingsEdit.h"

namespace osprane {
namespace {

struct SettingsOptions {
  std::string clip;
  std::string actions;
  std::optional<std::filesystem::path> snapshot;
  std::optional<std::filesystem::path> project;
  std::optional<std::filesystem::path> transmit;
  bool overwrite = false;
  std::filesystem::path plugins = HostKit::DefaultPluginFolder();
};

Command SettingsCommand(SettingsOptions& o) {
  return {"settings",
          "Opens the clip's source settings dialog, driven by the actions of --do:\n"
          "  slide ID V | slide ID A..B N | type ID TEXT | pick ID N|'text' | click ID | key enter|escape | snap FILE\n"
          "separated by ';'. Prints the record before and after. A control's ID matches in any case; the ARRIRAW\n"
          "importer's dialog has:\n"
          "  scrubSlider (the frame shown), ColorSpace (popup: Log C, Rec 709), exposure (popup: 160 to 3200),\n"
          "  whiteBalanceSlider, whiteBalanceHotTextNumber (Kelvin), tintSlider, tintHotTextNumber (-8 to 8),\n"
          "  reset (Reload from File), okButton, cancelButton.\n"
          "A project named by --project that does not exist is made. Transmitted frames already in the --transmit\n"
          "folder are refused unless --overwrite.",
          {TextOperand("CLIP", "which clip?", o.clip)},
          {
              {"--do", "\"A; B; ...\"", "the person's actions in the dialog, in order",
               [&o](const std::string& value) {
                 // Actions that are wrong say which when the dialog is run; a script without any is no script.
                 if (HostKit::ParseUserActions(value).empty()) throw UsageError{"--do holds no action"};
                 o.actions = value;
               }},
              PathOption("--snapshot", "PNG", "saves the dialog as it was before the closing action", o.snapshot),
              PathOption("--transmit", "DIR",
                         "offers the host's external output, which writes every frame the preview pushes as "
                         "DIR/transmit_NNNN.png",
                         o.transmit),
              FlagOption("--overwrite",
                         "replaces the transmitted frames already in the --transmit folder (refused "
                         "otherwise)",
                         o.overwrite),
              ProjectOption(o.project),
              PluginsOption(o.plugins),
          }};
}

// The dialog's picture as a 16-bit picture file.
void WritePicture(const zilui::draw::Picture& picture, const std::filesystem::path& path) {
  RgbImage image;
  image.width = static_cast<std::uint32_t>(picture.Width());
  image.height = static_cast<std::uint32_t>(picture.Height());
  image.samples.resize(std::size_t{image.width} * image.height * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* in = picture.Row(static_cast<int>(y));
    std::uint16_t* out = image.Row(y);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Multiplying by 257 spreads 8 bits over the full 16: 255 becomes 65535 and 128 becomes
      // 32896. The source has four bytes a pixel, and the fourth is dropped.
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = static_cast<std::uint16_t>(in[x * 4 + c] * 257);
    }
  }
  WriteImage(ImageFormat::kPng, image, path);
}

// The scripted user, keeping a picture of the dialog as it was before each action: the last one taken is the
// dialog before the action that closed it.
class SnapshotUser : public zilui::ui::UI_ModalDriver {
 public:
  SnapshotUser(HostKit::ScriptedUser& user, bool keep, bool transmit)
      : mUser(user), mKeep(keep), mTransmit(transmit), mConversions(HostKit::PreviewConversions()) {}
  bool PerformNextAction(zilui::ui::UI_Dialog& dialog) override {
    // The person looks at the external monitor before the next action: the frame the last one asked for
    // has arrived there. It can come only when that frame decodes: the dialog's preview of it, decoded and
    // converted through the host while the action ran (or while the dialog opened), says whether it did.
    const std::uint64_t conversions = HostKit::PreviewConversions();
    if (mTransmit && conversions != mConversions) {
      (void)HostKit::WaitForTransmitIdle(kTransmitSettle, kTransmitPatience);
    }
    if (mKeep) mPicture = dialog.Snapshot();
    const bool acted = mUser.PerformNextAction(dialog);
    mConversions = conversions;
    if (acted && dialog.IsModalRunning()) mPicture.reset();
    return acted;
  }
  const std::optional<zilui::draw::Picture>& Picture() const { return mPicture; }

 private:
  static constexpr std::chrono::milliseconds kTransmitSettle{50};
  static constexpr std::chrono::milliseconds kTransmitPatience{10000};

  HostKit::ScriptedUser& mUser;
  bool mKeep;
  bool mTransmit;
  std::uint64_t mConversions;  // preview conversions before the last action
  std::optional<zilui::draw::Picture> mPicture;
};

// The file of the external output's frame `number` (from 1): transmit_0001.png and so on.
std::string TransmitFrameName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "transmit_%04d.png", number);
  return name;
}

// The frames an external output left in `folder`, every file with a name it gives, in the order it wrote them.
std::vector<std::filesystem::path> TransmitFramesIn(const std::filesystem::path& folder) {
  constexpr std::string_view kPrefix = "transmit_", kSuffix = ".png";
  std::vector<std::pair<int, std::filesystem::path>> found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = HostKit::PathText(entry->path().filename());
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
      continue;
    const std::string digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const int number = std::stoi(digits);
    if (number >= 1 && TransmitFrameName(number) == name) found.emplace_back(number, entry->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> frames;
  for (auto& [number, path] : found) frames.push_back(std::move(path));
  return frames;
}

// The host's external output: every frame the importer pushes becomes DIR/transmit_NNNN.png, numbered from 1
// in the order they arrive. The frames an earlier output left there go first, so that none of them passes
// for one of this run's.
class TransmitFolder {
 public:
  explicit TransmitFolder(std::filesystem::path folder) : mFolder(std::move(folder)) {
    std::filesystem::create_directories(mFolder);
    for (const std::filesystem::path& earlier : TransmitFramesIn(mFolder)) {
      std::error_code error;
      if (!std::filesystem::remove(earlier, error) && error) {
        throw ClipError("cannot remove " + HostKit::PathText(earlier) + ": " + error.message());
      }
    }
    HostKit::SetTransmitFrameWanted(true);
    HostKit::SetTransmitSink([this](const ImporterAPI::TransmitInvocationRec&, ImporterAPI::VPixHandle handle) {
      const HostFrame frame(handle);
      try {
        WriteImage(ImageFormat::kPng, frame.ToRgb(), mFolder / TransmitFrameName(mWritten.load() + 1));
        ++mWritten;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "settings: transmitted frame not written: %s\n", error.what());
      }
    });
    HostKit::OfferTransmitSuite();
  }
  ~TransmitFolder() {
    HostKit::WithdrawTransmitSuite();
    HostKit::SetTransmitSink(nullptr);
  }
  TransmitFolder(const TransmitFolder&) = delete;
  TransmitFolder& operator=(const TransmitFolder&) = delete;

  int Written() const { return mWritten.load(); }
  const std::filesystem::path& Folder() const { return mFolder; }

 private:
  std::filesystem::path mFolder;
  // Atomic, so the count can be read while the sink is at work on another thread.
  std::atomic<int> mWritten{0};
};

void PrintRecord(const char* title, const unsigned char* record) {
  std::printf("%s\n", title);
  for (const auto& line : DescribeSettings(record)) std::printf("  %s\n", line.c_str());
}

}  // namespace

int Settings(const Arguments& arguments) {
  SettingsOptions options;
  ParseCommandLine(SettingsCommand(options), arguments);
  if ((options.snapshot || options.transmit) && !ImageFormatAvailable(ImageFormat::kPng)) {
    throw UsageError{"settings: --snapshot and --transmit need PNG pictures, which this build does not write"};
  }
  if (options.overwrite && !options.transmit) throw UsageError{"settings: --overwrite goes with --transmit"};
  // Frames of an earlier output are kept unless asked otherwise, found before anything is opened.
  if (options.transmit && !options.overwrite) {
    RefuseExistingOutputs(TransmitFramesIn(*options.transmit), "transmitted frames");
  }
  HostKit::ScriptedUser user(HostKit::ParseUserActions(options.actions), &WritePicture);
  const std::filesystem::path clip = HostKit::Utf8Path(options.clip);
  // A project named for the first time is made, empty; the record goes in when the dialog is accepted.
  std::optional<Project> project;
  if (options.project) {
    const ProjectLock lock(*options.project);
    project = Project::Load(*options.project, Project::Missing::kEmpty);
    std::error_code error;
    if (!std::filesystem::exists(*options.project, error)) project->Save(*options.project);
  }

  std::optional<SettingsBytes> stored;
  std::string key;
  {
    const ClipSession probe(clip, options.plugins);
    key = ProjectKey(probe);
    if (project) stored = project->Find(key);
    if (stored) CheckStoredRecord(*stored, *options.project, key);
  }
  const ClipSession session(clip, options.plugins, stored);
  SettingsBytes before{};
  std::memcpy(before.data(), session.Settings(), before.size());
  PrintRecord("record before", before.data());

  std::optional<TransmitFolder> transmit;
  if (options.transmit) transmit.emplace(*options.transmit);
  SnapshotUser driver(user, options.snapshot.has_value(), options.transmit.has_value());
  HostKit::UiSession ui(&driver);
  const std::u16string path = BXT::MakeString(HostKit::PathText(session.Path()));
  ImporterAPI::SettingsDialogClipRec clipRecord{};
  clipRecord.path = path.c_str();
  // The dialog edits the host's own block, as the host hands it.
  ImporterAPI::SettingsDialogBufferRec buffer{};
  buffer.buffer = session.Settings();
  buffer.length = static_cast<std::uint32_t>(before.size());
  const ImporterAPI::Result result = session.Plugin().SettingsDialog(clipRecord, buffer);
  if (!user.Failure().empty()) throw ClipError("settings: " + user.Failure());
  if (result != ImporterAPI::kResultNoError) {
    throw ClipError("settings: the importer's dialog answered " + std::to_string(result));
  }
  if (options.snapshot) {
    if (!driver.Picture()) throw ClipError("settings: the dialog was not shown, so there is no picture of it");
    WritePicture(*driver.Picture(), *options.snapshot);
  }
  SettingsBytes after{};
  std::memcpy(after.data(), session.Settings(), after.size());
  const int response = zilui::ui::UI_NodeManager::Get(false)->GetLastModalResponse();
  const bool accepted = response == zilui::ui::kResponseOK;
  PrintRecord("record after", after.data());
  std::printf("dialog          %s%s\n",
              response < 0 ? "not shown"
              : accepted   ? "accepted"
                           : "cancelled",
              accepted && after == before ? " (record unchanged)" : "");
  if (transmit) {
    std::printf("transmit        %d frames to %s\n", transmit->Written(),
                HostKit::PathText(transmit->Folder()).c_str());
  }
  if (project && accepted) {
    // Read again under the lock: another osprane may have stored its clip's record since.
    const ProjectLock lock(*options.project);
    Project latest = Project::Load(*options.project, Project::Missing::kEmpty);
    latest.Store(key, after);
    latest.Save(*options.project);
    std::printf("project         %s: record stored\n", HostKit::PathText(*options.project).c_str());
  }
  return 0;
}

}  // namespace osprane
