// Backup and restore in korveltools.exe: the copy dialog, the files in the
// backup folder and the database folder, cancelling and a program killed in
// the middle, with the stand-ins under Wine.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::HeldCopy;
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

// Presses Backup or Restore, confirms, and answers with OK the box that
// ends the job: that box and the tabs shown while it was up.
tools::Outcome RunJob(const Tools& program, const char* button, const char* question) {
  const auto confirmed = PressConfirmed(program, button, question);
  EXPECT_TRUE(confirmed);
  if (!confirmed) return {};
  tools::Outcome outcome = program.WaitForOutcome();
  EXPECT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
  return outcome;
}

const char kMismatch[] =
    "The backup does not match the checksum written when it was made (korvel_db.bck.sha256): it "
    "is damaged, or another file was put in its place. The database was not changed. To restore "
    "this file anyway, remove korvel_db.bck.sha256 from the backup folder.";

// Changes one byte in the middle of the file, as a damaged sector or a bad
// copy does.
bool ChangeByteInTheMiddle(const std::string& path) {
  driver::Handle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER middle{};
  if (!file || !GetFileSizeEx(file.get(), &middle)) return false;
  middle.QuadPart /= 2;
  char byte = 0;
  DWORD done = 0;
  return SetFilePointerEx(file.get(), middle, nullptr, FILE_BEGIN) &&
         ReadFile(file.get(), &byte, 1, &done, nullptr) && done == 1 &&
         SetFilePointerEx(file.get(), middle, nullptr, FILE_BEGIN) &&
         (byte = static_cast<char>(byte ^ 0x20), WriteFile(file.get(), &byte, 1, &done, nullptr)) &&
         done == 1;
}

HWND Bar(HWND dialog) {
  const auto bars = driver::FindChildren(dialog, "msctls_progress32");
  return bars.size() == 1 ? bars[0] : nullptr;
}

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
  const std::size_t threads = driver::ThreadsOf(program.process().id()).size();

  {
    SCOPED_TRACE("first backup");
    ASSERT_TRUE(PressConfirmed(program, kBackupButton, kBackupQuestion));
    const tools::Outcome outcome = program.WaitForOutcome();
    EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Backup finished."));
    EXPECT_EQ(outcome.tabs.size(), 3u) << "the box came before the reconnection";
    ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
    EXPECT_TRUE(driver::SameFile(backup, original));
    EXPECT_FALSE(driver::FileExists(folder + "\\korvel_db.tmp"));
    EXPECT_TRUE(driver::IsEnabled(program.Button(kRestoreButton)));
    // Everything runs on the program's one thread; Windows may add threads
    // of its own (a thread pool), Wine adds none.
    if (driver::UnderWine()) {
      EXPECT_EQ(driver::ThreadsOf(program.process().id()).size(), threads)
          << "a thread outlived the copy (the copy dialog's clip?)";
    }
  }
  {
    SCOPED_TRACE("backup over an earlier one");
    ASSERT_TRUE(Copy(other->Database(), backup));
    ASSERT_TRUE(PressConfirmed(program, kBackupButton, kBackupQuestion));
    const tools::Outcome outcome = program.WaitForOutcome();
    EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Backup finished."));
    ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
    EXPECT_TRUE(driver::SameFile(backup, original));
  }
  {
    SCOPED_TRACE("restore of another storage");
    // A backup copied in by hand comes without the checksum file, and the
    // one the last backup left would refuse it.
    ASSERT_TRUE(Copy(other->Database(), backup));
    ASSERT_TRUE(DeleteFileA((backup + ".sha256").c_str()));
    ASSERT_TRUE(PressConfirmed(program, kRestoreButton, kRestoreQuestion));
    const tools::Outcome outcome = program.WaitForOutcome();
    EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Restore is complete!"));
    ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
    ASSERT_TRUE(driver::WaitUntilIdle(program.window()));
    EXPECT_EQ(outcome.tabs.size(), 3u) << "the box came before the reconnection";
    EXPECT_EQ(program.ReadFigures(), *restored) << "not connected to the restored storage";
  }

  ASSERT_TRUE(program.Close());
  EXPECT_TRUE(driver::SameFile(machine->Database(), backup));
  EXPECT_FALSE(driver::FileExists(machine->DatabaseDir() + "\\zq8.tmp"));
}

