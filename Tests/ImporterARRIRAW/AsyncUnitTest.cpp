// The asynchronous importer's own parts, on the plug-in's code: frame identity, read lengths, the shared
// decode executor and what the importer keeps alive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>

#include <ArriClipWriter.h>
#include <Clipworks/StillSequence.h>
#include <HostKit/HostSuites.h>
#include <HostKit/SuiteRegistry.h>
#include <ImporterAPI/AsyncImporterRecords.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/Suites.h>
#include <TestSupport/ScratchFolder.h>

#include "ArriHeader.h"
#include "ARRIRAWAsyncImporter.h"
#include "ARRIDecodeRequest.h"
#include "DecoderState.h"
#include "host/SuiteCache.h"

namespace {

using namespace ARRIRAW;
namespace fs = std::filesystem;

class AsyncUnit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HostKit::InstallHostSuites();
    host::RegisterSuiteService(HostKit::SuiteService());
  }
  void SetUp() override {
    arimake::ClipOptions options;
    options.geometry = *arimake::geometryPreset("small");
    options.frameCount = 10;
    mFiles = arimake::writeClip(options, mFolder.Path());
    const auto frame = arimake::makeFrameFile(options, 0);
    ArriRaw::ArriRawImageDecoder parser;
    ASSERT_FALSE(parser.read(mMetadata, frame.data(), frame.size()).isError());
    mSequence = CW::CreateStillSequenceFromExampleFile(BXT::MakeString(mFiles[0].string()));
    ASSERT_TRUE(mSequence);
  }
  void TearDown() override { HostKit::ClearFrameCache(); }

  // Builds an importer from the given state and the fixture's metadata and sequence. The state may
  // be null, which stands for a clip without a decoder.
  std::unique_ptr<ARRIRAWAsyncImporter> Importer(std::shared_ptr<ARRIRAWDecoderState> state) const {
    return std::make_unique<ARRIRAWAsyncImporter>(std::move(state), Header::ActiveImageWidth(mMetadata),
                                                  Header::ActiveImageHeight(mMetadata),
                                                  Header::FrameDurationTicks(mMetadata), mSequence);
  }

  // The record only points at the format and settings, so both must outlive it. The length is
  // passed separately from the array, which lets a test offer 40 bytes and declare 32.
  ImporterAPI::ImportImageRec Record(std::int64_t time, const ImporterAPI::FrameFormatRec& format,
                                     unsigned char* settings, std::int32_t length = 32) const {
    ImporterAPI::ImportImageRec record{};
    record.time = time;
    record.format = const_cast<ImporterAPI::FrameFormatRec*>(&format);
    record.settings = settings;
    record.settingsLength = length;
    return record;
  }

  const osptest::ScratchFolder mFolder{"osp-async-unit"};
  std::vector<fs::path> mFiles;
  ArriRaw::RawImageMetadata mMetadata;
  std::shared_ptr<CW::StillSequence> mSequence;
};

TEST_F(AsyncUnit, FrameIdentityNamesWhatDeterminesThePicture) {
  auto importer = Importer(CreateDecoderState(mMetadata, 1));
  auto reopened = Importer(CreateDecoderState(mMetadata, 1));
  const std::int64_t ticks = Header::FrameDurationTicks(mMetadata);
  const ImporterAPI::FrameFormatRec full{184, 100, ImporterAPI::kDecoderPixelFormat};
  const ImporterAPI::FrameFormatRec half{92, 50, ImporterAPI::kDecoderPixelFormat};
  unsigned char settings[40] = {8};
  unsigned char other[40] = {8};
  other[20] = 1;
  unsigned char beyond[40] = {8};
  beyond[35] = 1;  // past the 32 bytes of a record: counts only where the host says its record is longer

  // The identifier a frame request gets: resolved once, as the importer does.
  const auto MakeFrameIdentifier = [](const ARRIRAWAsyncImporter& from, const ImporterAPI::ImportImageRec& record) {
    const std::optional<RequestedFrame> frame = from.Resolve(record);
    return frame ? ARRIRAW::MakeFrameIdentifier(*from.DecoderState(), *frame) : zilcore::utility::Guid();
  };
  const zilcore::utility::Guid id = MakeFrameIdentifier(*importer, Record(ticks * 3, full, settings));
  EXPECT_FALSE(id.IsNull());
  EXPECT_EQ(MakeFrameIdentifier(*importer, Record(ticks * 3 + ticks / 2, full, settings)), id);
  EXPECT_EQ(MakeFrameIdentifier(*importer, Record(ticks * 3, full, beyond)), id);
  EXPECT_NE(MakeFrameIdentifier(*importer, Record(ticks * 3, full, beyond, 40)), id);
  EXPECT_NE(MakeFrameIdentifier(*importer, Record(ticks * 3, full, other)), id);
  EXPECT_NE(MakeFrameIdentifier(*importer, Record(ticks * 3, half, settings)), id);
  EXPECT_NE(MakeFrameIdentifier(*importer, Record(ticks * 4, full, settings)), id);
  EXPECT_NE(MakeFrameIdentifier(*reopened, Record(ticks * 3, full, settings)), id);
  EXPECT_EQ(FrameFileName(*importer, Record(ticks * 3, full, settings)), BXT::MakeString(mFiles[3].string()));
  EXPECT_EQ(FrameFileName(*importer, Record(ticks * 300, full, settings)), BXT::MakeString(mFiles[9].string()));
}

