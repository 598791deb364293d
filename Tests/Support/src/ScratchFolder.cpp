#include "TestSupport/ScratchFolder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include <BXTFoundation/ProcessLifetime.h>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace osptest {
namespace {

long long ProcessNumber() {
#if defined(_WIN32)
  return _getpid();
#else
  return ::getpid();
#endif
}

void Remove(const std::filesystem::path& path) {
  // What a test left read-only or half written is not worth failing the next one over.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// The folders not yet removed. A process that ends through exit() (a death test's child, a program that
// exits from inside a test) destroys no test's objects, so these go when the process ends.
struct LiveFolders {
  LiveFolders() {
    std::atexit([] { Get().RemoveAll(); });
  }

  static LiveFolders& Get() {
    static LiveFolders& sFolders = BXT::ProcessLifetime<LiveFolders>();
    return sFolders;
  }

  void Add(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    paths.push_back(path);
  }
  void Forget(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  }
  void RemoveAll() {
    std::lock_guard lock(mutex);
    for (const auto& path : paths) Remove(path);
    paths.clear();
  }

  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
};

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) {
  static std::atomic<unsigned> sMade{0};
  mPath = std::filesystem::temp_directory_path() /
          (prefix + "-" + std::to_string(ProcessNumber()) + "-" + std::to_string(sMade.fetch_add(1)));
  std::filesystem::remove_all(mPath);
  std::filesystem::create_directories(mPath);
  LiveFolders::Get().Add(mPath);
}

ScratchFolder::~ScratchFolder() {
  LiveFolders::Get().Forget(mPath);
  Remove(mPath);
}

}  // namespace osptest
