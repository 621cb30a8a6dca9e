// A backup onto a disk that fills up during the copy: full-disk.sh mounts a
// 2 MiB file system of the run's own as drive K:, where the previous backup
// fits and the new copy does not.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::Tools;

const char kSmallDrive[] = "K:\\";

std::uint64_t FreeBytes(const std::string& folder) {
  ULARGE_INTEGER free{};
  return GetDiskFreeSpaceExA(folder.c_str(), &free, nullptr, nullptr) ? free.QuadPart : 0;
}

class FullDiskTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
};

TEST_F(FullDiskTest, BackupFailsKeepsThePreviousBackupAndConnectsAgain) {
  if (!driver::UnderWine())
    GTEST_SKIP() << "it needs the small drive K: that full-disk.sh gives a Wine run; on Windows "
                    "a drive K: is the machine's own";
  if (GetFileAttributesA(kSmallDrive) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no small file system at K: (full-disk.sh mounts one, which needs root)";
  const auto other = tools::Prepare("full-disk-other", "/docs:300");
  ASSERT_TRUE(other);
  const auto machine = tools::Prepare("full-disk", "/docs:1000");
  ASSERT_TRUE(machine);
  const std::string folder = std::string(kSmallDrive) + "Backups";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string temporary = folder + "\\korvel_db.tmp";
  DeleteFileA(temporary.c_str());
  ASSERT_TRUE(CopyFileA(other->Database().c_str(), backup.c_str(), FALSE));
  const auto previous = tools::Fingerprint(backup);
  ASSERT_LT(FreeBytes(folder), driver::FileSize(machine->Database())) << "the copy would fit";

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  const auto confirm = program.Press("&Backup Now...");
  ASSERT_TRUE(confirm && program.Reply(*confirm, IDYES));
  const tools::Outcome outcome = program.WaitForOutcome();
  EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
  EXPECT_EQ(outcome.tabs, std::vector<std::string>{"Backup/Restore"})
      << "the box came after the reconnection";
  ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
  EXPECT_TRUE(program.Reconnected());
  ASSERT_TRUE(program.Close());

  EXPECT_EQ(tools::Fingerprint(backup), previous);
  EXPECT_FALSE(driver::FileExists(temporary)) << "the part that fitted was left behind";
}

}  // namespace
