// Resources compiled from a script into a library, read back through a loaded module's handle and through a
// data-file handle; and the plug-in's own resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WideText.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Looks resources up through the Windows API in libraries opened by path, and compares their bytes
// and error codes with expected ones. Read does each look-up, with Key turning an Id into the
// pointer the API takes. The ResourceTest cases run once per OpenAs value, the fixture opening the
// library before each and freeing it after. The remaining tests open their own files as data or,
// where a tables folder is defined, compare two resource files without the API.
constexpr WORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
// The sublanguage sits above the low ten bits: 0x01 << 10 | 0x07 is 0x0407.
constexpr WORD kGerman = MAKELANGID(0x07, 0x01);

// A type or name: a number (MAKEINTRESOURCEW) or a text.
struct Id {
  // Counts only while mText is null: {300} is a number, while in {-1, "Blob"} the -1 is just a
  // filler.
  int mNumber = -1;
  const char* mText = nullptr;
};

// Owns the wide text that Get points into, so a Key must live until the API call that uses its
// pointer has returned; Read keeps both of its keys as locals for this.
class Key {
 public:
  // The test for null comes first because Wide takes a string_view, which must not be built from a
  // null pointer.
  explicit Key(const Id& id) : mId(id), mText(id.mText ? Wide(id.mText) : WideString()) {}
  LPCWSTR Get() const { return mId.mText ? mText.c_str() : MAKEINTRESOURCEW(mId.mNumber); }

 private:
  Id mId;
  WideString mText;
};

// The resource's bytes, or nothing (with GetLastError's answer) when it is not found.
struct Found {
  // Tells an empty resource from a missing one, since mBytes is empty for both.
  bool mFound = false;
  Bytes mBytes;
  DWORD mError = 0;
};

// A negative language leaves the choice of language to FindResourceW; any other value, 0 for
// neutral included, is asked for exactly. The two API functions take type and name in opposite
// order.
Found Read(HMODULE module, const Id& type, const Id& name, int language = -1) {
  const Key t(type);
  const Key n(name);
  // Clears what an earlier call left, so that mError can only come from this look-up.
  SetLastError(0);
  HRSRC resource = language < 0 ? FindResourceW(module, n.Get(), t.Get())
                                : FindResourceExW(module, t.Get(), n.Get(), static_cast<WORD>(language));
  Found found;
  // Taken at once, before the calls below can change the thread's error value.
  found.mError = GetLastError();
  if (resource == nullptr) return found;
  HGLOBAL data = LoadResource(module, resource);
  const DWORD size = SizeofResource(module, resource);
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(data));
  // A null pointer is a failure only if there should be bytes; with size 0 the resource counts as
  // found and empty.
  if (bytes == nullptr && size != 0) return found;
  found.mFound = true;
  // Copies the bytes, because the locked pointer is valid only as long as the module stays loaded.
  found.mBytes.assign(bytes, bytes + size);
  return found;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

enum class OpenAs { kLoadedModule, kDataFile };

class ResourceTest : public ::testing::TestWithParam<OpenAs> {
 protected:
  void SetUp() override {
    const WideString path = Wide(OSP_TEST_RESOURCE_LIBRARY);
    // LoadLibraryW maps the library as a running module, while the data-file flag maps it without
    // running any of its code. The look-ups must give the same results through either kind of
    // handle.
    mModule = GetParam() == OpenAs::kLoadedModule ? LoadLibraryW(path.c_str())
                                                  : LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(mModule, nullptr) << "error " << GetLastError();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, and then there is no module to free.
    if (mModule != nullptr) {
      EXPECT_TRUE(FreeLibrary(mModule));
    }
  }
  HMODULE mModule = nullptr;
};

TEST_P(ResourceTest, ResourcesHoldTheScriptsBytes) {
  struct Case {
    Id mType;
    Id mName;
    int mLanguage;
    Bytes mBytes;
  };
  // The zeros after "Hello, world" are appended to a std::string, as a literal holding them would
  // be cut at the first one. Language -1 and kNeutral expect the same greeting, kGerman its own.
  const Case cases[] = {
      // 16-bit words, least significant byte first.
      {{300}, {1}, -1, {0x01, 0x00, 0x02, 0x00, 0x00, 0x80}},
      // Adjacent strings join; strings carry no terminator of their own.
      {{-1, "TextData"}, {-1, "Greeting"}, -1, Text(std::string("Hello, world") + '\0' + '\0')},
      {{-1, "TextData"}, {-1, "Greeting"}, kNeutral, Text(std::string("Hello, world") + '\0' + '\0')},
      {{-1, "TextData"}, {-1, "Greeting"}, kGerman, Text("Hallo")},
      // Words, a negative word, 32-bit values, a narrow string with an escape, a wide string, an expression.
      {{-1, "Blob"}, {-1, "Words"}, -1, {0x34, 0x12, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x01, 0x00, 0x00,
                                         0x00, 'a',  'b',  '\n', 'W',  0,    'q',  0,    0x0F, 0x00}},
      // A file's bytes, taken as they are.
      {{-1, "Blob"}, {7}, -1, {'p', 'a', 'y', 'l', 'o', 'a', 'd', '\r', '\n', 0x00, 0xFF}},
      {{-1, "Blob"}, {-1, "Empty"}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mType.mText ? c.mType.mText : "#") + "/" + (c.mName.mText ? c.mName.mText : "#") +
                 " language " + std::to_string(c.mLanguage));
    const Found found = Read(mModule, c.mType, c.mName, c.mLanguage);
    // Fatal, so a missing resource ends the loop with its error code, while differing bytes let
    // the later cases run.
    ASSERT_TRUE(found.mFound) << "error " << found.mError;
    EXPECT_EQ(found.mBytes, c.mBytes);
  }
}

