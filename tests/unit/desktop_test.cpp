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
// the work named on the log-off screen from its start until its work is
// done; the work goes on to its end. (A kernel call handles no messages: a
// query sent during a clean's or a check's call is answered under the job's
// last box, its work done, and lets the session end; see below.)
TEST_F(DesktopTest, AJobOrAWaitRefusesTheEndOfTheSessionAndNamesItself) {
  const auto endSessionAtCall = [](const std::string& call) {
    SimKernel::Get().onCall = [call](const std::string& made) {
      if (made.rfind(call, 0) == 0) plat::sim::EndSession();
    };
  };
  const auto endSessionUnder = [this](const std::string& box) {
    world.onBox = [box](const std::string& text) {
      if (text == box) plat::sim::EndSession();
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
    const char* outcome;  // the job's last box, or the one the query came under
    bool underTheBox;     // the query came under that box, before the work was done
  } cases[] = {
      {"a backup's copy", [&] { duringTheCopy(&TFrmMain::BtnBackup); },
       "Backup in progress...", "box Information 'Backup finished.'", false},
      {"a restore's copy", [&] { duringTheCopy(&TFrmMain::BtnRestore); },
       "Restoring database...", "box Information 'Restore is complete!'", false},
      {"a backup's failure, the connection not yet renewed",
       [&] {
         world.failCopyAfter = 8192;
         endSessionUnder("Backup failed!");
         click(&TFrmMain::BtnBackup);
       },
       "Backup in progress...", "box Error 'Backup failed!'", true},
      {"a repair's question, the repair not yet made",
       [&] {
         SimKernel::Get().check = {true, SimKernel::Counts{1, 0, 3, 0, 0}};
         SimKernel::Get().repair = {true, SimKernel::Counts{1, 0, 3, 0, 0}};
         world.boxAnswers.push_back(MsgResult::Yes);
         endSessionUnder("Errors were found! Do you want the system to attempt repair?");
         click(&TFrmMain::BtnRepair);
       },
       "Repair in progress...", "box Information 'Repair Complete! All errors were repaired.'",
       false},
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
    if (c.outcome) expected.insert(c.underTheBox ? expected.begin() + 1 : expected.end(), c.outcome);
    EXPECT_THAT(world.Seen({"session end", "box Information", "box Error"}),
                ElementsAreArray(expected));
    if (c.outcome && std::string(c.name).find("backup's copy") != std::string::npos) {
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

namespace {
const char kSettingsKey[] = "SOFTWARE\\Brennik\\Korvel Desktop";

// The entries of a part of the record that start with one of the prefixes.
std::vector<std::string> Among(const std::vector<std::string>& entries,
                               std::initializer_list<const char*> prefixes) {
  std::vector<std::string> found;
  for (const std::string& entry : entries)
    for (const char* prefix : prefixes)
      if (entry.rfind(prefix, 0) == 0) {
        found.push_back(entry);
        break;
      }
  return found;
}
}  // namespace

// Under a job's last box, its work done (the copy in place, the connection
// renewed, the storage cleaned or checked), nothing is left to protect: the
// work's name has left the log-off screen before the box, and the end of the
// session is let through and does what it does when idle (the folder typed
// stored, the program's server stopped), with no box of its own.
TEST_F(DesktopTest, UnderAJobsLastBoxTheSessionMayEnd) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    plat::Button TFrmMain::*button;
    std::vector<MsgResult> answers;
    const char* lastBox;
  } cases[] = {
      {"backup", [] {}, &TFrmMain::BtnBackup, {MsgResult::Yes}, "Backup finished."},
      {"restore", [] {}, &TFrmMain::BtnRestore, {MsgResult::Yes}, "Restore is complete!"},
      {"restore failing", [this] { world.failCopyAfter = 8192; }, &TFrmMain::BtnRestore,
       {MsgResult::Yes}, "Restore has failed!"},
      {"clean", [] {}, &TFrmMain::BtnClean, {MsgResult::Yes},
       "Unused space in document storage was freed successfully."},
      {"clean failing", [] { SimKernel::Get().compactFails = true; }, &TFrmMain::BtnClean,
       {MsgResult::Yes}, "Unable to free unused space from document storage!"},
      {"repair finding nothing", [] {}, &TFrmMain::BtnRepair, {MsgResult::Yes},
       "Repair Complete! No errors were found."},
      {"repair that repaired",
       [] {
         SimKernel::Get().check = {true, SimKernel::Counts{1, 0, 3, 0, 0}};
         SimKernel::Get().repair = {true, SimKernel::Counts{1, 0, 3, 0, 0}};
       },
       &TFrmMain::BtnRepair, {MsgResult::Yes, MsgResult::Yes},
       "Repair Complete! All errors were repaired."},
      {"repair whose check fails", [] { SimKernel::Get().check.completes = false; },
       &TFrmMain::BtnRepair, {MsgResult::Yes},
       "Repair Failed! Could not complete the document storage check."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAfresh();
    world.AddFolder("D:\\Typed");
    plat::sim::Type(form->EditBackupDir, "D:\\Typed\\");
    world.AddFile("D:\\Typed\\korvel_db.bck", database);
    form->UpdateBackupButtons();
    c.arrange();
    world.boxAnswers.assign(c.answers.begin(), c.answers.end());
    std::vector<std::string> before, under;
    std::string stored;
    bool serverRan = true;
    world.onBox = [&](const std::string& text) {
      if (text != c.lastBox) return;
      before = world.Record();
      plat::sim::EndSession();
      world.ProcessMessages();
      under.assign(world.Record().begin() + static_cast<std::ptrdiff_t>(before.size()),
                   world.Record().end());
      const auto value = world.Value(plat::RootKey::LocalMachine, kSettingsKey, "BackupDir");
      stored = value ? value->data : "";
      serverRan = SimKernel::ServerRuns();
    };
    ((*form).*c.button).Click();

    ASSERT_FALSE(before.empty()) << "no last box";
    const auto reasons = Among(before, {"session end reason"});
    ASSERT_FALSE(reasons.empty());
    EXPECT_EQ(reasons.back(), "session end reason removed");
    EXPECT_THAT(Among(under, {"session", "kernel", "box"}),
                ElementsAre("session ends", "kernel cd_disconnect"));
    EXPECT_EQ(stored, "D:\\Typed\\");
    EXPECT_FALSE(serverRan);
  }
}

// A session end forced past the refusal while a backup copies (the user's
// "log off anyway", Restart Manager after its time): the folder typed in
// this session is stored before the handler returns, and nothing else
// happens there; the copy-then-replace keeps the old backup whole.
TEST_F(DesktopTest, AForcedEndDuringAJobStoresTheFolderOnly) {
  world.AddFolder("D:\\Typed");
  plat::sim::Type(form->EditBackupDir, "D:\\Typed\\");
  world.boxAnswers = {MsgResult::Yes};
  std::vector<std::string> under;
  std::string stored;
  world.onCopyChunk = [&](std::uint64_t copied) {
    if (copied != 16384) return;
    const std::size_t from = world.Record().size();
    plat::sim::ForceEndSession();
    world.ProcessMessages();
    under.assign(world.Record().begin() + static_cast<std::ptrdiff_t>(from), world.Record().end());
    const auto value = world.Value(plat::RootKey::LocalMachine, kSettingsKey, "BackupDir");
    stored = value ? value->data : "";
  };
  form->BtnBackup.Click();
  EXPECT_THAT(Among(under, {"session", "kernel", "box", "post", "exec", "hide", "show"}),
              ElementsAre("session ends by force"));
  EXPECT_EQ(stored, "D:\\Typed\\");
  // Windows ends the program when the handler returns; the simulation cannot
  // end the job's own stack there, and what the job still did is no part of
  // this test (its further messages are faults the world recorded).
  EXPECT_FALSE(world.faults.empty());
  world.faults.clear();
}

// While idle, the end of the session returns within Windows' patience (it
// offers the user to end a program after about 5 s) also with a server that
// is slow to end and to let go of the file, and shows no box, which would
// hold the log-off: what it would say is noted.
TEST_F(DesktopTest, WhenIdleTheEndOfTheSessionIsQuickAndShowsNoBox) {
  form.reset();
  FreshWorld();
  ServerScript slow;
  slow.endsAfter = 8000;
  slow.releasesFileAfter = 8000;
  StartProgram(kBackupDir, slow);
  world.DenyWrite(plat::RootKey::LocalMachine, kSettingsKey);
  plat::sim::EndSession();
  const std::uint64_t start = world.Now();
  world.ProcessMessages();
  EXPECT_LT(world.Now() - start, 5000u);
  EXPECT_THAT(Boxes(), ::testing::IsEmpty());
  EXPECT_THAT(world.Seen({"note", "kernel cd_disconnect", "post"}),
              ElementsAre("note 'Not shown at the end of the session: Registry Error!'",
                          "kernel cd_disconnect", "post WM_ENDSESSION 1 to ZQServerClass32"));
  EXPECT_FALSE(form->Showing());
}

// The kernel's own error box (the connection after a backup fails) has no
// owner and closes over the disabled main window, and activation passes to
// another program's window. The program, which had the last input, takes it
// back: its next boxes come up in front.
TEST_F(DesktopTest, AfterTheKernelsBoxTheProgramsNextBoxesComeInFront) {
  world.AddOtherProgramWindow(kNotepad);
  SimKernel::Get().onCall = [](const std::string& call) {
    if (call == "cd_disconnect") SimKernel::Get().connectResult = 8002;
  };
  world.boxAnswers = {MsgResult::Yes};
  form->BtnBackup.Click();
  std::vector<std::string> texts;
  for (const plat::sim::BoxSeen& box : world.boxes) {
    texts.push_back(box.text);
    if (box.owner.empty()) continue;  // the kernel's
    SCOPED_TRACE(box.text);
    EXPECT_EQ(box.owner, "FrmMain");
    EXPECT_TRUE(box.inFront);
  }
  EXPECT_THAT(texts, ElementsAre("Do you really want to backup your document storage?",
                                 "box Kernel 'error 8002'", "Unable to connect to TarnSQL Server!",
                                 "Backup finished."));
  EXPECT_EQ(world.Foreground(), "FrmMain");
}
