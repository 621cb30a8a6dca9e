// The backup folder field, backup and restore.
#include "maintenance/KorvelDesktopTools.h"
#include "platform/application.h"
#include "platform/files.h"
#include "program_fixture.h"

using plat::MsgResult;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {
const char kDatabaseTemporary[] = "C:\\Korvel\\Data\\zq8.tmp";
const char kRestoreQuestion[] =
    "box Confirm 'Do you really want to restore your document storage from your last backup?'";
}  // namespace

TEST(NormalizeBackupDir, ByPlatformFamily) {
  struct Case {
    const char* text;
    const char* older;  // platform id 1
    const char* nt;     // platform id 2
  } cases[] = {
      {"", "", ""},
      {"D:\\Backups", "D:\\Backups", "D:\\Backups"},
      {"D:\\Backups\\", "D:\\Backups", "D:\\Backups\\"},
      {"D:\\Backups\\\\\\", "D:\\Backups", "D:\\Backups\\\\\\"},
      {"\\", "", "\\"},
      {"\\\\\\", "", "\\\\\\"},
      {"C:\\", "C:", "C:\\"},
      {" D:/Back ups ", " D:/Back ups ", " D:/Back ups "},
  };
  auto& world = plat::sim::World::Get();
  for (int platform : {plat::kPlatformWin32Windows, plat::kPlatformWin32Nt}) {
    world.Reset();
    world.platformId = platform;
    TFrmMain form;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " on platform " + std::to_string(platform));
      EXPECT_EQ(form.NormalizeBackupDir(c.text), platform == 2 ? c.nt : c.older);
    }
  }
  world.Reset();
}

class BackupFolderTest : public SimTest {
 protected:
  BackupFolderTest() { world.ClearRecord(); }
  TFrmMain form;
};

