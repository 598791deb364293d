// Results of the foundation's file and path operations: 0 is success, every failure is negative.
#pragma once

#include <cstdint>

namespace BXT {

using Result = std::int32_t;

inline constexpr Result kSuccess = 0;
inline constexpr Result kErrorInvalidArgument = -1;  // empty path, unknown access, disposition or attributes
inline constexpr Result kErrorFileNotFound = -2;
inline constexpr Result kErrorPathNotFound = -3;  // a folder on the way does not exist
inline constexpr Result kErrorAccessDenied = -4;
inline constexpr Result kErrorFileExists = -5;        // creating a new file where one is
inline constexpr Result kErrorSharingViolation = -6;  // another holder's share mode forbids this access
inline constexpr Result kErrorIsDirectory = -7;       // a folder where a file was expected
inline constexpr Result kErrorNotOpen = -8;           // an operation on a file object that holds no file
inline constexpr Result kErrorDiskFull = -9;
inline constexpr Result kErrorIO = -10;  // any other failure of the system

// Results of File::CopyWithProgress, in the host's own numbering (negative as 32-bit values):
inline constexpr Result kCopySourceUnreadable = static_cast<Result>(0xA00F0002u);  // source missing or unreadable
inline constexpr Result kCopyTargetUnwritable = static_cast<Result>(0xA00F0003u);  // target cannot be made there
inline constexpr Result kCopyDiskFull = static_cast<Result>(0xA00F0004u);
inline constexpr Result kCopyIOFailed = static_cast<Result>(0xA00F0005u);     // a read or write failed midway
inline constexpr Result kCopyNotReplaced = static_cast<Result>(0xA00F0007u);  // the finished copy could not take
                                                                              // the target's name
inline constexpr Result kCopyCancelled = static_cast<Result>(0xA00F0008u);    // the progress callback said stop

// A host buffer for a raw frame file could not be created (the asynchronous read's answer).
inline constexpr Result kResultRawBufferFailed = static_cast<Result>(0xA00F0006u);

inline constexpr bool Succeeded(Result result) { return result >= 0; }
inline constexpr bool Failed(Result result) { return result < 0; }

}  // namespace BXT
