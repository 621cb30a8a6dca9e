// A backup onto a small disk: full-disk.sh mounts a 64 MiB file system of
// the run's own as drive K:. A backup that cannot fit there fails before the
// job disconnects, with the figures; one that fitted when it began and finds
// the disk filled by another program during the copy fails as a failed copy.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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

  // A machine with that many documents, and a smaller storage's copy on K:
  // as the previous backup (its fingerprint in `previous`).
  std::optional<tools::Machine> PrepareWithPreviousBackup(const std::string& documents) {
    const auto other = tools::Prepare("full-disk-other", "/docs:300");
    auto machine = tools::Prepare("full-disk", "/docs:" + documents);
    if (!other || !machine || !CopyFileA(other->Database().c_str(), backup.c_str(), FALSE))
      return std::nullopt;
    previous = tools::Fingerprint(backup);
    return machine;
  }

  const std::string folder = std::string(kSmallDrive) + "Backups";
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string temporary = folder + "\\korvel_db.tmp";
  const std::string filler = std::string(kSmallDrive) + "filler.bin";
  std::uint64_t previous = 0;
};

TEST_F(FullDiskTest, ABackupThatCannotFitFailsAtOnceWithTheFigures) {
  const auto machine = PrepareWithPreviousBackup("1000");
  ASSERT_TRUE(machine);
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

TEST_F(FullDiskTest, ADiskFilledDuringTheCopyFailsItKeepsThePreviousBackupAndConnectsAgain) {
  // About 40 MiB: many chunks of the copy.
  const auto machine = PrepareWithPreviousBackup("20000");
  ASSERT_TRUE(machine);
  ASSERT_GT(FreeBytes(folder), driver::FileSize(machine->Database())) << "the copy would not fit";

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  const auto confirm = program.Press("&Backup Now...");
  ASSERT_TRUE(confirm && program.Reply(*confirm, IDYES));
  {
    // Held before the copy can start; the first step runs past the job's
    // check of the room up to the copy's first chunk.
    tools::HeldCopy copy(program.window(), temporary);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy.Step()) << "the copy never started";
    ASSERT_LT(driver::FileSize(temporary), driver::FileSize(machine->Database()))
        << "the copy ended first";
    ASSERT_TRUE(Fill(filler, 64 * 1024));
  }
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
