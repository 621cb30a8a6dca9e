// The busy state: while a job or a wait runs the main window takes no input,
// and a close request waits for the job's end.
#include <algorithm>
#include <stdexcept>

#include "program_fixture.h"

using plat::MsgResult;
using ::testing::ElementsAre;

class BusyTest : public ProgramTest {
 protected:
  BusyTest() { StartProgram(kBackupDir); }
  // What the user asks for while the job runs, as a message the job's own
  // message processing handles.
  void WhenTheKernelIsCalled(const std::string& call, std::function<void()> request) {
    SimKernel::Get().onCall = [this, call, request](const std::string& made) {
      if (made.rfind(call, 0) == 0) world.Post(request);
    };
  }
  void RequestClose() {
    world.Post([this] { form->Close(); });  // what WM_CLOSE does
  }
  // Idle time after the job: the held close, if any, runs here.
  void Idle() {
    world.ProcessMessages();
    world.Advance(15000);
    world.ProcessMessages();
  }
};

TEST_F(BusyTest, AKeyOnBackupNowDuringTheDisconnectionStartsNoSecondJob) {
  world.boxAnswers = {MsgResult::Yes, MsgResult::Yes};  // a second job would be asked for
  WhenTheKernelIsCalled("cd_disconnect", [this] { form->BtnBackup.Click(); });
  form->BtnBackup.Click();
  EXPECT_THAT(Boxes(), ElementsAre(kBackupQuestion, "box Information 'Backup finished.'"));
  EXPECT_EQ(world.Seen({"kernel cd_disconnect"}).size(), 1u);
  EXPECT_EQ(world.Content(kBackup), database);
  // Afterwards the window takes input again.
  EXPECT_TRUE(form->Enabled());
  world.boxAnswers = {MsgResult::No};
  form->BtnBackup.Click();
  EXPECT_EQ(Boxes().size(), 3u);
}

// A close request while a job runs ends the program once the job and its
// last box are done: the disconnection runs after them and no server stays.
TEST_F(BusyTest, ACloseDuringAJobEndsTheProgramAfterTheJob) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    plat::Button TFrmMain::*button;
    const char* outcome;
  } cases[] = {
      {"during the copy",
       [this] {
         world.onCopyChunk = [this](std::uint64_t copied) {
           if (copied == 16384) RequestClose();
         };
       },
       &TFrmMain::BtnBackup, "box Information 'Backup finished.'"},
      {"during a clean",
       [this] { WhenTheKernelIsCalled("cd_Compact_database", [this] { RequestClose(); }); },
       &TFrmMain::BtnClean,
       "box Information 'Unused space in document storage was freed successfully.'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.reset();
    FreshWorld();
    StartProgram(kBackupDir);
    c.arrange();
    world.boxAnswers = {MsgResult::Yes};
    ((*form).*c.button).Click();
    Idle();
    const auto seen = world.Seen({"box ", "kernel cd_disconnect", "hide FrmMain"});
    ASSERT_GE(seen.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(seen.end() - 3, seen.end()),
                ElementsAre(c.outcome, "kernel cd_disconnect", "hide FrmMain"));
    EXPECT_EQ(world.Seen({"hide FrmMain"}).size(), 1u);
    EXPECT_FALSE(form->Showing());
    EXPECT_FALSE(SimKernel::ServerRuns());
    if (c.button == &TFrmMain::BtnBackup) {
      EXPECT_EQ(world.Content(kBackup), database) << "the backup is complete";
      EXPECT_FALSE(world.Exists(kTemporary));
    }
  }
}

TEST_F(BusyTest, AFailingJobPutsEverythingBack) {
  world.boxAnswers = {MsgResult::Yes};
  SimKernel::Get().onCall = [](const std::string& call) {
    if (call.rfind("cd_Compact_database", 0) == 0) throw std::runtime_error("kernel fault");
  };
  form->BtnClean.Click();
  // The event wrapper stops the fault and shows it, as the component library does.
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back(), "box Error 'kernel fault'");
  EXPECT_EQ(world.boxes.back().owner, "FrmMain");
  EXPECT_FALSE(form->ProgressMessage().Form().Visible());
  EXPECT_EQ(world.captured, nullptr);
  EXPECT_EQ(world.cursor, plat::crDefault);
  EXPECT_TRUE(form->Enabled());
  // A close asked for now is not held.
  RequestClose();
  Idle();
  EXPECT_FALSE(form->Showing());
}

// After the copy dialog the new file is flushed and put in place, which can
// take seconds: the hourglass shows from the dialog's end until it is done.
TEST_F(BusyTest, TheHourglassShowsUntilTheBackupIsInPlace) {
  world.boxAnswers = {MsgResult::Yes};
  form->BtnBackup.Click();
  const auto seen =
      world.Seen({"cursor ", "show FrmProgress", "hide FrmProgress", "enable BtnRestore"});
  const auto shown = std::find(seen.begin(), seen.end(), "show FrmProgress 'Backup in progress...'");
  ASSERT_TRUE(shown != seen.begin() && shown != seen.end());
  // The dialog shows the normal pointer; the hourglass set before it comes
  // back with its end, stays through the flush and the check, which has the
  // dialog again, and goes only after the rename (Restore is enabled then).
  EXPECT_EQ(*(shown - 1), "cursor -11");
  ASSERT_GE(seen.end() - shown, 6);
  EXPECT_THAT(std::vector<std::string>(shown + 1, shown + 6),
              ElementsAre("hide FrmProgress", "show FrmProgress 'Checking the backup...'",
                          "hide FrmProgress", "cursor 0", "enable BtnRestore"));
}
