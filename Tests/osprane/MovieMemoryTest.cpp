// The memory a movie export may hold: the encoder's table comes out of the frame cache's budget while the
// movie is written, so the frames decoded ahead of the encoder make room for it.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include <HostKit/HostSuites.h>
#include <ImporterAPI/VPixSuites.h>
#include <TestSupport/ScratchFolder.h>

#include "FrameSource.h"
#include "MovieExport.h"
#include "MovieWriter.h"

namespace {

constexpr std::int32_t kWidth = 1280, kHeight = 720;

// Black frames of the movie's size; notes the frame cache's budget whenever the writer's side takes one.
class BudgetNotingSource : public osprane::FrameSource {
 public:
  std::unique_ptr<osprane::HostFrame> Next() override {
    budgets.push_back(HostKit::GetFrameCacheBudget());
    ImporterAPI::VPixHandle frame = nullptr;
    EXPECT_EQ(HostKit::VPixCreatorSuite()->CreateBuffer(&frame, 2, ImporterAPI::kDecoderPixelFormat, kWidth, kHeight,
                                                        false, 0, 1, 1),
              0);
    return std::make_unique<osprane::HostFrame>(frame);
  }

  std::vector<std::size_t> budgets;
};

TEST(MovieMemory, TheEncodersTableIsLentFromTheFrameCacheWhileTheMovieIsWritten) {
  if (!osprane::MoviesAvailable()) GTEST_SKIP() << "this build writes no movies";
  HostKit::InstallHostSuites();
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // FFmpeg's DNxHR encoder: (qmax 1024 + 1) quantisers x 80 x 45 macroblocks x two ints.
  constexpr std::size_t kDnxhrTable = std::size_t{1025} * 80 * 45 * 8;
  struct Case {
    osprane::MovieCodec codec;
    const char* profile;
    std::size_t budget;
    std::size_t table;         // what the writer says its encoder keeps
    std::size_t whileWritten;  // the cache's budget while the frames go to the movie
  };
  const Case cases[] = {
      {osprane::MovieCodec::kProRes, "hq", 1024 * kMiB, 0, 1024 * kMiB},
      {osprane::MovieCodec::kDnxhr, "lb", 1024 * kMiB, kDnxhrTable, 1024 * kMiB - kDnxhrTable},
      // Never more than half: frames decoded ahead keep room to wait.
      {osprane::MovieCodec::kDnxhr, "lb", 40 * kMiB, kDnxhrTable, 20 * kMiB},
  };
  const osptest::ScratchFolder folder("movie-memory");
  const std::size_t before = HostKit::GetFrameCacheBudget();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << osprane::MovieCodecLabel(c.codec) << " " << c.profile << ", budget "
                                    << c.budget / kMiB << " MiB");
    HostKit::SetFrameCacheBudget(c.budget);
    osprane::MovieFormat format;
    format.profile = osprane::FindMovieProfile(c.codec, c.profile);
    format.width = kWidth;
    format.height = kHeight;
    osprane::MovieWriter movie(folder / "memory.mov", format);
    EXPECT_EQ(movie.EncoderTableBytes(), c.table);
    BudgetNotingSource frames;
    double wait = 0;
    ASSERT_TRUE(osprane::WriteMovieFrames(
        frames, movie, 3, [](std::uint32_t) {}, wait));
    EXPECT_EQ(frames.budgets, std::vector<std::size_t>(3, c.whileWritten));
    EXPECT_EQ(HostKit::GetFrameCacheBudget(), c.budget);
    EXPECT_EQ(movie.FramesWritten(), 3u);
  }
  HostKit::SetFrameCacheBudget(before);
}

}  // namespace
