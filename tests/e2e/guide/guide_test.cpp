// The messages an administrator is most likely to meet, each provoked the way
// it happens on a real machine and photographed while it is up for the user
// guide: the credential library missing, a failed login, a failed backup;
// and the Repair tab, which no other test shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::Tools;

class GuideTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
};

// The box is on screen and painted when the screenshot is taken; then it is
// answered.
void SaveAndAnswer(Tools& program, const driver::Box& box, const std::string& shot) {
  ASSERT_TRUE(driver::WaitUntilIdle(box.window));
  EXPECT_FALSE(driver::SaveScreenshot(shot).empty());
  ASSERT_TRUE(program.Reply(box, IDOK));
}

// Starts the program on the prepared machine, photographs the error box of
// its connection, answers it and closes the program.
void PhotographStartFailure(const std::string& text, const std::string& shot) {
  Tools program;
  ASSERT_TRUE(program.Start());
  const auto box = program.WaitForBox();
  ASSERT_TRUE(tools::IsBox(box, "Error", text));
  SaveAndAnswer(program, *box, shot);
  ASSERT_TRUE(program.WaitForWindow());
  EXPECT_TRUE(program.Close());
}

TEST_F(GuideTest, CredentialLibraryMissing) {
  const auto machine = tools::Prepare("guide-cli");
  ASSERT_TRUE(machine);
  ASSERT_TRUE(DeleteFileA((machine->Common() + "\\korvelcli.dll").c_str()));
  PhotographStartFailure("Error accessing korvelcli.dll!", "message-cli-missing.bmp");
}

TEST_F(GuideTest, LoginFailed) {
  ASSERT_TRUE(tools::Prepare("guide-login"));
  ASSERT_EQ(tools::Setup("password not-the-storage-password"), 0u);
  PhotographStartFailure("Login to TarnSQL Server failed!", "message-login-failed.bmp");
}

// A read-only earlier backup cannot be replaced. The confirmation on the way
// is the guide's picture of the backup question.
TEST_F(GuideTest, BackupFailed) {
  const auto machine = tools::Prepare("guide-backup");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  ASSERT_TRUE(driver::WriteWholeFile(backup, "an earlier backup"));
  ASSERT_TRUE(SetFileAttributesA(backup.c_str(), FILE_ATTRIBUTE_READONLY));

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  const auto question = program.Press("&Backup Now...");
  ASSERT_TRUE(tools::IsBox(question, "Confirm", "Do you really want to backup your document storage?"));
  ASSERT_TRUE(driver::WaitUntilIdle(question->window));
  EXPECT_FALSE(driver::SaveScreenshot("backup-question.bmp").empty());
  ASSERT_TRUE(program.Reply(*question, IDYES));

  const tools::Outcome outcome = program.WaitForOutcome();
  ASSERT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
  SaveAndAnswer(program, *outcome.box, "message-backup-failed.bmp");
  EXPECT_TRUE(program.Reconnected());
  EXPECT_TRUE(program.Close());
  EXPECT_EQ(driver::ReadWholeFile(backup), "an earlier backup");
}

TEST_F(GuideTest, RepairTab) {
  ASSERT_TRUE(tools::Prepare("guide-repair"));
  Tools program;
  ASSERT_TRUE(program.StartConnected());
  ASSERT_TRUE(program.SelectTab("Repair"));
  ASSERT_TRUE(driver::WaitUntilIdle(program.window()));
  EXPECT_FALSE(driver::SaveScreenshot("repair-tab.bmp").empty());
  EXPECT_TRUE(program.Close());
}

}  // namespace
