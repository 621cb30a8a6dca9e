// The checks a backup or a restore makes before it disconnects: a database
// folder that is known, and room for the copy where it goes.
#include <map>

#include "jobs/Precheck.h"
#include "platform/files.h"
#include "program_fixture.h"

using plat::MsgResult;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const char kRestoreQuestion[] =
    "box Confirm 'Do you really want to restore your document storage from your last backup?'";
const char kDatabaseKey[] = "SOFTWARE\\Brennik\\TarnSQL\\Database\\korvel_desktop8";
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(IsFullPath, ADriveWithItsRootOrAShare) {
  const struct {
    const char* folder;
    bool full;
  } cases[] = {
      {"C:\\Korvel\\Data", true},  {"c:\\", true},           {"D:/Data", true},
      {"\\\\server\\share", true}, {"\\\\?\\C:\\Data", true}, {"", false},
      {"C:", false},               {"C:Data", false},         {"\\Korvel\\Data", false},
      {"Korvel\\Data", false},     {"\\\\", false},           {"\\\\\\server", false},
      {"1:\\Data", false},         {" C:\\Data", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(IsFullPath(c.folder), c.full);
  }
}

TEST(CopyFits, FreeSpaceAndTheLargestFileOfTheFileSystem) {
  const struct {
    std::uint64_t needed, free;
    const char* fileSystem;
    Fit fit;
  } cases[] = {
      {1000, 1000, "NTFS", Fit::Fits},
      {1001, 1000, "NTFS", Fit::NoRoom},
      {4 * kGiB - 1, 8 * kGiB, "FAT32", Fit::Fits},
      {4 * kGiB, 8 * kGiB, "FAT32", Fit::TooLarge},
      {4 * kGiB, 8 * kGiB, "FAT", Fit::TooLarge},
      {4 * kGiB, 2 * kGiB, "FAT32", Fit::TooLarge},  // the file system's limit is told first
      {5 * kGiB, 8 * kGiB, "exFAT", Fit::Fits},
      {5 * kGiB, 8 * kGiB, "", Fit::Fits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.needed) + " on " + c.fileSystem);
    EXPECT_EQ(CopyFits(c.needed, c.free, c.fileSystem), c.fit);
  }
  EXPECT_EQ(GroupedNumber(0), "0");
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(1000), "1,000");
  EXPECT_EQ(GroupedNumber(4294967295u), "4,294,967,295");
}

// Every path and its content (a synthetic file's size), to show that a
// refused job wrote nothing.
std::map<std::string, std::string> Disk(const plat::sim::World& world) {
  std::map<std::string, std::string> files;
  for (const auto& [path, node] : world.disk)
    files[path] = node.folder      ? "folder"
                  : node.synthetic ? std::to_string(node.size)
                                   : node.data;
  return files;
}

class PrecheckTest : public ProgramTest {
 protected:
  void RemovePath() {
    world.registry[plat::sim::KeyPath(plat::RootKey::LocalMachine, kDatabaseKey)].erase(
        plat::sim::UpperAscii("Path"));
  }
  // Runs the job and expects it refused before the disconnection: the
  // question, the reason, the job's failure text, and nothing written.
  void ExpectRefused(bool restore, const std::string& reason) {
    world.AddFile(kBackup, std::string(20000, 'b'));
    form->UpdateBackupButtons();
    world.ClearRecord();
    const auto before = Disk(world);
    const std::uint64_t start = world.Now();
    world.boxAnswers = {MsgResult::Yes};
    (restore ? form->BtnRestore : form->BtnBackup).Click();

    EXPECT_THAT(Boxes(), ElementsAre(restore ? kRestoreQuestion : kBackupQuestion,
                                     "box Error '" + reason + "'",
                                     restore ? "box Error 'Restore has failed!'"
                                             : "box Error 'Backup failed!'"));
    EXPECT_THAT(world.Seen({"kernel cd_disconnect", "show FrmProgress"}), IsEmpty());
    EXPECT_TRUE(form->TabSheetCompact.TabVisible()) << "still connected";
    EXPECT_EQ(world.Now(), start) << "at once";
    EXPECT_TRUE(Disk(world) == before) << "nothing written";
  }
};

