// korveltools terminated at 20 points of a backup or a restore: the file the
// job replaces is always whole, old or new, and the next start connects.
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

struct Job {
  const char* name;
  const char* button;
  bool backup;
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
  const int points = KillPoints();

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
      {
        Tools program;
        ASSERT_TRUE(program.StartConnected()) << "the start after a kill connects";
        const auto confirm = program.Press(job.button);
        ASSERT_TRUE(confirm && program.Reply(*confirm, IDYES));
        // Points spread over the copy; the last one once it is all written
        // (flush and rename still to come, or done).
        caught = WaitForCopied(temporary, size * point / points) || point == points;
        program.Kill();
      }  // the server the program started ends with it
      const bool old = driver::SameFile(target, before);
      EXPECT_TRUE(old || driver::SameFile(target, after)) << target << " is neither old nor new";
    }
    EXPECT_TRUE(caught) << "the copy ended before the point, three times";
  }
  Tools program;
  EXPECT_TRUE(program.StartConnected());
  EXPECT_TRUE(program.Close());
}

INSTANTIATE_TEST_SUITE_P(Jobs, KillTest,
                         ::testing::Values(Job{"backup", "&Backup Now...", true},
                                           Job{"restore", "&Restore Now...", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
