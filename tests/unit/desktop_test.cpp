// Manners on a desktop shared with other programs: activation stays with
// the program through a job, and the end of the session waits for a job.
#include <functional>
#include <string>
#include <vector>

#include "program_fixture.h"

using plat::MsgResult;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {
const char kNotepad[] = "Untitled - Notepad";
}  // namespace

class DesktopTest : public ProgramTest {
 protected:
  DesktopTest() { StartProgram(kBackupDir); }
  // For each row of a table: the program started anew, a backup there to restore.
  void StartAfresh() {
    form.reset();
    FreshWorld();
    StartProgram(kBackupDir);
    world.AddFile(kBackup, database);
    form->UpdateBackupButtons();
  }
};

// Every box of a job belongs to the main window and comes up in front, and
// once the last one has gone the main window is active again, although
// another program's window stands behind it.
TEST_F(DesktopTest, ActivationStaysWithTheProgramThroughAJob) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    plat::Button TFrmMain::*button;
    std::vector<MsgResult> answers;
    std::vector<std::string> boxes;
  } cases[] = {
      {"backup", [] {}, &TFrmMain::BtnBackup, {MsgResult::Yes},
       {"Do you really want to backup your document storage?", "Backup finished."}},
      {"backup failing", [this] { world.failCopyAfter = 8192; }, &TFrmMain::BtnBackup,
       {MsgResult::Yes}, {"Do you really want to backup your document storage?", "Backup failed!"}},
      {"restore", [] {}, &TFrmMain::BtnRestore, {MsgResult::Yes},
       {"Do you really want to restore your document storage from your last backup?",
        "Restore is complete!"}},
      {"restore failing", [this] { world.failCopyAfter = 8192; }, &TFrmMain::BtnRestore,
       {MsgResult::Yes},
       {"Do you really want to restore your document storage from your last backup?",
        "Restore has failed!"}},
      {"clean", [] {}, &TFrmMain::BtnClean, {MsgResult::Yes},
       {"It is strongly recommended to backup your document storage before performing this "
        "action! Do you want to continue?",
        "Unused space in document storage was freed successfully."}},
      {"repair with its question",
       [] {
         SimKernel::Get().check = {true, SimKernel::Counts{1, 0, 3, 0, 0}};
         SimKernel::Get().repair = {true, SimKernel::Counts{1, 0, 3, 0, 0}};
       },
       &TFrmMain::BtnRepair, {MsgResult::Yes, MsgResult::Yes},
       {"It is strongly recommended to backup your document storage before performing this "
        "action! Do you want to continue?",
        "Errors were found! Do you want the system to attempt repair?",
        "Repair Complete! All errors were repaired."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAfresh();
    world.AddOtherProgramWindow(kNotepad);
    ASSERT_EQ(world.Foreground(), "FrmMain");
    c.arrange();
    world.boxAnswers.assign(c.answers.begin(), c.answers.end());
    // The same button pressed again while a box or the copy dialog is up
    // reaches nothing: no second job, no question more.
    plat::Button& button = (*form).*c.button;
    world.onBox = [&button](const std::string&) { button.Click(); };
    world.onCopyChunk = [this, &button](std::uint64_t) {
      world.Post([&button] { button.Click(); });
    };
    button.Click();

    std::vector<std::string> texts;
    for (const plat::sim::BoxSeen& box : world.boxes) {
      SCOPED_TRACE(box.text);
      texts.push_back(box.text);
      EXPECT_EQ(box.owner, "FrmMain");
      EXPECT_TRUE(box.inFront);
    }
    EXPECT_THAT(texts, ElementsAreArray(c.boxes));
    EXPECT_EQ(world.Foreground(), "FrmMain");
    EXPECT_TRUE(form->Enabled());
  }
}

// A session end asked for while a job or close's wait runs is refused, with
// the work named on the log-off screen from its start to its end; the work
// goes on to its end.
TEST_F(DesktopTest, AJobOrAWaitRefusesTheEndOfTheSessionAndNamesItself) {
  const auto endSessionAtCall = [](const std::string& call) {
    SimKernel::Get().onCall = [call](const std::string& made) {
      if (made.rfind(call, 0) == 0) plat::sim::EndSession();
    };
  };
  const auto click = [this](plat::Button TFrmMain::*button) { ((*form).*button).Click(); };
  const auto duringTheCopy = [this, &click](plat::Button TFrmMain::*button) {
    world.onCopyChunk = [](std::uint64_t copied) {
      if (copied == 16384) plat::sim::EndSession();
    };
    click(button);
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* reason;
    const char* outcome;  // the job's last box
    bool underTheBox;     // the job was in no message loop of its own since
  } cases[] = {
      {"a backup's copy", [&] { duringTheCopy(&TFrmMain::BtnBackup); },
       "Backup in progress...", "box Information 'Backup finished.'", false},
      {"a restore's copy", [&] { duringTheCopy(&TFrmMain::BtnRestore); },
       "Restoring database...", "box Information 'Restore is complete!'", false},
      {"a backup's last box",
       [&] {
         world.onBox = [](const std::string& text) {
           if (text == "Backup finished.") plat::sim::EndSession();
         };
         click(&TFrmMain::BtnBackup);
       },
       "Backup in progress...", "box Information 'Backup finished.'", true},
      {"a clean",
       [&] {
         endSessionAtCall("cd_Compact_database");
         click(&TFrmMain::BtnClean);
       },
       "Cleaning in progress...",
       "box Information 'Unused space in document storage was freed successfully.'", true},
      {"a repair's check",
       [&] {
         endSessionAtCall("cd_Database_integrity 0");
         click(&TFrmMain::BtnRepair);
       },
       "Repair in progress...", "box Information 'Repair Complete! No errors were found.'", true},
      {"the disconnection of a close",
       [&] {
         endSessionAtCall("cd_disconnect");
         form->Close();
       },
       "Disconnecting from database...", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAfresh();
    world.boxAnswers = {MsgResult::Yes};
    c.act();
    world.ProcessMessages();

    const std::string named = std::string("session end reason '") + c.reason + "'";
    const std::string refused = std::string("session end refused by FrmMain '") + c.reason + "'";
    std::vector<std::string> expected{named, refused, "session end reason removed"};
    if (c.outcome) expected.insert(expected.begin() + (c.underTheBox ? 1 : 2), c.outcome);
    EXPECT_THAT(world.Seen({"session end", "box Information", "box Error"}),
                ElementsAreArray(expected));
    if (c.outcome && std::string(c.name).find("backup") != std::string::npos) {
      EXPECT_EQ(world.Content(kBackup), database) << "the backup is complete";
      EXPECT_FALSE(world.Exists(kTemporary));
    }
    EXPECT_EQ(form->Showing(), c.outcome != nullptr);
  }
}

// Start-up's waits (the desktop server, the server instance, the connection)
// refuse it too.
TEST_F(DesktopTest, StartUpRefusesTheEndOfTheSession) {
  form.reset();
  FreshWorld();
  InstallStorage(world);
  const auto start = world.onStartProgram;
  world.onStartProgram = [start](const std::string& command, int show) {
    plat::sim::EndSession();
    return start(command, show);
  };
  TFrmMain starting;
  EXPECT_THAT(world.Seen({"session end", "kernel cd_Login"}),
              ElementsAre("session end reason 'Connecting to database...'",
                          "session end refused by FrmMain 'Connecting to database...'",
                          "kernel cd_Login", "session end reason removed"));
}

// While no job runs the end of the session does what closing the window
// does: the folder field as the user left it is stored and the program's
// own server stopped.
TEST_F(DesktopTest, WhenIdleTheEndOfTheSessionStoresTheFolderAndStopsTheServer) {
  world.AddFolder("D:\\Typed");
  plat::sim::Type(form->EditBackupDir, "D:\\Typed\\");
  ASSERT_TRUE(SimKernel::ServerRuns());
  plat::sim::EndSession();
  world.ProcessMessages();
  EXPECT_THAT(world.Seen({"session end", "kernel cd_disconnect", "hide FrmMain"}),
              ElementsAre("session ends", "session end reason 'Disconnecting from database...'",
                          "kernel cd_disconnect", "session end reason removed", "hide FrmMain"));
  const auto stored =
      world.Value(plat::RootKey::LocalMachine, "SOFTWARE\\Brennik\\Korvel Desktop", "BackupDir");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, "D:\\Typed\\");
  EXPECT_FALSE(SimKernel::ServerRuns());
  EXPECT_FALSE(world.Exists("C:\\Korvel\\Data\\zq8.tmp"));
}
