// The settings dialog on the plug-in's own code, over a decoder state whose settings check the test decides:
// what the dialog does when the SDK refuses a record, or accepts one the popups have no item for.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include <ArriClipWriter.h>
#include <BXTFoundation/String.h>
#include <Clipworks/StillSequence.h>
#include <HostKit/Paths.h>
#include <HostKit/ScriptedUser.h>
#include <TestSupport/ScratchFolder.h>
#include <zilcore/debug/Contract.h>
#include <zilui/ui/UI_Controls.h>

#include "ARRIRAWSetupDialog.h"
#include "ClipInfo.h"
#include "ClipOpen.h"
#include "DecoderState.h"
#include "FrameImport.h"

namespace {

using namespace ARRIRAW;
using namespace zilui::ui;

// The clip's own decoder state, with the settings check replaced.
class CheckedState : public ARRIRAWDecoderState {
 public:
  // Takes the real state for all decoding and a predicate that decides which settings count as
  // refused. The predicate may carry its own counter, which lets a test refuse one particular
  // check.
  CheckedState(std::shared_ptr<ARRIRAWDecoderState> real, std::function<bool(const ARRIRAWSourceSettings&)> refuses)
      : mReal(std::move(real)), mRefuses(std::move(refuses)) {}
  void DecodeAndRelease(const void* data, std::uint64_t size, std::uint32_t frame, std::int32_t scale,
                        const ARRIRAWSourceSettings* settings) override {
    mReal->DecodeAndRelease(data, size, frame, scale, settings);
  }
  host::FrameBuffer DecodeFrame(const void* data, std::uint64_t size, std::uint32_t frame, std::int32_t scale,
                                const ARRIRAWSourceSettings* settings) override {
    // Like the other plain overrides, this hands the call on unchanged, so pictures and cache
    // lookups come from the real decoder and only the settings check is under the test's control.
    return mReal->DecodeFrame(data, size, frame, scale, settings);
  }
  zilcore::utility::Guid GetIdentifier() const override { return mReal->GetIdentifier(); }
  std::uint32_t GetCacheId() const override { return mReal->GetCacheId(); }
  bool HasInvalidSettings(std::int32_t, const ARRIRAWSourceSettings* settings) override {
    // Counted before the predicate runs, so a check that throws is counted too. The settings
    // pointer is dereferenced, so callers must pass a record.
    ++checks;
    return mRefuses(*settings);
  }
  host::FrameBuffer FindCachedFrame(std::uint32_t frame, std::int32_t scale,
                                    const ARRIRAWSourceSettings* settings) override {
    return mReal->FindCachedFrame(frame, scale, settings);
  }
  int checks = 0;

 private:
  std::shared_ptr<ARRIRAWDecoderState> mReal;
  std::function<bool(const ARRIRAWSourceSettings&)> mRefuses;
};

class SetupDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    arimake::ClipOptions options;
    options.geometry = *arimake::geometryPreset("small");
    options.frameCount = 2;
    const auto files = arimake::writeClip(options, mFolder.Path());
    // Any one file of the clip is enough to find the whole sequence.
    mSequence = CW::CreateStillSequenceFromExampleFile(BXT::MakeString(HostKit::PathText(files[0])));
    ASSERT_TRUE(mSequence);
    // Fills in both the metadata and the real decoder state. The default settings are made from
    // that metadata, so this must succeed first.
    ASSERT_EQ(ReadFirstFrame(-1, mSequence, mMetadata, mState, FrameExtent::kDevelopedImage),
              ImporterAPI::kResultNoError);
    mDefaults = MakeDefaultSourceSettings(mMetadata);
    // The layout is kept as text rather than handed straight to the dialog, so that a test can
    // alter a copy before running it.
    std::ifstream in(OSP_SETUP_LAYOUT, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    mLayout = text.str();
  }
  // Runs the dialog over `record` with `script`; true when accepted.
  bool Run(ARRIRAWSourceSettings& record, const std::string& script, const std::shared_ptr<CheckedState>& state,
           const std::string& layout) {
    HostKit::ScriptedUser user(HostKit::ParseUserActions(script), nullptr);
    Watcher watcher(user, mLastSelection);
    HostKit::UiSession ui(&watcher);
    bool accepted = false;
    {
      SettingsDialog::ARRIRAWSetupDialog dialog(SettingsDialog::kARRIRAWSetupLayoutName,
                                                UI_NodeManager::Get(false)->GetDefaultDrawSupplier(), nullptr,
                                                mSequence, &record, &mMetadata, state, &ReadFrame,
                                                BXT::MakeString(FormatStartTimecode(mMetadata)));
      std::istringstream stream(layout);
      dialog.ParseSorbScript(stream, false);
      // Read right after parsing, because the script has been played by the time ParseSorbScript
      // returns, and the answer is gone once the dialog is destroyed.
      accepted = !dialog.IsCancelled();
    }
    // Not reached when the dialog throws; the exception goes straight to the calling test.
    EXPECT_EQ(user.Failure(), "");
    return accepted;
  }
  bool Run(ARRIRAWSourceSettings& record, const std::string& script, const std::shared_ptr<CheckedState>& state) {
    return Run(record, script, state, mLayout);
  }

