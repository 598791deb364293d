// What the tests that drive the built plug-in through its export share: where the build leaves it, host
// paths, a fixture that loads and initialises it once per suite, and a fresh folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <BXTFoundation/String.h>
#include <HostKit/Plugin.h>

namespace builtplugin {

inline std::filesystem::path PluginPath() {
#if defined(_WIN32)
  return HostKit::DefaultPluginFolder() / "ImporterARRIRAW.dll";
#else
  return HostKit::DefaultPluginFolder() / "ImporterARRIRAW.so";
#endif
}

// A path as the host hands it to the plug-in: UTF-16.
inline std::u16string Wide(const std::filesystem::path& path) { return BXT::MakeString(HostKit::PathText(path)); }

// A folder of this test's own under the temporary folder, named after `prefix` and the test; not yet made.
inline std::filesystem::path TestFolder(const std::string& prefix) {
  const auto* test = ::testing::UnitTest::GetInstance();
  return std::filesystem::temp_directory_path() /
         (prefix + "-" + std::to_string(test->random_seed()) + "-" + test->current_test_info()->name());
}

// The plug-in loaded and initialised for the whole suite, as the host does once per session.
class Suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sPlugin = HostKit::Plugin::Load(PluginPath()).release();
    ImporterAPI::ImporterInfoRec info{};
    ASSERT_EQ(sPlugin->Initialize(info), ImporterAPI::kResultInitialized);
  }
  static void TearDownTestSuite() {
    delete sPlugin;
    sPlugin = nullptr;
  }

  static inline HostKit::Plugin* sPlugin = nullptr;
};

}  // namespace builtplugin
