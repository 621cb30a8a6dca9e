// Start-up and close of the main window: texts, tabs, and the settings.
#include <stdexcept>

#include "maintenance/KorvelDesktopTools.h"
#include "platform/application.h"
#include "sim_fixture.h"

using plat::RootKey;
using plat::sim::RegValue;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {
const char kSettings[] = "SOFTWARE\\Brennik\\Korvel Desktop";
const char kDatabase[] = "SOFTWARE\\Brennik\\TarnSQL\\Database\\korvel_desktop8";
const char kRegistryError[] = "box Error 'Registry Error!'";
const char kCliError[] = "box Error 'Error accessing korvelcli.dll!'";
}  // namespace

class MainWindowTest : public SimTest {
 protected:
  void SetBackupDir(const std::string& text) {
    world.SetString(RootKey::LocalMachine, kSettings, "BackupDir", text);
  }
  // Nothing else is installed here, so start-up ends with the credential library's error.
  std::vector<std::string> RegistryBoxes() const { return world.Seen({kRegistryError}); }
  std::optional<RegValue> StoredBackupDir() const {
    return world.Value(RootKey::LocalMachine, kSettings, "BackupDir");
  }
};

TEST_F(MainWindowTest, StartUpSetsTextsAndShowsOnlyTheBackupTab) {
  TFrmMain form;
  EXPECT_THAT(
      world.Seen({"caption FrmMain ", "tab TabSheetBackup ", "tab TabSheetCompact ",
                  "tab TabSheetConsistency ", "text LbBackupDescription ",
                  "text LbCleanDescription ", "text LbFilReservedCaption ",
                  "text LbFilUsedSpaceCaption ", "text LbFolder ", "text LbRepairDescription ",
                  "text BtnBrowse ", "text BtnBackup ", "text BtnClean ", "text BtnRepair ",
                  "text BtnRestore "}),
      ElementsAre("caption FrmMain 'Korvel Desktop Tools'", "tab TabSheetBackup 'Backup/Restore'",
                  "tab TabSheetCompact 'Clean'", "tab TabSheetConsistency 'Repair'",
                  "text LbBackupDescription 'These options will backup/restore the document "
                  "storage to/from a folder of your choice.'",
                  "text LbCleanDescription 'This option will free unused space from document "
                  "storage. This process may take several minutes to complete.'",
                  "text LbFilReservedCaption 'Reserved space'",
                  "text LbFilUsedSpaceCaption 'Used space'", "text LbFolder 'Backup Folder:'",
                  "text LbRepairDescription 'This option will attempt to repair any damage found "
                  "in the document storage system.'",
                  "text BtnBrowse 'B&rowse'", "text BtnBackup '&Backup Now...'",
                  "text BtnClean 'Clean'", "text BtnRepair 'Repair'",
                  "text BtnRestore '&Restore Now...'"));
  EXPECT_EQ(form.Text(), "Korvel Desktop Tools");
  EXPECT_EQ(form.TabSheetBackup.Text(), "Backup/Restore");
  EXPECT_EQ(form.LbFolder.Text(), "Backup Folder:");
  EXPECT_EQ(form.BtnBrowse.Text(), "B&rowse");
  EXPECT_EQ(form.BtnRepair.Text(), "Repair");
  EXPECT_EQ(form.Label5.Text(), "kB");
  // The tabs go before any text is set, so the user never sees the placeholders.
  EXPECT_THAT(world.Seen({"tabs "}), ElementsAre("tabs TabSheetBackup|TabSheetConsistency",
                                                 "tabs TabSheetBackup"));
  EXPECT_FALSE(form.TabSheetCompact.TabVisible());
  EXPECT_FALSE(form.TabSheetConsistency.TabVisible());
  EXPECT_EQ(form.PgMain.ActivePage(), &form.TabSheetBackup);
  EXPECT_FALSE(form.Showing()) << "start-up runs before the window is shown";
}

