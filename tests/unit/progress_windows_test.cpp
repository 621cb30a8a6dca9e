// The wait window's cursor and capture rules, and the copy dialog.
#include "maintenance/KorvelDesktopTools.h"
#include <stdexcept>

#include "platform/application.h"
#include "platform/events.h"
#include "platform/files.h"
#include "resources/ids.h"
#include "sim_fixture.h"

using plat::MsgResult;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class WaitWindowTest : public SimTest {
 protected:
  std::vector<std::string> CursorAndCapture() const {
    return world.Seen({"cursor ", "capture ", "release ", "show ", "hide "});
  }
};

TEST_F(WaitWindowTest, DuringStartUpItNeverComesOnScreenAndLeavesTheDefaultCursor) {
  TFrmMain form;
  plat::app::SetScreenCursor(plat::crArrow);
  world.ClearRecord();

  form.ProgressMessage().ShowProgress("Please wait...", "Connecting to database...");
  EXPECT_EQ(plat::app::ScreenCursor(), plat::crHourGlass);
  form.ProgressMessage().HideProgress();

  // FormShow never ran, so the form's close puts back crDefault, not the arrow of before.
  EXPECT_THAT(CursorAndCapture(), ElementsAre("cursor -11", "capture ProgressForm", "cursor -2",
                                              "cursor 0", "release capture"));
  EXPECT_EQ(plat::app::ScreenCursor(), plat::crDefault);
}

TEST_F(WaitWindowTest, OnScreenItRestoresTheCursorOfBefore) {
  TFrmMain form;
  plat::app::Run(form);
  plat::app::SetScreenCursor(plat::crArrow);
  world.ClearRecord();

  form.ProgressMessage().ShowProgress("Please wait...", "Cleaning in progress...");
  EXPECT_TRUE(form.ProgressMessage().Form().Showing());
  EXPECT_EQ(form.ProgressMessage().Form().Text.Text(), "Cleaning in progress...");
  form.ProgressMessage().HideProgress();

  EXPECT_THAT(CursorAndCapture(),
              ElementsAre("show ProgressForm 'Please wait...'", "cursor -11", "cursor -11",
                          "capture ProgressForm", "cursor -11", "cursor -2", "hide ProgressForm",
                          "release capture"));
  EXPECT_EQ(plat::app::ScreenCursor(), plat::crArrow);
}

TEST_F(WaitWindowTest, ASecondShowOnlyChangesTheTexts) {
  TFrmMain form;
  plat::app::Run(form);
  form.ProgressMessage().ShowProgress("Please wait...", "Check in progress...");
  world.ClearRecord();

  form.ProgressMessage().ShowProgress("Another", "Repair in progress...");
  EXPECT_THAT(world.Record(), ElementsAre("caption ProgressForm 'Another'",
                                          "text Text 'Repair in progress...'"));
}

TEST_F(WaitWindowTest, HideWhileHiddenTouchesNothing) {
  TFrmMain form;
  plat::app::Run(form);
  world.ClearRecord();
  form.ProgressMessage().HideProgress();
  EXPECT_THAT(world.Record(), IsEmpty());
}

class CopyDialogTest : public SimTest {
 protected:
  CopyDialogTest() {
    world.AddFolder("C:\\Data");
    world.AddFolder("D:\\Backups");
    world.copyChunk = 1024;
    world.ClearRecord();  // start-up's own messages are not the copy's
  }
  // The user presses Cancel once the copy has passed the given number of bytes.
  void PressCancelAfter(std::uint64_t bytes) {
    world.onCopyChunk = [this, bytes](std::uint64_t copied) {
      if (copied != bytes) return;
      world.Post([] { FrmProgress->Button1.Click(); });
    };
  }
  bool Copy() {
    FrmProgress->SetTitle("Backup in progress...");
    FrmProgress->SetCancelQuestion("Do you want to cancel the Backup?");
    return FrmProgress->CopyWithProgress("C:\\Data\\zq8.fil", "D:\\Backups\\korvel_db.tmp");
  }
  TFrmMain form;
};

