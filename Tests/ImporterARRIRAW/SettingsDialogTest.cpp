// The source settings dialog through the built plug-in: selector 38's answers, and a scripted user working
// the dialog, from the actions to the record bytes the host gets back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <ArriClipWriter.h>
#include <BXTFoundation/ExceptionAlert.h>
#include <HostKit/Paths.h>
#include <HostKit/ScriptedUser.h>
#include <ImporterAPI/SelectorRecords.h>
#include <zilui/ui/UI_Controls.h>
#include <TestSupport/ScratchFolder.h>
#include <zilui/ui/UI_NodeManager.h>

#include "BuiltPlugin.h"

namespace {

namespace fs = std::filesystem;
using namespace ImporterAPI;
using namespace zilui::ui;

#pragma pack(push, 1)
// Four 4-byte fields and two doubles make exactly 32 bytes with no padding. Byte comparison and
// the length handed to the plug-in both rely on that, so a field added or resized here breaks the
// layout shared with the plug-in.
struct Record {
  std::uint32_t tag;
  std::uint32_t colorEncoding;
  std::uint32_t illumination;
  std::int32_t exposureIndex;
  double greenMagentaTint;
  double correlatedColorTemperature;
};
#pragma pack(pop)
static_assert(sizeof(Record) == 32);

// Where a frame file's header keeps the start timecode.
constexpr std::streamoff kStartTimecodeOffset = 424;

// Compares bits, not values, so even a change from 0.0 to -0.0 in a double counts as a difference.
// This works only because the record has no padding bytes.
bool SameBytes(const Record& a, const Record& b) { return std::memcmp(&a, &b, sizeof(Record)) == 0; }

// What a person sees in the dialog before the action that closes it.
struct Seen {
  std::string timecode;
  std::string whiteBalanceField;
  double whiteBalanceSlider = 0;
  std::string tintField;
  double tintSlider = 0;
  // The -2 here and in the exposure field differs from every selection the tests expect, so a
  // field that was not filled cannot pass for the first item, 0.
  int colorSpace = -2;
  bool logCDisabled = false;
  int exposure = -2;
  double scrubMaximum = -1;
};

std::string Narrow(const std::u16string& text) { return BXT::MakeStdString(text); }

// The scripted user, looking at the dialog before each action.
class WatchingUser : public UI_ModalDriver {
 public:
  explicit WatchingUser(HostKit::ScriptedUser& user) : mUser(user) {}
  // Takes a full snapshot and only then lets the scripted user act. The last snapshot therefore
  // shows the effect of every action but the final one, which is why scripts that check the
  // controls end with a closing action such as "click okButton".
  bool PerformNextAction(UI_Dialog& dialog) override {
    Seen seen;
    seen.timecode = Narrow(UI_NodeCast<UI_StaticText>(dialog.FindNode("timecodeStatic"))->GetText());
    const auto wbField = UI_NodeCast<UI_HotTextNumber>(dialog.FindNode("whiteBalanceHotTextNumber"));
    const auto tintField = UI_NodeCast<UI_HotTextNumber>(dialog.FindNode("tintHotTextNumber"));
    seen.whiteBalanceField = wbField->GetText();
    seen.tintField = tintField->GetText();
    seen.whiteBalanceSlider = UI_NodeCast<UI_Slider>(dialog.FindNode("whiteBalanceSlider"))->GetValue();
    seen.tintSlider = UI_NodeCast<UI_Slider>(dialog.FindNode("tintSlider"))->GetValue();
    const auto colour = UI_NodeCast<UI_Popup>(dialog.FindNode("ColorSpace"));
    seen.colorSpace = colour->GetSelection();
    seen.logCDisabled = colour->IsItemDisabled(0);
    seen.exposure = UI_NodeCast<UI_Popup>(dialog.FindNode("exposure"))->GetSelection();
    seen.scrubMaximum = UI_NodeCast<UI_Slider>(dialog.FindNode("scrubSlider"))->GetMaxValue();
    // Stored before the action is passed on, because that action may close the dialog and leave
    // nothing to look at.
    last = seen;
    ++looks;
    return mUser.PerformNextAction(dialog);
  }
  std::optional<Seen> last;
  // Counts the calls, so a test can prove with 0 that no dialog ever ran.
  int looks = 0;

