// What the tests that drive the built plug-in through its export share: where the build leaves it, host
// paths and a fixture that loads and initialises it once per suite.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <BXTFoundation/String.h>
#include <HostKit/Paths.h>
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
