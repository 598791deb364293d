// The scratch folder the tests make their files in: made empty, one of its own for each, gone afterwards
// with everything in it, also when the process ends through exit().
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <TestSupport/ScratchFolder.h>

namespace {

namespace fs = std::filesystem;

TEST(ScratchFolder, IsMadeEmptyAndOwnAndGoesWithEverythingInIt) {
  fs::path first, second;
  {
    const osptest::ScratchFolder a("support-scratch");
    const osptest::ScratchFolder b("support-scratch");
    first = a.Path();
    second = b.Path();
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path() / "", fs::temp_directory_path() / "");
    EXPECT_EQ(first.filename().string().rfind("support-scratch-", 0), 0u) << first;
    ASSERT_TRUE(fs::is_directory(first));
    EXPECT_TRUE(fs::is_empty(first));
    EXPECT_EQ(a / "x", first / "x");
    fs::create_directories(a / "deep" / "er");
    std::ofstream(a / "deep" / "er" / "file") << "x";
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
std::string Text(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

TEST(ScratchFolder, GoesAlsoWhenTheProcessExits) {
  // A forked child, so that it knows where to leave the name of its folder: outside any scratch folder,
  // which would go too.
  GTEST_FLAG_SET(death_test_style, "fast");
  const fs::path note = fs::temp_directory_path() / ("support-scratch-note-" + std::to_string(::getpid()));
  EXPECT_EXIT(
      {
        const osptest::ScratchFolder folder("support-scratch-exit");
        std::ofstream(note) << folder.Path().string() << "\n";
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const fs::path left = Text(note);
  fs::remove(note);
  ASSERT_FALSE(left.empty());
  EXPECT_FALSE(fs::exists(left)) << left;
}
#endif

}  // namespace
