// The space report, Clean and Repair.
#include "jobs/SpaceFigures.h"
#include "maintenance/KorvelDesktopTools.h"
#include "platform/application.h"
#include "sim_fixture.h"

using plat::MsgResult;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SpaceFigures, FiguresAndBarAsTheReportShowsThem) {
  struct Case {
    std::uint32_t size;
    std::int32_t item23, item17;
    std::int64_t reserved, used;
    int bar;
  } cases[] = {
      {8192, 1, 1024, 8, 7, 88},          // 12.5 % free rounds to the even 12
      {8192, 3, 1024, 8, 5, 62},          // 37.5 % rounds to 38
      {2560, 0, 4096, 2, 2, 100},         // 2.5 kB rounds to the even 2
      {3584, 0, 4096, 4, 4, 100},         // 3.5 kB rounds to 4
      {4294967295u, 0, 512, 4194304, 4194304, 100},
      {0, 0, 512, 0, 0, 0},               // nothing to show a share of
      {0, 3, 512, 0, -2, 0},              // -1.5 rounds to the even -2
      {4096, 16, 512, 4, -4, 0},          // more free than file: a kernel fault
      {1536, 1, 512, 2, 1, 67},           // 1.5 kB rounds to 2; a third free
      {1024 * 1024, 65535, 16, 1024, 0, 0},  // 1048560 free of 1048576: 99.998 % -> 100
      {3 * 1024, 1, 1536, 3, 2, 50},      // exactly half free
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.item23) + " x " +
                 std::to_string(c.item17));
    const SpaceFigures f = ComputeSpaceFigures(c.size, c.item23, c.item17);
    EXPECT_EQ(f.reservedKb, c.reserved);
    EXPECT_EQ(f.usedKb, c.used);
    EXPECT_EQ(f.bar, c.bar);
  }
}

class JobsTest : public SimTest {
 protected:
  JobsTest() {
    InstallStorage(world);
    form = std::make_unique<TFrmMain>();
    plat::app::Run(*form);
    world.ClearRecord();
  }
  std::vector<std::string> Seen() const {
    return world.Seen({"box ", "show ProgressForm", "hide ProgressForm", "kernel cd_"});
  }
  SimKernel& kernel = SimKernel::Get();
  std::unique_ptr<TFrmMain> form;
};

// The wait window is made at its first showing; a system that refuses it
// then ends each job as the job's own failure.
TEST_F(JobsTest, AWaitWindowTheSystemRefusesFailsTheJob) {
  FreshWorld();
  InstallStorage(world);
  world.refusedWindows = {"ProgressForm"};
  TFrmMain refused;
  plat::app::Run(refused);
  EXPECT_THAT(Boxes(), ElementsAre(kWindowRefusedBox)) << "start-up could not connect";
  struct Case {
    plat::Button& button;
    std::vector<std::string> boxes;
  } cases[] = {
      {refused.BtnClean, {"box Error 'Unable to free unused space from document storage!'"}},
      {refused.BtnRepair, {"box Error 'Repair Failed! Could not complete the document storage check.'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button.Name());
    world.ClearRecord();
    world.boxAnswers = {MsgResult::Yes};
    c.button.Click();
    auto boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    boxes.erase(boxes.begin());  // the question
    EXPECT_THAT(boxes, ::testing::ElementsAreArray(c.boxes));
    EXPECT_THAT(world.Seen({"kernel cd_Compact", "kernel cd_Database"}), IsEmpty());
    EXPECT_TRUE(refused.Enabled());
    EXPECT_EQ(world.cursor, plat::crDefault);
  }
}

TEST_F(JobsTest, FiguresBeforeTheFirstReportReadZero) {
  FreshWorld();
  kernel.fileSize.reset();
  InstallStorage(world);
  TFrmMain failing;
  EXPECT_THAT(Boxes(), ElementsAre("box Error 'Unable to obtain information about document storage!'"));
  EXPECT_EQ(failing.LbFilSize.Text(), "0");
  EXPECT_EQ(failing.LbUsedFilSize.Text(), "0");
  EXPECT_EQ(failing.ProgressBarFilSize.Position(), 0);
}

TEST_F(JobsTest, OneFailingInformationCallStillMakesAllThreeAndKeepsTheFigures) {
  const std::string reserved = form->LbFilSize.Text();
  kernel.item23.reset();
  kernel.fileSize = 999999;
  form->RefreshStorageInfo();
  EXPECT_THAT(Seen(), ElementsAre("kernel cd_Get_server_info 23", "kernel cd_Get_server_info 17",
                                  "kernel cd_GetSet_fil_size 1",
                                  "box Error 'Unable to obtain information about document storage!'"));
  EXPECT_EQ(form->LbFilSize.Text(), reserved);
}

TEST_F(JobsTest, CleanAnsweredNoDoesNothing) {
  world.boxAnswers = {MsgResult::No};
  form->BtnClean.Click();
  EXPECT_THAT(Seen(), ElementsAre("box Confirm 'It is strongly recommended to backup your document "
                                  "storage before performing this action! Do you want to continue?'"));
}

TEST_F(JobsTest, CleanReportsTheOutcomeAfterTheWaitWindowAndRefreshesAfterTheBox) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "compacting fails" : "compacting succeeds");
    world.ClearRecord();
    kernel.compactFails = fails;
    kernel.item23 = 0;
    world.boxAnswers = {MsgResult::Yes};
    world.onBox = [&](const std::string&) { kernel.fileSize = 8192; };
    form->BtnClean.Click();
    const char* outcome = fails ? "box Error 'Unable to free unused space from document storage!'"
                                : "box Information 'Unused space in document storage was freed successfully.'";
    EXPECT_THAT(Seen(), ElementsAre(::testing::StartsWith("box Confirm"),
                                    "show ProgressForm 'Please wait...'", "kernel cd_Compact_database",
                                    "hide ProgressForm", outcome, "kernel cd_Get_server_info 23",
                                    "kernel cd_Get_server_info 17", "kernel cd_GetSet_fil_size 1"));
    EXPECT_EQ(form->LbFilSize.Text(), "8");
    EXPECT_EQ(form->ProgressMessage().Form().Text.Text(), "Cleaning in progress...");
  }
}

