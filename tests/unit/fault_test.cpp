// Bad registry contents: each setting the programs read, with a wrong type, an
// over-long value, bytes outside ASCII and an embedded NUL. Each gives the
// program's own message or none; never a crash, an escaped exception or an
// endless wait. (A full disk during a backup is covered in backup_test.cpp.)
#include <string>
#include <vector>

#include "launcher/storage_folder.h"
#include "maintenance/KorvelDesktopTools.h"
#include "sim_fixture.h"

using plat::RootKey;
using plat::sim::kRegBinary;
using plat::sim::kRegDword;
using plat::sim::kRegSz;
using plat::sim::RegValue;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const char kRegistryError[] = "box Error 'Registry Error!'";
const char kCliError[] = "box Error 'Error accessing korvelcli.dll!'";
const char kKorvelKeyType[] = "box Error 'Invalid data type for 'KorvelKey''";
const char kStorageFolder[] = "{3C00B690-51F9-4C2B-A88F-2DC8FDFD16B5}";

enum class Bad { WrongType, NoDataOfAnotherType, OverLong, NonAscii, EmbeddedNul };

const char* Name(Bad bad) {
  switch (bad) {
    case Bad::WrongType: return "wrong type";
    case Bad::NoDataOfAnotherType: return "no data, of another type";
    case Bad::OverLong: return "over-long";
    case Bad::NonAscii: return "non-ASCII";
    case Bad::EmbeddedNul: return "embedded NUL";
  }
  return "";
}

// The bad form of a good value.
RegValue Spoil(Bad bad, const std::string& good) {
  switch (bad) {
    case Bad::WrongType: return {kRegDword, std::string("\x01\x00\x00\x00", 4)};
    case Bad::NoDataOfAnotherType: return {kRegBinary, ""};
    case Bad::OverLong: return {kRegSz, good + "\\" + std::string(300, 'x')};
    case Bad::NonAscii: return {kRegSz, good + "\\\xE4\xFF\x80\xC3"};
    case Bad::EmbeddedNul: return {kRegSz, good + std::string(1, '\0') + "\\elsewhere"};
  }
  return {};
}

struct Case {
  Bad bad;
  std::vector<std::string> boxes;
  bool connected;
};

}  // namespace

class BadSettingsTest : public SimTest {
 protected:
  // Builds the main window on an installed storage whose value is spoiled.
  void Check(const char* key, const char* name, const std::string& good, const Case& c) {
    SCOPED_TRACE(std::string(name) + ", " + Name(c.bad));
    FreshWorld();
    InstallStorage(world);
    world.SetValue(RootKey::LocalMachine, key, name, Spoil(c.bad, good));
    TFrmMain form;
    EXPECT_THAT(Boxes(), ElementsAreArray(c.boxes));
    EXPECT_EQ(form.TabSheetCompact.TabVisible(), c.connected);
    EXPECT_LT(world.Now(), 15000u) << "start-up waits within its bounds";
    EXPECT_EQ(world.liveRegistries, 0);
  }
};

TEST_F(BadSettingsTest, BackupDirAndPath) {
  // Only the type matters: any text is the folder field's text or the
  // database folder, and a folder that does not exist merely leaves the
  // backup buttons disabled (or fails the copy later, with its own message).
  const Case cases[] = {
      {Bad::WrongType, {kRegistryError}, true},
      {Bad::NoDataOfAnotherType, {}, true},
      {Bad::OverLong, {}, true},
      {Bad::NonAscii, {}, true},
      {Bad::EmbeddedNul, {}, true},
  };
  for (const Case& c : cases) {
    Check("SOFTWARE\\Brennik\\Korvel Desktop", "BackupDir", "D:\\Backups", c);
    Check("SOFTWARE\\Brennik\\TarnSQL\\Database\\korvel_desktop8", "Path", kDataDir, c);
  }
}

TEST_F(BadSettingsTest, CommonFilesDir) {
  // A folder that holds no credential library is the library's own error; the
  // text up to an embedded NUL is the folder as written.
  const Case cases[] = {
      {Bad::WrongType, {kCliError}, false},
      {Bad::OverLong, {kCliError}, false},
      {Bad::NonAscii, {kCliError}, false},
      {Bad::EmbeddedNul, {}, true},
  };
  for (const Case& c : cases) Check("SOFTWARE\\Brennik", "CommonFilesDir", kCommonFiles, c);
}

TEST_F(BadSettingsTest, KorvelKey) {
  struct LauncherCase {
    Bad bad;
    const char* argument;
    std::vector<std::string> seen;
    int exitCode;
  } cases[] = {
      {Bad::WrongType, "abc", {kKorvelKeyType}, 1},
      // Unlike the settings of korveltools: another type is a read error even
      // without data.
      {Bad::NoDataOfAnotherType, "abc", {kKorvelKeyType}, 1},
      {Bad::OverLong, "abc", {}, 0},
      {Bad::NonAscii, "abc", {}, 0},
      // The key as stored ends at the NUL.
      {Bad::EmbeddedNul, "abc",
       {"shell open 'C:\\WINDOWS\\explorer.exe' '::" + std::string(kStorageFolder) + "' show 1"},
       0},
      {Bad::EmbeddedNul, "abc\\elsewhere", {}, 0},
  };
  for (const LauncherCase& c : cases) {
    SCOPED_TRACE(std::string(Name(c.bad)) + ", argument " + c.argument);
    world.Reset();
    world.SetValue(RootKey::ClassesRoot, "CLSID\\" + std::string(kStorageFolder) + "\\Settings",
                   "KorvelKey", Spoil(c.bad, "ABC"));
    EXPECT_EQ(launcher::Run({c.argument}), c.exitCode);
    EXPECT_THAT(world.Seen({"shell ", "box "}), ElementsAreArray(c.seen));
    EXPECT_EQ(world.liveRegistries, 0);
  }
}
