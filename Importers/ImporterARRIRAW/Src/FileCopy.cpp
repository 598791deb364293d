/*
 * Tells the host where a clip's file belongs under a destination folder, and copies the clip's
 * frame files one after another into the folder of a given path. The copy loop keeps one progress
 * context on its stack and passes its address to each file copy. The callback reads it to turn one
 * file's fraction into the whole clip's, and the loop advances it after each file returns.
 */
#include "FileCopy.h"

#include <cstring>

#include <BXTFoundation/Directory.h>
#include <BXTFoundation/File.h>
#include <BXTFoundation/PathUtils.h>
#include <Clipworks/StillSequence.h>

#include "Discard.h"
#include "ImporterARRIRAW.h"
#include "host/HostServices.h"

namespace ARRIRAW {
namespace {

bool IsEmptyText(const char16_t* text) { return text == nullptr || text[0] == u'\0'; }

// A name that stays inside the folder it is appended to: not empty, not "." or "..", no separator.
bool IsPlainName(const BXT::String& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (const char16_t c : name) {
    if (BXT::PathUtils::IsSeparator(c)) return false;
  }
  return true;
}

}  // namespace

bool CopyProgress(float fraction, void* context) {
  const auto* progress = static_cast<const CopyProgressContext*>(context);
  const ImporterAPI::CopyProgressFunc report = progress->record->progress;
  // False lets the copy go on; the zero check also guards the divisions below.
  if (report == nullptr || progress->frames == 0) return false;
  const float frames = static_cast<float>(progress->frames);
  // With 4 files, 1 done and the current one half copied, this is 0.5 / 4 + 1 / 4 = 0.375,
  // reported as 375 of 1000.
  const float overall = fraction / frames + static_cast<float>(progress->done) / frames;
  return report(static_cast<std::int32_t>(overall * 1000.0f), 1000, progress->record->progressContext) != 0;
}

}  // namespace ARRIRAW

namespace Paths = BXT::PathUtils;

ImporterAPI::Result ImporterARRIRAW::GetCopyDestinationPath(ImporterAPI::CopyPathRec& record) {
  using ARRIRAW::IsEmptyText;
  using ARRIRAW::IsPlainName;
  if (IsEmptyText(record.sourcePath) || IsEmptyText(record.destinationPath)) return ImporterAPI::kResultFailed;
  const BXT::String source = BXT::MakeStringFromTerminated(record.sourcePath);
  const BXT::String destination = BXT::MakeStringFromTerminated(record.destinationPath);
  const BXT::String folder = Paths::AddTrailingSlash(Paths::GetFullDirectoryPart(destination));
  BXT::String displayName;
  // Without a sequence the name stays empty, and the plain-name check below refuses the request.
  if (mStillSequence) mStillSequence->GetDisplayName(displayName);
  const BXT::String clipFolder = Paths::GetFilePart(displayName);
  const BXT::String fileName = Paths::GetFullFilePart(source);
  // Both names come from outside the destination; neither may lead out of it.
  if (!IsPlainName(clipFolder) || !IsPlainName(fileName)) return ImporterAPI::kResultFailed;
  const BXT::String answer = Paths::AddTrailingSlash(folder + clipFolder) + fileName;

  // Counted in bytes and with the terminator: a path of 10 characters takes 22.
  const std::size_t bytes = (answer.size() + 1) * sizeof(char16_t);
  ARRIRAW::host::HostMemoryBlock block(Host(), bytes);
  if (block.Get() != nullptr) std::memcpy(block.Get(), answer.c_str(), bytes);
  record.answerPath = static_cast<char16_t*>(block.Release());
  return ImporterAPI::kResultNoError;
}

ImporterAPI::Result ImporterARRIRAW::CopyClip(ImporterAPI::CopyClipRec& record) {
  using ARRIRAW::IsEmptyText;
  if (IsEmptyText(record.sourcePath) || IsEmptyText(record.destinationPath)) return ImporterAPI::kResultFailed;
  const BXT::String folder = Paths::GetFullDirectoryPart(BXT::MakeStringFromTerminated(record.destinationPath));
  // A folder that cannot be made fails every file's copy, which the answer reports.
  ARRIRAW::IgnoreHostResult(BXT::Directory::CreateOnDisk(folder, true));

  ARRIRAW::CopyProgressContext progress{&record, 0, 0};
  const std::int32_t frames = mStillSequence ? mStillSequence->GetNumberOfFrames() : 0;
  // A negative count would turn huge here, but the loop then makes no pass, so no callback reads
  // it.
  progress.frames = static_cast<std::uint32_t>(frames);
  ImporterAPI::Result result = ImporterAPI::kResultNoError;
  for (std::int32_t i = 0; i < frames; ++i) {
    BXT::String source;
    mStillSequence->GenerateNthFileName(i, source);
    const BXT::String target = folder + Paths::GetFullFilePart(source);
    const BXT::Result copied = BXT::File::CopyWithProgress(source, target, &ARRIRAW::CopyProgress, &progress);
    // Counted even when the copy failed, so the next file's progress starts where this one's share
    // ends.
    ++progress.done;
    // The host asked to stop: the files copied so far stay, the one in progress left nothing behind, and
    // the answer must not read as a finished copy.
    if (copied == BXT::kCopyCancelled) return ImporterAPI::kResultCopyCancelled;
    // A failed file does not end the loop, and the last failure listed here decides the answer: an
    // unreadable source followed by a full disk gives kResultCopyError22. A later good copy does
    // not clear it.
    switch (copied) {
      case BXT::kCopySourceUnreadable: result = ImporterAPI::kResultCopyError21; break;
      case BXT::kCopyTargetUnwritable:
      case BXT::kCopyDiskFull:
      case BXT::kCopyIOFailed:
      case BXT::kCopyNotReplaced: result = ImporterAPI::kResultCopyError22; break;
      default: break;
    }
  }
  return result;
}