TEST_F(JobsTest, RepairOutcomes) {
  using Counts = SimKernel::Counts;
  using Steps = std::vector<std::string>;
  // The wait window's line of text while the kernel works.
  kernel.onCall = [this](const std::string&) {
    world.Record("waiting with '" + form->ProgressMessage().Form().Text.Text() + "'");
  };
  // What each pass shows, and the question between them.
  const Steps check{"show ProgressForm 'Please wait...'", "kernel cd_Database_integrity 0",
                    "waiting with 'Check in progress...'"};
  const Steps repair{"show ProgressForm 'Please wait...'", "kernel cd_Database_integrity 1",
                     "waiting with 'Repair in progress...'"};
  const Steps ask{"hide ProgressForm",
                  "box Confirm 'Errors were found! Do you want the system to attempt repair?'"};
  const auto then = [](std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Steps some = then({check, ask, repair,
                           {"hide ProgressForm",
                            "box Information 'Repair Complete! Some errors could not be repaired.'"}});
  struct Case {
    const char* name;
    std::vector<MsgResult> answers;
    SimKernel::Pass check, repair;
    Steps seen;  // after the start question
  } cases[] = {
      {"no damage", {MsgResult::Yes}, {true, Counts{}}, {},
       then({check, {"hide ProgressForm", "box Information 'Repair Complete! No errors were found.'"}})},
      {"damage, repair declined", {MsgResult::Yes, MsgResult::No}, {true, Counts{0, 0, 0, 0, 2}}, {},
       then({check, ask})},
      {"all repaired", {MsgResult::Yes, MsgResult::Yes}, {true, Counts{1, 0, 3, 0, 0}},
       {true, Counts{1, 0, 3, 0, 0}},
       then({check, ask, repair,
             {"hide ProgressForm", "box Information 'Repair Complete! All errors were repaired.'"}})},
      {"fewer repaired", {MsgResult::Yes, MsgResult::Yes}, {true, Counts{1, 0, 3, 0, 0}},
       {true, Counts{1, 0, 2, 0, 0}}, some},
      {"more repaired", {MsgResult::Yes, MsgResult::Yes}, {true, Counts{1, 0, 3, 0, 0}},
       {true, Counts{1, 0, 4, 0, 0}}, some},
      {"as many repaired, of other kinds", {MsgResult::Yes, MsgResult::Yes},
       {true, Counts{1, 0, 3, 0, 0}}, {true, Counts{0, 1, 3, 0, 0}}, some},
      {"check not completed", {MsgResult::Yes}, {false, Counts{}}, {},
       then({check,
             {"box Error 'Repair Failed! Could not complete the document storage check.' over "
              "ProgressForm",
              "hide ProgressForm"}})},
      {"repair not completed", {MsgResult::Yes, MsgResult::Yes}, {true, Counts{0, 1, 0, 0, 0}},
       {false, Counts{}},
       then({check, ask, repair,
             {"hide ProgressForm", "box Error 'An error occured while repairing document storage!'"}})},
      {"start declined", {MsgResult::No}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.ClearRecord();
    world.boxAnswers.assign(c.answers.begin(), c.answers.end());
    kernel.check = c.check;
    kernel.repair = c.repair;
    form->BtnRepair.Click();
    auto seen =
        world.Seen({"box ", "show ProgressForm", "hide ProgressForm", "kernel cd_", "waiting "});
    ASSERT_FALSE(seen.empty());
    EXPECT_THAT(seen.front(), ::testing::StartsWith("box Confirm 'It is strongly recommended"));
    seen.erase(seen.begin());
    EXPECT_EQ(seen, c.seen);
    EXPECT_THAT(world.Seen({"kernel cd_Get"}), IsEmpty()) << "no refresh after a repair";
    EXPECT_TRUE(world.boxAnswers.empty());
    EXPECT_EQ(world.captured, nullptr);
  }
}