std::string UnknownFolderText(const char* key) {
  return std::string("The database folder is not known: the registry value Path of "
                     "HKEY_LOCAL_MACHINE\\") +
         key + " is missing, empty or not a full path. Set it to the folder that holds zq8.fil.";
}

// The server finds its database whatever the program reads: a job on a
// folder that is not known would copy a stray file, or restore beside the
// current folder and call it complete.
TEST_F(PrecheckTest, ADatabaseFolderThatIsNotKnownRefusesBothJobs) {
  const struct {
    const char* name;
    const char* path;  // the registry value; null: missing
  } cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"relative", "Korvel\\Data"},
      {"the root of the current drive", "\\Korvel\\Data"},
      {"the current folder of a drive", "C:Korvel\\Data"},
  };
  for (const auto& c : cases) {
    for (bool restore : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (restore ? ", restore" : ", backup"));
      FreshWorld();
      world.AddFile("C:\\zq8.fil", "a stray file at the root of the current drive");
      StartProgram(kBackupDir, [&] {
        if (c.path)
          world.SetString(plat::RootKey::LocalMachine, kDatabaseKey, "Path", c.path);
        else
          RemovePath();
      });
      ASSERT_EQ(form->DatabaseDir(), c.path ? c.path : "");
      ExpectRefused(restore, UnknownFolderText(kDatabaseKey));
    }
  }
}

TEST_F(PrecheckTest, OnWow64TheMessageNamesTheKeyTheRegistryEditorShows) {
  world.wow64 = true;
  StartProgram(kBackupDir, [&] { RemovePath(); });
  ExpectRefused(false,
                UnknownFolderText("SOFTWARE\\WOW6432Node\\Brennik\\TarnSQL\\Database\\korvel_desktop8"));
}

// The previous backup stays until the new one is complete, and the database
// until its restored copy is: the whole file must fit beside them.
TEST_F(PrecheckTest, ACopyThatCannotFitFailsAtOnceWithTheFigures) {
  const struct {
    const char* name;
    bool restore;
    std::uint64_t free;
    const char* fileSystem;
    std::uint64_t database;  // a synthetic database of this size; 0: the usual one
    const char* reason;
  } cases[] = {
      {"backup, too little room", false, 1000, "NTFS", 0,
       "There is not enough free space for the copy in D:\\Backups: it needs 65,536 bytes, and "
       "the drive has 1,000 bytes free (file system NTFS)."},
      {"restore, too little room", true, 19999, "NTFS", 0,
       "There is not enough free space for the copy in C:\\Korvel\\Data: it needs 20,000 bytes, "
       "and the drive has 19,999 bytes free (file system NTFS)."},
      {"backup of 4 GiB to FAT32", false, 64 * kGiB, "FAT32", 4 * kGiB,
       "The copy cannot be made in D:\\Backups: it needs a file of 4,294,967,296 bytes, and the "
       "drive's file system, FAT32, holds no file larger than 4,294,967,295 bytes "
       "(68,719,476,736 bytes free)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    StartProgram(kBackupDir);
    if (c.database) {
      plat::sim::FileNode* file = world.File(kDatabaseFile);
      file->synthetic = true;
      file->size = c.database;
    }
    world.diskFree = c.free;
    world.fileSystem = c.fileSystem;
    ExpectRefused(c.restore, c.reason);
  }
}

// The copy overwrites a temporary an earlier job left: its room counts. And
// what cannot be measured is left to the copy.
TEST_F(PrecheckTest, ALeftOverTemporaryCountsAndAVolumeThatCannotBeQueriedLetsTheJobRun) {
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"left-over temporary", [this] {
         world.AddFile(kTemporary, std::string(30000, 't'));
         world.diskFree = 40000;
       }},
      {"volume cannot be queried", [this] {
         world.volumesUnknown = true;
         world.fileSystem = "FAT32";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    StartProgram(kBackupDir);
    c.arrange();
    world.boxAnswers = {MsgResult::Yes};
    form->BtnBackup.Click();
    EXPECT_THAT(Boxes(), ElementsAre(kBackupQuestion, "box Information 'Backup finished.'"));
    EXPECT_EQ(world.Content(kBackup), database);
  }
}

}  // namespace
