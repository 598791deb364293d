// File on Windows: the wide API, so that host paths reach the system unchanged.
#ifdef _WIN32

#include <windows.h>

#include "BXTFoundation/File.h"

namespace BXT {
namespace {

// Implements File over Win32 handles. Create checks its arguments, translates File's flags into
// the system's and stores the handle; a null mHandle means closed, and the other methods test for
// it before they call the system. Read and ReadAt share one loop and differ in whether an offset
// travels with each call. System errors are mapped to File's results here, and a code without a
// case of its own becomes kErrorIO.
Result FromLastError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return kErrorFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return kErrorPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return kErrorAccessDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return kErrorFileExists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return kErrorSharingViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return kErrorDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_FILENAME_EXCED_RANGE: return kErrorInvalidArgument;
    default: return kErrorIO;
  }
}

// Reads until `length` bytes are in or the file ends: at the handle's position, or at `*offset` when it is given
// (the offset travels with each call; the system also moves the handle's position past the bytes read).
Result ReadAll(HANDLE handle, const std::uint64_t* offset, unsigned char* bytes, std::uint32_t length,
               std::uint32_t& count) {
  while (count < length) {
    OVERLAPPED at{};
    if (offset != nullptr) {
      const std::uint64_t where = *offset + count;
      // The 64-bit offset goes in as two halves: 5 GiB, which is 0x140000000, gives Offset
      // 0x40000000 and OffsetHigh 1.
      at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
    }
    DWORD got = 0;
    if (!::ReadFile(handle, bytes + count, length - count, &got, offset != nullptr ? &at : nullptr)) {
      const DWORD error = ::GetLastError();
      // A read at an explicit offset at or past the end fails with this error, where a read at the
      // handle's position succeeds with 0 bytes. Both count as the end, so the caller sees
      // kSuccess and a short count.
      if (error == ERROR_HANDLE_EOF) break;
      return FromLastError(error);
    }
    if (got == 0) break;
    count += got;
  }
  return kSuccess;
}

}  // namespace

Result File::Create(const String& path, std::uint32_t access, std::uint32_t shareMode, std::uint32_t createDisposition,
                    std::uint32_t attributes, bool writeThrough) {
  // Whatever was open is given up first, so after a failed Create the object is closed and does
  // not still refer to the earlier file.
  Close();
  if (const Result checked = CheckCreateArguments(path, access, shareMode, attributes); Failed(checked)) return checked;

  DWORD desired = 0;
  if (access & kAccessRead) desired |= GENERIC_READ;
  if (access & kAccessWrite) desired |= GENERIC_WRITE;
  DWORD share = 0;
  if (shareMode & kShareRead) share |= FILE_SHARE_READ;
  if (shareMode & kShareWrite) share |= FILE_SHARE_WRITE;
  if (shareMode & kShareDelete) share |= FILE_SHARE_DELETE;
  DWORD disposition;
  switch (createDisposition) {
    case kCreateNew: disposition = CREATE_NEW; break;
    case kCreateAlways: disposition = CREATE_ALWAYS; break;
    case kOpenAlways: disposition = OPEN_ALWAYS; break;
    case kOpenExisting: disposition = OPEN_EXISTING; break;
    case kTruncateExisting:
      // TRUNCATE_EXISTING needs write access, so a request without it is refused before the system
      // is asked.
      if ((access & kAccessWrite) == 0) return kErrorInvalidArgument;
      disposition = TRUNCATE_EXISTING;
      break;
    default: return kErrorInvalidArgument;
  }
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (writeThrough) flags |= FILE_FLAG_WRITE_THROUGH;

  // wchar_t is 16 bits wide on Windows, so each UTF-16 unit is carried over as it is, surrogate
  // pairs included.
  const std::wstring wide(path.begin(), path.end());
  HANDLE handle = ::CreateFileW(wide.c_str(), desired, share, nullptr, disposition, flags, nullptr);
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null. That value must not reach
  // mHandle, where anything but null counts as open.
  if (handle == INVALID_HANDLE_VALUE) return FromLastError(::GetLastError());
  mHandle = handle;
  mWriteThrough = writeThrough;
  return kSuccess;
}

Result File::Close() {
  if (mHandle == nullptr) return kSuccess;
  HANDLE handle = static_cast<HANDLE>(mHandle);
  // Cleared before the system call, so the object is closed even if CloseHandle fails, and a
  // second Close cannot hit a handle value the system has since given to something else.
  mHandle = nullptr;
  mWriteThrough = false;
  return ::CloseHandle(handle) ? kSuccess : FromLastError(::GetLastError());
}

bool File::IsOpen() const noexcept { return mHandle != nullptr; }

std::uint64_t File::SizeOnDisk() const {
  LARGE_INTEGER size;
  // A closed file or a failed query also gives 0, which a caller cannot tell from an empty file.
  if (mHandle == nullptr || !::GetFileSizeEx(static_cast<HANDLE>(mHandle), &size)) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

Result File::Read(void* buffer, std::uint32_t length, std::uint32_t& count) {
  count = 0;
  if (mHandle == nullptr) return kErrorNotOpen;
  // A null buffer is accepted for a length of 0, since the loop then never runs.
  if (buffer == nullptr && length > 0) return kErrorInvalidArgument;
  sReadCalls.fetch_add(1, std::memory_order_relaxed);
  return ReadAll(static_cast<HANDLE>(mHandle), nullptr, static_cast<unsigned char*>(buffer), length, count);
}

Result File::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& count) {
  count = 0;
  if (mHandle == nullptr) return kErrorNotOpen;
  if (buffer == nullptr && length > 0) return kErrorInvalidArgument;
  // Keeps the end of the read within the signed 64-bit range. The length is taken from the limit
  // instead of added to the offset, because that sum could wrap round and pass the check.
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - length) return kErrorInvalidArgument;
  sReadCalls.fetch_add(1, std::memory_order_relaxed);
  return ReadAll(static_cast<HANDLE>(mHandle), &offset, static_cast<unsigned char*>(buffer), length, count);
}

Result File::Write(const void* buffer, std::uint32_t length, std::uint32_t& count) {
  // Grows with each partial write, so after a failure it still tells how many bytes were written.
  count = 0;
  if (mHandle == nullptr) return kErrorNotOpen;
  if (buffer == nullptr && length > 0) return kErrorInvalidArgument;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (count < length) {
    DWORD put = 0;
    if (!::WriteFile(static_cast<HANDLE>(mHandle), bytes + count, length - count, &put, nullptr))
      return FromLastError(::GetLastError());
    // A write that succeeds without taking any bytes would otherwise repeat forever.
    if (put == 0) return kErrorIO;
    count += put;
  }
  return kSuccess;
}

Result File::SetPosition(std::uint64_t offset) {
  if (mHandle == nullptr) return kErrorNotOpen;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  // The system takes a signed distance, in which a larger offset would turn negative, so it is
  // refused before the call.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return kErrorInvalidArgument;
  return ::SetFilePointerEx(static_cast<HANDLE>(mHandle), distance, nullptr, FILE_BEGIN)
             ? kSuccess
             : FromLastError(::GetLastError());
}

}  // namespace BXT

#endif  // _WIN32