 private:
  HostKit::ScriptedUser& mUser;
};

// Prints each byte of the word as two hex digits, highest byte first, which for BCD are the
// decimal digits themselves: 0x01000000 gives "01:00:00:00". The text takes 11 characters and a
// terminator, well inside the buffer.
std::string Bcd(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x", word >> 24, (word >> 16) & 0xff, (word >> 8) & 0xff,
                word & 0xff);
  return text;
}

class SettingsDialog : public builtplugin::Suite {
 protected:
  // Writes a fresh five-frame clip for each test and asks the plug-in for its defaults. The
  // options must be complete before the clip is written; tests that change mOptions later have to
  // write another clip and use its path, since mPath and mDefaults still belong to this one.
  void SetUp() override {
    mOptions.geometry = *arimake::geometryPreset("small");
    mOptions.frameCount = 5;
    mOptions.startTimecode = 0x01000000;
    mFiles = arimake::writeClip(mOptions, mFolder / "clip");
    mPath = builtplugin::Wide(mFiles[0]);
    mDefaults = Defaults(mPath);
  }
  Record Defaults(const std::u16string& path) {
    SettingsQueryRec query{};
    query.path = path.c_str();
    unsigned char buffer[33] = {};
    unsigned char* output = buffer;
    // The plug-in gets the address of a pointer to the buffer, not the buffer itself. The result
    // is then copied out of the buffer with memcpy, so its alignment as a byte array does not
    // matter.
    EXPECT_EQ(sPlugin->GetDefaultSettings(query, reinterpret_cast<void**>(&output)), kResultNoError);
    Record record;
    std::memcpy(&record, buffer, sizeof record);
    return record;
  }

  struct Run {
    // The starting values of result and response are ones no test expects, so a run that filled
    // nothing in cannot look like a success.
    Result result = -1;
    Record record{};
    std::string failure;
    std::optional<Seen> seen;
    int response = -2;
  };

  // The dialog over `record` for the clip at `path`, worked by `script`.
  Run Dialog(const std::string& script, Record record, const std::u16string* path = nullptr) {
    HostKit::ScriptedUser user(HostKit::ParseUserActions(script), nullptr);
    WatchingUser watcher(user);
    // Declared after the watcher it points to, so it is destroyed first and never holds a dangling
    // driver. While it lives the node manager exists, which the dialog needs in order to appear.
    HostKit::UiSession ui(&watcher);
    SettingsDialogClipRec clip{};
    // Both arms are existing strings, so the pointer stays valid for the whole call and not just
    // for this statement.
    clip.path = (path != nullptr ? *path : mPath).c_str();
    SettingsDialogBufferRec buffer{};
    // Points at the function's own copy of the record. The caller's record stays as it was, and
    // what the plug-in wrote travels back in run.record.
    buffer.buffer = &record;
    buffer.length = sizeof record;
    Run run;
    run.result = sPlugin->SettingsDialog(clip, buffer);
    run.record = record;
    run.failure = user.Failure();
    run.seen = watcher.last;
    // Has to be read before the session ends, because without a session Get(false) returns null.
    run.response = UI_NodeManager::Get(false)->GetLastModalResponse();
    return run;
  }

  const osptest::ScratchFolder mFolder{"settings-dialog"};
  arimake::ClipOptions mOptions;
  std::vector<fs::path> mFiles;
  std::u16string mPath;
  Record mDefaults{};
};

