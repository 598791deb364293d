/*
 * Checks which bytes of the host's records the plug-in writes, and what becomes of an instance
 * when its creation or its first handler fails. For the byte checks a record is filled with a
 * sentinel and compared afterwards. For the failures, this program replaces the global operator
 * new and delete, which can refuse or count blocks of the instance's size. Those switches, the
 * fakes and the alert flags are global, so each test has to put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include <BXTFoundation/ExceptionAlert.h>
#include <ImporterAPI/Packed.h>
#include <zilcore/config/Localizer.h>

#include "AlertGuard.h"
#include "Dispatch.h"
#include "FakeHandlers.h"
#include "ImporterARRIRAW.h"

// Instance creation fails when the allocation of the instance itself fails: this test program's operator new
// refuses allocations of exactly the instance's size while sFailInstanceAllocation is set.
static std::atomic<bool> sFailInstanceAllocation{false};
// While set, blocks of the instance's size count as live instances from their allocation to their release.
static std::atomic<bool> sCountInstances{false};
// Goes up for a block that gets a slot in sInstanceBlocks and down when that block is freed, so it
// tracks the filled slots.
static std::atomic<int> sLiveInstances{0};
// A plain array, because a growing container would allocate and so call the operator new that is
// using it. With 64 blocks recorded, further ones are not counted.
static void* sInstanceBlocks[64];

// Instances are recognised by size alone, so while a switch is on, any other block of exactly that
// size is refused or counted as well. Keep the switched-on stretch short.
void* operator new(std::size_t size) {
  if (sFailInstanceAllocation.load() && size == sizeof(ImporterARRIRAW)) throw std::bad_alloc();
  // A request for zero bytes must still return a usable pointer, and malloc(0) may return null.
  void* block = std::malloc(size ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  if (sCountInstances.load() && size == sizeof(ImporterARRIRAW)) {
    for (void*& slot : sInstanceBlocks) {
      if (slot == nullptr) {
        slot = block;
        ++sLiveInstances;
        break;
      }
    }
  }
  return block;
}

// Runs on every delete, whether or not counting is still on, so a block counted earlier is taken
// off whenever it is freed.
static void ForgetInstanceBlock(void* block) {
  // Free slots hold null. Without this return, deleting a null pointer would match each free slot
  // and lower the count once for each.
  if (block == nullptr) return;
  for (void*& slot : sInstanceBlocks) {
    if (slot == block) {
      slot = nullptr;
      --sLiveInstances;
    }
  }
}
// The replacements pair malloc with free; the compiler sees only the free behind a delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* block) noexcept {
  ForgetInstanceBlock(block);
  std::free(block);
}
// The compiler may call this sized form in place of the plain one, so both have to take the block
// off the list.
void operator delete(void* block, std::size_t) noexcept {
  ForgetInstanceBlock(block);
  std::free(block);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using namespace ImporterAPI;
using ARRIRAW::sCreateAlertFlag;
using ARRIRAW::sStdExceptionAlertFlag;
using ARRIRAW::sUnknownExceptionAlertFlag;

// A byte counts as written when it differs from this, so a write that happens to store 0xA5 goes
// unseen. Checks of the values themselves are needed beside the offsets.
constexpr unsigned char kSentinel = 0xA5;

template <typename Record>
std::vector<unsigned char> Bytes(const Record& record) {
  // Takes the whole object, padding included, so stray writes between fields show up too.
  const auto* first = reinterpret_cast<const unsigned char*>(&record);
  return std::vector<unsigned char>(first, first + sizeof(Record));
}

// The offsets of a record whose bytes differ from the sentinel.
template <typename Record>
std::set<std::size_t> ChangedOffsets(const Record& record) {
  std::set<std::size_t> changed;
  const auto bytes = Bytes(record);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != kSentinel) changed.insert(i);
  }
  return changed;
}

// Range(12, 3) gives 12, 13 and 14; the end is not included.
std::set<std::size_t> Range(std::size_t offset, std::size_t count) {
  std::set<std::size_t> r;
  for (std::size_t i = 0; i < count; ++i) r.insert(offset + i);
  return r;
}

std::set<std::size_t> Union(std::initializer_list<std::set<std::size_t>> parts) {
  std::set<std::size_t> all;
  for (const auto& p : parts) all.insert(p.begin(), p.end());
  return all;
}

// Unlike the helper of the dispatcher tests, this one lets the caller pass the host parameters.
Result Dispatch(std::int32_t selector, void* hostParams, void* param1, void* param2) {
  return ARRIRAW::DispatchSelector(FakeRoutes(), BXT::ObjectPtr(), selector, hostParams, param1, param2);
}

TEST(FormatDescription, WritesTheListedBytesAndNoOther) {
  FormatDescRec record;
  std::memset(&record, kSentinel, sizeof(record));
  EXPECT_EQ(Dispatch(kSelectorGetFormat, nullptr, nullptr, &record), kResultNoError);

  EXPECT_EQ(ReadAt<std::uint32_t>(&record, 0), 0x41525249u);
  EXPECT_EQ(ReadAt<std::uint32_t>(&record, 4), 0xC008u);
  EXPECT_STREQ(record.formatName, "ARRIRAW Files");
  EXPECT_STREQ(record.shortName, "ARRIRAW Files");
  EXPECT_EQ(std::memcmp(record.extensions, "ari\0", 4), 0);
  // Thirteen characters and the terminator make 14 bytes, so the names cover offsets 12 to 25 and
  // 268 to 281. Bytes 8 to 11 and the unused rest of each name field must keep the sentinel, which
  // rules out clearing the record first.
  const std::size_t nameBytes = std::strlen("ARRIRAW Files") + 1;
  EXPECT_EQ(ChangedOffsets(record), Union({Range(0, 8), Range(12, nameBytes), Range(268, nameBytes), Range(300, 4)}));
}

// The index is checked before anything is written, so the record must come back with every
// sentinel byte in place.
TEST(FormatDescription, OtherIndicesAnswer301AndTouchNothing) {
  for (std::intptr_t index : {std::intptr_t{1}, std::intptr_t{-1}, std::intptr_t{0x100000000} + 1}) {
    FormatDescRec record;
    std::memset(&record, kSentinel, sizeof(record));
    EXPECT_EQ(Dispatch(kSelectorGetFormat, nullptr, reinterpret_cast<void*>(index), &record), kResultIndexOutOfRange);
    EXPECT_TRUE(ChangedOffsets(record).empty()) << index;
  }
}

TEST(FormatDescription, ALongLocalisedNameIsCutToFitTheShortField) {
  // Forty bytes of text (with a two-byte character across the cut) still leave terminated fields.
  const std::string longName = std::string(30, 'x') + "\xC3\xA9" + "12345678";
  // The text is 40 bytes long. The short name starts at 268 and the extensions at 300, which
  // leaves 31 bytes of text and a terminator. Byte 31 would be the first half of the two-byte
  // character, so the cut moves back to 30.
  zilcore::config::Localizer::Get().SetText("$$$/Osprane/Importers/ImporterARRIRAW/Name", BXT::MakeString(longName));
  FormatDescRec record;
  std::memset(&record, kSentinel, sizeof(record));
  EXPECT_EQ(Dispatch(kSelectorGetFormat, nullptr, nullptr, &record), kResultNoError);
  // The localizer is shared, and a text left in it would change the name that other tests expect.
  zilcore::config::Localizer::Get().ClearTexts();
  EXPECT_EQ(std::string(record.formatName), longName);
  EXPECT_EQ(std::string(record.shortName), std::string(30, 'x'));  // cut before the split character
}

// Comparing the full set of changed offsets, and not just the seven values, also catches a write
// to any other word.
TEST(Initialize, Answers400AndSetsExactlyTheSevenWords) {
  ImporterInfoRec info;
  std::memset(&info, kSentinel, sizeof(info));
  EXPECT_EQ(Dispatch(kSelectorInitialize, nullptr, &info, nullptr), kResultInitialized);
  std::set<std::size_t> expected;
  for (std::size_t offset : {36, 52, 56, 84, 88, 92, 100}) {
    EXPECT_EQ(ReadAt<std::uint32_t>(&info, offset), 1u) << offset;
    const auto r = Range(offset, 4);
    expected.insert(r.begin(), r.end());
  }
  // A 1 written into a word leaves three of its bytes zero and the low byte 1: all four bytes changed.
  EXPECT_EQ(ChangedOffsets(info), expected);
}

// Makes every creation of an instance fail with bad_alloc and records the alerts that follow. The
// handler returns answer, which a test may change before a request: true asks for the exception to
// be thrown on.
struct CreateFailure : ::testing::Test {
  std::vector<std::string> texts;
  bool answer = false;
  void SetUp() override {
    Fakes().Reset();
    sCreateAlertFlag = sStdExceptionAlertFlag = sUnknownExceptionAlertFlag = false;
    BXT::SetUnhandledExceptionAlertHandler([this](bool&, const std::string& text) {
      texts.push_back(text);
      return answer;
    });
    sFailInstanceAllocation = true;
  }
  // Allocation is allowed again first, and the handler is removed because it points into this
  // fixture.
  void TearDown() override {
    sFailInstanceAllocation = false;
    BXT::SetUnhandledExceptionAlertHandler(nullptr);
    sCreateAlertFlag = sStdExceptionAlertFlag = sUnknownExceptionAlertFlag = false;
  }
};

TEST_F(CreateFailure, ClipInfoAnswers99AndLeavesNullInTheRecord) {
  std::vector<unsigned char> record(sizeof(ClipInfoRec), 0);
  WriteAt<std::uint64_t>(record.data(), 198, 0);
  EXPECT_EQ(Dispatch(kSelectorGetClipInfo, nullptr, nullptr, record.data()), kResultCreateFailed);
  EXPECT_EQ(ReadAt<std::uint64_t>(record.data(), 198), 0u);
  // Creation comes before the handler, so when it fails the handler must not run at all.
  EXPECT_TRUE(Fakes().calls.empty());
  ASSERT_EQ(texts.size(), 1u);
  // The type's name and the text of bad_alloc differ between compilers, so both are asked for here
  // and not spelled out.
  EXPECT_EQ(texts[0], std::string("<plugin.VnImportModule> An exception occured creating ImportModule ") +
                          typeid(ImporterARRIRAW).name() + " what() returned " + std::bad_alloc().what() + "\n");
}

TEST_F(CreateFailure, AnAlertThatAsksForTheExceptionHandsItToTheGuard) {
  answer = true;
  std::vector<unsigned char> record(sizeof(ClipInfoRec), 0);
  // The guard's own alert answers true as well, so the exception leaves the dispatcher.
  EXPECT_THROW(Dispatch(kSelectorGetClipInfo, nullptr, nullptr, record.data()), std::bad_alloc);
  // Two alerts for one failure: the creation alert lets the exception go, then the guard catches
  // it and raises its own.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[1].find("Threw an EXCEPTION during  selector:37. what() returned "), std::string::npos);

  // From here the same request is made with the creation flag set. No alert is raised, so nothing
  // asks for the exception and the answer is kResultCreateFailed.
  answer = false;
  texts.clear();
  sCreateAlertFlag = false;
  // A set creation flag silences the creation alert; the request then simply fails.
  sCreateAlertFlag = true;
  EXPECT_EQ(Dispatch(kSelectorGetClipInfo, nullptr, nullptr, record.data()), kResultCreateFailed);
  EXPECT_TRUE(texts.empty());
}

// A handler that throws after the request made its instance: the instance dies, the record keeps no handle.
TEST(CreatedInstance, AThrowingHandlerLeavesNoInstanceBehind) {
  Fakes().Reset();
  Fakes().behaviour = FakeBehaviour::kThrowStd;
  // Answers false, so that the guard swallows the exception and Dispatch returns normally.
  BXT::SetUnhandledExceptionAlertHandler([](bool&, const std::string&) { return false; });
  for (const auto& [selector, offset] : {std::pair{kSelectorGetClipInfo, offsetof(ClipInfoRec, instance)},
                                         std::pair{kSelectorOpenFile, offsetof(OpenFileRec, instance)}}) {
    SCOPED_TRACE(selector);
    // One buffer size, that of ClipInfoRec, serves both requests.
    std::vector<unsigned char> record(sizeof(ClipInfoRec), 0);
    std::uint64_t fileReference = 0;
    // Counting is on just for the request. The instance is made and destroyed inside it, so the
    // count must be back at 0 on return, while the recorded call shows that the handler was
    // reached.
    sCountInstances = true;
    EXPECT_EQ(Dispatch(selector, nullptr, &fileReference, record.data()), kResultUnsupported);
    sCountInstances = false;
    EXPECT_EQ(Fakes().calls.size(), 1u);
    EXPECT_EQ(sLiveInstances.load(), 0);
    EXPECT_EQ(ReadAt<std::uint64_t>(record.data(), offset), 0u);
    // Clears the calls alone; Reset would also put the behaviour back to kReturn, and the second
    // request would no longer throw.
    Fakes().calls.clear();
  }
  BXT::SetUnhandledExceptionAlertHandler(nullptr);
  sStdExceptionAlertFlag = false;
  Fakes().Reset();
}

}  // namespace
