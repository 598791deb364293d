// The clip's files on disk as a whole: their list, where they go in a destination folder, and their copy.
#pragma once

#include <cstdint>

#include <ImporterAPI/SelectorRecords.h>

namespace ARRIRAW {

// What the progress of one clip copy needs between the host's file copies.
struct CopyProgressContext {
  const ImporterAPI::CopyClipRec* record;
  std::uint32_t frames;
  std::uint32_t done;  // files whose copy has returned
};

// Progress through the current file as thousandths of the whole clip to the host's progress function;
// true (stop) when the host answers non-zero. A record without a progress function reports nothing.
[[nodiscard]] bool CopyProgress(float fraction, void* context);

}  // namespace ARRIRAW
