// Backup and restore in korveltools.exe: the copy dialog, the files in the
// backup folder and the database folder, cancelling and a program killed in
// the middle, with the stand-ins under Wine.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::Tools;

const char kBackupButton[] = "&Backup Now...";
const char kRestoreButton[] = "&Restore Now...";
const char kBackupQuestion[] = "Do you really want to backup your document storage?";
const char kRestoreQuestion[] =
    "Do you really want to restore your document storage from your last backup?";
const std::vector<std::string> kBackupTabOnly{"Backup/Restore"};

bool Copy(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// Presses Backup or Restore and confirms; true when the question was the expected one.
::testing::AssertionResult PressConfirmed(const Tools& program, const char* button,
                                          const char* question) {
  const auto confirm = program.Press(button);
  auto result = tools::IsBox(confirm, "Confirm", question);
  if (result && !program.Reply(*confirm, IDYES)) return ::testing::AssertionFailure() << "no Yes";
  return result;
}

HWND Bar(HWND dialog) {
  const auto bars = driver::FindChildren(dialog, "msctls_progress32");
  return bars.size() == 1 ? bars[0] : nullptr;
}

// Polls the copy dialog's bar until it is past `position`; its new position,
// or -1 when the dialog went away first.
int WaitForBarPast(HWND dialog, int position) {
  const HWND bar = Bar(dialog);
  const auto deadline = std::chrono::steady_clock::now() + driver::kTimeout;
  while (bar && IsWindow(dialog) && std::chrono::steady_clock::now() < deadline) {
    const int now = tools::BarPosition(bar);
    if (now > position) return now;
    Sleep(5);
  }
  return -1;
}

// Holds the thread of a window still (a copy of a few hundred MiB takes well
// under a second here): the screen keeps what it last painted. Nothing may be
// sent to its windows meanwhile: the call would wait for ever.
class Frozen {
 public:
  explicit Frozen(HWND window)
      : thread_(OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(window, nullptr))) {
    if (thread_ && SuspendThread(thread_.get()) == static_cast<DWORD>(-1)) thread_ = driver::Handle();
  }
  ~Frozen() {
    if (thread_) ResumeThread(thread_.get());
  }
  explicit operator bool() const { return static_cast<bool>(thread_); }

 private:
  driver::Handle thread_;
};

class BackupRestoreTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
};

TEST_F(BackupRestoreTest, BackupReplacesThePreviousOneAndRestoreBringsItBack) {
  // Another storage, prepared first because preparing registers the machine.
  const auto other = tools::Prepare("backup-other", "/docs:25 /deleted:5");
  ASSERT_TRUE(other);
  const auto restored = tools::ExpectedFigures(other->Database());
  ASSERT_TRUE(restored);
  const auto machine = tools::Prepare("backup", "/docs:60");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  // The server holds the storage while the program is connected.
  const std::string original = machine->root + "\\original.fil";
  ASSERT_TRUE(Copy(machine->Database(), original));

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  EXPECT_TRUE(driver::IsEnabled(program.Button(kBackupButton)));
  EXPECT_FALSE(driver::IsEnabled(program.Button(kRestoreButton))) << "nothing to restore yet";

  {
    SCOPED_TRACE("first backup");
    ASSERT_TRUE(PressConfirmed(program, kBackupButton, kBackupQuestion));
    const tools::Outcome outcome = program.WaitForOutcome();
    EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Backup finished."));
    EXPECT_EQ(outcome.tabs.size(), 3u) << "the box came before the reconnection";
    ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
    EXPECT_TRUE(tools::SameFiles(backup, original));
    EXPECT_FALSE(driver::FileExists(folder + "\\korvel_db.tmp"));
    EXPECT_TRUE(driver::IsEnabled(program.Button(kRestoreButton)));
  }
  {
    SCOPED_TRACE("backup over an earlier one");
    ASSERT_TRUE(Copy(other->Database(), backup));
    ASSERT_TRUE(PressConfirmed(program, kBackupButton, kBackupQuestion));
    const tools::Outcome outcome = program.WaitForOutcome();
    EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Backup finished."));
    ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
    EXPECT_TRUE(tools::SameFiles(backup, original));
  }
  {
    SCOPED_TRACE("restore of another storage");
    ASSERT_TRUE(Copy(other->Database(), backup));
    ASSERT_TRUE(PressConfirmed(program, kRestoreButton, kRestoreQuestion));
    const tools::Outcome outcome = program.WaitForOutcome();
    EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Restore is complete!"));
    ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
    ASSERT_TRUE(driver::WaitUntilIdle(program.window()));
    EXPECT_EQ(outcome.tabs.size(), 3u) << "the box came before the reconnection";
    EXPECT_EQ(program.ReadFigures(), *restored) << "not connected to the restored storage";
  }

  ASSERT_TRUE(program.Close());
  EXPECT_TRUE(tools::SameFiles(machine->Database(), backup));
  EXPECT_FALSE(driver::FileExists(machine->DatabaseDir() + "\\zq8.tmp"));
}