// A request gives the queue one signal: a negative answer from its read phase is the end of it, and the
// queue hears of no completion after it. Here the host's raw buffer creation throws, before the read is
// queued.
TEST_F(AsyncUnit, AFailureInsideTheReadPhaseIsItsNegativeAnswerOnly) {
  ImporterAPI::VPixCreator2Suite3 throwing = *HostKit::VPixCreatorSuite();
  throwing.CreateRawBuffer = [](ImporterAPI::VPixHandle*, std::int32_t, std::uint32_t, std::uint32_t) -> std::int32_t {
    throw std::runtime_error("no raw buffer");
  };
  const ImporterAPI::SuiteName& name = ImporterAPI::kVPixCreator2Suite;
  HostKit::OfferSuite(name.name, name.version, &throwing);
  host::ResetSuiteCacheForTesting();
  host::RegisterSuiteService(HostKit::SuiteService());
  const ARRIRAWSourceSettings settings = MakeDefaultSourceSettings(mMetadata);
  const RequestedFrame frame{3, 1, BXT::MakeString(mFiles[3].string()), &settings,
                             static_cast<std::int32_t>(sizeof(settings))};
  auto request = std::make_shared<ARRIDecodeRequest>(zilcore::utility::Guid::CreateUnique(), frame,
                                                     CreateDecoderState(mMetadata, 1));
  int completions = 0;
  const std::int32_t answer = request->InitiateIO([&completions](int) { ++completions; });
  HostKit::OfferSuite(name.name, name.version, HostKit::VPixCreatorSuite());
  host::ResetSuiteCacheForTesting();
  host::RegisterSuiteService(HostKit::SuiteService());
  EXPECT_LT(answer, 0);
  EXPECT_EQ(completions, 0);
}

TEST(AsyncReadLength, RoundsUpToTheAlignment) {
  struct Case {
    std::uint64_t size;
    std::uint32_t alignment;
    std::uint64_t length;
  };
  for (const Case& c : {Case{1, 1, 1},
                        {4096, 1, 4096},
                        {4097, 1, 4097},
                        {1, 4096, 4096},
                        {4096, 4096, 4096},
                        {4097, 4096, 8192},
                        {std::uint64_t{1} << 33, 4096, std::uint64_t{1} << 33},
                        {(std::uint64_t{1} << 31) + 1, 4096, (std::uint64_t{1} << 31) + 4096}}) {
    EXPECT_EQ(AlignedReadLength(c.size, c.alignment), c.length) << c.size << " at " << c.alignment;
  }
}

