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
  // Another program takes the room left on the disk once the copy has
  // written this much (after the job's check of the room).
  void FillDiskAt(std::uint64_t bytes) {
    world.onCopyChunk = [this, bytes](std::uint64_t copied) {
      if (copied == bytes) world.diskFree = bytes;
    };
  }
  void PressCancelAfter(std::uint64_t bytes) {
    world.onCopyChunk = [this, bytes](std::uint64_t copied) {
      if (copied == bytes) world.Post([] { FrmProgress->Button1.Click(); });
    };
  }
  // A new machine and program with a previous backup: for each row of a table.
  void RestartWithBackup() {
    FreshWorld();
    StartProgram(kBackupDir);
    world.AddFile(kBackup, "previous backup");
    form->UpdateBackupButtons();
  }
  static const char* FailureBox(bool restore) {
    return restore ? "box Error 'Restore has failed!'" : "box Error 'Backup failed!'";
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
                                  "show FrmProgress 'Backup in progress...'",
                                  "show FrmProgress 'Checking the backup...'", "enable BtnRestore",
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
      {"disk filled during the copy", [this] { FillDiskAt(8192); }, {MsgResult::Yes}, false},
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
      {"disk filled during the copy", [this] { FillDiskAt(4096); }, {MsgResult::Yes}},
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

// A copy takes the read-only and hidden attributes of its source along, a
// read-only file can be neither flushed, overwritten nor deleted, and the copy
// refuses to overwrite a hidden one.
TEST_F(BackupTest, ReadOnlyOrHiddenSourcesAndLeftOverTemporariesNeverBlockAJob) {
  const std::string backup = "the backup";
  struct Case {
    const char* name;
    bool restore;
    const char* marked;    // given the attribute before the job
    const char* leftOver;  // a temporary an earlier failure left, with the attribute
  } cases[] = {
      {"restore from a marked backup", true, kBackup, nullptr},
      {"restore over a marked temporary", true, nullptr, kDatabaseTemporary},
      {"backup of a marked database", false, kDatabaseFile, nullptr},
      {"backup over a marked temporary", false, nullptr, kTemporary},
  };
  for (bool hidden : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(hidden ? "hidden: " : "read-only: ") + c.name);
      ClearFaults();
      world.AddFile(kBackup, backup);
      // A backup of an earlier row leaves its checksum, which this backup does not match.
      world.Remove(std::string(kBackup) + ".sha256");
      world.AddFile(kDatabaseFile, database);
      if (c.leftOver) world.AddFile(c.leftOver, "left over");
      for (const char* path : {c.marked, c.leftOver})
        if (path) (hidden ? world.File(path)->hidden : world.File(path)->readOnly) = true;
      form->UpdateBackupButtons();
      world.boxAnswers = {MsgResult::Yes};
      (c.restore ? form->BtnRestore : form->BtnBackup).Click();

      EXPECT_EQ(Boxes().back(), c.restore ? "box Information 'Restore is complete!'"
                                          : "box Information 'Backup finished.'");
      const char* result = c.restore ? kDatabaseFile : kBackup;
      EXPECT_TRUE(Holds(result, c.restore ? backup : database));
      EXPECT_FALSE(world.File(result)->readOnly) << "the server and the next backup must write it";
      // A replaced database keeps its own attributes, as ReplaceFile keeps them.
      if (!c.restore) {
        EXPECT_FALSE(world.File(result)->hidden) << "a backup is a new, ordinary file";
      }
      EXPECT_FALSE(world.Exists(c.restore ? kDatabaseTemporary : kTemporary));
      if (c.marked) world.File(c.marked)->readOnly = world.File(c.marked)->hidden = false;
    }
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
                          "text Text 'Backup in progress...'", "text Text 'Checking the backup...'",
                          "text Text 'Connecting to database...'",
                          "text Text 'Disconnecting from database...'",
                          "text Text 'Restoring database...'",
                          "text Text 'Checking the restored copy...'",
                          "text Text 'Connecting to database...'"));
  EXPECT_TRUE(Holds(kDatabaseFile, database)) << "the backup of the same file came back";
}

