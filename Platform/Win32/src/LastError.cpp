/*
 * Holds the last error separately for each thread, starting at ERROR_SUCCESS.
 */
#include <windows.h>

namespace {
thread_local DWORD sLastError = ERROR_SUCCESS;
}  // namespace

extern "C" DWORD GetLastError(void) { return sLastError; }
extern "C" void SetLastError(DWORD error) { sLastError = error; }
