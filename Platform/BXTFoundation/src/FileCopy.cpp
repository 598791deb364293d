// One file copied through a temporary file in the target's folder, with progress and a way to stop.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "BXTFoundation/File.h"
#include "BXTFoundation/PathUtils.h"
#include "BXTFoundation/ProcessLifetime.h"

namespace BXT {
namespace {

// Copies a file in chunks of up to 1 MiB into a hidden temporary file beside the target, then
// renames that over the target, so a copy that fails or is stopped leaves an existing target as it
// was. The progress callback runs between chunks and stops the copy by returning true. A
// process-wide hook, guarded by its own mutex, can end a copy before any file is opened.
constexpr std::uint32_t kChunkSize = 1u << 20;

struct CopyHook {
  std::mutex mutex;
  std::function<Result(const String&)> hook;
};

CopyHook& TheHook() {
  static CopyHook& sHook = ProcessLifetime<CopyHook>();
  return sHook;
}

Result AskHook(const String& source) {
  CopyHook& hook = TheHook();
  std::function<Result(const String&)> copy;
  {
    // The hook is copied under the lock and called outside it, so a slow hook does not hold up
    // other copies and one that sets a new hook does not deadlock.
    std::lock_guard lock(hook.mutex);
    copy = hook.hook;
  }
  return copy ? copy(source) : kSuccess;
}

// A name beside the target that no other copy picks: the target's name, hidden, with a random tail.
String TemporaryName(const String& target) {
  // Seeded once per process from two 32-bit random draws. The step added for each name is odd, so
  // tags repeat only after 2^64 names.
  static std::atomic<std::uint64_t> sCounter{[] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
  }()};
  const std::uint64_t tag = sCounter.fetch_add(0x9E3779B97F4A7C15ull);
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  String tail;
  // Sixteen digits, highest four bits first; leading zeros are kept, so the tail has a fixed
  // length.
  for (int shift = 60; shift >= 0; shift -= 4) tail += kHex[(tag >> shift) & 0xF];
  return PathUtils::GetFullDirectoryPart(target) + u"." + PathUtils::GetFullFilePart(target) + u"." + tail +
         u".partial";
}

void RemoveQuietly(const String& path) {
  std::error_code error;
  std::filesystem::remove(PathUtils::ToNativePath(path), error);
}

Result Rename(const String& from, const String& to) {
#ifdef _WIN32
  const std::wstring wideFrom(from.begin(), from.end());
  const std::wstring wideTo(to.begin(), to.end());
  return ::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) ? kSuccess : kCopyNotReplaced;
#else
  std::error_code error;
  std::filesystem::rename(PathUtils::ToNativePath(from), PathUtils::ToNativePath(to), error);
  return error ? kCopyNotReplaced : kSuccess;
#endif
}

Result WriteFailure(Result written) { return written == kErrorDiskFull ? kCopyDiskFull : kCopyIOFailed; }

}  // namespace

void File::SetCopyFailureHookForTesting(std::function<Result(const String& source)> hook) {
  CopyHook& copyHook = TheHook();
  std::lock_guard lock(copyHook.mutex);
  copyHook.hook = std::move(hook);
}

Result File::CopyWithProgress(const String& source, const String& target, CopyProgressCallback progress,
                              void* context) {
  if (const Result injected = AskHook(source); injected != kSuccess) return injected;
  if (source.empty()) return kCopySourceUnreadable;
  if (target.empty() || PathUtils::GetFullFilePart(target).empty()) return kCopyTargetUnwritable;

  File in;
  if (Failed(in.Create(source, kAccessRead, kShareRead, kOpenExisting, kAttributesNormal, false))) {
    return kCopySourceUnreadable;
  }
  // Sizes the buffer and scales the progress only; the loop below runs until a read returns
  // nothing, whatever the size was.
  const std::uint64_t size = in.SizeOnDisk();

  const String temporary = TemporaryName(target);
  File out;
  if (const Result made = out.Create(temporary, kAccessWrite, 0, kCreateNew, kAttributesNormal, false); Failed(made)) {
    return made == kErrorDiskFull ? kCopyDiskFull : kCopyTargetUnwritable;
  }
  // From here on every way out but success removes the temporary file.
  const auto abandon = [&](Result result) {
    // Closed before removal, because Windows does not delete a file that is open without delete
    // sharing.
    out.Close();
    RemoveQuietly(temporary);
    return result;
  };

  // A file of 2.5 MiB reports 0, then 0.4 and 0.8 after its first two chunks, and 1 after the
  // loop.
  if (progress != nullptr && progress(0.0f, context)) return abandon(kCopyCancelled);
  // At least one byte even for an empty file, so that a count of 0 means the end of the file and
  // not an empty request.
  std::vector<unsigned char> chunk(static_cast<std::size_t>(size < kChunkSize ? (size > 0 ? size : 1) : kChunkSize));
  std::uint64_t done = 0;
  for (;;) {
    std::uint32_t got = 0;
    if (Failed(in.Read(chunk.data(), static_cast<std::uint32_t>(chunk.size()), got))) return abandon(kCopyIOFailed);
    if (got == 0) break;
    std::uint32_t put = 0;
    if (const Result written = out.Write(chunk.data(), got, put); Failed(written)) {
      return abandon(WriteFailure(written));
    }
    done += got;
    // 1 is said once, after the end; a file that grows while it is copied reports nothing past its old size.
    if (progress != nullptr && done < size &&
        progress(static_cast<float>(static_cast<double>(done) / static_cast<double>(size)), context)) {
      return abandon(kCopyCancelled);
    }
  }
  // The last point at which the callback can stop the copy; the target has not been touched yet.
  if (progress != nullptr && progress(1.0f, context)) return abandon(kCopyCancelled);
  // Closing can report a write error that came late, so it must succeed before the old target is
  // replaced. Windows also refuses to rename a file that is still open without delete sharing.
  if (const Result closed = out.Close(); Failed(closed)) return abandon(WriteFailure(closed));
  in.Close();
  if (const Result renamed = Rename(temporary, target); Failed(renamed)) return abandon(renamed);
  return kSuccess;
}

}  // namespace BXT