TEST_F(CopyDialogTest, CopiesTheWholeFileAndClosesOverAnExistingDestination) {
  const std::string content(10 * 1024 + 7, 'x');
  world.AddFile("C:\\Data\\zq8.fil", content);
  world.AddFile("D:\\Backups\\korvel_db.tmp", "left over from an earlier attempt");
  plat::app::Run(form);

  EXPECT_TRUE(Copy());
  EXPECT_EQ(world.Content("D:\\Backups\\korvel_db.tmp"), content);
  EXPECT_FALSE(FrmProgress->Showing());
  EXPECT_EQ(FrmProgress->Text(), "Backup in progress...");
  EXPECT_EQ(FrmProgress->ProgressBar1.Max(), static_cast<int>(content.size()));
  EXPECT_EQ(FrmProgress->ProgressBar1.Position(), static_cast<int>(content.size()));
  EXPECT_TRUE(FrmProgress->Animate1.Active()) << "the animation keeps running after a copy";
}

// The clip plays while the dialog is up and waits, still active, while it
// is hidden: a hidden dialog's clip draws nothing.
TEST_F(CopyDialogTest, TheClipPlaysOnlyWhileTheDialogIsUp) {
  std::vector<int> playingDuringCopy;
  world.AddFile("C:\\Data\\zq8.fil", std::string(4 * 1024, 'x'));
  world.onCopyChunk = [&](std::uint64_t) { playingDuringCopy.push_back(world.clipsPlaying); };
  for (int use = 0; use < 2; ++use) {
    playingDuringCopy.clear();
    EXPECT_TRUE(Copy());
    EXPECT_THAT(playingDuringCopy, Each(1));
    EXPECT_FALSE(playingDuringCopy.empty());
    EXPECT_TRUE(FrmProgress->Animate1.Active());
    EXPECT_EQ(world.clipsPlaying, 0) << "the hidden dialog's clip is drawn on";
  }
}

TEST_F(CopyDialogTest, CancelAnsweredYesStopsTheCopy) {
  world.AddFile("C:\\Data\\zq8.fil", std::string(8 * 1024, 'x'));
  world.boxAnswers = {MsgResult::Yes};
  PressCancelAfter(2048);

  EXPECT_FALSE(Copy());
  EXPECT_THAT(Boxes(), ElementsAre("box Confirm 'Do you want to cancel the Backup?' over FrmProgress"));
  EXPECT_FALSE(world.Exists("D:\\Backups\\korvel_db.tmp")) << "no partial copy is left";
  EXPECT_FALSE(FrmProgress->Animate1.Active());
  EXPECT_LT(FrmProgress->ProgressBar1.Position(), 8 * 1024);
}

TEST_F(CopyDialogTest, CancelAnsweredNoLetsTheCopyFinish) {
  world.AddFile("C:\\Data\\zq8.fil", std::string(8 * 1024, 'x'));
  world.boxAnswers = {MsgResult::No};
  PressCancelAfter(2048);

  EXPECT_TRUE(Copy());
  EXPECT_EQ(world.Content("D:\\Backups\\korvel_db.tmp").size(), 8u * 1024);
  EXPECT_THAT(world.Seen({"play ", "stop "}),
              ElementsAre("play Animate1", "stop Animate1", "play Animate1"));
  EXPECT_TRUE(FrmProgress->Animate1.Visible());
}

// The clip is the program's own resource; a control that cannot open it
// (a build without it, a system short of memory) costs only the animation.
TEST_F(CopyDialogTest, AClipThatDoesNotOpenLeavesTheAnimationOutAndTheCopyAsItIs) {
  world.unplayableClips = {IDAVI_FILECOPY};
  world.AddFile("C:\\Data\\zq8.fil", std::string(8 * 1024, 'x'));
  world.boxAnswers = {MsgResult::No};
  PressCancelAfter(2048);

  EXPECT_TRUE(Copy());
  EXPECT_EQ(world.Content("D:\\Backups\\korvel_db.tmp").size(), 8u * 1024);
  EXPECT_THAT(Boxes(), ElementsAre("box Confirm 'Do you want to cancel the Backup?' over FrmProgress"));
  EXPECT_FALSE(FrmProgress->Animate1.Visible()) << "an empty area where the clip would play";
  EXPECT_THAT(world.Seen({"play ", "stop "}), IsEmpty());
}

