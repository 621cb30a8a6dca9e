// The Clean and Repair tabs of korveltools.exe on storages prepared and
// damaged by korvelsetup, with the stand-ins under Wine.
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::Tools;

const char kBackupFirst[] =
    "It is strongly recommended to backup your document storage before performing this action! "
    "Do you want to continue?";
const char kNoErrors[] = "Repair Complete! No errors were found.";

// Repair, confirmed; the first box after the confirmation.
std::optional<driver::Box> StartRepair(const Tools& program) {
  const auto confirm = program.Press("Repair");
  EXPECT_TRUE(tools::IsBox(confirm, "Confirm", kBackupFirst));
  if (!confirm || !program.Reply(*confirm, IDYES)) return std::nullopt;
  return program.WaitForBox();
}

class CleanRepairTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
};

// Large enough, with half its documents deleted, for the compaction to keep
// the wait window on screen for a while.
TEST_F(CleanRepairTest, CleanFreesTheUnusedSpaceAndTheFiguresFollow) {
  const auto machine = tools::Prepare("clean", "/docs:3000 /deleted:300");
  ASSERT_TRUE(machine);
  const std::string database = machine->Database();
  const auto before = tools::ExpectedFigures(database);
  ASSERT_TRUE(before);
  const auto sizeBefore = driver::FileSize(database);

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  EXPECT_EQ(program.ReadFigures(), *before);
  ASSERT_TRUE(program.SelectTab("Clean"));
  EXPECT_TRUE(driver::IsVisible(program.Button("Clean")));
  EXPECT_FALSE(driver::IsVisible(program.Button("&Backup Now...")));
  EXPECT_FALSE(driver::SaveScreenshot("clean-tab.bmp").empty());

  const auto confirm = program.Press("Clean");
  EXPECT_TRUE(tools::IsBox(confirm, "Confirm", kBackupFirst));
  ASSERT_TRUE(confirm && program.Reply(*confirm, IDYES));
  const HWND wait = program.WaitForWaitWindow("Cleaning in progress...");
  EXPECT_TRUE(wait) << "no wait window while cleaning";
  if (wait) {
    EXPECT_FALSE(driver::SaveScreenshot("wait-window.bmp").empty());
  }
  const auto done = program.WaitForBox();
  EXPECT_TRUE(tools::IsBox(done, "Information",
                           "Unused space in document storage was freed successfully."));
  ASSERT_TRUE(done && program.Reply(*done, IDOK));
  ASSERT_TRUE(driver::WaitUntilIdle(program.window()));
  const auto shown = program.ReadFigures();
  EXPECT_EQ(shown.bar, 100) << "no free space is left";

  // A sound storage, cleaned or not, needs no repair.
  const auto checked = StartRepair(program);
  EXPECT_TRUE(tools::IsBox(checked, "Information", kNoErrors));
  ASSERT_TRUE(checked && program.Reply(*checked, IDOK));

  ASSERT_TRUE(program.Close());
  EXPECT_LT(driver::FileSize(database), sizeBefore);
  EXPECT_EQ(tools::Setup("verify " + database), 0u) << "documents lost or changed by cleaning";
  const auto after = tools::ExpectedFigures(database);
  ASSERT_TRUE(after);
  EXPECT_EQ(shown, *after);
}

TEST_F(CleanRepairTest, RepairAsksAndRepairsWhatItCan) {
  const struct {
    const char* damage;
    const char* result;
    DWORD checkAfter;  // korvelsetup check: 0 clean, 1 damaged
  } cases[] = {
      {"freelist orphan chain type", "Repair Complete! All errors were repaired.", 0},
      // A damaged document page keeps its damage.
      {"checksum", "Repair Complete! Some errors could not be repaired.", 1},
  };
  bool firstQuestion = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const auto machine = tools::Prepare("repair");
    ASSERT_TRUE(machine);
    const std::string database = machine->Database();
    ASSERT_EQ(tools::Setup("damage " + database + " " + c.damage), 0u);

    Tools program;
    ASSERT_TRUE(program.StartConnected());
    const auto question = StartRepair(program);
    EXPECT_TRUE(tools::IsBox(question, "Confirm",
                             "Errors were found! Do you want the system to attempt repair?"));
    ASSERT_TRUE(question);
    if (firstQuestion) {
      EXPECT_FALSE(driver::SaveScreenshot("repair-question.bmp").empty());
    }
    firstQuestion = false;
    ASSERT_TRUE(program.Reply(*question, IDYES));
    const auto result = program.WaitForBox();
    EXPECT_TRUE(tools::IsBox(result, "Information", c.result));
    ASSERT_TRUE(result && program.Reply(*result, IDOK));

    ASSERT_TRUE(program.Close());
    EXPECT_EQ(tools::Setup("check " + database), c.checkAfter);
  }
}

}  // namespace
