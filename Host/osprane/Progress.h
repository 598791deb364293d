// A progress bar on standard error, drawn only when standard error is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace osprane {

class Progress {
 public:
  Progress(std::string label, std::uint32_t total);
  // Ends the bar's line when one was drawn.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(std::uint32_t done);

 private:
  std::string mLabel;
  std::uint32_t mTotal;
  bool mShown;
  bool mDrawn = false;
};

}  // namespace osprane