// The host's frame duration is the synchronous import's, for every rate field.
TEST(AsyncFrameDuration, TheLegacySuiteAgreesWithTheHeadersDuration) {
  for (const std::uint32_t field : {1u, 23976u, 24000u, 25000u, 29970u, 60000u, 119880u, 2000000000u}) {
    std::int64_t ticks = 0;
    ASSERT_EQ(HostKit::LegacySuite()->FrameDurationFromRate(static_cast<std::int32_t>(field), 1000, &ticks), 0);
    EXPECT_EQ(ticks, Header::FrameDurationFromRateField(field)) << field;
  }
  // Worked out by hand, so that a formula both share cannot pass wrong: 254016000000 ticks a second over the
  // field's thousandths of a frame a second, truncated. A field past the suite's 32-bit rate is refused
  // there, and the header's duration stands.
  struct Case {
    std::uint32_t field;
    std::int64_t ticks;
  };
  for (const Case& c : {Case{25000, 10160640000}, Case{23976, 10594594594}, Case{0xFFFFFFFF, 59142}}) {
    EXPECT_EQ(Header::FrameDurationFromRateField(c.field), c.ticks) << c.field;
    std::int64_t ticks = 0;
    if (c.field <= 0x7FFFFFFF) {
      ASSERT_EQ(HostKit::LegacySuite()->FrameDurationFromRate(static_cast<std::int32_t>(c.field), 1000, &ticks), 0);
      EXPECT_EQ(ticks, c.ticks) << c.field;
    } else {
      EXPECT_NE(HostKit::LegacySuite()->FrameDurationFromRate(static_cast<std::int32_t>(c.field), 1000, &ticks), 0);
    }
  }
}

// Importers alive at the same time share one sub-executor; once every queue is gone, the next makes anew.
TEST_F(AsyncUnit, ImportersShareOneDecodeExecutorWhileOneLives) {
  auto state = CreateDecoderState(mMetadata, 1);
  auto first = Importer(state);
  // A weak pointer watches the executor without keeping it alive; a shared one would make the
  // expiry below impossible.
  std::weak_ptr<zilcore::threads::AsyncThreadedExecutor> shared = sDecodeExecutor;
  ASSERT_FALSE(shared.expired());
  auto second = Importer(state);
  EXPECT_EQ(sDecodeExecutor.lock(), shared.lock());
  first.reset();
  EXPECT_FALSE(shared.expired());
  second.reset();
  // The executor may go a little after the last importer's destructor returns, so the test polls
  // for up to ten seconds instead of checking at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!shared.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(shared.expired());
  auto third = Importer(state);
  EXPECT_FALSE(sDecodeExecutor.expired());
}

// The importer keeps the decoder state, also with no other holder; it dies with selector 4.
TEST_F(AsyncUnit, TheDecoderStateDiesWithTheImporter) {
  auto state = CreateDecoderState(mMetadata, 1);
  const std::weak_ptr<ARRIRAWDecoderState> watch = state;
  // Moving the state leaves the importer as its only holder from the test's side, and release
  // gives up ownership because the destroy selector deletes the object. In "Importer::" the
  // language ignores the fixture's function of that name and finds the namespace.
  Importer::AsyncImporter* object = Importer(std::move(state)).release();
  const ImporterAPI::FrameFormatRec full{184, 100, ImporterAPI::kDecoderPixelFormat};
  unsigned char settings[32] = {8};
  ImporterAPI::AsyncFrameRec record{};
  record.object = object;
  record.image = Record(0, full, settings);
  // Ten requests are queued and none is waited for, so the destroy call below may find decodes
  // still pending.
  for (std::int64_t frame = 0; frame < 10; ++frame) {
    record.image.time = frame * Header::FrameDurationTicks(mMetadata);
    EXPECT_EQ(AsyncImporterEntry(ImporterAPI::kAsyncRequestFrame, &record), 0);
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(AsyncImporterEntry(ImporterAPI::kAsyncDestroy, object), 0);
  // Checked at once, without polling: when the destroy call returns, no pending decode may still
  // hold the state.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(AsyncImporterEntry(ImporterAPI::kAsyncDestroy, nullptr), 0);
}

// A frame request on an importer without a decoder state (a clip whose first frame could not be read).
TEST_F(AsyncUnit, WithoutADecoderStateNothingIsQueued) {
  auto importer = Importer(nullptr);
  const ImporterAPI::FrameFormatRec full{184, 100, ImporterAPI::kDecoderPixelFormat};
  unsigned char settings[32] = {8};
  auto record = Record(0, full, settings);
  // Format, settings, duration and sequence are all valid here, so the missing decoder state is
  // the only cause of the refusal. Both cancels still succeed, as there is nothing to cancel.
  EXPECT_EQ(importer->OnSelector0(record), ImporterAPI::kResultFileError);
  EXPECT_EQ(importer->OnSelector1(record), ImporterAPI::kResultNoError);
  EXPECT_EQ(importer->OnSelector2(), ImporterAPI::kResultNoError);
}

}  // namespace
