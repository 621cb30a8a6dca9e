// korveltools terminated at 20 points of a backup or a restore, over the copy
// and the check: the file the job replaces is always whole, old or new, a
// checksum file beside the backup is the backup's own, and the next start
// connects.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::Tools;

// KORVEL_E2E_KILL_POINTS shortens the run where each start is slow (the
// 32-bit programs run emulated here).
int KillPoints() {
  const char* points = std::getenv("KORVEL_E2E_KILL_POINTS");
  return points && std::atoi(points) > 0 ? std::atoi(points) : 20;
}
// About 256 MiB: documents average a little over 2 KiB on the disk.
const char kLargeStorage[] = "/docs:122000 /deleted:100";

bool Copy(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// Polls the temporary file until it holds `bytes`; false when it never does
// (the copy ended first).
bool WaitForCopied(const std::string& temporary, std::uint64_t bytes) {
  bool seen = false;
  bool gone = false;
  // Polled every millisecond: the copy of the whole file takes a tenth of a second.
  const bool copied = driver::PollUntil(
      [&] {
        const bool exists = driver::FileExists(temporary);
        gone = seen && !exists;  // put in place already
        seen = seen || exists;
        return gone || (exists && driver::FileSize(temporary) >= bytes);
      },
      driver::kStateBudget, driver::Ms{1});
  return copied && !gone;
}

// The copy dialog while it shows the check, found without a message.
HWND CheckDialog(const Tools& program, const std::string& title) {
  for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT))
    if (GetWindow(top, GW_OWNER) == program.window() && tools::StoredText(top) == title)
      return top;
  return nullptr;
}

// Polls the check's bar until it stands at `share` of its range; false when
// the check never does (it ended first).
bool WaitForChecked(const Tools& program, const std::string& title, double share) {
  bool seen = false;
  bool gone = false;
  const bool checked = driver::PollUntil(
      [&] {
        const HWND dialog = CheckDialog(program, title);
        gone = seen && !dialog;
        seen = seen || dialog;
        const auto bars = dialog ? driver::FindChildren(dialog, "msctls_progress32")
                                 : std::vector<HWND>();
        if (bars.size() != 1) return gone;
        // Answered between the check's chunks, when the program handles messages.
        LRESULT range = 0;
        driver::Send(bars[0], PBM_GETRANGE, FALSE, 0, &range);
        const auto max = static_cast<int>(range);
        return tools::BarPosition(bars[0]) >= static_cast<int>(max * share);
      },
      driver::kStateBudget, driver::Ms{1});
  return checked && !gone;
}

struct Job {
  const char* name;
  const char* button;
  bool backup;
  const char* checkTitle;
};

class KillTest : public ::testing::TestWithParam<Job> {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
};

TEST_P(KillTest, TheReplacedFileIsAlwaysWholeAndTheNextStartConnects) {
  const Job job = GetParam();
  const auto other = tools::Prepare("kill-other", "/docs:300");
  ASSERT_TRUE(other);
  const auto machine = tools::Prepare("kill", kLargeStorage);
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string original = machine->root + "\\original.fil";
  ASSERT_TRUE(Copy(machine->Database(), original));
  ASSERT_TRUE(Copy(other->Database(), backup));
  ASSERT_TRUE(driver::WriteString(HKEY_LOCAL_MACHINE, tools::kSettingsKey, "BackupDir", folder));
  // The backup replaces korvel_db.bck, the restore zq8.fil; each from the other one.
  const std::string target = job.backup ? backup : machine->Database();
  const std::string before = job.backup ? other->Database() : original;
  const std::string after = job.backup ? original : backup;
  const std::string temporary =
      job.backup ? folder + "\\korvel_db.tmp" : machine->DatabaseDir() + "\\zq8.tmp";
  const std::uint64_t size = driver::FileSize(job.backup ? original : backup);
  // The backup's checksum file, as sha256sum writes it for each of the two files.
  const std::string checksum = backup + ".sha256";
  const std::string beforeLine = tools::DigestByTool(before) + "  korvel_db.bck\n";
  const std::string afterLine = tools::DigestByTool(after) + "  korvel_db.bck\n";
  ASSERT_EQ(beforeLine.size(), 80u) << "no digest from the system's tool";
  // A restore checks the backup against it.
  if (!job.backup) {
    ASSERT_TRUE(driver::WriteWholeFile(checksum, afterLine));
  }
  const int points = KillPoints();
  // The first points spread over the copy, the others over the check.
  const int copyPoints = (points + 1) / 2;

  for (int point = 1; point <= points; ++point) {
    SCOPED_TRACE(std::string(job.name) + " killed at point " + std::to_string(point));
    // A busy machine can keep this process from looking while the copy runs
    // past the point: then the kill comes after the copy, which proves less,
    // so the point is tried again (the file is checked after every kill).
    bool caught = false;
    for (int attempt = 1; attempt <= 3 && !caught; ++attempt) {
      // Each kill starts from the old file again, so "old or new" stays telling.
      ASSERT_TRUE(Copy(before, target));
      DeleteFileA(temporary.c_str());
      if (job.backup) {
        ASSERT_TRUE(driver::WriteWholeFile(checksum, beforeLine));
      }
      {
        Tools program;
        ASSERT_TRUE(program.StartConnected()) << "the start after a kill connects";
        const auto confirm = program.Press(job.button);
        ASSERT_TRUE(confirm && program.Reply(*confirm, IDYES));
        // Points spread over the copy, the last of them once it is all
        // written; then over the check, the last once it is done (the
        // checksum file and the replacement still to come, or done).
        caught = point <= copyPoints
                     ? WaitForCopied(temporary, size * point / copyPoints)
                     : WaitForChecked(program, job.checkTitle,
                                      double(point - copyPoints) / (points - copyPoints));
        caught = caught || point == points;
        program.Kill();
      }  // the server the program started ends with it
      const bool old = driver::SameFile(target, before);
      EXPECT_TRUE(old || driver::SameFile(target, after)) << target << " is neither old nor new";
      // A checksum file beside the backup is the backup's own, or there is none.
      const auto line = driver::ReadWholeFile(checksum);
      if (line) {
        EXPECT_EQ(*line, driver::SameFile(backup, before) ? beforeLine : afterLine)
            << "a checksum of another file beside the backup";
      }
      EXPECT_TRUE(job.backup || line == afterLine) << "the restore changed the checksum file";
    }
    EXPECT_TRUE(caught) << "the copy ended before the point, three times";
  }
  Tools program;
  EXPECT_TRUE(program.StartConnected());
  EXPECT_TRUE(program.Close());
}

INSTANTIATE_TEST_SUITE_P(Jobs, KillTest,
                         ::testing::Values(Job{"backup", "&Backup Now...", true,
                                               "Checking the backup..."},
                                           Job{"restore", "&Restore Now...", false,
                                               "Checking the restored copy..."}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
