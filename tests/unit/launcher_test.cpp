// RunKorvel: which storage folder a key finds, and what is started or shown.
#include <optional>
#include <string>
#include <vector>

#include "launcher/storage_folder.h"
#include "sim_fixture.h"

using plat::RootKey;
using plat::sim::kRegBinary;
using plat::sim::kRegDword;
using plat::sim::kRegExpandSz;
using plat::sim::RegValue;
using ::testing::ElementsAreArray;

namespace {

const char kFolder0[] = "{3C00B690-51F9-4C2B-A88F-2DC8FDFD16B5}";
const char kFolder1[] = "{3C00B691-51F9-4C2B-A88F-2DC8FDFD16B5}";
const char kFolder2[] = "{3C00B692-51F9-4C2B-A88F-2DC8FDFD16B5}";
const char kWindowsDirectory[] = "windows directory";
const char kBoxUp[] = "registry objects alive while the box is up: ";

std::string Opens(const std::string& clsid) {
  return "shell open 'C:\\WINDOWS\\explorer.exe' '::" + clsid + "' show 1";
}

struct Entry {
  std::string clsid;
  enum Settings { kNoSettings, kNoValue, kString, kExpandString, kDword, kEmptyBinary } settings;
  std::string key = "";
  // In the registry view the program does not search by itself: the 64-bit
  // one for a 32-bit program on 64-bit Windows, else the 32-bit one.
  bool otherView = false;
};

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<Entry> entries;
  std::vector<std::string> seen;  // windows directory, launch and box, in order
  int exitCode = 0;
  bool windowsDirectory = true;
  bool clsidOpens = true;
  bool wow64 = false;  // RunKorvel runs 32-bit on 64-bit Windows
};

}  // namespace

class LauncherTest : public SimTest {
 protected:
  void Add(const Entry& entry) {
    const bool view32 = world.wow64 != entry.otherView;
    const std::string key = (view32 ? "Wow6432Node\\CLSID\\" : "CLSID\\") + entry.clsid;
    switch (entry.settings) {
      case Entry::kNoSettings: world.CreateKey(RootKey::ClassesRoot, key); break;
      case Entry::kNoValue: world.CreateKey(RootKey::ClassesRoot, key + "\\Settings"); break;
      case Entry::kString:
        world.SetString(RootKey::ClassesRoot, key + "\\Settings", "KorvelKey", entry.key);
        break;
      case Entry::kExpandString:
        world.SetValue(RootKey::ClassesRoot, key + "\\Settings", "KorvelKey",
                       RegValue{kRegExpandSz, entry.key + '\0'});
        break;
      case Entry::kDword:
        world.SetValue(RootKey::ClassesRoot, key + "\\Settings", "KorvelKey",
                       RegValue{kRegDword, std::string("\x01\x00\x00\x00", 4)});
        break;
      case Entry::kEmptyBinary:
        world.SetValue(RootKey::ClassesRoot, key + "\\Settings", "KorvelKey",
                       RegValue{kRegBinary, ""});
        break;
    }
  }
};

