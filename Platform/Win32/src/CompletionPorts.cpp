// I/O completion ports as the code base uses them: queues of completion packets that no file is attached to.
// Posting and taking never lock; creating and closing a port take a lock, so that CloseHandle can refuse a
// handle that is no port.
#include <windows.h>

#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

#include "CompletionQueue.h"

namespace {

struct CompletionPort {
  DWORD mConcurrency = 0;  // kept for the record: nothing here waits, so nothing to limit
  Win32::CompletionQueue mQueue;
};

std::mutex sMutex;
std::unordered_set<CompletionPort*> sPorts;

CompletionPort* PortOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  return static_cast<CompletionPort*>(handle);
}

}  // namespace

extern "C" HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingPort, ULONG_PTR /*completionKey*/,
                                         DWORD concurrentThreads) {
  // Only the port without a file: there are no overlapped files here to complete.
  if (fileHandle != INVALID_HANDLE_VALUE || existingPort != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  CompletionPort* port = new (std::nothrow) CompletionPort;
  if (port == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  port->mConcurrency = concurrentThreads;
  std::lock_guard lock(sMutex);
  sPorts.insert(port);
  return port;
}

extern "C" BOOL PostQueuedCompletionStatus(HANDLE handle, DWORD bytesTransferred, ULONG_PTR completionKey,
                                           LPOVERLAPPED overlapped) {
  CompletionPort* port = PortOf(handle);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!port->mQueue.Post({bytesTransferred, completionKey, reinterpret_cast<std::uintptr_t>(overlapped)})) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL GetQueuedCompletionStatus(HANDLE handle, LPDWORD bytesTransferred, PULONG_PTR completionKey,
                                          LPOVERLAPPED* overlapped, DWORD milliseconds) {
  CompletionPort* port = PortOf(handle);
  if (port == nullptr || bytesTransferred == nullptr || completionKey == nullptr || overlapped == nullptr) {
    SetLastError(port == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Win32::CompletionPacket packet;
  bool taken = port->mQueue.Take(packet);
  if (!taken && milliseconds != 0) {
    // A wait, kept simple: poll with a growing pause. Nothing in the code base waits on a port.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    auto pause = std::chrono::microseconds(20);
    while (!taken && (milliseconds == INFINITE || std::chrono::steady_clock::now() < deadline)) {
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
      taken = port->mQueue.Take(packet);
    }
  }
  if (!taken) {
    *overlapped = nullptr;
    SetLastError(WAIT_TIMEOUT);
    return FALSE;
  }
  *bytesTransferred = packet.mBytes;
  *completionKey = packet.mKey;
  *overlapped = reinterpret_cast<LPOVERLAPPED>(packet.mOverlapped);
  return TRUE;
}

extern "C" BOOL CloseHandle(HANDLE handle) {
  CompletionPort* port = PortOf(handle);
  {
    std::lock_guard lock(sMutex);
    if (port == nullptr || sPorts.erase(port) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // Packets still queued are dropped with the port, as on Windows.
  delete port;
  return TRUE;
}
