// A folder of a test's own under the temporary folder, made empty when the object is made and removed with
// everything in it when the object goes, or when the process ends through exit() before that.
#pragma once

#include <filesystem>
#include <string>

namespace osptest {

class ScratchFolder {
 public:
  // `prefix` starts the folder's name; the process and a count in it keep every folder of every test program
  // running at the same time apart. A folder left under the same name by an earlier process is removed first.
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return mPath; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return mPath / name; }

 private:
  std::filesystem::path mPath;
};

}  // namespace osptest