TEST_F(BackupFolderTest, ButtonsFollowTheFolderAndTheBackupFile) {
  world.AddFolder("D:\\Empty");
  world.AddFile("D:\\Full\\korvel_db.bck", "backup");
  world.AddFolder("D:\\Odd\\korvel_db.bck");
  world.AddFile("D:\\AFile", "not a folder");
  struct Case {
    const char* text;
    bool backup, restore;
  } cases[] = {
      {"", false, false},         {"D:\\Empty", true, false}, {"D:\\Full", true, true},
      {"D:\\Full\\", true, true}, {"D:\\Nowhere", false, false}, {"D:\\Odd", true, false},
      {"D:\\AFile", false, false}, {"C:\\", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    form.EditBackupDir.SetText(c.text);
    EXPECT_EQ(form.BtnBackup.Enabled(), c.backup);
    EXPECT_EQ(form.BtnRestore.Enabled(), c.restore);
  }
  // Every call tests afresh: a backup file that appears enables Restore.
  form.EditBackupDir.SetText("D:\\Empty");
  world.AddFile("D:\\Empty\\korvel_db.bck", "backup");
  form.UpdateBackupButtons();
  EXPECT_TRUE(form.BtnRestore.Enabled());
}

TEST_F(BackupFolderTest, OnTheOlderFamilyTrailingBackslashesGiveTheSameFolder) {
  world.platformId = plat::kPlatformWin32Windows;
  world.AddFile("D:\\Full\\korvel_db.bck", "backup");
  form.EditBackupDir.SetText("D:\\Full\\\\");
  EXPECT_EQ(form.BackupDir(), "D:\\Full");
  EXPECT_TRUE(form.BtnRestore.Enabled());
  form.EditBackupDir.SetText("\\\\");
  EXPECT_EQ(form.BackupDir(), "");
  EXPECT_FALSE(form.BtnBackup.Enabled());
}

TEST_F(BackupFolderTest, FolderPicker) {
  world.AddFolder("D:\\Picked");
  form.EditBackupDir.SetText("D:\\Typed");
  world.ClearRecord();

  world.folderAnswers = {std::nullopt};
  form.BtnBrowse.Click();
  EXPECT_EQ(form.EditBackupDir.Text(), "D:\\Typed");

  world.folderAnswers = {std::string("D:\\Typed")};
  form.BtnBrowse.Click();
  world.folderAnswers = {std::string("D:\\Picked")};
  form.BtnBrowse.Click();
  EXPECT_EQ(form.BackupDir(), "D:\\Picked");
  EXPECT_TRUE(form.BtnBackup.Enabled());
  // Neither the cancel nor the same folder changed the field.
  EXPECT_THAT(world.Seen({"folder picker", "edit ", "enable "}),
              ElementsAre("folder picker 'Select backup directory'",
                          "folder picker 'Select backup directory'",
                          "folder picker 'Select backup directory'", "edit EditBackupDir 'D:\\Picked'",
                          "enable BtnBackup"));
}

class BackupTest : public ProgramTest {
 protected:
  BackupTest() { StartProgram(kBackupDir); }
  // What the user sees and the connection steps, in order.
  std::vector<std::string> Flow() const {
    return world.Seen({"box ", "kernel cd_disconnect", "kernel cd_Login", "show FrmProgress",
                       "show ProgressForm", "text Text", "enable Btn", "disable Btn"});
  }
  void ClearFaults() {
    world.ClearRecord();
    world.failCopyAfter.reset();
    world.diskFree.reset();
    world.onCopyChunk = nullptr;
  }
  void PressCancelAfter(std::uint64_t bytes) {
    world.onCopyChunk = [this, bytes](std::uint64_t copied) {
      if (copied == bytes) world.Post([] { FrmProgress->Button1.Click(); });
    };
  }
  // Compared without printing: the files are large.
  bool Holds(const char* path, const std::string& content) const {
    return world.Content(path) == content;
  }
};

TEST_F(BackupTest, AnsweringNoChangesNothing) {
  world.AddFile(kBackup, "old");
  form->UpdateBackupButtons();
  world.ClearRecord();
  world.boxAnswers = {MsgResult::No, MsgResult::No};
  form->BtnBackup.Click();
  form->BtnRestore.Click();
  EXPECT_THAT(Flow(), ElementsAre(kBackupQuestion, kRestoreQuestion));
  EXPECT_TRUE(Holds(kDatabaseFile, database));
  EXPECT_FALSE(world.Exists(kTemporary));
}

TEST_F(BackupTest, AFirstBackupEnablesRestoreAndReportsAfterTheReconnection) {
  world.boxAnswers = {MsgResult::Yes};
  form->BtnBackup.Click();
  EXPECT_THAT(Flow(), ElementsAre(kBackupQuestion, "show ProgressForm 'Please wait...'",
                                  "text Text 'Disconnecting from database...'", "kernel cd_disconnect",
                                  "show FrmProgress 'Backup in progress...'", "enable BtnRestore",
                                  "show ProgressForm 'Please wait...'",
                                  "text Text 'Connecting to database...'", "kernel cd_Login",
                                  "box Information 'Backup finished.'"));
  EXPECT_TRUE(Holds(kBackup, database));
  EXPECT_FALSE(world.Exists(kTemporary));
  EXPECT_TRUE(form->TabSheetCompact.TabVisible());
}

TEST_F(BackupTest, ABackupReplacesThePreviousOne) {
  world.AddFile(kBackup, "previous backup");
  world.boxAnswers = {MsgResult::Yes};
  form->BtnBackup.Click();
  EXPECT_TRUE(Holds(kBackup, database));
  EXPECT_EQ(Boxes().back(), "box Information 'Backup finished.'");
}

TEST_F(BackupTest, FailuresReportBeforeTheReconnectionAndKeepThePreviousBackup) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<MsgResult> answers;
    bool temporaryLeft;
  } cases[] = {
      {"copy fails", [this] { world.failCopyAfter = 8192; }, {MsgResult::Yes}, false},
      {"disk full", [this] { world.diskFree = 1000; }, {MsgResult::Yes}, false},
      {"cancelled", [this] { PressCancelAfter(8192); },
       {MsgResult::Yes, MsgResult::Yes}, false},
      {"previous backup read-only", [this] { world.File(kBackup)->readOnly = true; },
       {MsgResult::Yes}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFaults();
    world.AddFile(kBackup, "previous backup");
    world.Remove(kTemporary);
    form->UpdateBackupButtons();
    c.arrange();
    world.boxAnswers.assign(c.answers.begin(), c.answers.end());
    form->BtnBackup.Click();

    const auto boxes = Boxes();
    EXPECT_EQ(boxes.back(), "box Error 'Backup failed!'");
    const auto flow = Flow();
    const auto failed = std::find(flow.begin(), flow.end(), "box Error 'Backup failed!'");
    const auto login = std::find(flow.begin(), flow.end(), "kernel cd_Login");
    EXPECT_LT(failed, login) << "the message comes before the reconnection";
    EXPECT_EQ(world.Content(kBackup), "previous backup");
    EXPECT_EQ(world.Exists(kTemporary), c.temporaryLeft);
    if (c.temporaryLeft) {
      EXPECT_TRUE(Holds(kTemporary, database));
    }
    EXPECT_TRUE(form->TabSheetCompact.TabVisible()) << "connected again";
  }
}