TEST_F(MainWindowTest, FirstRunCreatesBothKeysQuietly) {
  TFrmMain form;
  EXPECT_TRUE(world.KeyExists(RootKey::LocalMachine, kSettings));
  EXPECT_TRUE(world.KeyExists(RootKey::LocalMachine, kDatabase));
  EXPECT_EQ(form.EditBackupDir.Text(), "");
  EXPECT_EQ(form.DatabaseDir(), "");
  EXPECT_FALSE(form.BtnBackup.Enabled());
  EXPECT_FALSE(form.BtnRestore.Enabled());
  EXPECT_THAT(Boxes(), ElementsAre(kCliError));
}

TEST_F(MainWindowTest, StoredFolderDecidesTheButtons) {
  struct Case {
    const char* name;
    bool folderExists;
    bool backupExists;
    bool backupEnabled;
    bool restoreEnabled;
  } cases[] = {
      {"folder with the backup file", true, true, true, true},
      {"folder without it", true, false, true, false},
      {"folder that names nothing", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    if (c.folderExists) world.AddFolder("D:\\Backups");
    if (c.backupExists) world.AddFile("D:\\Backups\\korvel_db.bck", "backup");
    SetBackupDir("D:\\Backups");
    world.SetString(RootKey::LocalMachine, kDatabase, "Path", "C:\\Korvel\\Data");

    TFrmMain form;
    EXPECT_EQ(form.EditBackupDir.Text(), "D:\\Backups");
    EXPECT_EQ(form.BackupDir(), "D:\\Backups");
    EXPECT_EQ(form.DatabaseDir(), "C:\\Korvel\\Data");
    EXPECT_EQ(form.BtnBackup.Enabled(), c.backupEnabled);
    EXPECT_EQ(form.BtnRestore.Enabled(), c.restoreEnabled);
    EXPECT_THAT(RegistryBoxes(), IsEmpty());
  }
}

TEST_F(MainWindowTest, BackupDirOfAnotherTypeIsARegistryError) {
  world.AddFolder("D:\\Backups");
  world.SetValue(RootKey::LocalMachine, kSettings, "BackupDir",
                 RegValue{plat::sim::kRegDword, std::string("\x01\x00\x00\x00", 4)});
  world.SetString(RootKey::LocalMachine, kDatabase, "Path", "C:\\Korvel\\Data");

  TFrmMain form;
  EXPECT_THAT(RegistryBoxes(), ElementsAre(kRegistryError));
  EXPECT_EQ(form.EditBackupDir.Text(), "");
  EXPECT_EQ(form.DatabaseDir(), "") << "the reading stops at the first failure";
}

// The field's change while the settings are read is part of the reading: its
// failure is the registry error, and the database folder is not read. A
// change the user types runs as an event: its failure is the generic error.
TEST_F(MainWindowTest, AFailureInTheFolderFieldsChangeIsTheReadingsOwnFailure) {
  SetBackupDir("D:\\Backups");
  world.SetString(RootKey::LocalMachine, kDatabase, "Path", "C:\\Korvel\\Data");
  world.onPathTest = [](const std::string& path) {
    if (path.rfind("D:", 0) == 0) throw std::runtime_error("Drive D: is not ready");
  };

  TFrmMain form;
  EXPECT_THAT(Boxes(), ElementsAre(kRegistryError, kCliError));
  EXPECT_EQ(form.EditBackupDir.Text(), "D:\\Backups");
  EXPECT_EQ(form.DatabaseDir(), "");

  world.ClearRecord();
  plat::sim::Type(form.EditBackupDir, "D:\\Other");
  EXPECT_THAT(Boxes(), ElementsAre("box Error 'Drive D: is not ready'"));
  EXPECT_EQ(form.EditBackupDir.Text(), "D:\\Other");
}

TEST_F(MainWindowTest, AFailureEscapingStartUpIsShownAndTheCursorPutBack) {
  InstallStorage(world);
  world.onStartProgram = [](const std::string&, int) -> unsigned {
    throw std::runtime_error("Not enough memory to start the server");
  };

  TFrmMain form;
  EXPECT_THAT(Boxes(), ElementsAre("box Error 'Not enough memory to start the server'"));
  EXPECT_EQ(plat::app::ScreenCursor(), plat::crDefault) << "the hourglass of the connection stays";
  EXPECT_FALSE(form.TabSheetCompact.TabVisible());
}

TEST_F(MainWindowTest, FailureAtTheDatabaseKeyKeepsTheFolder) {
  world.AddFolder("D:\\Backups");
  SetBackupDir("D:\\Backups");
  world.DenyOpen(RootKey::LocalMachine, kDatabase);

  TFrmMain form;
  EXPECT_THAT(RegistryBoxes(), ElementsAre(kRegistryError));
  EXPECT_EQ(form.EditBackupDir.Text(), "D:\\Backups");
  EXPECT_TRUE(form.BtnBackup.Enabled());
  EXPECT_EQ(form.DatabaseDir(), "");
}

TEST_F(MainWindowTest, WithoutRightsOnTheMachineBothStartAndCloseSayRegistryError) {
  SetBackupDir("D:\\Backups");
  world.DenyWrite(RootKey::LocalMachine, "SOFTWARE");
  {
    TFrmMain form;
    EXPECT_EQ(form.EditBackupDir.Text(), "");
    EXPECT_THAT(RegistryBoxes(), ElementsAre(kRegistryError));
    form.EditBackupDir.SetText("E:\\Elsewhere");
    form.Close();
    EXPECT_THAT(RegistryBoxes(), ElementsAre(kRegistryError, kRegistryError));
  }
  EXPECT_EQ(StoredBackupDir()->data, "D:\\Backups");
}

TEST_F(MainWindowTest, CloseStoresTheFieldBeforeItDisconnects) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the write is refused" : "the write succeeds");
    FreshWorld();
    InstallStorage(world);
    SetBackupDir("D:\\Old");
    if (refused) world.DenyWrite(RootKey::LocalMachine, kSettings);
    TFrmMain form;
    form.EditBackupDir.SetText("D:\\New");
    world.ClearRecord();
    std::string storedAtDisconnect;
    SimKernel::Get().onCall = [&](const std::string& call) {
      if (call == "cd_disconnect") storedAtDisconnect = StoredBackupDir()->data;
    };
    form.Close();
    EXPECT_EQ(storedAtDisconnect, refused ? "D:\\Old" : "D:\\New");
    std::vector<std::string> expected{"kernel cd_disconnect"};
    if (refused) expected.insert(expected.begin(), kRegistryError);
    EXPECT_EQ(world.Seen({"box ", "kernel cd_disconnect"}), expected);
  }
}

