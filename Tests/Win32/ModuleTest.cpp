// Module handles and the load notification: a library's DllMain runs on load and unload with the library's own
// handle, and the handle leads back to the library's file and exports.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "EntryProbe.h"
#include "WideText.h"

namespace {

const WideString kEntryLibrary = Wide(OSP_TEST_ENTRY_LIBRARY);

std::string FileNameOf(const WideString& path) {
  const auto slash = path.find_last_of(Wide("/\\"));
  const WideString name = path.substr(slash == WideString::npos ? 0 : slash + 1);
  return std::string(name.begin(), name.end());
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearEntryCalls(); }
};

TEST_F(ModuleTest, DllMainSeesAttachOnLoadAndDetachOnUnloadWithItsOwnHandle) {
  HMODULE module = LoadLibraryW(kEntryLibrary.c_str());
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  ASSERT_EQ(EntryCallCount(), 1);
  EXPECT_EQ(EntryCallReason(0), DWORD{DLL_PROCESS_ATTACH});
  EXPECT_EQ(EntryCallModule(0), static_cast<void*>(module));

  // A second load of a loaded library only counts; the library stays until both are freed.
  HMODULE again = LoadLibraryW(kEntryLibrary.c_str());
  EXPECT_EQ(again, module);
  EXPECT_EQ(EntryCallCount(), 1);
  ASSERT_TRUE(FreeLibrary(again));
  EXPECT_EQ(EntryCallCount(), 1);

  ASSERT_TRUE(FreeLibrary(module));
  ASSERT_EQ(EntryCallCount(), 2);
  EXPECT_EQ(EntryCallReason(1), DWORD{DLL_PROCESS_DETACH});
  EXPECT_EQ(EntryCallModule(1), static_cast<void*>(module));
}

TEST_F(ModuleTest, HandleLeadsToExportsAndFileAndBack) {
  HMODULE module = LoadLibraryW(kEntryLibrary.c_str());
  ASSERT_NE(module, nullptr);

  using Anchor = int (*)();
  const auto anchor = reinterpret_cast<Anchor>(reinterpret_cast<void*>(GetProcAddress(module, "EntryLibraryAnchor")));
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(anchor(), 42);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_PROC_NOT_FOUND});

  HMODULE fromAddress = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(anchor)), &fromAddress));
  EXPECT_EQ(fromAddress, module);

  WCHAR path[1024] = {};
  const DWORD length = GetModuleFileNameW(module, path, 1024);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(FileNameOf(WideString(path, length)), FileNameOf(kEntryLibrary));

  // A buffer too small gets the start of the path and the buffer's size as the answer. (Whether the cut text is
  // terminated differs between Windows versions.)
  WCHAR small[4] = {};
  EXPECT_EQ(GetModuleFileNameW(module, small, 4), 4u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INSUFFICIENT_BUFFER});
  EXPECT_EQ(WideString(small, 3), WideString(path, 3));

  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleTest, HandleFromAnAddressInTheProgramIsTheProgramsHandle) {
  HMODULE program = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(0, nullptr, &program));
  HMODULE fromAddress = nullptr;
  static const int kInProgram = 0;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&kInProgram), &fromAddress));
  EXPECT_EQ(fromAddress, program);
}

TEST_F(ModuleTest, MissingLibraryGivesNull) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(Wide("no-such-library-here.dll").c_str()), nullptr);
  EXPECT_NE(GetLastError(), 0u);
}

}  // namespace
