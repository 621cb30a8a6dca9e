// korveltools.exe beside another program's window: each box of a job
// belongs to the main window and comes up in front, and the main window is
// the active one again after the job's last box.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::Tools;

const char kBackupFirst[] =
    "It is strongly recommended to backup your document storage before performing this action! "
    "Do you want to continue?";

// The box belongs to the main window (so it stays in front of it and has no
// taskbar button of its own) and is the foreground window.
::testing::AssertionResult OwnedAndInFront(const std::optional<driver::Box>& box, HWND main) {
  if (!box) return ::testing::AssertionFailure() << "no box";
  const HWND owner = GetWindow(box->window, GW_OWNER);
  if (owner != main)
    return ::testing::AssertionFailure()
           << "\"" << box->text << "\" is owned by "
           << (owner ? "\"" + tools::StoredText(owner) + "\"" : std::string("nobody"));
  if (!driver::PollUntil([&] { return GetForegroundWindow() == box->window; }))
    return ::testing::AssertionFailure() << "\"" << box->text << "\" is behind \""
                                         << tools::StoredText(GetForegroundWindow()) << "\"";
  return ::testing::AssertionSuccess();
}

// The main window is the foreground window (once the last box has gone).
::testing::AssertionResult Active(HWND main) {
  if (driver::PollUntil([&] { return GetForegroundWindow() == main; }))
    return ::testing::AssertionSuccess();
  const HWND front = GetForegroundWindow();
  return ::testing::AssertionFailure()
         << "the foreground window is " << (front ? "\"" + tools::StoredText(front) + "\"" : "none");
}

// Answers a box after checking that it belongs to the main window and is in front.
void ReplyToOwnedBox(const Tools& program, const std::optional<driver::Box>& box,
                     const char* text, int button) {
  EXPECT_TRUE(box && box->text == text) << (box ? box->text : "no box");
  EXPECT_TRUE(OwnedAndInFront(box, program.window()));
  ASSERT_TRUE(box && program.Reply(*box, button));
}

using DesktopTest = tools::MachineSuite;

TEST_F(DesktopTest, ActivationStaysWithTheProgramThroughABackupAndARepair) {
  const auto machine = tools::Prepare("desktop", "/docs:2000");
  ASSERT_TRUE(machine);
  // Damage that the repair asks about, and repairs.
  ASSERT_EQ(tools::Setup("damage " + machine->Database() + " freelist"), 0u);
  const std::string folder = machine->EmptyFolder("Backups");
  const driver::OtherProgramWindow other("Untitled - Notepad");
  ASSERT_TRUE(other.window());

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  ASSERT_TRUE(Active(program.window())) << "the program does not start in front";
  program.SetBackupFolder(folder);
  {
    SCOPED_TRACE("backup");
    ReplyToOwnedBox(program, program.Press("&Backup Now..."),
                    "Do you really want to backup your document storage?", IDYES);
    // After the copy dialog, with the flush, the rename and the reconnection between.
    ReplyToOwnedBox(program, program.WaitForOutcome().box, "Backup finished.", IDOK);
    EXPECT_TRUE(Active(program.window()));
  }
  {
    SCOPED_TRACE("repair");
    ReplyToOwnedBox(program, program.Press("Repair"), kBackupFirst, IDYES);
    ReplyToOwnedBox(program, program.WaitForBox(),
                    "Errors were found! Do you want the system to attempt repair?", IDYES);
    ReplyToOwnedBox(program, program.WaitForBox(),
                    "Repair Complete! All errors were repaired.", IDOK);
    EXPECT_TRUE(Active(program.window()));
  }
  EXPECT_TRUE(program.Close());
}

// korveltools' main windows on screen.
int MainWindowsOnScreen() {
  int count = 0;
  EnumWindows(
      [](HWND window, LPARAM found) CALLBACK -> BOOL {
        if (IsWindowVisible(window) && driver::Text(window) == tools::kTitle &&
            driver::HasClass(window, "KorvelForm"))
          ++*reinterpret_cast<int*>(found);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// Another start of korveltools.exe, to its end; its exit code, or
// STILL_ACTIVE when it did not end within the budget (then ended).
DWORD SecondStart() {
  driver::Process second = driver::Process::Start(driver::BinDir() + "korveltools.exe");
  if (!second || !second.WaitForExit()) return STILL_ACTIVE;
  return second.ExitCode();
}

// A second start gives way to the first, which goes on undisturbed: while
// the first is still starting (its server slow to come up, its window not
// yet on screen) it just ends; while the first is connected and idle,
// minimised behind another program, it brings the first's window back to
// the front. Each ends with exit code 0, one main window stays, and a
// backup in the first then completes.
TEST_F(DesktopTest, ASecondStartGivesWayToTheFirst) {
  const auto machine = tools::Prepare("instance", "/docs:200");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  ASSERT_TRUE(driver::WriteWholeFile(machine->DatabaseDir() + "\\tarnsql8.delay", "6000"));

  Tools program;
  DWORD whileStarting = STILL_ACTIVE;
  bool hiddenThroughout = false;
  std::thread second([&] {
    // The main window exists, hidden, before start-up's waits begin.
    const HWND first = driver::WaitForWindow({"KorvelForm", tools::kTitle, 0, false});
    if (!first || IsWindowVisible(first)) return;
    whileStarting = SecondStart();
    hiddenThroughout = !IsWindowVisible(first);
  });
  const auto started = program.StartConnected();
  second.join();
  ASSERT_TRUE(started);
  EXPECT_TRUE(hiddenThroughout) << "the second start was not over while the first started";
  EXPECT_EQ(whileStarting, 0u);
  EXPECT_EQ(MainWindowsOnScreen(), 1);

  const driver::OtherProgramWindow other("Untitled - Notepad");
  ASSERT_TRUE(other.window());
  ShowWindow(program.window(), SW_MINIMIZE);
  ASSERT_TRUE(driver::PollUntil([&] { return IsIconic(program.window()) != FALSE; }));
  EXPECT_EQ(SecondStart(), 0u);
  EXPECT_TRUE(driver::PollUntil([&] { return IsIconic(program.window()) == FALSE; }))
      << "the first's window stays minimised";
  EXPECT_TRUE(Active(program.window()));
  EXPECT_EQ(MainWindowsOnScreen(), 1);
  EXPECT_TRUE(program.HasAllTabs()) << "the first is no longer connected";

  program.SetBackupFolder(folder);
  ReplyToOwnedBox(program, program.Press("&Backup Now..."),
                  "Do you really want to backup your document storage?", IDYES);
  ReplyToOwnedBox(program, program.WaitForOutcome().box, "Backup finished.", IDOK);
  EXPECT_TRUE(program.Reconnected());
  ASSERT_TRUE(program.Close());
  EXPECT_TRUE(driver::SameFile(folder + "\\korvel_db.bck", machine->Database()));
}

}  // namespace
