// A clip stored as numbered still files in one folder (A001C002_0000000.ari, A001C002_0000001.ari, ...): the
// files that share the example's name before its number and its extension, in numeric order of the number.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/function.hpp>

#include "BXTFoundation/String.h"
#include "zilcore/utility/Guid.h"

namespace CW {

class StillSequence {
 public:
  struct Frame {
    BXT::String fileName;  // name within the folder
    BXT::String number;    // its digits as written, leading zeros included
  };

  // The sequence as it stands: `folder` ends with a separator (or is empty for the current folder), `frames`
  // are in frame order, and `displayName` is the clip's name.
  StillSequence(BXT::String folder, std::vector<Frame> frames, BXT::String displayName);

  // The full path of frame n (0 is the clip's first frame) into `name`: 0, or a negative value and an empty
  // name for an index outside the clip.
  std::int32_t GenerateNthFileName(std::int32_t n, BXT::String& name) const;
  std::int32_t GetNumberOfFrames() const { return static_cast<std::int32_t>(mFrames.size()); }
  // The clip's name: the files' common part before the number without a trailing separator (_ . -), e.g.
  // A001C002 for A001C002_0000000.ari; for files named by number alone, the folder's name.
  std::int32_t GetDisplayName(BXT::String& name) const;

  const BXT::String& GetFolder() const { return mFolder; }

  // Names the companion file of a frame file (its metadata beside it) from the frame file's path.
  using CompanionFunction = boost::function<BXT::String(const BXT::String&)>;

  // An identifier of the files' state on disk now: a hash of every frame file's name, size and modification
  // time, and of those of its companion where the companion function names one that exists. The same while
  // nothing changes; another as soon as a frame or companion file of the sequence is resized, touched or
  // removed, or a companion appears. (Frames added to the folder count for sequences made after them.)
  zilcore::utility::Guid GetModificationState(const CompanionFunction& companion) const;

 private:
  BXT::String mFolder;
  std::vector<Frame> mFrames;
  BXT::String mDisplayName;
};

using StillSequencePtr = std::shared_ptr<StillSequence>;

// The sequence to which the file at `examplePath` belongs, whichever of its frames that is. The file must exist
// and its name (before the extension) must end in a number; otherwise the pointer is empty. The folder is read
// once, here: files added or removed later are not seen. Frames are the files present, in numeric order, so a
// gap in the numbering is no missing frame, and numbers of different lengths (9, 10, 0011) sort by value.
// Separators: / everywhere, and \ on Windows as well.
std::shared_ptr<StillSequence> CreateStillSequenceFromExampleFile(const BXT::String& examplePath);

}  // namespace CW