// A backup leaves its SHA-256 beside it, as sha256sum writes it; a restore
// refuses a backup changed since, and restores it once the checksum file is
// removed.
TEST_F(BackupRestoreTest, ABackupLeavesItsChecksumAndARestoreRefusesItChanged) {
  const auto machine = tools::Prepare("checksum", "/docs:3000");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string checksum = backup + ".sha256";
  const std::string temporary = machine->DatabaseDir() + "\\zq8.tmp";
  const std::string original = machine->root + "\\original.fil";
  ASSERT_TRUE(Copy(machine->Database(), original));
  const std::string digest = tools::DigestByTool(original);
  ASSERT_EQ(digest.size(), 64u) << "no digest from the system's tool";

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  {
    SCOPED_TRACE("backup");
    const tools::Outcome outcome = RunJob(program, kBackupButton, kBackupQuestion);
    EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Backup finished."));
    EXPECT_TRUE(driver::SameFile(backup, original));
    EXPECT_EQ(driver::ReadWholeFile(checksum), digest + "  korvel_db.bck\n");
    EXPECT_FALSE(driver::FileExists(checksum + ".tmp"));
  }
  ASSERT_TRUE(ChangeByteInTheMiddle(backup));
  {
    SCOPED_TRACE("restore of the changed backup");
    ASSERT_TRUE(PressConfirmed(program, kRestoreButton, kRestoreQuestion));
    const tools::Outcome refusal = program.WaitForOutcome();
    EXPECT_TRUE(tools::IsBox(refusal.box, "Error", kMismatch));
    EXPECT_FALSE(driver::FileExists(temporary)) << "the refused copy is gone before the box";
    ASSERT_TRUE(refusal.box && program.Reply(*refusal.box, IDOK));
    const tools::Outcome outcome = program.WaitForOutcome();
    EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Restore has failed!"));
    ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
    EXPECT_TRUE(program.Reconnected());
  }
  ASSERT_TRUE(program.Close());
  EXPECT_TRUE(driver::SameFile(machine->Database(), original)) << "the database as before";
  EXPECT_FALSE(driver::FileExists(temporary));

  ASSERT_TRUE(DeleteFileA(checksum.c_str()));
  {
    SCOPED_TRACE("restore without the checksum file");
    Tools next;
    ASSERT_TRUE(next.StartConnected());
    next.SetBackupFolder(folder);
    ASSERT_TRUE(PressConfirmed(next, kRestoreButton, kRestoreQuestion));
    // The restored storage is damaged: the reconnection may say so before the result.
    tools::Outcome outcome;
    for (int boxes = 0; boxes < 4; ++boxes) {
      outcome = next.WaitForOutcome();
      if (!outcome.box || outcome.box->text == "Restore is complete!") break;
      ASSERT_TRUE(next.Reply(*outcome.box, IDOK));
    }
    EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Restore is complete!"));
    ASSERT_TRUE(outcome.box && next.Reply(*outcome.box, IDOK));
    ASSERT_TRUE(next.Close());
  }
  EXPECT_TRUE(driver::SameFile(machine->Database(), backup));
  EXPECT_FALSE(driver::FileExists(temporary));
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
  const tools::Outcome outcome = RunJob(program, kBackupButton, kBackupQuestion);
  EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
  EXPECT_EQ(outcome.tabs, kBackupTabOnly) << "the box came after the reconnection";
  EXPECT_TRUE(program.Reconnected());

  ASSERT_TRUE(program.Close());
  EXPECT_EQ(driver::ReadWholeFile(backup), previous);
  EXPECT_TRUE(GetFileAttributesA(backup.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(driver::SameFile(folder + "\\korvel_db.tmp", original));
}

// A backup kept read-only, and a read-only temporary that an earlier failure
// left beside the database: the copy takes the attribute along, yet the
// database put in place is writable and the temporary goes.
TEST_F(BackupRestoreTest, ReadOnlyBackupRestoresToAWritableDatabase) {
  const auto other = tools::Prepare("restore-read-only-other", "/docs:25 /deleted:5");
  ASSERT_TRUE(other);
  const auto restored = tools::ExpectedFigures(other->Database());
  ASSERT_TRUE(restored);
  const auto machine = tools::Prepare("restore-read-only");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string temporary = machine->DatabaseDir() + "\\zq8.tmp";
  ASSERT_TRUE(Copy(other->Database(), backup));
  ASSERT_TRUE(driver::WriteWholeFile(temporary, "left over"));
  for (const std::string& path : {backup, temporary})
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto readOnly = [](const std::string& path) {
    return (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
  };
  {
    Tools program;
    ASSERT_TRUE(program.StartConnected());
    program.SetBackupFolder(folder);
    const tools::Outcome outcome = RunJob(program, kRestoreButton, kRestoreQuestion);
    EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Restore is complete!"));
    ASSERT_TRUE(program.Close());
  }
  EXPECT_FALSE(readOnly(machine->Database()));
  EXPECT_TRUE(readOnly(backup)) << "the backup is left as its owner keeps it";
  EXPECT_TRUE(driver::SameFile(machine->Database(), backup));
  EXPECT_FALSE(driver::FileExists(temporary));

  Tools next;
  ASSERT_TRUE(next.StartConnected());
  EXPECT_EQ(next.ReadFigures(), *restored);
  EXPECT_TRUE(next.Close());
}

// A copy takes the source's hidden attribute along and refuses to overwrite a
// hidden file: a hidden database, and a hidden temporary an earlier failure
// left, must not stop either job.
TEST_F(BackupRestoreTest, AHiddenDatabaseAndAHiddenEarlierTemporaryBackUpAndRestore) {
  const auto machine = tools::Prepare("hidden-files");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string temporary = folder + "\\korvel_db.tmp";
  ASSERT_TRUE(driver::WriteWholeFile(temporary, "left over"));
  const auto hidden = [](const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  };
  for (const std::string& path : {temporary, machine->Database()}) {
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(hidden(path)) << "this file system keeps no hidden attribute";
  }
  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  tools::Outcome outcome = RunJob(program, kBackupButton, kBackupQuestion);
  EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Backup finished."));
  EXPECT_FALSE(hidden(backup)) << "the next restore finds an ordinary file";
  EXPECT_FALSE(driver::FileExists(temporary));
  ASSERT_TRUE(driver::WriteWholeFile(machine->DatabaseDir() + "\\zq8.tmp", "left over"));
  ASSERT_TRUE(SetFileAttributesA((machine->DatabaseDir() + "\\zq8.tmp").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN));
  outcome = RunJob(program, kRestoreButton, kRestoreQuestion);
  EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Restore is complete!"));
  EXPECT_TRUE(program.Close());
  EXPECT_TRUE(driver::SameFile(machine->Database(), backup));
  EXPECT_FALSE(driver::FileExists(machine->DatabaseDir() + "\\zq8.tmp"));
}

// Another process opens the file as a virus scanner or an indexer does, with
// read sharing only: a rename over it fails while it is open.
driver::Handle OpenAsAScanner(const std::string& path) {
  return driver::Handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The job renames a moment after the copy is complete: polled every millisecond.
bool PollFor(const std::function<bool()>& done) {
  return driver::PollUntil(done, driver::kStateBudget, driver::Ms{1});
}

// The previous backup (backup) or the database (restore) held while the job
// puts the new file in its place: for about a second, which the job waits
// for, or for longer than it waits, which fails the job and loses nothing.
TEST_F(BackupRestoreTest, AFileHeldForAMomentIsWaitedForAndOneHeldLongerFailsTheJob) {
  const auto other = tools::Prepare("held-other", "/docs:20000 /deleted:5");
  ASSERT_TRUE(other);
  const auto machine = tools::Prepare("held", "/docs:20000");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string original = machine->root + "\\original.fil";
  const std::string otherCopy = machine->root + "\\other.fil";
  ASSERT_TRUE(Copy(machine->Database(), original));
  ASSERT_TRUE(Copy(other->Database(), otherCopy));
  struct Row {
    const char* name;
    bool restore;
    bool pastTheBound;
    const char* outcome;
  } rows[] = {
      {"previous backup held for a second", false, false, "Backup finished."},
      {"previous backup held longer", false, true, "Backup failed!"},
      {"database held longer", true, true, "Restore has failed!"},
      {"database held for a second", true, false, "Restore is complete!"},
  };
  // The database cannot be read while the server holds it: the figures tell
  // which storage it is.
  const auto originalFigures = tools::ExpectedFigures(original);
  const auto otherFigures = tools::ExpectedFigures(otherCopy);
  ASSERT_TRUE(originalFigures && otherFigures);
  ASSERT_FALSE(*originalFigures == *otherFigures);

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous backup is the other storage, and so is the one restored.
    ASSERT_TRUE(Copy(otherCopy, backup));
    const std::string held = row.restore ? machine->Database() : backup;
    const std::string temporary =
        row.restore ? machine->DatabaseDir() + "\\zq8.tmp" : folder + "\\korvel_db.tmp";
    const std::uint64_t size = driver::FileSize(row.restore ? otherCopy : original);

    driver::Handle holder;
    // The server holds the database until the job has stopped it.
    if (!row.restore) holder = OpenAsAScanner(held);
    ASSERT_TRUE(PressConfirmed(program, row.restore ? kRestoreButton : kBackupButton,
                               row.restore ? kRestoreQuestion : kBackupQuestion));
    if (row.restore) {
      ASSERT_TRUE(PollFor([&] { return driver::FileExists(temporary); }));
      holder = OpenAsAScanner(held);
    }
    ASSERT_TRUE(holder) << "error " << GetLastError();
    if (!row.pastTheBound) {
      // The copy is complete: the job flushes it and puts it in place.
      ASSERT_TRUE(PollFor([&] { return driver::FileSize(temporary) == size; }));
      Sleep(1000);
      holder = driver::Handle();
    } else if (row.restore) {
      // Let go before the server starts again, which opens the database for itself alone.
      ASSERT_TRUE(program.WaitForWaitWindow("Connecting to database..."));
      holder = driver::Handle();
    }
    const tools::Outcome outcome = program.WaitForOutcome();
    holder = driver::Handle();
    EXPECT_TRUE(tools::IsBox(outcome.box, row.pastTheBound ? "Error" : "Information", row.outcome));
    ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
    EXPECT_TRUE(program.Reconnected());
    EXPECT_EQ(driver::FileExists(temporary), row.pastTheBound && !row.restore);
    if (row.restore) {
      ASSERT_TRUE(driver::WaitUntilIdle(program.window()));
      EXPECT_EQ(program.ReadFigures(), row.pastTheBound ? *originalFigures : *otherFigures)
          << "the database is the one before (failed) or the backup (restored)";
    } else if (row.pastTheBound) {
      EXPECT_TRUE(driver::SameFile(backup, otherCopy)) << "the previous backup is as it was";
      EXPECT_TRUE(driver::SameFile(temporary, original)) << "the new backup is kept beside it";
    } else {
      EXPECT_TRUE(driver::SameFile(backup, original));
    }
    DeleteFileA(temporary.c_str());
  }
  ASSERT_TRUE(program.Close());
  EXPECT_TRUE(driver::SameFile(machine->Database(), otherCopy));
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
  if (const char* why = tools::CannotHoldThreadOf(program)) GTEST_SKIP() << why;
  program.SetBackupFolder(folder);
  {
    SCOPED_TRACE("backup cancelled");
    ASSERT_TRUE(PressConfirmed(program, kBackupButton, kBackupQuestion));
    // Held before the copy can start; the first step runs up to its first chunk.
    HeldCopy copy(program.window(), folder + "\\korvel_db.tmp");
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy.Step()) << "the copy never started";
    const HWND dialog = program.WaitForCopyDialog("Backup in progress...");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(driver::FindChildren(dialog, "SysAnimate32").size(), 1u);
    const HWND bar = Bar(dialog);
    HWND cancel = nullptr;
    for (HWND button : driver::FindChildren(dialog, "Button"))
      if (tools::StoredText(button) == "Cancel") cancel = button;
    ASSERT_TRUE(bar && cancel);
    ASSERT_TRUE(copy.Step()) << "the copy ended first";
    EXPECT_FALSE(driver::SaveScreenshot("copy-dialog-1.bmp").empty());
    // Half of the file, then a chunk for the bar to show it.
    ASSERT_TRUE(copy.Step(driver::FileSize(machine->Database()) / 2)) << "the copy ended first";
    ASSERT_TRUE(copy.Step()) << "the copy ended first";
    EXPECT_FALSE(driver::SaveScreenshot("copy-dialog-2.bmp").empty());
    driver::Click(cancel);  // handled at the next report
    copy.Release();
    const auto question = program.WaitForBox();
    EXPECT_TRUE(tools::IsBox(question, "Confirm", "Do you want to cancel the Backup?"));
    // The bar stands where the copy was cancelled: moved, not at the end.
    const int position = tools::BarPosition(bar);
    EXPECT_GT(position, 0);
    EXPECT_LT(position, static_cast<int>(driver::FileSize(machine->Database())));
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
    HeldCopy copy(program.window(), machine->root + "\\Database\\zq8.tmp");
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy.Step()) << "the copy never started";
    ASSERT_TRUE(program.WaitForCopyDialog("Restoring database..."));
    ASSERT_TRUE(copy.Step()) << "the copy ended first";
    program.Kill();
    EXPECT_EQ(tools::Fingerprint(machine->Database()), storage);
  }
}

// A close request (the taskbar's Close, taskkill) while the copy
// runs is held: the job ends with its box, then the program ends,
// disconnected, with no server left behind.
TEST_F(BackupRestoreTest, ACloseDuringTheCopyEndsTheProgramAfterTheJob) {
  tools::Machine machine;
  std::string folder;
  Tools program;
  ASSERT_TRUE(tools::StartForBackup(program, "backup-close", "/docs:100000", machine, folder));
  if (const char* why = tools::CannotHoldThreadOf(program)) GTEST_SKIP() << why;
  const std::string temporary = folder + "\\korvel_db.tmp";
  ASSERT_TRUE(PressConfirmed(program, kBackupButton, kBackupQuestion));
  {
    HeldCopy copy(program.window(), temporary);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy.Step()) << "the copy never started";
    // Read from the window's stored style: nothing is sent to the held thread.
    EXPECT_FALSE(driver::IsEnabled(program.window())) << "the main window takes input";
    driver::Close(program.window());  // handled at the next report
  }
  const tools::Outcome outcome = program.WaitForOutcome();
  EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Backup finished."));
  ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
  ASSERT_TRUE(program.process().WaitForExit()) << "the program did not end";
  EXPECT_EQ(program.process().ExitCode(), 0u);
  EXPECT_EQ(FindWindowA(tools::kServerClass, nullptr), nullptr) << "a server was left running";
  EXPECT_TRUE(driver::SameFile(folder + "\\korvel_db.bck", machine.Database()));
  EXPECT_FALSE(driver::FileExists(temporary));
}

