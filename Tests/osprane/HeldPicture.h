// Holding an export of osprane inside one picture, for the tests that must act while it runs.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>

namespace osprane_test {

// Holds an export inside one picture, so that a signal lands while it runs however fast or slow the
// machine: the picture's temporary file is a pipe of the smallest capacity, and its writer waits inside the
// picture until the pipe is read (any picture larger than the capacity). Made before the export starts.
class HeldPicture {
 public:
  explicit HeldPicture(const std::filesystem::path& partial) : mPath(partial) {
    std::filesystem::create_directories(partial.parent_path());
    EXPECT_EQ(::mkfifo(partial.c_str(), 0644), 0);
    mReader = ::open(partial.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(mReader, 0);
    // Linux rounds the asked size up to its smallest, one page.
    const int capacity = ::fcntl(mReader, F_SETPIPE_SZ, 1);
    mCapacity = capacity > 0 ? static_cast<std::size_t>(capacity) : 65536;
  }
  ~HeldPicture() {
    if (mReader >= 0) ::close(mReader);
  }
  HeldPicture(const HeldPicture&) = delete;
  HeldPicture& operator=(const HeldPicture&) = delete;

  // True once the export writes the picture (it then waits for the pipe to be read); false when `child`
  // ended first.
  bool WaitUntilWritten(pid_t child) {
    pollfd reader{mReader, POLLIN, 0};
    for (;;) {
      if (::poll(&reader, 1, 100) > 0 && (reader.revents & POLLIN) != 0) return true;
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        mEndedStatus = status;
        return false;
      }
    }
  }

  // Lets the picture be finished: reads the pipe until its writer closes it. Returns the bytes read; more
  // than Capacity() means the writer was held.
  std::size_t Release() {
    const int flags = ::fcntl(mReader, F_GETFL);
    (void)::fcntl(mReader, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[65536];
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(mReader, buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(got);
    return total;
  }

  std::size_t Capacity() const { return mCapacity; }
  int EndedStatus() const { return mEndedStatus; }

 private:
  std::filesystem::path mPath;
  int mReader = -1;
  std::size_t mCapacity = 0;
  int mEndedStatus = 0;
};

}  // namespace osprane_test