TEST_F(SettingsDialog, AnswersWithoutADialog) {
  HostKit::ScriptedUser nobody({}, nullptr);
  WatchingUser watcher(nobody);
  HostKit::UiSession ui(&watcher);
  Record record = mDefaults;
  record.exposureIndex = 1100;
  // Returns the length along with the result, since the plug-in answers the size query by writing
  // the size it needs into the buffer record. Passing 0 with a null block must come back as 32.
  const auto call = [&](Record* block, std::uint32_t length, std::uint8_t flag, const std::u16string& path) {
    SettingsDialogClipRec clip{};
    clip.path = path.c_str();
    SettingsDialogBufferRec buffer{};
    buffer.buffer = block;
    buffer.length = length;
    buffer.flag = flag;
    const Result result = sPlugin->SettingsDialog(clip, buffer);
    return std::pair<Result, std::uint32_t>(result, buffer.length);
  };
  EXPECT_EQ(call(nullptr, 0, 0, mPath), (std::pair<Result, std::uint32_t>(kResultNoError, 32))) << "the size query";
  EXPECT_EQ(call(&record, 32, 1, mPath).first, kResultNoError) << "flag set";
  // The neighbours of 8, the tag that the layout test below fills in by hand. A record with either
  // tag must be refused and left byte for byte as it was.
  for (std::uint32_t tag : {7u, 9u}) {
    Record foreign = record;
    foreign.tag = tag;
    const Record before = foreign;
    EXPECT_EQ(call(&foreign, 32, 0, mPath).first, kResultBadSettingsRecord) << tag;
    EXPECT_TRUE(SameBytes(foreign, before));
  }
  {
    // Exactly as many bytes as the host says it has: the sanitizers see any read past them.
    auto shortBlock = std::make_unique<unsigned char[]>(31);
    std::memcpy(shortBlock.get(), &record, 31);
    SettingsDialogClipRec clip{};
    clip.path = mPath.c_str();
    SettingsDialogBufferRec buffer{};
    buffer.buffer = shortBlock.get();
    buffer.length = 31;
    EXPECT_EQ(sPlugin->SettingsDialog(clip, buffer), kResultBadSettingsRecord);
    EXPECT_EQ(std::memcmp(shortBlock.get(), &record, 31), 0);
  }
  // Neither the folder nor the file exists, so the record is valid and only the clip can be the
  // cause of the error.
  const std::u16string missing = builtplugin::Wide(mFolder / "none" / "A001C002_0000000.ari");
  EXPECT_EQ(call(&record, 32, 0, missing).first, kResultFileError) << "no clip";
  {
    SettingsDialogClipRec clip{};
    SettingsDialogBufferRec buffer{};
    buffer.buffer = &record;
    buffer.length = sizeof record;
    EXPECT_EQ(sPlugin->SettingsDialog(clip, buffer), kResultFileError) << "no path";
  }
  {
    // A first frame that is no ARRIRAW file.
    std::ofstream(mFiles[0], std::ios::binary | std::ios::trunc) << "not a frame";
    EXPECT_EQ(call(&record, 32, 0, mPath).first, kResultFileError) << "unreadable first frame";
  }
  EXPECT_EQ(watcher.looks, 0) << "no dialog was shown";
  SettingsDialogClipRec clip{};
  clip.path = mPath.c_str();
  // Goes through the raw selector call in order to pass a null buffer record, which the typed call
  // used above cannot express because it takes the record itself.
  EXPECT_EQ(sPlugin->Call(kSelectorSettingsDialog, &clip, nullptr), kResultFailed) << "no buffer record";
  EXPECT_EQ(record.exposureIndex, 1100);
}

TEST_F(SettingsDialog, WithoutTheHostsUiThereIsNoDialog) {
  // Guards the premise: a session left open by an earlier test would make the dialog appear and
  // the test meaningless. With no node manager the call still reports no error and leaves the
  // edited record alone.
  ASSERT_EQ(UI_NodeManager::Get(false), nullptr);
  Record record = mDefaults;
  record.exposureIndex = 1100;
  const Record before = record;
  SettingsDialogClipRec clip{};
  clip.path = mPath.c_str();
  SettingsDialogBufferRec buffer{};
  buffer.buffer = &record;
  buffer.length = sizeof record;
  EXPECT_EQ(sPlugin->SettingsDialog(clip, buffer), kResultNoError);
  EXPECT_TRUE(SameBytes(record, before));
}