// The copy tests its cancel flag only before a next chunk; so a cancel
// confirmed during the report after the last chunk counts only through the
// routine's answer.
TEST_F(CopyDialogTest, ACancelConfirmedDuringAReportIsTheRoutinesAnswerFromThenOn) {
  plat::app::Run(form);
  auto report = [] {
    return TFrmProgress::CopyProgressCallback(100, 100, 100, 100, 1,
                                              plat::fs::kCallbackChunkFinished, nullptr, nullptr,
                                              nullptr);
  };
  EXPECT_EQ(report(), plat::fs::kProgressContinue);
  world.boxAnswers = {MsgResult::No, MsgResult::Yes};
  world.Post([] { FrmProgress->Button1.Click(); });
  EXPECT_EQ(report(), plat::fs::kProgressContinue) << "answered No";
  world.Post([] { FrmProgress->Button1.Click(); });
  EXPECT_EQ(report(), plat::fs::kProgressCancel) << "answered Yes";
  EXPECT_EQ(report(), plat::fs::kProgressCancel);
}

TEST_F(CopyDialogTest, CancelConfirmedDuringTheLastReportFailsTheCopy) {
  world.AddFile("C:\\Data\\zq8.fil", std::string(8 * 1024, 'x'));
  world.boxAnswers = {MsgResult::Yes};
  PressCancelAfter(8 * 1024);
  EXPECT_FALSE(Copy());
  EXPECT_FALSE(world.Exists("D:\\Backups\\korvel_db.tmp"));
}

// Anything that raises inside the paint handler (the copy's buffer not
// allocated, say) reaches the event wrapper, as on Windows: the modal dialog
// closes all the same.
TEST_F(CopyDialogTest, AFailureInsideThePaintHandlerStillClosesTheDialog) {
  world.AddFile("C:\\Data\\zq8.fil", std::string(8 * 1024, 'x'));
  FrmProgress->OnPaint = [] { plat::Fire([] { FrmProgress->FormPaint(); }); };
  world.onCopyChunk = [](std::uint64_t) -> void { throw std::runtime_error("out of memory"); };
  bool copied = true;
  EXPECT_NO_THROW(copied = Copy()) << "the dialog would wait for ever";
  EXPECT_FALSE(copied);
  EXPECT_FALSE(FrmProgress->Showing());
  EXPECT_THAT(Boxes(), ElementsAre("box Error 'out of memory' over FrmProgress"));
}

TEST_F(CopyDialogTest, PlaysTheProgramsOwnFileCopyClipFromItsFirstFrameToItsTwentySixth) {
  const plat::AnimationClip& clip = FrmProgress->Animate1.Clip();
  EXPECT_EQ(clip.resource, IDAVI_FILECOPY);
  EXPECT_EQ(clip.firstFrame, 0);
  EXPECT_EQ(clip.lastFrame, 25) << "the control counts frames from 0";
}

TEST_F(CopyDialogTest, ACopyAfterACancelledOneStartsTheBarAndTheAnimationAgain) {
  world.AddFile("C:\\Data\\zq8.fil", std::string(8 * 1024, 'x'));
  world.boxAnswers = {MsgResult::Yes};
  PressCancelAfter(4096);
  ASSERT_FALSE(Copy());
  ASSERT_EQ(FrmProgress->ProgressBar1.Position(), 4096);

  world.AddFile("C:\\Data\\zq8.fil", std::string(6 * 1024, 'y'));
  world.ClearRecord();
  int maxAtFirstChunk = -1, positionAtFirstChunk = -1;
  world.onCopyChunk = [&](std::uint64_t copied) {
    if (copied != 1024) return;  // only the call at the start has reported so far
    maxAtFirstChunk = FrmProgress->ProgressBar1.Max();
    positionAtFirstChunk = FrmProgress->ProgressBar1.Position();
  };
  EXPECT_TRUE(Copy());
  EXPECT_EQ(maxAtFirstChunk, 6 * 1024);
  EXPECT_EQ(positionAtFirstChunk, 0);
  EXPECT_THAT(world.Seen({"play ", "stop "}), ElementsAre("play Animate1"));
  EXPECT_TRUE(FrmProgress->Animate1.Active());
}

