/*
 * Checks the dispatcher selector by selector, mostly over fake routes, so that finding the
 * instance, answering without one and creating one are tested apart from what the handlers do. A
 * case table says where each selector's record holds its instance and what comes back with and
 * without it; a request supplies zeroed records and puts the instance in place, and the fakes log
 * which handler ran on which instance. The later tests make the fakes throw and watch the
 * exception guard through a recorder in the alert handler's place. Both the fakes' log and the
 * alert flags outlive a test, so they are reset around each use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <BXTFoundation/ExceptionAlert.h>
#include <ImporterAPI/Packed.h>

#include "AlertGuard.h"
#include "Dispatch.h"
#include "FakeHandlers.h"
#include "ImporterARRIRAW.h"

namespace {

using namespace ImporterAPI;
using ARRIRAW::CreateImporter;
using ARRIRAW::sCreateAlertFlag;
using ARRIRAW::sStdExceptionAlertFlag;
using ARRIRAW::sUnknownExceptionAlertFlag;

// Where a selector's record keeps the instance handle.
enum class Handle { kNone, kParam2, kFirstWordOfParam1, kFirstWordOfParam2, kWord92OfParam2, kWord20OfParam2 };

// One row per selector. Row 12, for example, answers 5 while the first word of param2 is zero;
// with an instance there the GetPropertiesText fake runs and its 1012 comes back. Rows such as 58
// run no handler but still answer 5 without an instance and 3 with one, which pins that the
// instance is looked for before the request is turned down.
struct Case {
  std::int32_t selector;
  Handle handle;
  Result nullAnswer;      // with no instance where the handle belongs
  Result instanceAnswer;  // with an instance there
  const char* handler;    // the fake handler that runs with an instance, or null
};

// F(47) is 1047. The rows' fixed answers stay at 101 or below, so a value above 1000 can only be a
// fake's answer passed through unchanged.
constexpr Result F(std::int32_t selector) { return FakeAnswer(selector); }

// Every dispatched selector whose answer does not come from a real handler of the plug-in as a whole.
const std::vector<Case> kCases = {
    {1, Handle::kNone, 0, 0, nullptr},
    {5, Handle::kWord92OfParam2, 3, 3, nullptr},
    {8, Handle::kParam2, 5, 0, nullptr},
    {9, Handle::kParam2, 3, 0, nullptr},
    {12, Handle::kFirstWordOfParam2, 5, F(12), "GetPropertiesText"},
    {13, Handle::kFirstWordOfParam2, 3, 3, nullptr},
    {23, Handle::kFirstWordOfParam2, 3, 3, nullptr},
    {24, Handle::kFirstWordOfParam2, 3, 3, nullptr},
    {25, Handle::kWord20OfParam2, 3, 3, nullptr},
    {28, Handle::kNone, 100, 100, nullptr},
    {29, Handle::kWord20OfParam2, 3, 3, nullptr},
    {30, Handle::kWord20OfParam2, 3, 3, nullptr},
    {36, Handle::kNone, 101, 101, nullptr},
    {38, Handle::kNone, F(38), F(38), "ShowSettingsDialog"},
    {40, Handle::kFirstWordOfParam1, 3, 3, nullptr},
    {43, Handle::kFirstWordOfParam1, 3, 3, nullptr},
    {44, Handle::kFirstWordOfParam2, 3, 3, nullptr},
    {45, Handle::kFirstWordOfParam1, 5, F(45), "GetFrameSize"},
    {46, Handle::kFirstWordOfParam1, 5, F(46), "CreateAsyncImporter"},
    {47, Handle::kFirstWordOfParam2, 5, F(47), "ImportImage"},
    {48, Handle::kFirstWordOfParam1, 3, 3, nullptr},
    {49, Handle::kFirstWordOfParam2, 3, 3, nullptr},
    {51, Handle::kFirstWordOfParam1, 5, F(51), "CopyClip"},
    {52, Handle::kFirstWordOfParam2, 5, F(52), "GetTimecode"},
    {53, Handle::kFirstWordOfParam2, 3, 3, nullptr},
    {55, Handle::kParam2, 3, 3, nullptr},
    {56, Handle::kFirstWordOfParam1, 5, F(56), "GetCopyDestinationPath"},
    {57, Handle::kNone, F(57), F(57), "GetContentState"},
    {58, Handle::kFirstWordOfParam2, 5, 3, nullptr},
    {59, Handle::kFirstWordOfParam1, 5, F(59), "GetFileNames"},
    {60, Handle::kFirstWordOfParam1, 5, 3, nullptr},
    {61, Handle::kFirstWordOfParam2, 5, 3, nullptr},
    {62, Handle::kFirstWordOfParam2, 5, 3, nullptr},
    {63, Handle::kFirstWordOfParam2, 5, 3, nullptr},
    {64, Handle::kFirstWordOfParam2, 5, 3, nullptr},
    {66, Handle::kNone, F(66), F(66), "GetDefaultSettingsForFile"},
};

// Two zeroed records big enough for any selector, and the instance placed where a case says.
struct Request {
  // Zeroed bytes read as a null instance at whatever offset a selector uses, so a fresh request is
  // already the "no instance" case. The two params point into this object's own vectors; a copied
  // Request would still address the source's records.
  std::vector<unsigned char> record1 = std::vector<unsigned char>(8192, 0);
  std::vector<unsigned char> record2 = std::vector<unsigned char>(8192, 0);
  void* param1 = record1.data();
  void* param2 = record2.data();

  // For kParam2 the parameter itself is the handle, so the record is replaced by the instance. The
  // other places take a 64-bit value at a byte offset inside the record; 92 and 20 are not
  // multiples of 8, which is why the value goes through WriteAt and not through a plain 64-bit
  // pointer.
  void Place(Handle where, const void* instance) {
    const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(instance));
    switch (where) {
      case Handle::kNone: break;
      case Handle::kParam2: param2 = const_cast<void*>(instance); break;
      case Handle::kFirstWordOfParam1: WriteAt(param1, 0, value); break;
      case Handle::kFirstWordOfParam2: WriteAt(param2, 0, value); break;
      case Handle::kWord92OfParam2: WriteAt(param2, 92, value); break;
      case Handle::kWord20OfParam2: WriteAt(param2, 20, value); break;
    }
  }
};

// The host's alert as the tests see it: every text it got, and the answer it gives.
struct AlertRecorder {
  std::vector<std::string> texts;
  // What the handler returns to the guard: false lets the dispatcher swallow the exception and
  // answer, true makes it rethrow.
  bool answer = false;
  // When true, the handler sets the flag it was handed, which mutes later alerts of that same
  // catch clause.
  bool setFlag = false;

  // The flags are process-wide, and one left set would keep an expected alert from reaching the
  // recorder. The handler captures this, so the recorder has to stay where it was built until its
  // destructor takes the handler out.
  AlertRecorder() {
    sStdExceptionAlertFlag = false;
    sUnknownExceptionAlertFlag = false;
    sCreateAlertFlag = false;
    BXT::SetUnhandledExceptionAlertHandler([this](bool& flag, const std::string& text) {
      texts.push_back(text);
      if (setFlag) flag = true;
      return answer;
    });
  }
  ~AlertRecorder() {
    // The handler goes first, since it refers to this object; the flags are then cleared for
    // whichever test runs next.
    BXT::SetUnhandledExceptionAlertHandler(nullptr);
    sStdExceptionAlertFlag = false;
    sUnknownExceptionAlertFlag = false;
    sCreateAlertFlag = false;
  }
};

// Runs a request over the plug-in's own rows with the fakes as handlers, so the instance lookup is
// real and only the work behind it is replaced.
Result Dispatch(std::int32_t selector, void* param1, void* param2) {
  return ARRIRAW::DispatchSelector(FakeRoutes(), BXT::ObjectPtr(), selector, nullptr, param1, param2);
}

// The plug-in's own handlers, no fakes.
Result DispatchToPlugin(std::int32_t selector, void* param1, void* param2) {
  // Needed where the answer under test is the handler's own: over the fake routes, selectors 57
  // and 66 would answer 1057 and 1066 whatever their record held.
  return ARRIRAW::DispatchSelector(ARRIRAW::ImporterRoutes(), BXT::ObjectPtr(), selector, nullptr, param1, param2);
}

class DispatchTest : public ::testing::Test {
 protected:
  // The log and the behaviour live in one static object; without the reset a kThrowOther set by an
  // earlier test would make the fakes throw here too.
  void SetUp() override { Fakes().Reset(); }
};

TEST_F(DispatchTest, SelectorsOutsideTheTableAnswer3AndCallNothing) {
  std::map<std::int32_t, bool> listed;
  for (const Case& c : kCases) listed[c.selector] = true;
  // These five have no row in the case table but do not answer "unsupported" as a matter of
  // course, so the sweep below has to skip them.
  for (std::int32_t s : {0, 14, 27, 37, 39}) listed[s] = true;  // answered by real handlers, tested below
  // The sweep starts one below the lowest listed selector, 0, and ends one above the highest, 66,
  // so it covers both edges and the gaps between, such as 2 to 4.
  for (std::int32_t selector = -1; selector <= 67; ++selector) {
    if (listed.count(selector)) continue;
    Request request;
    EXPECT_EQ(Dispatch(selector, request.param1, request.param2), kResultUnsupported) << selector;
  }
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // before the minus is applied. With null params, an unknown selector has to be refused before
  // either record is read.
  for (std::int32_t selector : {std::int32_t{-2147483647 - 1}, std::int32_t{2147483647}, 67, 1000}) {
    EXPECT_EQ(Dispatch(selector, nullptr, nullptr), kResultUnsupported) << selector;
  }
  EXPECT_TRUE(Fakes().calls.empty());
}

// Each row runs twice, first with no instance and then with a fresh one. The log is reset before
// each half, so the call counts belong to that half alone.
TEST_F(DispatchTest, EachSelectorFindsItsInstanceAndRunsItsHandler) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("selector " + std::to_string(c.selector));
    {
      Fakes().Reset();
      Request request;
      // Only here does "no instance" mean a null parameter; in the other places the zeroed record
      // already says it.
      if (c.handle == Handle::kParam2) request.param2 = nullptr;
      EXPECT_EQ(Dispatch(c.selector, request.param1, request.param2), c.nullAnswer);
      // Selectors 38, 57 and 66 look for no instance, so their handler runs even in this half.
      // Selectors 1, 28 and 36 look for none either, but have no handler to run.
      const bool handlerWithoutInstance = c.handle == Handle::kNone && c.handler != nullptr;
      EXPECT_EQ(Fakes().calls.size(), handlerWithoutInstance ? 1u : 0u);
    }
    {
      Fakes().Reset();
      Request request;
      ImporterARRIRAW* instance = CreateImporter(nullptr);
      request.Place(c.handle, instance);
      EXPECT_EQ(Dispatch(c.selector, request.param1, request.param2), c.instanceAnswer);
      if (c.handler != nullptr) {
        // An ASSERT, because the next lines index the first call.
        ASSERT_EQ(Fakes().calls.size(), 1u);
        EXPECT_EQ(Fakes().calls[0].name, c.handler);
        // A kNone row has nowhere to place the instance, so there is no pointer to compare.
        if (c.handle != Handle::kNone) {
          EXPECT_EQ(Fakes().calls[0].instance, instance);
        }
      } else {
        EXPECT_TRUE(Fakes().calls.empty());
      }
      if (c.selector != kSelectorCloseFile) delete instance;  // selector 9 destroyed it
    }
  }
}

// 7 and 9 are not addresses of any record, so reading through them would most likely crash the
// test.
TEST_F(DispatchTest, ConstantAnswersIgnoreTheirArguments) {
  EXPECT_EQ(Dispatch(1, nullptr, nullptr), kResultNoError);
  EXPECT_EQ(Dispatch(1, reinterpret_cast<void*>(7), reinterpret_cast<void*>(9)), kResultNoError);
  EXPECT_EQ(Dispatch(28, nullptr, nullptr), kResultQuery28);
  EXPECT_EQ(Dispatch(36, nullptr, nullptr), kResultQuery36);
}

// Here param1 points at the file reference and param2 is the instance itself. The reference starts
// at 1 so that clearing it shows. Closing with the same instance afterwards relies on the release
// having left it alive; after the close it must not be deleted again.
TEST_F(DispatchTest, ReleaseClearsTheFileReferenceAndKeepsTheInstance) {
  ImporterARRIRAW* instance = CreateImporter(nullptr);
  std::uint64_t fileReference = 1;
  EXPECT_EQ(Dispatch(kSelectorReleaseFile, &fileReference, instance), kResultNoError);
  EXPECT_EQ(fileReference, 0u);
  fileReference = 1;
  EXPECT_EQ(Dispatch(kSelectorCloseFile, &fileReference, instance), kResultNoError);  // destroys it
  EXPECT_EQ(fileReference, 0u);
}

TEST_F(DispatchTest, PixelFormat) {
  ImporterARRIRAW* instance = CreateImporter(nullptr);
  PixelFormatRec record{};
  record.instance = reinterpret_cast<std::uintptr_t>(instance);
  // The index travels in param1 as a pointer value: null is index 0, the one format offered, and 1
  // is already out of range.
  EXPECT_EQ(Dispatch(kSelectorGetPixelFormat, nullptr, &record), kResultNoError);
  unsigned char bytes[4];
  // Compares the bytes in memory order, so a value with its four characters reversed would fail.
  std::memcpy(bytes, &record.pixelFormat, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "Bgrx");

  // A marker value: if it survives, the refused request wrote nothing to the record.
  record.pixelFormat = 0xDEADBEEF;
  EXPECT_EQ(Dispatch(kSelectorGetPixelFormat, reinterpret_cast<void*>(1), &record), kResultIndexOutOfRange);
  EXPECT_EQ(record.pixelFormat, 0xDEADBEEFu);

  // The index is still out of range, yet the answer is now kResultFailed: the missing instance is
  // noticed before the index is looked at.
  record.instance = 0;
  EXPECT_EQ(Dispatch(kSelectorGetPixelFormat, reinterpret_cast<void*>(1), &record), kResultFailed);
  EXPECT_EQ(record.pixelFormat, 0xDEADBEEFu);
  delete instance;
}

// The two requests differ in what they keep. Clip info leaves the new instance in the record
// although its handler answered 1037, not 0; an open that answers 1039 leaves the record's word at
// zero. An instance found in a record belongs to the test, which deletes it.
TEST_F(DispatchTest, ClipInfoAndOpenCreateTheMissingInstanceAndLeaveItInTheRecord) {
  Request request;
  EXPECT_EQ(Dispatch(kSelectorGetClipInfo, nullptr, request.param2), F(37));
  auto* created = ReadPointerAt<ImporterARRIRAW>(request.param2, offsetof(ClipInfoRec, instance));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(Fakes().calls.at(0).instance, created);
  // With the instance in place, the next request uses it.
  EXPECT_EQ(Dispatch(kSelectorGetClipInfo, nullptr, request.param2), F(37));
  EXPECT_EQ(Fakes().calls.at(1).instance, created);
  delete created;

  // An open keeps the instance it made only when the open succeeded.
  Request failed;
  std::uint64_t fileReference = 0;
  // In its default behaviour the fake answers 1039, and anything but kResultNoError counts as a
  // failed open.
  EXPECT_EQ(Dispatch(kSelectorOpenFile, &fileReference, failed.param2), F(39));
  EXPECT_EQ(ReadAt<std::uint64_t>(failed.param2, offsetof(OpenFileRec, instance)), 0u);
  EXPECT_EQ(Fakes().calls.at(2).name, "CreateAndOpenFile");

  // The log is not reset, so the indexes run on: 0 and 1 are the clip info requests, 2 the failed
  // open, 3 and 4 the two that succeed.
  Fakes().behaviour = FakeBehaviour::kSucceed;
  Request open;
  EXPECT_EQ(Dispatch(kSelectorOpenFile, &fileReference, open.param2), kResultNoError);
  auto* opened = ReadPointerAt<ImporterARRIRAW>(open.param2, offsetof(OpenFileRec, instance));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Fakes().calls.at(3).name, "CreateAndOpenFile");
  EXPECT_EQ(Fakes().calls.at(3).instance, opened);
  // The same record now holds the instance from the first open, so this one takes the plain
  // OpenFile path and makes no second instance.
  EXPECT_EQ(Dispatch(kSelectorOpenFile, &fileReference, open.param2), kResultNoError);
  EXPECT_EQ(Fakes().calls.at(4).name, "OpenFile");
  EXPECT_EQ(Fakes().calls.at(4).instance, opened);
  delete opened;
}

TEST_F(DispatchTest, ContentStateWithoutARecordAnswers5) {
  EXPECT_EQ(DispatchToPlugin(kSelectorGetContentState, nullptr, nullptr), kResultFailed);
  EXPECT_EQ(DispatchToPlugin(kSelectorGetDefaultSettings, nullptr, nullptr), kResultFailed);
}

// Exception guard.

TEST(AlertText, ByteForByte) {
  struct TextCase {
    // Only the low 32 bits reach the text: 0x7F1234ABCD prints as 0x1234abcd, and 0x7F00000000 as
    // 0x0.
    std::uint64_t handle;
    std::int32_t selector;
    // Null selects the "unknown EXCEPTION" wording, which has no what() part.
    const char* what;
    const char* text;
  };
  const TextCase cases[] = {
      {0x7F1234ABCDull, 47, "boom",
       "plugin.VnImportModule  importmod:0x1234abcd Threw an EXCEPTION during  selector:47. what() returned boom\n"},
      {0x7F1234ABCDull, 47, nullptr,
       "plugin.VnImportModule  importmod:0x1234abcd Threw an unknown EXCEPTION during  selector:47\n"},
      {0x7F00000000ull, 52, "boom",
       "plugin.VnImportModule  importmod:0x0 Threw an EXCEPTION during  selector:52. what() returned boom\n"},
      {0, 38, nullptr, "plugin.VnImportModule  importmod:0x0 Threw an unknown EXCEPTION during  selector:38\n"},
      {0xFFFFFFFFull, -5, "",
       "plugin.VnImportModule  importmod:0xffffffff Threw an EXCEPTION during  selector:-5. what() returned \n"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(ARRIRAW::RequestAlertText(c.handle, c.selector, c.what), c.text);
  }
}

// What a host or pool thread gets back from plug-in code: the body's answer, or the fallback whatever it throws.
TEST(RunNoThrow, AnswersTheBodyOrTheFallback) {
  struct ThrowCase {
    const char* name;
    void (*body)();
    bool returns;
  };
  const ThrowCase cases[] = {
      {"returns", [] {}, true},
      {"standard exception", [] { throw std::runtime_error("boom"); }, false},
      {"anything else", [] { throw 7; }, false},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The body's 5 and the fallback -2 differ, so the answer shows which path was taken.
    EXPECT_EQ(ARRIRAW::RunNoThrow(-2,
                                  [&] {
                                    c.body();
                                    return 5;
                                  }),
              c.returns ? 5 : -2);
    // Without a fallback argument the answer is a bool: true if the body returned, false if it
    // threw.
    EXPECT_EQ(ARRIRAW::RunNoThrow(c.body), c.returns);
  }
}

// The low 32 bits of a real instance's address, as the alert text shows them.
std::string LowHex(const void* instance) {
  // Room enough: 32 bits give at most eight hex digits plus the terminator.
  char digits[16];
  std::snprintf(digits, sizeof(digits), "%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(instance)));
  return digits;
}

TEST_F(DispatchTest, TheAlertNamesTheNotedHandleAndTheSelector) {
  struct TextCase {
    std::int32_t selector;
    std::size_t handleOffset;
    // Whether the alert should show the instance. The instance is written into the record in every
    // case, so the cases with false prove that its presence alone does not put it in the text.
    bool noted;
    FakeBehaviour behaviour;
    const char* what;
  };
  const TextCase cases[] = {
      {47, 0, true, FakeBehaviour::kThrowStd, "boom"},
      {47, 0, true, FakeBehaviour::kThrowOther, nullptr},
      // The open request notes no handle, whatever its record holds.
      {39, 36, false, FakeBehaviour::kThrowStd, "boom"},
      {38, 0, false, FakeBehaviour::kThrowOther, nullptr},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.selector);
    // Built anew for each case, which also clears the flags, so no case is muted by the one
    // before.
    AlertRecorder alert;
    Fakes().Reset();
    Fakes().behaviour = c.behaviour;
    ImporterARRIRAW* instance = CreateImporter(nullptr);
    Request request;
    WriteAt(request.param2, c.handleOffset, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(instance)));
    EXPECT_EQ(Dispatch(c.selector, request.param1, request.param2), kResultUnsupported);
    ASSERT_EQ(alert.texts.size(), 1u);
    const std::string hex = c.noted ? LowHex(instance) : "0";
    EXPECT_EQ(alert.texts[0],
              ARRIRAW::RequestAlertText(c.noted ? reinterpret_cast<std::uintptr_t>(instance) : 0, c.selector, c.what));
    // Checks the digits without the formatter under test, which the comparison above uses on both
    // sides.
    EXPECT_NE(alert.texts[0].find("importmod:0x" + hex + " Threw"), std::string::npos);
    delete instance;
  }
}

// The alert is still raised before each rethrow, hence two texts, and the exception keeps its
// type: a runtime_error stays one and the thrown 42 arrives as an int.
TEST_F(DispatchTest, AlertThatAsksForItRethrowsOutOfTheDispatcher) {
  AlertRecorder alert;
  alert.answer = true;
  Fakes().behaviour = FakeBehaviour::kThrowStd;
  EXPECT_THROW(Dispatch(kSelectorSettingsDialog, nullptr, nullptr), std::runtime_error);
  Fakes().behaviour = FakeBehaviour::kThrowOther;
  EXPECT_THROW(Dispatch(kSelectorSettingsDialog, nullptr, nullptr), int);
  EXPECT_EQ(alert.texts.size(), 2u);
}

TEST_F(DispatchTest, ASetFlagSilencesOnlyItsOwnClause) {
  AlertRecorder alert;
  alert.setFlag = true;
  Fakes().behaviour = FakeBehaviour::kThrowOther;
  EXPECT_EQ(Dispatch(kSelectorSettingsDialog, nullptr, nullptr), kResultUnsupported);
  EXPECT_TRUE(sUnknownExceptionAlertFlag);
  // From here on the handler leaves flags alone, so the unknown-exception flag stays set from the
  // first alert, and the standard one must still be clear at the end.
  alert.setFlag = false;
  EXPECT_EQ(Dispatch(kSelectorSettingsDialog, nullptr, nullptr), kResultUnsupported);
  EXPECT_EQ(alert.texts.size(), 1u);  // the second unknown exception raised no alert

  Fakes().behaviour = FakeBehaviour::kThrowStd;
  EXPECT_EQ(Dispatch(kSelectorSettingsDialog, nullptr, nullptr), kResultUnsupported);
  EXPECT_EQ(alert.texts.size(), 2u);
  EXPECT_FALSE(sStdExceptionAlertFlag);
}

}  // namespace