TEST_F(LauncherTest, FindsTheFolderOfTheKeyAndOpensIt) {
  const std::string dword = "box Error 'Invalid data type for 'KorvelKey''";
  const Case cases[] = {
      {"upper-case store", {"abc"}, {{kFolder0, Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens(kFolder0)}},
      {"expandable string", {"abc"}, {{kFolder0, Entry::kExpandString, "Abc"}},
       {kWindowsDirectory, Opens(kFolder0)}},
      {"mixed-case store", {"abc"}, {{kFolder0, Entry::kString, "Abc"}},
       {kWindowsDirectory, Opens(kFolder0)}},
      {"blanks kept, further arguments ignored", {"my key", "other"},
       {{kFolder0, Entry::kString, "other"}, {kFolder1, Entry::kString, "My Key"}},
       {kWindowsDirectory, Opens(kFolder1)}},
      {"accented letters keep their case", {"caf\xE9"}, {{kFolder0, Entry::kString, "CAF\xC9"}},
       {kWindowsDirectory}},
      {"lower-case hexadecimal does not qualify", {"abc"},
       {{"{3c00b690-51f9-4c2b-a88f-2dc8fdfd16b5}", Entry::kString, "ABC"}}, {kWindowsDirectory}},
      {"one part alone does not qualify", {"abc"},
       {{"{3C00B690-0000-0000-0000-000000000000}", Entry::kString, "ABC"},
        {"{00000000-51F9-4C2B-A88F-2DC8FDFD16B5}", Entry::kString, "ABC"}},
       {kWindowsDirectory}},
      {"parts anywhere in the name", {"abc"},
       {{"x{3C00B69 and -51F9-4C2B-A88F-2DC8FDFD16B5}y", Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens("x{3C00B69 and -51F9-4C2B-A88F-2DC8FDFD16B5}y")}},
      {"parts in the other order", {"abc"},
       {{"-51F9-4C2B-A88F-2DC8FDFD16B5}{3C00B69", Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens("-51F9-4C2B-A88F-2DC8FDFD16B5}{3C00B69")}},
      {"first in order differs, second found", {"abc"},
       {{kFolder0, Entry::kString, "XYZ"}, {kFolder1, Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens(kFolder1)}},
      {"same key twice, first opened", {"abc"},
       {{kFolder1, Entry::kString, "ABC"}, {kFolder0, Entry::kString, "abc"}},
       {kWindowsDirectory, Opens(kFolder0)}},
      {"no Settings, next examined", {"abc"},
       {{kFolder0, Entry::kNoSettings}, {kFolder1, Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens(kFolder1)}},
      {"no KorvelKey, next examined", {"abc"},
       {{kFolder0, Entry::kNoValue}, {kFolder1, Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens(kFolder1)}},
      {"no KorvelKey anywhere", {"abc"}, {{kFolder0, Entry::kNoValue}}, {kWindowsDirectory}},
      // A missing KorvelKey reads as empty: reading the registry would find it;
      // and a folder for the second argument shows a launcher that fell through to it.
      {"no argument", {}, {{kFolder0, Entry::kNoValue}}, {}},
      {"empty argument", {"", "abc"},
       {{kFolder0, Entry::kNoValue}, {kFolder1, Entry::kString, "ABC"}}, {}},
      {"Windows directory unavailable", {"abc"}, {{kFolder0, Entry::kString, "ABC"}},
       {kWindowsDirectory}, 0, false},
      {"CLSID cannot be opened", {"abc"}, {{kFolder0, Entry::kString, "ABC"}},
       {kWindowsDirectory}, 0, true, false},
      {"KorvelKey not a string stops the search", {"abc"},
       {{kFolder0, Entry::kDword}, {kFolder1, Entry::kString, "ABC"}},
       {kWindowsDirectory, dword, kBoxUp + std::string("0")}, 1},
      {"KorvelKey not a string after the match is never read", {"abc"},
       {{kFolder0, Entry::kString, "ABC"}, {kFolder1, Entry::kDword}},
       {kWindowsDirectory, Opens(kFolder0)}},
      {"KorvelKey not a string under another class is never read", {"abc"},
       {{"{00000001-0000-0000-0000-000000000000}", Entry::kDword},
        {kFolder0, Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens(kFolder0)}},
      // The type decides before the size: only a missing value reads as empty.
      {"KorvelKey of another type without data stops the search", {"abc"},
       {{kFolder0, Entry::kEmptyBinary}, {kFolder1, Entry::kString, "ABC"}},
       {kWindowsDirectory, dword, kBoxUp + std::string("0")}, 1},
      {"empty KorvelKey string, next examined", {"abc"},
       {{kFolder0, Entry::kString, ""}, {kFolder1, Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens(kFolder1)}},
      // 300 bytes: a name of 255 characters in a multi-byte code page, listed
      // before the folder.
      {"a name longer than the first buffer, then the folder", {"abc"},
       {{std::string(300, 'A'), Entry::kString, "ABC"}, {kFolder0, Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens(kFolder0)}},
      // A 32-bit RunKorvel on 64-bit Windows searches its own (32-bit) view
      // first and the 64-bit view only when nothing matched there.
      {"WOW64: a folder in the 64-bit view only", {"abc"},
       {{kFolder0, Entry::kString, "ABC", true}}, {kWindowsDirectory, Opens(kFolder0)}, 0, true,
       true, true},
      {"WOW64: the own view's folder wins", {"abc"},
       {{kFolder0, Entry::kString, "ABC", true}, {kFolder1, Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens(kFolder1)}, 0, true, true, true},
      {"WOW64: no match in the own view, found in the 64-bit view", {"abc"},
       {{kFolder0, Entry::kString, "XYZ"}, {kFolder1, Entry::kString, "ABC", true}},
       {kWindowsDirectory, Opens(kFolder1)}, 0, true, true, true},
      {"WOW64: not a string in the 64-bit view", {"abc"},
       {{kFolder0, Entry::kString, "XYZ"}, {kFolder1, Entry::kDword, "", true},
        {kFolder2, Entry::kString, "ABC", true}},
       {kWindowsDirectory, dword, kBoxUp + std::string("0")}, 1, true, true, true},
      {"WOW64: the 64-bit view is not read after a match", {"abc"},
       {{kFolder0, Entry::kDword, "", true}, {kFolder1, Entry::kString, "ABC"}},
       {kWindowsDirectory, Opens(kFolder1)}, 0, true, true, true},
      {"64-bit: the 32-bit view is never searched", {"abc"},
       {{kFolder0, Entry::kString, "ABC", true}}, {kWindowsDirectory}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.Reset();
    world.wow64 = c.wow64;
    // Not a storage folder, though its key matches.
    Add({"{00000000-0000-0000-0000-000000000000}", Entry::kString, "ABC"});
    for (const Entry& entry : c.entries) Add(entry);
    if (!c.windowsDirectory) world.windowsDirectory.reset();
    if (!c.clsidOpens) world.DenyOpen(RootKey::ClassesRoot, "CLSID");
    world.onBox = [&](const std::string&) {
      world.Record(kBoxUp + std::to_string(world.liveRegistries));
    };

    EXPECT_EQ(launcher::Run(c.arguments), c.exitCode);
    EXPECT_THAT(world.Seen({kWindowsDirectory, "shell ", "box ", kBoxUp}),
                ElementsAreArray(c.seen));
    EXPECT_EQ(world.liveRegistries, 0);
  }
}