TEST_F(MainWindowTest, CloseWritesTheFieldAsItStands) {
  const char* texts[] = {"", "D:\\Backups\\", "D:\\Backups\\\\", "not a folder at all"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    FreshWorld();
    world.platformId = plat::kPlatformWin32Windows;  // where the derived folder differs
    SetBackupDir("D:\\Old");
    TFrmMain form;
    form.EditBackupDir.SetText(text);
    form.Close();
    ASSERT_TRUE(StoredBackupDir());
    EXPECT_EQ(StoredBackupDir()->type, plat::sim::kRegSz);
    EXPECT_EQ(StoredBackupDir()->data, text);
    EXPECT_THAT(RegistryBoxes(), IsEmpty());
  }
}

// Without its main window or the window its timer ticks to, the program cannot
// run: the user is told, and it ends before anything else has happened.
TEST_F(MainWindowTest, AWindowTheSystemRefusesEndsTheProgramWithAnError) {
  for (const char* refused : {"FrmMain", "timer"}) {
    SCOPED_TRACE(refused);
    FreshWorld();
    InstallStorage(world);
    world.refusedWindows = {refused};
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_THAT(Boxes(), ElementsAre(kWindowRefusedBox));
    EXPECT_THAT(world.Seen({"exec ", "kernel ", "show "}), IsEmpty());
    EXPECT_EQ(FrmMain, nullptr);
  }
}
