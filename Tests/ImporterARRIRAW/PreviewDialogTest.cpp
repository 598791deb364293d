// The settings dialog's preview on the plug-in's own code: what the picture of the dialog shows in the
// preview area, scrubs to frames that cannot be read, and the transmit output calling from its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <ArriClipWriter.h>
#include <BXTFoundation/String.h>
#include <Clipworks/StillSequence.h>
#include <Framekeep/Framekeep.h>
#include <HostKit/HostImageProcessingSuite.h>
#include <HostKit/Paths.h>
#include <HostKit/ScriptedUser.h>
#include <HostKit/HostSuites.h>
#include <HostKit/SuiteRegistry.h>
#include <HostKit/HostTransmitSuite.h>
#include <TestSupport/ScratchFolder.h>
#include <zilui/draw/DrawContext.h>
#include <zilui/ui/UI_Controls.h>
#include <zilui/ui/UI_NodeManager.h>

#include "ARRIRAWSetupDialog.h"
#include "ClipInfo.h"
#include "ClipOpen.h"
#include "DecoderState.h"
#include "FrameImport.h"
#include "host/SuiteCache.h"

namespace {

using namespace ARRIRAW;
using namespace zilui::ui;
namespace fs = std::filesystem;

struct Rgb {
  int red, green, blue;
};

std::string ReadLayout() {
  std::ifstream in(OSP_SETUP_LAYOUT, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PreviewDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { HostKit::InstallHostSuites(); }

  void SetUp() override {
    HostKit::WithdrawTransmitSuite();
    HostKit::ResetTransmitForTesting();
    host::ResetSuiteCacheForTesting();
    host::RegisterSuiteService(HostKit::SuiteService());
  }
  void MakeClip(const char* geometry, std::uint32_t frames) {
    arimake::ClipOptions options;
    options.geometry = *arimake::geometryPreset(geometry);
    options.frameCount = frames;
    mFiles = arimake::writeClip(options, mFolder.Path());
    mSequence = CW::CreateStillSequenceFromExampleFile(BXT::MakeString(HostKit::PathText(mFiles[0])));
    ASSERT_TRUE(mSequence);
    ASSERT_EQ(ReadFirstFrame(-1, mSequence, mMetadata, mState, FrameExtent::kDevelopedImage),
              ImporterAPI::kResultNoError);
    mSettings = MakeDefaultSourceSettings(mMetadata);
  }

  // Runs the dialog with `script`; each "snap NAME" keeps a picture of the dialog under NAME, with the
  // timecode shown at that moment. `whileOpen` runs on the UI thread before each action.
  void Run(const std::string& script, const std::function<void(UI_Dialog&)>& whileOpen = nullptr) {
    HostKit::ScriptedUser user(HostKit::ParseUserActions(script),
                               [this](const zilui::draw::Picture& picture, const fs::path& name) {
                                 mPictures[name.string()] = picture;
                               });
    struct Driver : UI_ModalDriver {
      bool PerformNextAction(UI_Dialog& dialog) override {
        if (test->mPreviewPlace.width == 0) test->mPreviewPlace = PlaceOfPreview(dialog);
        test->mFit = test->mDialog->GetPreviewView()->GetFit();
        test->mTimecodes.push_back(
            BXT::MakeStdString(UI_NodeCast<UI_StaticText>(dialog.FindNode("timecodeStatic"))->GetText()));
        if (whileOpen) whileOpen(dialog);
        return user->PerformNextAction(dialog);
      }
      PreviewDialog* test;
      HostKit::ScriptedUser* user;
      std::function<void(UI_Dialog&)> whileOpen;
    } driver;
    driver.test = this;
    driver.user = &user;
    driver.whileOpen = whileOpen;
    HostKit::UiSession ui(&driver);
    {
      SettingsDialog::ARRIRAWSetupDialog dialog(SettingsDialog::kARRIRAWSetupLayoutName,
                                                UI_NodeManager::Get(false)->GetDefaultDrawSupplier(), nullptr,
                                                mSequence, &mSettings, &mMetadata, mState, &ReadFrame,
                                                BXT::MakeString(FormatStartTimecode(mMetadata)));
      mDialog = &dialog;
      std::istringstream stream(mLayout);
      dialog.ParseSorbScript(stream, false);
      dialog.StopPreviewRefresh();
    }
    mDialog = nullptr;
    // Whatever the output posted and the dialog's loop did not run reaches no dialog now.
    (void)UI_NodeManager::Get(false)->RunPostedTasks();
    EXPECT_EQ(user.Failure(), "");
  }

  // The preview view's rectangle in the dialog's picture.
  static UI_RectF PlaceOfPreview(UI_Dialog& dialog) {
    for (UI_Node* node : AllNodes(dialog)) {
      if (node->Kind() == UI_Kind::kSubView) {
        UI_RectF r = node->RectInRoot();
        r.x += UI_Dialog::kFrameWidth;
        r.y += UI_Dialog::kTitleHeight + UI_Dialog::kFrameWidth - 1;
        return r;
      }
    }
    ADD_FAILURE() << "no preview view";
    return {};
  }
  static std::vector<UI_Node*> AllNodes(UI_Node& node) {
    std::vector<UI_Node*> nodes{&node};
    for (const UI_NodePtr& child : node.Children()) {
      for (UI_Node* n : AllNodes(*child)) nodes.push_back(n);
    }
    return nodes;
  }

  Rgb PictureAt(const std::string& name, int viewX, int viewY) const {
    const zilui::draw::Picture& picture = mPictures.at(name);
    const std::uint8_t* p =
        picture.Row(static_cast<int>(mPreviewPlace.y) + viewY) + (static_cast<int>(mPreviewPlace.x) + viewX) * 4;
    return {p[0], p[1], p[2]};
  }

  // The frame decoded at half size as the preview shows it: 8-bit, rows top-down.
  struct Reference {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  };
  Reference HalfSizeFrame(std::uint32_t frame) {
    const host::FrameBuffer read = ReadFrame(frame, 2, mSequence, &mSettings, &mState);
    EXPECT_TRUE(read) << "the frame was read and decoded";
    const ImporterAPI::VPixHandle handle = read.Get();
    Reference reference;
    if (handle == nullptr) return reference;
    const auto& record = **handle;
    reference.width = record.right - record.left;
    reference.height = record.bottom - record.top;
    for (int y = 0; y < reference.height; ++y) {
      // The buffer's first row is the picture's bottom row.
      const auto* row = reinterpret_cast<const std::uint16_t*>(static_cast<const char*>(record.baseAddress) +
                                                               (reference.height - 1 - y) * record.rowBytes);
      for (int x = 0; x < reference.width; ++x) {
        reference.pixels.push_back({HostKit::Sample15uTo8u(row[x * 4 + 2]), HostKit::Sample15uTo8u(row[x * 4 + 1]),
                                    HostKit::Sample15uTo8u(row[x * 4])});
      }
    }
    return reference;
  }

  // Compares the preview with the frame at a grid of points where the frame is flat around the point (so
  // that the filter's footprint does not matter); answers how many points were compared.
  int ExpectPreviewShows(const std::string& name, const Reference& frame) {
    int compared = 0;
    for (int gy = 1; gy < 12; ++gy) {
      for (int gx = 1; gx < 12; ++gx) {
        const int vx = mFit.x + mFit.width * gx / 12, vy = mFit.y + mFit.height * gy / 12;
        const int fx = static_cast<int>((vx - mFit.x + 0.5) * frame.width / mFit.width);
        const int fy = static_cast<int>((vy - mFit.y + 0.5) * frame.height / mFit.height);
        bool flat = true;
        const Rgb& centre = frame.At(fx, fy);
        for (int dy = -4; dy <= 4 && flat; ++dy) {
          for (int dx = -4; dx <= 4 && flat; ++dx) {
            const Rgb& p = frame.At(std::clamp(fx + dx, 0, frame.width - 1), std::clamp(fy + dy, 0, frame.height - 1));
            flat = std::abs(p.red - centre.red) <= 1 && std::abs(p.green - centre.green) <= 1 &&
                   std::abs(p.blue - centre.blue) <= 1;
          }
        }
        if (!flat) continue;
        ++compared;
        const Rgb shown = PictureAt(name, vx, vy);
        EXPECT_NEAR(shown.red, centre.red, 2) << name << " at " << vx << "," << vy;
        EXPECT_NEAR(shown.green, centre.green, 2) << name << " at " << vx << "," << vy;
        EXPECT_NEAR(shown.blue, centre.blue, 2) << name << " at " << vx << "," << vy;
      }
    }
    return compared;
  }

  bool ShowsNoPicture(const std::string& name) const {
    for (int y = 0; y < static_cast<int>(mPreviewPlace.height); y += 7) {
      for (int x = 0; x < static_cast<int>(mPreviewPlace.width); x += 7) {
        const Rgb p = PictureAt(name, x, y);
        if (p.red != 240 || p.green != 240 || p.blue != 240) return false;
      }
    }
    return true;
  }

  const osptest::ScratchFolder mFolder{"preview-dialog"};
  std::vector<fs::path> mFiles;
  std::shared_ptr<CW::StillSequence> mSequence;
  ArriRaw::RawImageMetadata mMetadata;
  std::shared_ptr<ARRIRAWDecoderState> mState;
  ARRIRAWSourceSettings mSettings{};
  std::string mLayout = ReadLayout();
  std::map<std::string, zilui::draw::Picture> mPictures;
  std::vector<std::string> mTimecodes;
  UI_RectF mPreviewPlace;
  Dialog::FitRect mFit;
  const SettingsDialog::ARRIRAWSetupDialog* mDialog = nullptr;
};

// The preview area shows the frame under the slider, upright, fitted with black bars above and below.
TEST_F(PreviewDialog, ThePictureOfTheDialogShowsTheFrameUnderTheSlider) {
  MakeClip("3424x2202-2880", 6);
  Run("slide scrubSlider 5; snap five; click okButton");
  EXPECT_EQ(mFit, (Dialog::FitRect{0, 2, 600, 386})) << "1712 x 1101 in a 600 x 390 view";
  const Reference frame = HalfSizeFrame(5);
  ASSERT_EQ(frame.width, 1712);
  EXPECT_GE(ExpectPreviewShows("five", frame), 5);
  for (int x = 0; x < mFit.width; x += 50) {
    const Rgb bar = PictureAt("five", x, 0), below = PictureAt("five", x, 389);
    EXPECT_EQ(bar.red + bar.green + bar.blue, 0) << x;
    EXPECT_EQ(below.red + below.green + below.blue, 0) << x;
  }
  EXPECT_EQ(mTimecodes.back(), "01:00:00:05");
}

// The flip within the view holds on a canvas of either composition order: the frame shows upright on both.
TEST_F(PreviewDialog, ThePictureIsUprightOnACanvasOfEitherCompositionOrder) {
  MakeClip("3424x2202-2880", 6);
  const Reference frame = HalfSizeFrame(5);
  for (const auto composition : {zilui::draw::Composition::kNewCallFirst, zilui::draw::Composition::kNewCallLast}) {
    SCOPED_TRACE(static_cast<int>(composition));
    zilui::draw::DrawContext::SetComposition(composition);
    mPictures.clear();
    Run("slide scrubSlider 5; snap five; click okButton");
    EXPECT_GE(ExpectPreviewShows("five", frame), 5);
  }
  zilui::draw::DrawContext::SetComposition(zilui::draw::Composition::kNewCallFirst);
}

// A clip whose active width is 3414 develops narrower than half its image at half size; the preview shows
// the whole of what was developed, and nothing beyond it.
TEST_F(PreviewDialog, AFrameNarrowerThanHalfTheImageIsShownWhole) {
  MakeClip("3424x2202-3414", 2);
  Run("slide scrubSlider 1; snap one; click okButton");
  const Reference frame = HalfSizeFrame(1);
  ASSERT_LT(frame.width, 1712);
  EXPECT_EQ(mFit, Dialog::FitIntoView(frame.width, frame.height, 1.0f, 600, 390));
  EXPECT_GE(ExpectPreviewShows("one", frame), 5);
}

// A frame whose file is gone shows no picture, not the last one, while the timecode moves on.
TEST_F(PreviewDialog, AScrubToAMissingFrameShowsNothingStale) {
  MakeClip("small", 4);
  fs::remove(mFiles[2]);
  Run("slide scrubSlider 1; snap one; slide scrubSlider 2; snap two; slide scrubSlider 3; snap three; "
      "click cancelButton");
  EXPECT_EQ(mTimecodes, (std::vector<std::string>{"01:00:00:00", "01:00:00:01", "01:00:00:01", "01:00:00:02",
                                                  "01:00:00:02", "01:00:00:03", "01:00:00:03"}));
  EXPECT_FALSE(ShowsNoPicture("one"));
  EXPECT_TRUE(ShowsNoPicture("two"));
  EXPECT_GE(ExpectPreviewShows("three", HalfSizeFrame(3)), 5);
}

TEST_F(PreviewDialog, WithoutATransmitOutputThePreviewWorksAlone) {
  MakeClip("small", 2);
  int registeredWhileOpen = -1;
  Run("slide scrubSlider 1; snap one; click okButton",
      [&](UI_Dialog&) { registeredWhileOpen = HostKit::GetTransmitStats().registered; });
  EXPECT_EQ(registeredWhileOpen, 0);
  EXPECT_GE(ExpectPreviewShows("one", HalfSizeFrame(1)), 5);
}

// A conversion into the preview's 8-bit buffer that fails keeps no buffer: while the dialog is open none
// is held beyond what the host held before, and the view shows no picture.
TEST_F(PreviewDialog, AFailedConversionHoldsNoPreviewBuffer) {
  MakeClip("small", 2);
  ImporterAPI::ImageProcessingSuite2 failing = *HostKit::ImageProcessingSuite();
  failing.ConvertPixels = [](std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const void*,
                             std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, void*,
                             std::int32_t) { return std::int32_t{-1}; };
  const ImporterAPI::SuiteName& name = ImporterAPI::kImageProcessingSuite;
  HostKit::OfferSuite(name.name, name.version, &failing);
  host::ResetSuiteCacheForTesting();
  host::RegisterSuiteService(HostKit::SuiteService());
  const std::int64_t before = FK::LiveVPixHandles();
  std::int64_t mostHeld = 0;
  Run("slide scrubSlider 1; snap one; click okButton",
      [&](UI_Dialog&) { mostHeld = std::max(mostHeld, FK::LiveVPixHandles() - before); });
  HostKit::OfferSuite(name.name, name.version, HostKit::ImageProcessingSuite());
  host::ResetSuiteCacheForTesting();
  host::RegisterSuiteService(HostKit::SuiteService());
  EXPECT_EQ(mostHeld, 0);
  EXPECT_EQ(FK::LiveVPixHandles(), before);
  EXPECT_TRUE(ShowsNoPicture("one"));
}

// Once the dialog is gone, the process-wide push state holds nothing of its clip: the clip's decoder state
// and still sequence die with their last holders outside it.
TEST_F(PreviewDialog, EndingTransmitLetsGoOfTheClip) {
  MakeClip("small", 2);
  HostKit::OfferTransmitSuite();
  Run("slide scrubSlider 1; click okButton");
  HostKit::WithdrawTransmitSuite();
  HostKit::ResetTransmitForTesting();
  const std::weak_ptr<ARRIRAWDecoderState> state = mState;
  const std::weak_ptr<CW::StillSequence> sequence = mSequence;
  mState.reset();
  mSequence.reset();
  EXPECT_TRUE(state.expired());
  EXPECT_TRUE(sequence.expired());
}

// The output asks for frames from a thread of its own all the time the dialog is open: its callbacks only
// post updates to the dialog's thread, the frames pushed are the clip's at full size, and once the dialog
// is gone nothing reaches it.
TEST_F(PreviewDialog, TheTransmitOutputCallsBackFromItsOwnThread) {
  MakeClip("small", 3);
  HostKit::OfferTransmitSuite();
  std::atomic<int> pushed{0};
  std::atomic<bool> fullSize{true};
  HostKit::SetTransmitSink([&](const ImporterAPI::TransmitInvocationRec& invocation, ImporterAPI::VPixHandle frame) {
    fullSize = fullSize && std::uint32_t((*frame)->right - (*frame)->left) == invocation.width;
    ++pushed;
    (void)HostKit::VPixSuite()->ReleaseBuffer(frame);
  });
  std::atomic<bool> stop{false};
  std::thread output([&] {
    while (!stop) {
      (void)HostKit::RequestTransmitFrames();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int registeredWhileOpen = 0;
  Run("slide scrubSlider 0..2 6; slide tintSlider 3; slide scrubSlider 1; click okButton", [&](UI_Dialog&) {
    registeredWhileOpen = HostKit::GetTransmitStats().registered;
    (void)HostKit::WaitForTransmitIdle(std::chrono::milliseconds(5), std::chrono::seconds(10));
  });
  stop = true;
  output.join();
  EXPECT_EQ(registeredWhileOpen, 1);
  EXPECT_EQ(HostKit::GetTransmitStats().registered, 0);
  EXPECT_GT(HostKit::GetTransmitStats().callbacks, 0);
  EXPECT_GT(pushed.load(), 0);
  EXPECT_TRUE(fullSize.load());
  HostKit::WithdrawTransmitSuite();
  HostKit::ResetTransmitForTesting();
}

}  // namespace