  const osptest::ScratchFolder mFolder{"setup-dialog"};
  std::shared_ptr<CW::StillSequence> mSequence;
  ArriRaw::RawImageMetadata mMetadata;
  std::shared_ptr<ARRIRAWDecoderState> mState;
  ARRIRAWSourceSettings mDefaults{};
  std::string mLayout;
  // The exposure popup's position before the last action.
  int mLastSelection = -2;

  struct Watcher : UI_ModalDriver {
    // Writes through a reference to the fixture's member, so the last popup position can still be
    // read after the watcher itself is gone.
    Watcher(HostKit::ScriptedUser& user, int& selection) : mUser(user), mSelection(selection) {}
    bool PerformNextAction(UI_Dialog& dialog) override {
      mSelection = UI_NodeCast<UI_Popup>(dialog.FindNode("exposure"))->GetSelection();
      return mUser.PerformNextAction(dialog);
    }
    HostKit::ScriptedUser& mUser;
    int& mSelection;
  };
};

TEST_F(SetupDialog, AnEncodingThePopupHasNoItemForTravelsUnchanged) {
  // Accepts everything, so nothing but the dialog's own handling can change the encoding.
  auto state = std::make_shared<CheckedState>(mState, [](const ARRIRAWSourceSettings&) { return false; });
  ARRIRAWSourceSettings record = mDefaults;
  record.colorEncoding = 4;
  // Picking an exposure rewrites only that field: item 1 stores 200, while the encoding of 4 stays
  // although no popup item stands for it. The second run, on the same record, shows that an
  // explicit pick does replace it.
  EXPECT_TRUE(Run(record, "pick exposure 1; click okButton", state));
  EXPECT_EQ(record.colorEncoding, 4u);
  EXPECT_EQ(record.exposureIndex, 200);
  EXPECT_TRUE(Run(record, "pick ColorSpace 1; click okButton", state));
  EXPECT_EQ(record.colorEncoding, 1u);
}

TEST_F(SetupDialog, RefusedSettingsBecomeTheDefaultsEverywhere) {
  // The SDK refuses an exposure index of 3200: the record and every control go back to the clip's values.
  auto state =
      std::make_shared<CheckedState>(mState, [](const ARRIRAWSourceSettings& s) { return s.exposureIndex == 3200; });
  ARRIRAWSourceSettings record = mDefaults;
  // The tint of 4 passes its check and is then lost with the refused exposure: a refusal resets
  // the whole record, not just the field that caused it.
  EXPECT_TRUE(Run(record, "slide tintSlider 4; pick exposure 13; click okButton", state));
  EXPECT_EQ(std::memcmp(&record, &mDefaults, sizeof record), 0);
  EXPECT_EQ(mLastSelection, 7) << "the popup shows the record's 800, not the refused 3200";

  // An accepted dialog whose last record the SDK refuses hands the defaults back: the check at the end.
  int calls = 0;
  // Refuses only the third check. The first comes on opening and the second after the pick, so the
  // record is still the user's when the dialog closes.
  auto late = std::make_shared<CheckedState>(mState, [&calls](const ARRIRAWSourceSettings&) { return ++calls == 3; });
  record = mDefaults;
  // Differs from the default 800, so the final match with the defaults cannot come from a record
  // that was never changed.
  record.exposureIndex = 1600;
  EXPECT_TRUE(Run(record, "pick exposure 12; click okButton", late));
  EXPECT_EQ(std::memcmp(&record, &mDefaults, sizeof record), 0);
  EXPECT_EQ(late->checks, 3) << "opening, the pick, and the dialog's end";
}

