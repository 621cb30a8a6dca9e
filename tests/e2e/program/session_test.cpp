// The end of the session (a log-off or a shutdown) and korveltools.exe:
// refused while a backup copies, and while idle done as a close. Wine's
// wineboot -e ends the session as a log-off does: it asks each process's
// top-level windows (WM_QUERYENDSESSION), tells them (WM_ENDSESSION), ends
// the processes that let it through and exits with 1 when one refused.
//
// This program has no window of its own: wineboot would end it with the rest.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::HeldCopy;
using tools::Tools;

// wineboot.exe in the system folder, started as the session's end.
driver::Process EndSession() {
  char system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return driver::Process::Start(std::string(system, length) + "\\wineboot.exe", "-e");
}

// The session is ended with Wine's wineboot; on Windows the same end would
// log the tester off.
const char* CannotEndTheSession() {
  return driver::UnderWine() ? nullptr
                             : "it ends the session with Wine's wineboot -e; on Windows that "
                               "would log the tester off";
}

// What holds a session's end that does not come: the processes asked, and the
// stacks of wineboot, of the program and of every server process, taken
// before the test's end ends them.
std::string Holders(const driver::Process& ending, const Tools& program) {
  return "the processes with windows:\n" + driver::WindowOwners() + "wineboot's threads:\n" +
         driver::ThreadStacks(ending.id()) + program.Stacks();
}

std::string StoredBackupDir() {
  const auto value = driver::ReadValue(HKEY_LOCAL_MACHINE, tools::kSettingsKey, "BackupDir");
  return value ? value->data : "(none)";
}

using SessionTest = tools::MachineSuite;

// Asked while the copy runs, the session's end is refused and the backup
// completes. The copy is let go a chunk at a time until the answer came.
TEST_F(SessionTest, AnEndDuringABackupsCopyIsRefusedAndTheBackupCompletes) {
  if (const char* why = CannotEndTheSession()) GTEST_SKIP() << why;
  tools::Machine machine;
  std::string folder;
  Tools program;
  ASSERT_TRUE(tools::StartForBackup(program, "session-backup", "/docs:100000", machine, folder));
  if (const char* why = tools::CannotHoldThreadOf(program)) GTEST_SKIP() << why;
  const std::string temporary = folder + "\\korvel_db.tmp";
  const auto confirm = program.Press("&Backup Now...");
  ASSERT_TRUE(tools::IsBox(confirm, "Confirm", "Do you really want to backup your document storage?"));
  ASSERT_TRUE(program.Reply(*confirm, IDYES));
  driver::Process ending;
  {
    HeldCopy copy(program.window(), temporary);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy.Step()) << "the copy never started";
    ending = EndSession();
    ASSERT_TRUE(ending) << "wineboot did not start: error " << ending.lastError();
    bool copying = true;
    while (copying && ending.Running()) copying = copy.Step();
    ASSERT_TRUE(program.process().Running()) << "the program was ended during the copy";
    ASSERT_TRUE(copying) << "the copy ended before the session's end was answered";
  }
  ASSERT_TRUE(ending.WaitForExit()) << "the session's end was not answered; "
                                    << Holders(ending, program);
  EXPECT_EQ(ending.ExitCode(), 1u) << "the session's end was not refused";
  const tools::Outcome outcome = program.WaitForOutcome();
  EXPECT_TRUE(tools::IsBox(outcome.box, "Information", "Backup finished."));
  ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
  EXPECT_TRUE(program.Reconnected());
  ASSERT_TRUE(program.Close());  // the server holds the storage until then
  EXPECT_TRUE(driver::SameFile(folder + "\\korvel_db.bck", machine.Database()));
  EXPECT_FALSE(driver::FileExists(temporary));
}

// While idle the session's end does what closing does: the folder typed in
// this session is stored and the program's own server stopped.
TEST_F(SessionTest, AnEndWhileIdleStoresTheTypedFolderAndLeavesNoServer) {
  if (const char* why = CannotEndTheSession()) GTEST_SKIP() << why;
  const auto machine = tools::Prepare("session-idle");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Typed");

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  ASSERT_NE(StoredBackupDir(), folder);
  program.SetBackupFolder(folder);
  driver::Process ending = EndSession();
  ASSERT_TRUE(ending) << "wineboot did not start: error " << ending.lastError();
  ASSERT_TRUE(ending.WaitForExit()) << "the session did not end; "
                                    << Holders(ending, program);
  EXPECT_EQ(ending.ExitCode(), 0u) << "the session's end was refused";
  ASSERT_TRUE(program.process().WaitForExit()) << "the program did not end";
  EXPECT_EQ(StoredBackupDir(), folder);
  EXPECT_EQ(FindWindowA(tools::kServerClass, nullptr), nullptr) << "a server was left running";
  EXPECT_TRUE(tools::OpensExclusively(machine->Database())) << "the storage file is still held";
}

// Under the backup's last box, its work done, nothing is left to protect:
// the session's end is let through, and the program ends without leaving
// its server behind.
TEST_F(SessionTest, AnEndUnderABackupsLastBoxEndsTheSessionAndLeavesNoServer) {
  if (const char* why = CannotEndTheSession()) GTEST_SKIP() << why;
  tools::Machine machine;
  std::string folder;
  Tools program;
  ASSERT_TRUE(tools::StartForBackup(program, "session-last-box", "/docs:1000", machine, folder));
  const auto confirm = program.Press("&Backup Now...");
  ASSERT_TRUE(tools::IsBox(confirm, "Confirm", "Do you really want to backup your document storage?"));
  ASSERT_TRUE(program.Reply(*confirm, IDYES));
  const tools::Outcome outcome = program.WaitForOutcome();
  ASSERT_TRUE(tools::IsBox(outcome.box, "Information", "Backup finished."));

  driver::Process ending = EndSession();
  ASSERT_TRUE(ending) << "wineboot did not start: error " << ending.lastError();
  ASSERT_TRUE(ending.WaitForExit()) << "the session's end was not answered; "
                                    << Holders(ending, program);
  EXPECT_EQ(ending.ExitCode(), 0u) << "the session's end was refused";
  ASSERT_TRUE(program.process().WaitForExit()) << "the program did not end";
  EXPECT_EQ(FindWindowA(tools::kServerClass, nullptr), nullptr) << "a server was left running";
  EXPECT_TRUE(driver::PollUntil([&] { return tools::OpensExclusively(machine.Database()); }))
      << "the storage file is still held";
  EXPECT_TRUE(driver::SameFile(folder + "\\korvel_db.bck", machine.Database()));
}

}  // namespace