// A backup whose replacement failed left the complete new copy as
// korvel_db.tmp; a later backup that cannot even open the database must leave
// that copy exactly as it was.
TEST_F(BackupRestoreTest, ABackupThatCannotOpenTheDatabaseKeepsTheCompleteCopyBeforeIt) {
  const auto machine = tools::Prepare("unopened", "/docs:200");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string temporary = folder + "\\korvel_db.tmp";
  const std::string earlier = machine->root + "\\earlier.fil";
  ASSERT_TRUE(Copy(machine->Database(), earlier));
  ASSERT_TRUE(Copy(earlier, temporary));
  ASSERT_TRUE(driver::WriteWholeFile(backup, "the previous backup"));
  // Another program has the database to itself from before the start on: the
  // program waits for it, its server cannot open it, and so can no copy.
  driver::Handle holder(CreateFileA(machine->Database().c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder) << "error " << GetLastError();

  Tools program;
  ASSERT_TRUE(program.Start());
  ASSERT_TRUE(program.WaitForWindow());
  ASSERT_TRUE(driver::WaitUntilIdle(program.window()));
  program.SetBackupFolder(folder);
  const tools::Outcome outcome = RunJob(program, kBackupButton, kBackupQuestion);
  EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
  EXPECT_TRUE(driver::SameFile(temporary, earlier)) << "the complete copy before, byte for byte";
  EXPECT_EQ(driver::ReadWholeFile(backup), "the previous backup");
  holder = driver::Handle();
  ASSERT_TRUE(program.Close());
}

// A folder where the new backup's file should be is no file another program
// holds for a moment: the backup fails, and nothing of it changes.
TEST_F(BackupRestoreTest, AFolderWhereTheNewBackupShouldBeFailsTheBackup) {
  const auto machine = tools::Prepare("folder-in-the-way", "/docs:60");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string inTheWay = folder + "\\korvel_db.tmp";
  ASSERT_TRUE(CreateDirectoryA(inTheWay.c_str(), nullptr));
  ASSERT_TRUE(driver::WriteWholeFile(inTheWay + "\\inside.txt", "kept"));
  ASSERT_TRUE(driver::WriteWholeFile(backup, "the previous backup"));

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  const tools::Outcome outcome = RunJob(program, kBackupButton, kBackupQuestion);
  EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
  EXPECT_TRUE(program.Reconnected());
  EXPECT_EQ(driver::ReadWholeFile(inTheWay + "\\inside.txt"), "kept");
  EXPECT_EQ(driver::ReadWholeFile(backup), "the previous backup");
  ASSERT_TRUE(program.Close());
}

// A database folder that is not known (no "Path" under the database's key):
// both jobs refuse before anything else, naming the value to fix, and write
// nothing, neither in the backup folder nor at the root of the program's
// current drive, where paths built on an empty folder would lead. The
// stand-in server finds no database either, so the program starts without
// a connection (a server that fails to start is told by no box).
TEST_F(BackupRestoreTest, ADatabaseFolderThatIsNotKnownRefusesBothJobsAndWritesNothing) {
  const auto machine = tools::Prepare("unknown-folder", "/docs:60");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  ASSERT_TRUE(driver::WriteWholeFile(backup, "the previous backup"));
  const auto storage = tools::Fingerprint(machine->Database());
  const char kDatabaseKey[] = "SOFTWARE\\Brennik\\TarnSQL\\Database\\korvel_desktop8";
  ASSERT_TRUE(driver::DeleteValue(HKEY_LOCAL_MACHINE, kDatabaseKey, "Path"));
  // The program inherits the test's current folder.
  char current[MAX_PATH] = {};
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, current), 2u);
  const std::string root = std::string(current, 2) + "\\";
  const std::vector<std::string> strays{root + "zq8.fil", root + "zq8.tmp"};
  std::vector<bool> before;
  for (const std::string& path : strays) before.push_back(driver::FileExists(path));

  Tools program;
  ASSERT_TRUE(program.Start());
  ASSERT_TRUE(program.WaitForWindow()) << "a box instead of the window";
  EXPECT_EQ(program.Tabs(), kBackupTabOnly) << "the server found no database";
  program.SetBackupFolder(folder);
  // A 32-bit program on 64-bit Windows reads the key under WOW6432Node.
  BOOL wow64 = FALSE;
  IsWow64Process(program.process().handle(), &wow64);
  const std::string reason =
      std::string("The database folder is not known: the registry value Path of "
                  "HKEY_LOCAL_MACHINE\\SOFTWARE\\") +
      (wow64 ? "WOW6432Node\\" : "") +
      "Brennik\\TarnSQL\\Database\\korvel_desktop8 is missing, empty or not a full path. Set it "
      "to the folder that holds zq8.fil.";
  const struct {
    const char* button;
    const char* question;
    const char* failure;
  } jobs[] = {{kBackupButton, kBackupQuestion, "Backup failed!"},
              {kRestoreButton, kRestoreQuestion, "Restore has failed!"}};
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.button);
    ASSERT_TRUE(PressConfirmed(program, job.button, job.question));
    const auto told = program.WaitForBox();
    EXPECT_TRUE(tools::IsBox(told, "Error", reason));
    ASSERT_TRUE(told && program.Reply(*told, IDOK));
    const auto failed = program.WaitForBox();
    EXPECT_TRUE(tools::IsBox(failed, "Error", job.failure));
    ASSERT_TRUE(failed && program.Reply(*failed, IDOK));
  }
  ASSERT_TRUE(program.Close());

  EXPECT_EQ(driver::ReadWholeFile(backup), "the previous backup");
  EXPECT_FALSE(driver::FileExists(folder + "\\korvel_db.tmp"));
  EXPECT_EQ(tools::Fingerprint(machine->Database()), storage);
  for (std::size_t i = 0; i < strays.size(); ++i)
    EXPECT_EQ(driver::FileExists(strays[i]), before[i]) << strays[i];
}

}  // namespace