TEST_F(SetupDialog, ItsDestructorThrowsNothing) {
  // The settings check fails by throwing at the dialog's end: the dialog still goes away quietly (a throwing
  // destructor would end the process), and the record is what the user accepted.
  int calls = 0;
  auto throwing = std::make_shared<CheckedState>(mState, [&calls](const ARRIRAWSourceSettings&) -> bool {
    // The throw comes at the third check, made while the dialog is being destroyed. An exception
    // in either of the first two would test a different path.
    if (++calls == 3) throw std::runtime_error("the SDK is gone");
    return false;
  });
  ARRIRAWSourceSettings record = mDefaults;
  EXPECT_TRUE(Run(record, "pick exposure 12; click okButton", throwing));
  // Item 12 stores 2500, and the failed check must not replace it with the defaults.
  EXPECT_EQ(record.exposureIndex, 2500);
  EXPECT_EQ(calls, 3);
}

TEST_F(SetupDialog, LayoutsWithoutTheControlsItNeedsRaiseTheHostsErrors) {
  auto state = std::make_shared<CheckedState>(mState, [](const ARRIRAWSourceSettings&) { return false; });
  struct Case {
    // The first occurrence of one text in the layout is replaced by the other, which removes a
    // control, renames it or swaps its kind.
    std::string from, to;
    const char* message;
    std::string condition, function;  // what the host's contract reporter hears, when it hears anything
  };
  const Case cases[] = {
      {"zil_ok_cancel_row;", "zil_button(identifier: 'cancelButton');", "An input contract violation has occurred!",
       "mOkButton != NULL", "ARRIRAW::SettingsDialog::ARRIRAWSetupDialog::Initialize"},
      {"zil_ok_cancel_row;", "zil_button(identifier: 'cancelButton'); zil_slider(identifier: 'okButton');",
       "Invalid type conversion.", "", ""},
      {"identifier: 'tintHotTextNumber'", "identifier: 'tintNumber'", "An input contract violation has occurred!",
       "outHotTextNumber != NULL", "ARRIRAW::SettingsDialog::ARRIRAWSetupDialog::InitSliderNumberEdit"},
  };
  for (const Case& c : cases) {
    std::string layout = mLayout;
    const auto at = layout.find(c.from);
    // If the layout no longer contains the text, the test stops here instead of running an
    // unaltered dialog.
    ASSERT_NE(at, std::string::npos);
    layout.replace(at, c.from.size(), c.to);
    ARRIRAWSourceSettings record = mDefaults;
    int reported = 0;
    std::string condition, function, file;
    int line = 0;
    // The reporter captures this iteration's locals by reference, so it is removed again after the
    // run, before they go out of scope.
    zilcore::debug::SetContractReporter([&](const char* text, const char* in, const char* source, int at) {
      ++reported;
      condition = text;
      function = in;
      file = source;
      line = at;
      return false;
    });
    try {
      (void)Run(record, "click okButton", state, layout);
      ADD_FAILURE() << c.to;
    } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    zilcore::debug::SetContractReporter(nullptr);
    // A broken contract is reported exactly once before the exception arrives. A failed cast never
    // reaches the reporter, so the count stays 0 and the condition and function stay empty.
    EXPECT_EQ(reported, std::string(c.message).find("contract") != std::string::npos ? 1 : 0);
    EXPECT_EQ(condition, c.condition);
    EXPECT_EQ(function, c.function);
    if (reported != 0) {
      // The check's own place in the dialog's source.
      EXPECT_NE(file.find("ARRIRAWSetupDialog.cpp"), std::string::npos) << file;
      EXPECT_GT(line, 0);
    }
    // A dialog that fails while it is being set up must leave the caller's record exactly as it
    // came in.
    EXPECT_EQ(std::memcmp(&record, &mDefaults, sizeof record), 0);
  }
}

}  // namespace
