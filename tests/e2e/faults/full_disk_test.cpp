// A backup onto a small disk: full-disk.sh mounts a 2 MiB file system of the
// run's own as drive K:, where the previous backup fits and the new copy
// does not. The backup fails before the job disconnects, with the figures.
// (A disk that another program fills during the copy: tests/unit/backup_test.cpp.)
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

std::string FileSystemOf(const char* root) {
  char name[MAX_PATH + 1] = {};
  return GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, name, sizeof name)
             ? name
             : "?";
}

// As the program writes its figures: digits grouped by thousands.
std::string Grouped(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Another program takes the room on the drive, leaving `left` bytes.
::testing::AssertionResult Fill(const std::string& filler, std::uint64_t left) {
  const std::uint64_t free = FreeBytes(kSmallDrive);
  if (free <= left) return ::testing::AssertionSuccess();
  if (!driver::WriteWholeFile(filler, std::string(free - left, 'f')))
    return ::testing::AssertionFailure() << "the filler did not fit";
  return ::testing::AssertionSuccess();
}

class FullDiskTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
  void SetUp() override {
    if (!driver::UnderWine())
      GTEST_SKIP() << "it needs the small drive K: that full-disk.sh gives a Wine run; on "
                      "Windows a drive K: is the machine's own";
    if (GetFileAttributesA(kSmallDrive) == INVALID_FILE_ATTRIBUTES)
      GTEST_SKIP() << "no small file system at K: (full-disk.sh mounts one, which needs root)";
    CreateDirectoryA(folder.c_str(), nullptr);
    DeleteFileA(filler.c_str());
    DeleteFileA(temporary.c_str());
  }
  void TearDown() override { DeleteFileA(filler.c_str()); }


  const std::string folder = std::string(kSmallDrive) + "Backups";
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string temporary = folder + "\\korvel_db.tmp";
  const std::string filler = std::string(kSmallDrive) + "filler.bin";
};

TEST_F(FullDiskTest, ABackupThatCannotFitFailsAtOnceWithTheFigures) {
  const auto other = tools::Prepare("full-disk-other", "/docs:300");
  ASSERT_TRUE(other);
  const auto machine = tools::Prepare("full-disk", "/docs:1000");
  ASSERT_TRUE(machine);
  ASSERT_TRUE(CopyFileA(other->Database().c_str(), backup.c_str(), FALSE));
  const auto previous = tools::Fingerprint(backup);
  const std::uint64_t size = driver::FileSize(machine->Database());
  ASSERT_TRUE(Fill(filler, size / 2));
  const std::uint64_t free = FreeBytes(folder);
  ASSERT_LT(free, size) << "the copy would fit";

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  const auto confirm = program.Press("&Backup Now...");
  ASSERT_TRUE(confirm && program.Reply(*confirm, IDYES));
  const tools::Outcome reason = program.WaitForOutcome();
  EXPECT_TRUE(tools::IsBox(reason.box, "Error",
                           "There is not enough free space for the copy in " + folder +
                               ": it needs " + Grouped(size) + " bytes, and the drive has " +
                               Grouped(free) + " bytes free (file system " +
                               FileSystemOf(kSmallDrive) + ")."));
  EXPECT_EQ(reason.tabs.size(), 3u) << "refused before the disconnection";
  ASSERT_TRUE(reason.box && program.Reply(*reason.box, IDOK));
  const tools::Outcome outcome = program.WaitForOutcome();
  EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
  ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
  EXPECT_TRUE(program.HasAllTabs());
  ASSERT_TRUE(program.Close());

  EXPECT_EQ(tools::Fingerprint(backup), previous);
  EXPECT_FALSE(driver::FileExists(temporary)) << "nothing is written";
}

}  // namespace
