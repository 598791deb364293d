// The built plug-in, loaded from the plug-in folder and driven through its export as the host does.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include <BXTFoundation/Module.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <HostKit/SuiteRegistry.h>

#include "BuiltPlugin.h"

namespace {

using namespace ImporterAPI;

using builtplugin::PluginPath;

TEST(Entry, TheFolderHoldsOneImporterRecognisedByItsResource) {
  // The count is asserted before the first entry is used, so an empty folder ends the test here
  // instead of indexing an empty list.
  const auto libraries = HostKit::FindPluginLibraries(HostKit::DefaultPluginFolder());
  ASSERT_EQ(libraries.size(), 1u);
  EXPECT_TRUE(HostKit::IsImporterLibrary(libraries[0]));
  EXPECT_EQ(HostKit::ReadResource(libraries[0], "TYPE", 1000),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x54, 0x50, 0x4D, 0x49}));
}

TEST(Entry, LoadingCreatesTheModuleObjectAndUnloadingReleasesIt) {
  // Declared outside the block because it is needed after the plug-in is gone; by then it serves
  // only to look up the count, not as a loaded library.
  void* module = nullptr;
  {
    auto plugin = HostKit::Plugin::Load(PluginPath());
    module = plugin->Module();
    EXPECT_EQ(BXT::Module::CountFor(module), 1u);
    // The entry point is the library's only export.
    EXPECT_EQ(GetProcAddress(static_cast<HMODULE>(module), "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(static_cast<HMODULE>(module), "DispatchSelector"), nullptr);
  }
  EXPECT_EQ(BXT::Module::CountFor(module), 0u);
}

TEST(Entry, RequestsThroughTheExport) {
  auto plugin = HostKit::Plugin::Load(PluginPath());
  ImporterInfoRec info{};
  EXPECT_EQ(plugin->Initialize(info), kResultInitialized);
  EXPECT_EQ(info.word100, 1u);

  FormatDescRec format{};
  // Formats are asked for by index: 0 is described, and 1 already answers out of range, so a host
  // that counts upwards stops after one.
  EXPECT_EQ(plugin->GetFormat(0, format), kResultNoError);
  EXPECT_EQ(format.fileType, 0x41525249u);
  EXPECT_STREQ(format.formatName, "ARRIRAW Files");
  EXPECT_EQ(format.flags, 0xC008u);
  EXPECT_EQ(plugin->GetFormat(1, format), kResultIndexOutOfRange);

  EXPECT_EQ(plugin->Call(2, nullptr, nullptr), kResultUnsupported);
  EXPECT_EQ(plugin->Call(67, nullptr, nullptr), kResultUnsupported);
  EXPECT_EQ(plugin->Call(-1, nullptr, nullptr), kResultUnsupported);
  EXPECT_EQ(plugin->Call(28, nullptr, nullptr), kResultQuery28);
  // Selector 9 without an instance destroys nothing.
  std::uint64_t fileReference = 1;
  // Answers 3 like the dispatcher's row for selector 9 without an instance. The reference keeps
  // its 1, whereas closing a real instance sets it to 0.
  EXPECT_EQ(plugin->CloseFile(fileReference, 0), kResultUnsupported);
  EXPECT_EQ(fileReference, 1u);
}

}  // namespace