// A temporary an earlier job left can be the only complete copy: a copy that
// fails before it reaches the destination leaves it byte for byte; one that
// wrote to it removes what it left.
TEST_F(BackupTest, AFailedCopyRemovesOnlyATemporaryItMadeOrWrote) {
  constexpr std::uint64_t kForever = ~std::uint64_t{0};
  struct Case {
    const char* name;
    bool restore;
    bool leftOver;  // a complete copy an earlier failed replacement left
    std::function<void()> arrange;
    bool temporaryAfter;
  } cases[] = {
      {"backup, the database cannot be opened", false, true,
       [this] { world.File(kDatabaseFile)->heldUntil = kForever; }, true},
      {"backup, the database is missing", false, true, [this] { world.Remove(kDatabaseFile); },
       true},
      {"backup, the copy fails half way", false, true, [this] { world.failCopyAfter = 8192; },
       false},
      {"backup, nothing was there", false, false,
       [this] { world.File(kDatabaseFile)->heldUntil = kForever; }, false},
      {"restore, the backup cannot be opened", true, true,
       [this] { world.File(kBackup)->heldUntil = kForever; }, true},
      {"restore, the copy fails half way", true, true, [this] { world.failCopyAfter = 8192; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearFaults();
    const std::string previous(20000, 'b');
    world.AddFile(kBackup, previous);
    world.AddFile(kDatabaseFile, database);
    const char* temporary = c.restore ? kDatabaseTemporary : kTemporary;
    const std::string complete(30000, 'c');
    world.Remove(temporary);
    if (c.leftOver) world.AddFile(temporary, complete);
    form->UpdateBackupButtons();
    c.arrange();
    world.boxAnswers = {MsgResult::Yes};
    (c.restore ? form->BtnRestore : form->BtnBackup).Click();

    EXPECT_EQ(Boxes().back(), FailureBox(c.restore));
    EXPECT_EQ(world.Exists(temporary), c.temporaryAfter);
    if (c.temporaryAfter) {
      EXPECT_TRUE(Holds(temporary, complete));
    }
    EXPECT_TRUE(Holds(kBackup, previous));
    if (world.Exists(kDatabaseFile)) {
      EXPECT_TRUE(Holds(kDatabaseFile, database));
    }
    for (const char* path : {kBackup, kDatabaseFile})
      if (world.File(path)) world.File(path)->heldUntil = 0;
  }
}

// A window or a timer the system refuses inside a job ends the job as its own
// failure would: the job's message, the buttons renewed, connected again, and
// the window takes input again.
TEST_F(BackupTest, AWindowOrTimerTheSystemRefusesFailsTheJob) {
  struct Case {
    const char* name;
    bool restore;
    const char* refused;  // a window by name, or "SetTimer"
    std::vector<std::string> boxes;
  } cases[] = {
      {"backup, the copy dialog", false, "FrmProgress",
       {kBackupQuestion, "box Error 'Backup failed!'"}},
      {"restore, the copy dialog", true, "FrmProgress",
       {kRestoreQuestion, "box Error 'Restore has failed!'"}},
      // The disconnection's wait for the server to end.
      {"backup, the waits' timer", false, "SetTimer",
       {kBackupQuestion, "box Error 'Backup failed!'"}},
      {"restore, the waits' timer", true, "SetTimer",
       {kRestoreQuestion, "box Error 'Restore has failed!'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartWithBackup();
    // Refused once: the reconnection gets its timer, and needs no copy dialog.
    if (std::string(c.refused) == "SetTimer")
      world.timersRefused = 1;
    else
      world.refusedWindows.insert(c.refused);
    world.boxAnswers = {MsgResult::Yes};
    (c.restore ? form->BtnRestore : form->BtnBackup).Click();

    EXPECT_THAT(Boxes(), ::testing::ElementsAreArray(c.boxes));
    EXPECT_TRUE(form->TabSheetCompact.TabVisible()) << "connected again";
    EXPECT_TRUE(form->Enabled()) << "the window takes input again";
    EXPECT_TRUE(form->BtnRestore.Enabled());
    EXPECT_EQ(world.cursor, plat::crDefault);
    EXPECT_TRUE(Holds(kBackup, "previous backup"));
    EXPECT_TRUE(Holds(kDatabaseFile, database));
    EXPECT_FALSE(world.Exists(kTemporary));
    EXPECT_FALSE(world.Exists(kDatabaseTemporary));
  }
}

// Waiting for a held file only helps where another program may let go.
TEST_F(BackupTest, AFolderWhereAFileShouldBeOrAFolderThatRefusesChangesFailsAtOnce) {
  struct Case {
    const char* name;
    bool restore;
    std::function<void()> arrange;
  } cases[] = {
      {"a folder named like the new backup", false, [this] { world.AddFolder(kTemporary); }},
      {"a folder named like the backup", false,
       [this] {
         world.Remove(kBackup);
         world.AddFolder(kBackup);
       }},
      {"a folder named like the restored copy", true,
       [this] { world.AddFolder(kDatabaseTemporary); }},
      {"the backup folder refuses changes", false,
       [this] {
         world.AddFile(kTemporary, "left over");
         world.File(kBackupDir)->changesDenied = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartWithBackup();
    c.arrange();
    form->UpdateBackupButtons();
    world.boxAnswers = {MsgResult::Yes};
    const std::uint64_t start = world.Now();
    // Past the copy, the job waits for nothing but its own steps.
    FrmProgress->OnClose = [&] { world.ClearRecord(); };
    (c.restore ? form->BtnRestore : form->BtnBackup).Click();

    EXPECT_EQ(Boxes().back(), FailureBox(c.restore));
    EXPECT_LT(world.Now() - start, plat::fs::kHeldFileWaitMs) << "no wait for a holder";
    EXPECT_TRUE(Holds(kDatabaseFile, database));
  }
}

// Whoever may open the database or the backup (their own owner and access
// list) still may after a job replaced it; a new file would have the folder's.
TEST_F(BackupTest, AReplacedFileKeepsWhoMayOpenIt) {
  world.AddFile(kBackup, "previous backup");
  world.File(kBackup)->security = "backup operators";
  world.File(kDatabaseFile)->security = "server account";
  form->UpdateBackupButtons();
  world.boxAnswers = {MsgResult::Yes, MsgResult::Yes};
  form->BtnBackup.Click();
  form->BtnRestore.Click();
  EXPECT_THAT(Boxes(), ElementsAre(kBackupQuestion, "box Information 'Backup finished.'",
                                   kRestoreQuestion, "box Information 'Restore is complete!'"));
  EXPECT_EQ(world.File(kBackup)->security, "backup operators");
  EXPECT_EQ(world.File(kDatabaseFile)->security, "server account");
  EXPECT_TRUE(Holds(kDatabaseFile, database));
}

// The system's replacement can fail part way (ReplaceFile's
// ERROR_UNABLE_TO_MOVE_REPLACEMENT and _2): the replaced file is put back
// under its name, and the job fails as for a file held for good, each file
// whole under its own name.
TEST_F(BackupTest, AReplacementThatFailsPartWayLeavesEachFileWholeUnderItsName) {
  using plat::sim::ReplaceFault;
  struct Case {
    const char* name;
    bool restore;
    ReplaceFault fault;
  } cases[] = {
      {"backup, the previous backup stays", false, ReplaceFault::RemoveReplaced},
      {"backup, the new copy could not be moved", false, ReplaceFault::MoveReplacement},
      {"backup, the previous backup was moved aside", false, ReplaceFault::MoveReplacement2},
      {"restore, the database stays", true, ReplaceFault::RemoveReplaced},
      {"restore, the restored copy could not be moved", true, ReplaceFault::MoveReplacement},
      {"restore, the database was moved aside", true, ReplaceFault::MoveReplacement2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartWithBackup();
    world.replaceFault = c.fault;
    world.boxAnswers = {MsgResult::Yes};
    (c.restore ? form->BtnRestore : form->BtnBackup).Click();

    EXPECT_EQ(Boxes().back(), FailureBox(c.restore));
    EXPECT_TRUE(Holds(kBackup, "previous backup"));
    EXPECT_TRUE(Holds(kDatabaseFile, database));
    // The new backup waits beside the previous one; a restored copy is removed.
    EXPECT_EQ(world.Exists(kTemporary), !c.restore);
    if (!c.restore) {
      EXPECT_TRUE(Holds(kTemporary, database));
    }
    EXPECT_FALSE(world.Exists(kDatabaseTemporary));
    EXPECT_FALSE(world.Exists(std::string(kBackup) + ".old"));
    EXPECT_FALSE(world.Exists(std::string(kDatabaseFile) + ".old"));
    EXPECT_TRUE(form->TabSheetCompact.TabVisible()) << "connected again";
  }
}

// Should no rename work after the system's replacement moved the database
// aside (the folder's volume gone), both copies keep names of the program's
// own, and no server is started on a missing database.
TEST_F(BackupTest, ARestoreThatLeavesNoDatabaseStartsNoServer) {
  world.AddFile(kBackup, "the backup");
  form->UpdateBackupButtons();
  world.replaceFault = plat::sim::ReplaceFault::MoveReplacement2;
  world.renamesFail = true;
  world.ClearRecord();
  world.boxAnswers = {MsgResult::Yes};
  form->BtnRestore.Click();

  EXPECT_EQ(Boxes().back(), "box Error 'Restore has failed!'");
  EXPECT_THAT(world.Seen({"kernel cd_Login"}), IsEmpty()) << "no connection";
  EXPECT_FALSE(SimKernel::ServerRuns());
  EXPECT_FALSE(world.Exists(kDatabaseFile));
  EXPECT_TRUE(Holds((std::string(kDatabaseFile) + ".old").c_str(), database));
  EXPECT_TRUE(Holds(kDatabaseTemporary, "the backup"));
}

// A share that grants Change gives no WRITE_DAC, which the system's
// replacement needs to carry the security; some file systems refuse the
// merge. The replacement is then a rename, at once: the file has what its
// folder gives a new one.
TEST_F(BackupTest, WhereTheSystemCannotCarryTheSecurityTheJobStillReplacesAtOnce) {
  struct Case {
    const char* name;
    bool restore;
    bool changeOnly;  // else the file system refuses the merge
  } cases[] = {
      {"backup to a share granting Change", false, true},
      {"backup to a file system that refuses the merge", false, false},
      {"restore on a share granting Change", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartWithBackup();
    const char* target = c.restore ? kDatabaseFile : kBackup;
    world.File(target)->security = "its own";
    plat::sim::FileNode* folder = world.File(c.restore ? kDataDir : kBackupDir);
    (c.changeOnly ? folder->changeOnly : folder->refusesMerge) = true;
    world.boxAnswers = {MsgResult::Yes};
    const std::uint64_t start = world.Now();
    (c.restore ? form->BtnRestore : form->BtnBackup).Click();

    EXPECT_EQ(Boxes().back(), c.restore ? "box Information 'Restore is complete!'"
                                        : "box Information 'Backup finished.'");
    EXPECT_LT(world.Now() - start, plat::fs::kHeldFileWaitMs) << "no wait for a holder";
    EXPECT_TRUE(Holds(target, c.restore ? "previous backup" : database));
    EXPECT_EQ(world.File(target)->security, "") << "the folder's";
    EXPECT_FALSE(world.Exists(c.restore ? kDatabaseTemporary : kTemporary));
    EXPECT_FALSE(world.Exists(std::string(target) + ".old"));
  }
}
