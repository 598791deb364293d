/*
 * Draws a text bar that overwrites itself through a carriage return, so the line is ended only
 * when the object goes, and only if something was drawn.
 */
#include "Progress.h"

#include <cstdio>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#define OSPRANE_ISATTY _isatty
#define OSPRANE_FILENO _fileno
#else
#include <unistd.h>
#define OSPRANE_ISATTY isatty
#define OSPRANE_FILENO fileno
#endif

namespace osprane {
namespace {
constexpr std::uint32_t kBarWidth = 24;
}

Progress::Progress(std::string label, std::uint32_t total)
    : mLabel(std::move(label)), mTotal(total), mShown(OSPRANE_ISATTY(OSPRANE_FILENO(stderr)) != 0) {}

Progress::~Progress() {
  if (mDrawn) std::fputc('\n', stderr);
}

void Progress::Update(std::uint32_t done) {
  if (!mShown || mTotal == 0) return;
  // Widened to 64 bits because done * 24 can exceed 32; 50 of 200 fills 6 cells. The loop's second
  // bound keeps a `done` above the total inside the bar.
  const std::uint32_t filled = static_cast<std::uint32_t>(std::uint64_t{done} * kBarWidth / mTotal);
  std::string bar(kBarWidth, '.');
  for (std::uint32_t i = 0; i < filled && i < kBarWidth; ++i) bar[i] = '#';
  std::fprintf(stderr, "\r%s [%s] %u/%u", mLabel.c_str(), bar.c_str(), done, mTotal);
  std::fflush(stderr);
  mDrawn = true;
}

}  // namespace osprane