// A virus scanner or an indexer opens a freshly written file for a moment.
TEST_F(BackupTest, AFileHeldForAMomentIsWaitedForAndOneHeldLongerFailsTheJobLosingNothing) {
  constexpr std::uint64_t kForever = ~std::uint64_t{0};
  struct Case {
    const char* name;
    bool restore;
    const char* held;        // from the end of the copy on
    std::uint64_t forMs;
    const char* outcome;
  } cases[] = {
      {"previous backup held for a second", false, kBackup, 1000,
       "box Information 'Backup finished.'"},
      // A scanner looks at the new file as soon as the copy has closed it.
      {"new backup held for a second", false, kTemporary, 1000,
       "box Information 'Backup finished.'"},
      {"previous backup held for good", false, kBackup, kForever, "box Error 'Backup failed!'"},
      {"database held for a second", true, kDatabaseFile, 1000,
       "box Information 'Restore is complete!'"},
      {"database held for good", true, kDatabaseFile, kForever,
       "box Error 'Restore has failed!'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFaults();
    world.AddFile(kBackup, "previous backup");
    world.AddFile(kDatabaseFile, database);
    form->UpdateBackupButtons();
    // The copy dialog closes when the copy has ended.
    FrmProgress->OnClose = [&] {
      world.File(c.held)->heldUntil = c.forMs == kForever ? kForever : world.Now() + c.forMs;
    };
    const std::uint64_t start = world.Now();
    world.boxAnswers = {MsgResult::Yes};
    (c.restore ? form->BtnRestore : form->BtnBackup).Click();

    EXPECT_EQ(Boxes().back(), c.outcome);
    const bool failed = c.forMs == kForever;
    if (c.restore) {
      EXPECT_TRUE(Holds(kDatabaseFile, failed ? database : "previous backup"));
      EXPECT_FALSE(world.Exists(kDatabaseTemporary));
    } else {
      EXPECT_TRUE(Holds(kBackup, failed ? "previous backup" : database));
      EXPECT_EQ(world.Exists(kTemporary), failed) << "the new copy stays beside a held backup";
    }
    if (failed) {
      EXPECT_GE(world.Now() - start, plat::fs::kHeldFileWaitMs);
    }
    FrmProgress->OnClose = nullptr;
    if (world.File(c.held)) world.File(c.held)->heldUntil = 0;
    world.Remove(kTemporary);
  }
}

TEST_F(BackupTest, CancelConfirmedDuringTheLastReportFailsTheBackup) {
  world.AddFile(kBackup, "previous backup");
  world.boxAnswers = {MsgResult::Yes, MsgResult::Yes};
  PressCancelAfter(database.size());
  form->BtnBackup.Click();
  EXPECT_EQ(Boxes().back(), "box Error 'Backup failed!'");
  EXPECT_EQ(world.Content(kBackup), "previous backup");
  EXPECT_FALSE(world.Exists(kTemporary));
}

TEST_F(BackupTest, CancelAnsweredNoLetsTheBackupFinish) {
  world.boxAnswers = {MsgResult::Yes, MsgResult::No};
  PressCancelAfter(8192);
  form->BtnBackup.Click();
  EXPECT_THAT(Boxes(), ElementsAre(kBackupQuestion, "box Confirm 'Do you want to cancel the Backup?' over FrmProgress",
                                   "box Information 'Backup finished.'"));
  EXPECT_TRUE(Holds(kBackup, database));
}

TEST_F(BackupTest, AFailedReconnectionSpeaksBeforeTheResult) {
  SimKernel::Get().acceptedPassword = "changed meanwhile";
  world.AddFile(kBackup, "the backup");
  form->UpdateBackupButtons();
  world.boxAnswers = {MsgResult::Yes, MsgResult::Yes};
  form->BtnBackup.Click();
  form->BtnRestore.Click();
  EXPECT_THAT(Boxes(), ElementsAre(kBackupQuestion, "box Error 'Login to TarnSQL Server failed!'",
                                   "box Information 'Backup finished.'", kRestoreQuestion,
                                   "box Error 'Login to TarnSQL Server failed!'",
                                   "box Information 'Restore is complete!'"));
  // The restore started from a failed login: the server ran and was stopped first.
  EXPECT_EQ(world.Seen({"kernel cd_disconnect"}).size(), 2u);
}

TEST_F(BackupTest, RestorePutsTheBackupInPlaceOfTheDatabase) {
  world.AddFile(kBackup, "the backup");
  form->UpdateBackupButtons();
  world.ClearRecord();
  world.boxAnswers = {MsgResult::Yes};
  form->BtnRestore.Click();
  EXPECT_THAT(Flow(), ElementsAre(kRestoreQuestion, "show ProgressForm 'Please wait...'",
                                  "text Text 'Disconnecting from database...'", "kernel cd_disconnect",
                                  "show FrmProgress 'Restoring database...'",
                                  "show ProgressForm 'Please wait...'",
                                  "text Text 'Connecting to database...'", "kernel cd_Login",
                                  "box Information 'Restore is complete!'"));
  EXPECT_EQ(world.Content(kDatabaseFile), "the backup");
  EXPECT_FALSE(world.Exists(kDatabaseTemporary));
}

TEST_F(BackupTest, AFailedOrCancelledRestoreLeavesTheDatabaseUntouched) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<MsgResult> answers;
  } cases[] = {
      {"copy fails", [this] { world.failCopyAfter = 8192; }, {MsgResult::Yes}},
      {"disk full", [this] { world.diskFree = 4096; }, {MsgResult::Yes}},
      {"cancelled", [this] { PressCancelAfter(4096); }, {MsgResult::Yes, MsgResult::Yes}},
      // Another program opens the database while the copy runs.
      {"replacement fails",
       [this] {
         world.onCopyChunk = [this](std::uint64_t copied) {
           if (copied == 20000) world.File(kDatabaseFile)->locked = true;
         };
       },
       {MsgResult::Yes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFaults();
    world.AddFile(kBackup, std::string(20000, 'b'));
    form->UpdateBackupButtons();
    c.arrange();
    world.boxAnswers.assign(c.answers.begin(), c.answers.end());
    form->BtnRestore.Click();
    const auto flow = Flow();
    ASSERT_FALSE(flow.empty());
    EXPECT_EQ(flow.back(), "box Error 'Restore has failed!'");
    EXPECT_EQ(flow[flow.size() - 2], "kernel cd_Login") << "reconnected before the message";
    EXPECT_TRUE(Holds(kDatabaseFile, database));
    EXPECT_FALSE(world.Exists(kDatabaseTemporary));
  }
}

// A copy takes the read-only attribute of its source along, and a read-only
// file can be neither flushed, overwritten nor deleted.
TEST_F(BackupTest, ReadOnlySourcesAndLeftOverTemporariesNeverBlockAJob) {
  const std::string backup = "the backup";
  struct Case {
    const char* name;
    bool restore;
    const char* readOnly;  // made read-only before the job
    const char* leftOver;  // a temporary an earlier failure left, read-only
  } cases[] = {
      {"restore from a read-only backup", true, kBackup, nullptr},
      {"restore over a read-only temporary", true, nullptr, kDatabaseTemporary},
      {"backup of a read-only database", false, kDatabaseFile, nullptr},
      {"backup over a read-only temporary", false, nullptr, kTemporary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFaults();
    world.AddFile(kBackup, backup);
    world.AddFile(kDatabaseFile, database);
    if (c.leftOver) world.AddFile(c.leftOver, "left over");
    for (const char* path : {c.readOnly, c.leftOver})
      if (path) world.File(path)->readOnly = true;
    form->UpdateBackupButtons();
    world.boxAnswers = {MsgResult::Yes};
    (c.restore ? form->BtnRestore : form->BtnBackup).Click();

    EXPECT_EQ(Boxes().back(), c.restore ? "box Information 'Restore is complete!'"
                                        : "box Information 'Backup finished.'");
    const char* result = c.restore ? kDatabaseFile : kBackup;
    EXPECT_TRUE(Holds(result, c.restore ? backup : database));
    EXPECT_FALSE(world.File(result)->readOnly) << "the server and the next backup must write it";
    EXPECT_FALSE(world.Exists(c.restore ? kDatabaseTemporary : kTemporary));
    if (c.readOnly) world.File(c.readOnly)->readOnly = false;
  }
}

TEST_F(BackupTest, OnTheOlderFamilyTheWaitWindowShowsThePlainCopy) {
  world.platformId = plat::kPlatformWin32Windows;
  world.AddFile(kBackup, "the backup");
  world.boxAnswers = {MsgResult::Yes, MsgResult::Yes};
  form->BtnBackup.Click();
  form->BtnRestore.Click();
  EXPECT_THAT(world.Seen({"text Text", "show FrmProgress"}),
              ElementsAre("text Text 'Disconnecting from database...'",
                          "text Text 'Backup in progress...'", "text Text 'Connecting to database...'",
                          "text Text 'Disconnecting from database...'",
                          "text Text 'Restoring database...'", "text Text 'Connecting to database...'"));
  EXPECT_TRUE(Holds(kDatabaseFile, database)) << "the backup of the same file came back";
}
