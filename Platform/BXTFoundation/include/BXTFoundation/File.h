// A file on disk, held open for as long as the object lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "BXTFoundation/ErrorCodes.h"
#include "BXTFoundation/String.h"

namespace BXT {

class File {
 public:
  // Access: what the holder may do; read and write may be combined.
  static constexpr std::uint32_t kAccessRead = 1;
  static constexpr std::uint32_t kAccessWrite = 2;

  // Share mode: what others may do with the file while it is open here, combinable. Windows enforces it;
  // other systems have no such locks and open the file whatever the mode says.
  static constexpr std::uint32_t kShareRead = 1;
  static constexpr std::uint32_t kShareWrite = 2;
  static constexpr std::uint32_t kShareDelete = 4;

  // Create disposition: exactly one of these.
  static constexpr std::uint32_t kCreateNew = 1;          // make the file; fails with kErrorFileExists if it is there
  static constexpr std::uint32_t kCreateAlways = 2;       // make the file, or empty the one that is there
  static constexpr std::uint32_t kOpenAlways = 4;         // open the file, making it when it is missing
  static constexpr std::uint32_t kOpenExisting = 8;       // open the file; fails with kErrorFileNotFound if missing
  static constexpr std::uint32_t kTruncateExisting = 16;  // open and empty the file; needs write access

  // Attributes: only the plain file (0); anything else is refused with kErrorInvalidArgument.
  static constexpr std::uint32_t kAttributesNormal = 0;

  File() noexcept = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens or makes the file at `path` (closing whatever this object held). `writeThrough` asks for every write
  // to reach the disk before it returns, for copies that must be complete when they report success. Returns
  // kSuccess or a negative error code; on failure the object holds no file.
  Result Create(const String& path, std::uint32_t access, std::uint32_t shareMode, std::uint32_t createDisposition,
                std::uint32_t attributes, bool writeThrough);
  // Closes the file; kSuccess also when none was open.
  Result Close();
  bool IsOpen() const noexcept;

  // The file's size in bytes; 0 when no file is open or the system cannot say.
  std::uint64_t SizeOnDisk() const;
  // The size of the file at `path` without keeping it open.
  static Result SizeOnDisk(const String& path, std::uint64_t& size);

  // Reads up to `length` bytes at the current position and advances it. Fewer bytes than asked only at the end
  // of the file; 0 at the end itself, which is no error. `count` receives the number read, also on failure.
  Result Read(void* buffer, std::uint32_t length, std::uint32_t& count);
  // Reads as Read does, at `offset` from the start, without using the position, so that several threads may
  // read one file at different offsets at once. Where it leaves the position is the system's (Windows moves
  // it past the bytes read, POSIX systems leave it): a Read after it wants a SetPosition first.
  Result ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& count);
  // How many times Read or ReadAt was called in this process, on any file: lets a test see that work answered
  // from elsewhere (a frame cache) read nothing.
  static std::uint64_t ReadCalls() noexcept;
  // Writes `length` bytes at the current position; `count` receives the number written.
  Result Write(const void* buffer, std::uint32_t length, std::uint32_t& count);
  // Moves the position to `offset` bytes from the start.
  Result SetPosition(std::uint64_t offset);

  // Progress of a copy: the fraction of the file done (0 before the first byte, 1 after the last) and the
  // caller's context. Answering true stops the copy.
  using CopyProgressCallback = bool (*)(float fraction, void* context);

  // Copies the file at `source` to `target` in chunks, calling `progress` (which may be null) at the start,
  // after each chunk and at the end. The bytes go to a temporary file in the target's folder that takes the
  // target's name (replacing a file there) only when complete, so the target is never half written; on any
  // failure or a stop the temporary file is removed and an existing target is left as it was.
  // kSuccess, or: kCopySourceUnreadable (source missing, a folder or unreadable, or an empty path),
  // kCopyTargetUnwritable (the target's folder is missing or refuses a new file, or an empty path),
  // kCopyDiskFull, kCopyIOFailed (a read or write failed after the start), kCopyCancelled (the callback
  // answered true), kCopyNotReplaced (the complete copy could not be renamed to the target).
  static Result CopyWithProgress(const String& source, const String& target, CopyProgressCallback progress,
                                 void* context);

  // Tests make copies fail without a broken disk: while a hook is set, every CopyWithProgress first asks it
  // with the source path and, when it answers anything but kSuccess, returns that answer without touching a
  // file. An empty function removes the hook.
  static void SetCopyFailureHookForTesting(std::function<Result(const String& source)> hook);

 private:
  // The checks of Create's arguments that do not depend on the system: kSuccess or kErrorInvalidArgument.
  static Result CheckCreateArguments(const String& path, std::uint32_t access, std::uint32_t shareMode,
                                     std::uint32_t attributes);

  static std::atomic<std::uint64_t> sReadCalls;

#ifdef _WIN32
  void* mHandle = nullptr;
#else
  int mDescriptor = -1;
#endif
  bool mWriteThrough = false;
};

}  // namespace BXT