TEST_F(SettingsDialog, ScriptedUsersEndWithTheRecordTheyMade) {
  // Every case starts from this record. Its exposure index of 1100 must survive each script that
  // does not pick an exposure, even though the popup then shows a different item: only an actual
  // pick writes the field.
  Record opened = mDefaults;
  opened.exposureIndex = 1100;  // not in the popup's table
  struct Case {
    const char* script;
    std::function<void(Record&)> expect;  // what becomes of `opened`
    std::function<void(const Seen&)> seen = nullptr;
  };
  // Kelvin from a drag or a typed number is traced through the record. A drag is rounded to the
  // nearest hundred, so 5649.9 stores 5600 and 5650 stores 5700. Tint is stored unrounded as
  // 3.14159 while its field shows 3.14, and text that is no number changes nothing. Cancel, Escape
  // and a script that simply ends all discard the edits.
  const Case cases[] = {
      {"click okButton", [](Record&) {},
       [](const Seen& s) { EXPECT_EQ(s.exposure, 0) << "1100 shows the first item"; }},
      {"slide whiteBalanceSlider 5649.9; click okButton", [](Record& r) { r.correlatedColorTemperature = 5600.0; },
       [](const Seen& s) {
         EXPECT_EQ(s.whiteBalanceField, "5600");
         EXPECT_EQ(s.whiteBalanceSlider, 5649.9) << "the slider keeps what was dragged";
       }},
      {"slide whiteBalanceSlider 4000..5650 7; click okButton",
       [](Record& r) { r.correlatedColorTemperature = 5700.0; }},
      {"type whiteBalanceHotTextNumber 7000; click okButton", [](Record& r) { r.correlatedColorTemperature = 7000.0; },
       [](const Seen& s) { EXPECT_EQ(s.whiteBalanceSlider, 7000.0); }},
      {"slide tintSlider 3.14159; key enter", [](Record& r) { r.greenMagentaTint = 3.14159; },
       [](const Seen& s) { EXPECT_EQ(s.tintField, "3.14"); }},
      {"type tintHotTextNumber twelve; click okButton", [](Record&) {}},
      {"pick exposure 10; click okButton", [](Record& r) { r.exposureIndex = 1600; }},
      {"pick exposure '3200'; pick ColorSpace 1; click okButton",
       [](Record& r) {
         r.exposureIndex = 3200;
         r.colorEncoding = 1;
       }},
      {"pick ColorSpace 1; slide tintSlider -2; click reset; click okButton", [this](Record& r) { r = mDefaults; },
       [this](const Seen& s) {
         // Reset has undone both edits made just before it, so the popup is back on the clip's own
         // encoding and the exposure is the default 800, not the opened record's 1100.
         EXPECT_EQ(s.colorSpace, static_cast<int>(mDefaults.colorEncoding));
         EXPECT_EQ(s.exposure, 7) << "800";
       }},
      {"pick ColorSpace 1; pick exposure 3; slide whiteBalanceSlider 3000; slide tintSlider 5; slide scrubSlider 4; "
       "click cancelButton",
       [](Record&) {}},
      {"pick exposure 3; key escape", [](Record&) {}},
      {"pick exposure 3", [](Record&) {}},  // the user walks away: closed as Escape
      {"slide scrubSlider 4; click okButton", [](Record&) {},
       [this](const Seen& s) {
         // Frames count from 0, so position 4 is the last of the five frames and also the slider's
         // maximum.
         EXPECT_EQ(s.timecode, Bcd(arimake::frameTimecode(mOptions, 4)));
         EXPECT_EQ(s.scrubMaximum, 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // The record is passed by value, so edits made in one case cannot leak into the next.
    const Run run = Dialog(c.script, opened);
    EXPECT_EQ(run.result, kResultNoError);
    EXPECT_EQ(run.failure, "");
    Record expected = opened;
    c.expect(expected);
    EXPECT_TRUE(SameBytes(run.record, expected))
        << "exposure " << run.record.exposureIndex << ", Kelvin " << run.record.correlatedColorTemperature << ", tint "
        << run.record.greenMagentaTint << ", encoding " << run.record.colorEncoding;
    // Stops here if the dialog never appeared, because the next line dereferences the optional.
    ASSERT_TRUE(run.seen);
    // These checks see the controls as they stood just before the closing action, after all
    // earlier actions had taken effect.
    if (c.seen) c.seen(*run.seen);
  }
}

// Where the dialog falls back to the clip's own values, the controls follow the record: settings the SDK
// refuses at open (20000 K) put the clip's defaults into the sliders, so a drag of the tint stores the
// defaults' Kelvin with it, not the slider's end; Reload from File stores the Kelvin the clip recorded, to
// the last Kelvin.
TEST_F(SettingsDialog, FallbacksToTheClipsValuesReachTheControlsAndTheRecord) {
  Record refused = mDefaults;
  refused.correlatedColorTemperature = 20000.0;
  const Run dragged = Dialog("slide tintSlider 1; click okButton", refused);
  EXPECT_EQ(dragged.failure, "");
  // The unary plus turns the packed field into a plain value, so the assertion does not have to
  // bind a reference to a member that may be unaligned.
  EXPECT_EQ(+dragged.record.correlatedColorTemperature, +mDefaults.correlatedColorTemperature);
  EXPECT_EQ(+dragged.record.greenMagentaTint, 1.0);

  // Deliberately no multiple of 100. If Reload stored the rounded value shown in the field, the
  // record would hold 5600 and the comparison with the defaults would fail.
  mOptions.whiteBalanceKelvin = 5649;
  const auto recorded = arimake::writeClip(mOptions, mFolder / "recorded");
  const std::u16string path = builtplugin::Wide(recorded[0]);
  const Record defaults = Defaults(path);
  ASSERT_EQ(+defaults.correlatedColorTemperature, 5649.0);
  Record edited = defaults;
  // Moves the record away from the recorded 5649, so the match after the reset can only come from
  // the reset itself.
  edited.correlatedColorTemperature = 7000.0;
  const Run reloaded = Dialog("click reset; click okButton", edited, &path);
  EXPECT_EQ(reloaded.failure, "");
  EXPECT_TRUE(SameBytes(reloaded.record, defaults)) << "Kelvin " << +reloaded.record.correlatedColorTemperature;
  ASSERT_TRUE(reloaded.seen);
  EXPECT_EQ(reloaded.seen->whiteBalanceField, "5600") << "shown rounded";
}

TEST_F(SettingsDialog, ActionsOnControlsAPersonCannotUseFailAsCancelled) {
  mOptions.targetColorSpace = 0;
  mFiles = arimake::writeClip(mOptions, mFolder / "video");
  const std::u16string path = builtplugin::Wide(mFiles[0]);
  Record opened = Defaults(path);
  opened.colorEncoding = 0;  // held by the record, though Log C cannot be chosen for this clip
  // Each script asks for something the dialog does not offer: a disabled item by index and by
  // text, a control that cannot be worked, a node that is not there, a popup treated as a button,
  // an index past the last item (13), and a text matching no item.
  const char* scripts[] = {"pick ColorSpace 0; click okButton",
                           "pick ColorSpace 'Log C'; click okButton",
                           "click preview",
                           "slide nothing 3",
                           "click exposure",
                           "pick exposure 14",
                           "pick exposure 'ISO 800'"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    // The leading pick succeeds and changes the exposure, so there is an edit to throw away when
    // the second action fails. Without it the unchanged record would prove nothing about
    // cancelling.
    const Run run = Dialog(std::string("pick exposure 2; ") + script, opened, &path);
    EXPECT_EQ(run.result, kResultNoError);
    EXPECT_NE(run.failure, "");
    EXPECT_EQ(run.response, kResponseCancel);
    EXPECT_TRUE(SameBytes(run.record, opened));
  }
  // Accepting the dialog without touching the popup keeps encoding 0: a disabled item can still be
  // displayed and handed back, it just cannot be picked.
  const Run shown = Dialog("click okButton", opened, &path);
  ASSERT_TRUE(shown.seen);
  EXPECT_TRUE(shown.seen->logCDisabled);
  EXPECT_EQ(shown.seen->colorSpace, 0) << "the record's encoding is shown";
  EXPECT_TRUE(SameBytes(shown.record, opened));
}

TEST_F(SettingsDialog, OneFrameClipAndMissingFrames) {
  mOptions.frameCount = 1;
  mFiles = arimake::writeClip(mOptions, mFolder / "one");
  const std::u16string one = builtplugin::Wide(mFiles[0]);
  const Run run = Dialog("slide scrubSlider 3; click okButton", Defaults(one), &one);
  ASSERT_TRUE(run.seen);
  // A single frame leaves the slider no range, so its maximum is 0 and the timecode stays on the
  // first frame even though the script asks for position 3.
  EXPECT_EQ(run.seen->scrubMaximum, 0);
  EXPECT_EQ(run.seen->timecode, "01:00:00:00");

  // A header whose timecode digits are above 9 (minutes "F9", 159): the minutes carry into the hours.
  mFiles = arimake::writeClip(mOptions, mFolder / "digits");
  {
    std::fstream frame(mFiles[0], std::ios::binary | std::ios::in | std::ios::out);
    // Overwrites just the four timecode bytes in the finished header. Read as one word they are
    // 0x00F90000; F9 counts as 15 * 10 + 9 = 159 minutes, which is 2 hours and 39 minutes.
    frame.seekp(kStartTimecodeOffset);
    const unsigned char word[4] = {0x00, 0x00, 0xF9, 0x00};  // hhmmssff as BCD, least significant byte first
    frame.write(reinterpret_cast<const char*>(word), sizeof word);
  }
  const std::u16string digits = builtplugin::Wide(mFiles[0]);
  const Run carried = Dialog("click okButton", Defaults(digits), &digits);
  ASSERT_TRUE(carried.seen);
  EXPECT_EQ(carried.seen->timecode, "02:39:00:00");

  // A frame file gone after the clip was made: the timecode still follows the scrub slider.
  fs::remove(mFolder / "clip" / arimake::frameFileName(mOptions, 2));
  // With no path given this runs on the five-frame clip from SetUp, which mPath still names
  // although mFiles now holds another clip. A missing frame must neither fail the call nor alter
  // the record.
  const Run gap = Dialog("slide scrubSlider 3; click okButton", mDefaults);
  ASSERT_TRUE(gap.seen);
  EXPECT_EQ(gap.result, kResultNoError);
  EXPECT_TRUE(SameBytes(gap.record, mDefaults));
}

TEST_F(SettingsDialog, TheTimecodeIsTheFramesOwnAtTheClipsRate) {
  for (const std::uint32_t rate : {24000u, 25000u, 50000u}) {
    SCOPED_TRACE(rate);
    // With 31 frames the last one lies beyond the first second at 24 and 25 frames per second, so
    // a timecode that failed to carry frames into seconds would show.
    mOptions.frameCount = 31;
    mOptions.frameRate = rate;
    mFiles = arimake::writeClip(mOptions, mFolder / std::to_string(rate));
    const std::u16string path = builtplugin::Wide(mFiles[0]);
    // The slide passes through intermediate positions before it ends on frame 30, and the timecode
    // must belong to the final one.
    const Run run = Dialog("slide scrubSlider 0..30 3; click okButton", Defaults(path), &path);
    ASSERT_TRUE(run.seen);
    EXPECT_EQ(run.seen->timecode, Bcd(arimake::frameTimecode(mOptions, 30)));
  }
}

TEST(UserActions, ScriptsThatAreWrongSayWhich) {
  for (const char* script : {"jump okButton", "slide s", "slide s x", "slide s 1..x 3", "slide s 1..2 0", "pick p -1",
                             "pick p 'open", "key tab", "click", "snap"}) {
    try {
      (void)HostKit::ParseUserActions(script);
      // Reached only when the parser accepted a script it should have refused.
      ADD_FAILURE() << script;
    } catch (const HostKit::ActionScriptError& error) {
      // The message must quote at least the first four characters of the faulty script, which is
      // enough to tell which action was wrong.
      EXPECT_NE(std::string(error.what()).find(std::string(script).substr(0, 4)), std::string::npos) << error.what();
    }
  }
  // A semicolon inside quotes does not split an action, the empty action between two semicolons is
  // dropped, and typed text loses its outer blanks but keeps the inner one. That leaves three
  // actions.
  const auto actions = HostKit::ParseUserActions(" pick exposure 'a; b' ;\n slide s 1..2 4;;type f 7 000 ");
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].text, "a; b");
  EXPECT_EQ(actions[1].steps, 4);
  EXPECT_EQ(actions[2].text, "7 000");
  // Blanks of every kind separate words and are trimmed alike: these are no actions at all.
  EXPECT_TRUE(HostKit::ParseUserActions("\f; \v\t;\r\n").empty());
}

}  // namespace

