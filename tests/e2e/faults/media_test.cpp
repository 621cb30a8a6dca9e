// Backups onto the media an office uses, which media.sh mounts inside the
// Wine prefix: a medium that returns other bytes than were written (a failing
// or fake-capacity stick) and an exFAT stick.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::Tools;

const char kBackupButton[] = "&Backup Now...";
const char kRestoreButton[] = "&Restore Now...";
// The faulty medium returns other bytes past this much of a file.
constexpr std::uint64_t kFaultyCapacity = 1 << 20;

bool Copy(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// The folder media.sh mounted, or why there is none.
std::string MediumOrWhyNot(const char* folder, const char* skipVariable) {
  if (const char* why = std::getenv(skipVariable)) return std::string("!") + why;
  if (!driver::UnderWine())
    return "!it needs the media that media.sh mounts in a Wine run's drive C:";
  const DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::string("!no ") + folder + " (media.sh mounts it)";
  return folder;
}

// Presses Backup or Restore, confirms, and answers the box that ends the
// job: that box's text ("" for none).
std::string RunJob(const Tools& program, const char* button) {
  const auto confirm = program.Press(button);
  if (!confirm || !program.Reply(*confirm, IDYES)) return "";
  const tools::Outcome outcome = program.WaitForOutcome();
  if (!outcome.box) return "";
  program.Reply(*outcome.box, IDOK);
  return outcome.box->text;
}

class MediaTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
};

TEST_F(MediaTest, AMediumThatReturnsOtherBytesFailsTheBackupAndKeepsThePreviousOne) {
  const std::string folder = MediumOrWhyNot("C:\\media-faulty", "KORVEL_E2E_MEDIA_FAULTY_SKIP");
  if (folder[0] == '!') GTEST_SKIP() << folder.substr(1);
  const auto other = tools::Prepare("faulty-other", "/docs:100");
  ASSERT_TRUE(other);
  const auto machine = tools::Prepare("faulty", "/docs:2000");
  ASSERT_TRUE(machine);
  ASSERT_LT(driver::FileSize(other->Database()), kFaultyCapacity) << "the previous backup reads back";
  ASSERT_GT(driver::FileSize(machine->Database()), kFaultyCapacity) << "the new one does not";
  const std::string backup = folder + "\\korvel_db.bck";
  const std::string checksum = backup + ".sha256";
  for (const std::string& left : {backup, checksum, folder + "\\korvel_db.tmp"})
    DeleteFileA(left.c_str());
  // A previous backup with its checksum, as a checked backup leaves them.
  ASSERT_TRUE(Copy(other->Database(), backup));
  const std::string line = tools::DigestByTool(backup) + "  korvel_db.bck\n";
  ASSERT_EQ(line.size(), 64u + 16u) << "no digest from the system's tool";
  ASSERT_TRUE(driver::WriteWholeFile(checksum, line));

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  EXPECT_EQ(RunJob(program, kBackupButton),
            "The backup folder returned other bytes than were written: its disk, stick or "
            "network connection may be failing. The previous backup was left as it was.\n"
            "Backup failed!");
  EXPECT_TRUE(program.Reconnected());
  ASSERT_TRUE(program.Close());

  EXPECT_TRUE(driver::SameFile(backup, other->Database())) << "the previous backup as it was";
  EXPECT_EQ(driver::ReadWholeFile(checksum), line) << "its checksum file as it was";
  EXPECT_FALSE(driver::FileExists(folder + "\\korvel_db.tmp"));
  EXPECT_FALSE(driver::FileExists(checksum + ".tmp"));
}

TEST_F(MediaTest, ABackupOnExfatIsCheckedAndRestores) {
  const std::string medium = MediumOrWhyNot("C:\\media-exfat", "KORVEL_E2E_MEDIA_EXFAT_SKIP");
  if (medium[0] == '!') GTEST_SKIP() << medium.substr(1);
  const auto machine = tools::Prepare("exfat", "/docs:2000");
  ASSERT_TRUE(machine);
  const std::string folder = medium + "\\Backups";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string backup = folder + "\\korvel_db.bck";
  for (const std::string& left : {backup, backup + ".sha256"}) DeleteFileA(left.c_str());
  const std::string original = machine->root + "\\original.fil";
  ASSERT_TRUE(Copy(machine->Database(), original));

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  program.SetBackupFolder(folder);
  EXPECT_EQ(RunJob(program, kBackupButton), "Backup finished.");
  EXPECT_TRUE(driver::SameFile(backup, original));
  EXPECT_EQ(driver::ReadWholeFile(backup + ".sha256"),
            tools::DigestByTool(original) + "  korvel_db.bck\n");
  EXPECT_EQ(RunJob(program, kRestoreButton), "Restore is complete!");
  ASSERT_TRUE(program.Close());
  EXPECT_TRUE(driver::SameFile(machine->Database(), original));
}

}  // namespace