TEST_P(ResourceTest, NamesAndTypesMatchWithoutRegardToCaseAndHashNumbersAreNumbers) {
  const Bytes expected = Read(mModule, {-1, "Blob"}, {-1, "Words"}).mBytes;
  // Without this, a failed look-up would leave expected empty, and further failed look-ups would
  // then match it.
  ASSERT_FALSE(expected.empty());
  for (const auto& [type, name] : {std::pair{"BLOB", "WORDS"}, {"blob", "words"}, {"bLoB", "wOrDs"}}) {
    EXPECT_EQ(Read(mModule, {-1, type}, {-1, name}).mBytes, expected) << type << "/" << name;
  }
  // A text of '#' and decimal digits stands for the number, so "#300" finds the same type as
  // {300}.
  EXPECT_EQ(Read(mModule, {-1, "#300"}, {-1, "#1"}).mBytes, Read(mModule, {300}, {1}).mBytes);
  EXPECT_TRUE(Read(mModule, {-1, "Blob"}, {-1, "#7"}).mFound);
}

TEST_P(ResourceTest, MissingResourcesGiveNull) {
  const struct {
    Id mType;
    Id mName;
    DWORD mError;
  } cases[] = {
      {{-1, "Blob"}, {-1, "Nope"}, ERROR_RESOURCE_NAME_NOT_FOUND},   {{-1, "Blob"}, {8}, ERROR_RESOURCE_NAME_NOT_FOUND},
      {{-1, "Blobs"}, {-1, "Words"}, ERROR_RESOURCE_TYPE_NOT_FOUND},  // a longer name is another name
      {{-1, "Blo"}, {-1, "Words"}, ERROR_RESOURCE_TYPE_NOT_FOUND},   {{301}, {1}, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {{300}, {-1, "Greeting"}, ERROR_RESOURCE_NAME_NOT_FOUND},  // a name under another type
  };
  for (const auto& c : cases) {
    const Found found = Read(mModule, c.mType, c.mName);
    EXPECT_FALSE(found.mFound);
    // The code tells which level failed: "Greeting" exists, but not under type 300, so the type is
    // found and the name is not.
    EXPECT_EQ(found.mError, c.mError);
  }
}

INSTANTIATE_TEST_SUITE_P(OpenedAs, ResourceTest, ::testing::Values(OpenAs::kLoadedModule, OpenAs::kDataFile),
                         [](const auto& info) {
                           // Becomes the last part of the test's name, where GoogleTest accepts
                           // only letters, digits and underscores.
                           return info.param == OpenAs::kLoadedModule ? "LoadedModule" : "DataFile";
                         });

TEST(PluginResourceTest, PluginCarriesItsImporterTypeAndFileTypeCode) {
  // As data only: loading the plug-in would run its DllMain.
  const WideString path = Wide(OSP_TEST_PLUGIN);
  HMODULE plugin = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(plugin, nullptr) << "error " << GetLastError();
  // -1 goes through FindResourceW and neutral, which is 0, through FindResourceExW; both must
  // reach the same bytes.
  for (const int language : {-1, int{kNeutral}}) {
    EXPECT_EQ(Read(plugin, {-1, "IMPT"}, {1000}, language).mBytes, (Bytes{0x00, 0x00, 0x49, 0x52, 0x52, 0x41}));
    EXPECT_EQ(Read(plugin, {-1, "TYPE"}, {1000}, language).mBytes, (Bytes{0x00, 0x00, 0x54, 0x50, 0x4D, 0x49}));
  }
  EXPECT_TRUE(FreeLibrary(plugin));
}

TEST(ResourceDataFileTest, FileThatIsNoLibraryIsRefused) {
  // A data file of the test: bytes, but no library.
  const WideString path = Wide(OSP_TEST_NOT_A_LIBRARY);
  // Zeroed first, so a nonzero value afterwards must come from the refused load.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_NE(GetLastError(), 0u);
}

#if defined(OSP_TEST_TABLES_DIR)
// Reads unformatted, so whitespace and zero bytes are kept; a file that cannot be opened gives an
// empty result.
Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(EmbeddedTableTest, TablesAreByteForByteWhatWindresMakes) {
  for (const char* stem : {"TestResources", "ImporterARRIRAW"}) {
    const std::string base = std::string(OSP_TEST_TABLES_DIR) + "/" + stem;
    const Bytes ours = FileBytes(base + ".rcembed.res");
    // Two unreadable files would compare equal as empty. Requiring bytes on one side is enough,
    // since a missing counterpart then differs.
    ASSERT_FALSE(ours.empty()) << stem;
    EXPECT_EQ(ours, FileBytes(base + ".windres.res")) << stem;
  }
}
#endif

}  // namespace