TEST_F(BackupRestoreTest, ReadOnlyPreviousBackupFailsAndKeepsBothFiles) {
  const auto machine = tools::Prepare("backup-read-only");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string previous = "an earlier backup, kept read-only by its owner";
  ASSERT_TRUE(driver::WriteWholeFile(backup, previous));
  ASSERT_TRUE(SetFileAttributesA(backup.c_str(), FILE_ATTRIBUTE_READONLY));
  const std::string original = machine->root + "\\original.fil";
  ASSERT_TRUE(Copy(machine->Database(), original));

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  ASSERT_TRUE(PressConfirmed(program, kBackupButton, kBackupQuestion));
  const tools::Outcome outcome = program.WaitForOutcome();
  EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
  EXPECT_EQ(outcome.tabs, kBackupTabOnly) << "the box came after the reconnection";
  ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
  EXPECT_TRUE(program.Reconnected());

  ASSERT_TRUE(program.Close());
  EXPECT_EQ(driver::ReadWholeFile(backup), previous);
  EXPECT_TRUE(GetFileAttributesA(backup.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(tools::SameFiles(folder + "\\korvel_db.tmp", original));
}

// A storage of some 200 MiB, copied in a few hundred milliseconds: the test
// holds the program still to photograph, cancel and interrupt the copy.
TEST_F(BackupRestoreTest, CancelledBackupAndInterruptedRestoreLeaveTheFilesAsTheyWere) {
  const auto other = tools::Prepare("backup-large-other", "/docs:95000 /deleted:10");
  ASSERT_TRUE(other);
  const auto machine = tools::Prepare("backup-large", "/docs:100000 /deleted:10");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  ASSERT_TRUE(MoveFileExA(other->Database().c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING));
  const auto previousBackup = tools::Fingerprint(backup);
  const auto storage = tools::Fingerprint(machine->Database());
  ASSERT_NE(previousBackup, storage);

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  {
    SCOPED_TRACE("backup cancelled");
    ASSERT_TRUE(PressConfirmed(program, kBackupButton, kBackupQuestion));
    const HWND dialog = program.WaitForCopyDialog("Backup in progress...");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(driver::FindChildren(dialog, "SysAnimate32").size(), 1u);
    const HWND bar = Bar(dialog);
    const HWND cancel = driver::FindChild(dialog, "Button", "Cancel");
    ASSERT_TRUE(bar && cancel);
    const int first = WaitForBarPast(dialog, 0);
    ASSERT_GT(first, 0);
    {
      Frozen copying(dialog);
      ASSERT_TRUE(copying);
      EXPECT_FALSE(driver::SaveScreenshot("copy-dialog-1.bmp").empty());
    }
    const int range = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
    const int second = WaitForBarPast(dialog, first + range / 3);
    ASSERT_GT(second, 0) << "the copy ended first";
    EXPECT_NE(first, second);
    {
      Frozen copying(dialog);
      ASSERT_TRUE(copying);
      EXPECT_FALSE(driver::SaveScreenshot("copy-dialog-2.bmp").empty());
      // Taken as soon as the copy goes on, before it can end.
      driver::Click(cancel);
    }
    const auto question = program.WaitForBox();
    EXPECT_TRUE(tools::IsBox(question, "Confirm", "Do you want to cancel the Backup?"));
    ASSERT_TRUE(question && program.Reply(*question, IDYES));
    const tools::Outcome outcome = program.WaitForOutcome();
    EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
    EXPECT_EQ(outcome.tabs, kBackupTabOnly) << "the box came after the reconnection";
    ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
    EXPECT_TRUE(program.Reconnected());
    EXPECT_EQ(tools::Fingerprint(backup), previousBackup);
    EXPECT_FALSE(driver::FileExists(folder + "\\korvel_db.tmp"));
  }
  {
    SCOPED_TRACE("restore interrupted");
    ASSERT_TRUE(PressConfirmed(program, kRestoreButton, kRestoreQuestion));
    const HWND dialog = program.WaitForCopyDialog("Restoring database...");
    ASSERT_TRUE(dialog);
    ASSERT_GT(WaitForBarPast(dialog, 0), 0);
    {
      Frozen copying(dialog);
      ASSERT_TRUE(copying);
      program.Kill();
    }
    EXPECT_EQ(tools::Fingerprint(machine->Database()), storage);
  }
}

}  // namespace