namespace {

// The plug-in built with a layout of its own: its dialog fails as it initialises.
TEST(SettingsDialogLayouts, ControlsMissingOrOfAnotherKindReachTheAlert) {
  const char* library =
#if defined(_WIN32)
      "ImporterARRIRAW.dll";
#else
      "ImporterARRIRAW.so";
#endif
  // Pairs each variant's folder with the error it must raise: an absent OK button breaks a
  // contract, and a slider under the button's identifier fails the type cast.
  const std::pair<const char*, const char*> variants[] = {
      {"layout-NoOkButton", "An input contract violation has occurred!"},
      {"layout-OkButtonSlider", "Invalid type conversion."},
  };
  const osptest::ScratchFolder folder("settings-layouts");
  arimake::ClipOptions options;
  options.geometry = *arimake::geometryPreset("small");
  const auto files = arimake::writeClip(options, folder.Path());
  const std::u16string path = builtplugin::Wide(files[0]);
  for (const auto& [variant, message] : variants) {
    SCOPED_TRACE(variant);
    auto plugin = HostKit::Plugin::Load(HostKit::ProgramFolder() / ".." / variant / library);
    ImporterInfoRec info{};
    ASSERT_EQ(plugin->Initialize(info), kResultInitialized);
    std::string alert;
    // The handler collects the text in a local string by reference, so the previous handler has to
    // be put back before that string goes out of scope.
    const auto previous = BXT::SetUnhandledExceptionAlertHandler([&alert](bool&, const std::string& text) {
      alert += text;
      return false;
    });
    HostKit::ScriptedUser user(HostKit::ParseUserActions("click okButton"), nullptr);
    HostKit::UiSession ui(&user);
    Record record{};
    // Filled in by hand because this fixture-free test has no defaults to start from. With another
    // tag the plug-in could refuse the record before it ever built the dialog.
    record.tag = 8;
    record.exposureIndex = 1100;
    const Record before = record;
    SettingsDialogClipRec clip{};
    clip.path = path.c_str();
    SettingsDialogBufferRec buffer{};
    buffer.buffer = &record;
    buffer.length = sizeof record;
    // The exception raised inside the dialog must not cross the plug-in boundary; the host sees a
    // result code and the alert, whose text also names the selector.
    EXPECT_EQ(plugin->SettingsDialog(clip, buffer), kResultUnsupported);
    BXT::SetUnhandledExceptionAlertHandler(previous);
    EXPECT_NE(alert.find(message), std::string::npos) << alert;
    EXPECT_NE(alert.find("selector:38"), std::string::npos) << alert;
    EXPECT_TRUE(SameBytes(record, before));
    EXPECT_EQ(user.Performed(), 0u) << "the dialog was never shown";
  }
}

}  // namespace
