#include <windows.h>

#include <csignal>
#include <fstream>
#include <string>

// A tracer (gdb, strace, lldb) shows up as a non-zero TracerPid of the process.
extern "C" BOOL IsDebuggerPresent(void) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      return std::stol(line.substr(10)) != 0 ? TRUE : FALSE;
    }
  }
  return FALSE;
}

extern "C" void DebugBreak(void) { std::raise(SIGTRAP); }