TEST_F(CopyDialogTest, ARepaintDuringTheCopyStartsNoSecondCopy) {
  world.AddFile("C:\\Data\\zq8.fil", std::string(8 * 1024, 'x'));
  int copiesStarted = 0;
  world.onCopyChunk = [&](std::uint64_t copied) {
    if (copied == 1024) ++copiesStarted;
    if (copied == 4096) plat::sim::Repaint(*FrmProgress);
  };
  EXPECT_TRUE(Copy());
  EXPECT_EQ(copiesStarted, 1);
}

TEST_F(CopyDialogTest, AShowingClosedBeforeItsFirstPaintCopiesNothing) {
  world.AddFile("C:\\Data\\zq8.fil", "x");
  ASSERT_TRUE(Copy());
  world.Remove("D:\\Backups\\korvel_db.tmp");
  world.Post([] { FrmProgress->Close(); });  // ahead of the first paint
  EXPECT_FALSE(Copy()) << "not the result of the copy before";
  EXPECT_FALSE(world.Exists("D:\\Backups\\korvel_db.tmp"));
}

TEST_F(CopyDialogTest, AMissingSourceFailsAtOnce) {
  EXPECT_FALSE(Copy());
  EXPECT_FALSE(FrmProgress->Showing());
  EXPECT_FALSE(world.Exists("D:\\Backups\\korvel_db.tmp"));
  EXPECT_THAT(Boxes(), IsEmpty());
}

TEST_F(CopyDialogTest, AnEmptyFileIsCopiedWithTheBarAtZero) {
  world.AddFile("C:\\Data\\zq8.fil", "");
  EXPECT_TRUE(Copy());
  EXPECT_TRUE(world.Exists("D:\\Backups\\korvel_db.tmp"));
  EXPECT_EQ(FrmProgress->ProgressBar1.Max(), 0);
  EXPECT_EQ(FrmProgress->ProgressBar1.Position(), 0);
}

TEST_F(CopyDialogTest, ALargeFileShowsTheFractionCopied) {
  const std::uint64_t size = 5ull << 30;  // 5 GiB: beyond what the bar's 32-bit values hold
  world.AddSyntheticFile("C:\\Data\\zq8.fil", size);
  world.copyChunk = 256u << 20;
  std::vector<double> fractions;
  world.onCopyChunk = [&](std::uint64_t) {
    world.Post([&] {
      const auto& bar = FrmProgress->ProgressBar1;
      fractions.push_back(static_cast<double>(bar.Position()) / bar.Max());
    });
  };
  EXPECT_TRUE(Copy());
  ASSERT_EQ(fractions.size(), 20u);
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(fractions[i], static_cast<double>(i + 1) / 20, 1e-6);
  }
  EXPECT_EQ(FrmProgress->ProgressBar1.Position(), FrmProgress->ProgressBar1.Max());
}

TEST(BarScale, KeepsTheFractionWithinTheBarsRange) {
  struct Case {
    std::int64_t total, done;
    int max, position;
  } cases[] = {
      {0, 0, 0, 0},
      {100, 50, 100, 50},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
      {0x80000000LL, 0x40000000LL, 0x40000000, 0x20000000},
      {0xFFFFFFFFLL, 0xFFFFFFFFLL, 0x7FFFFFFF, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    const BarScale bar = ScaleForBar(c.total, c.done);
    EXPECT_EQ(bar.max, c.max);
    EXPECT_EQ(bar.position, c.position);
  }
}
