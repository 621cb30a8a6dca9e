#include "resources/strings.h"
#include "sim_fixture.h"

using StringTableTest = SimTest;

TEST_F(StringTableTest, EveryEntryLoadsByNumberWithItsText) {
  const std::pair<int, const char*> expected[] = {
      {65264, "Repair Complete! All errors were repaired."},
      {65265, "Repair Complete! Some errors could not be repaired."},
      {65266, "Do you really want to restore your document storage from your last backup?"},
      {65267, "Select backup directory"},
      {65268, "Backup/Restore"},
      {65269, "Clean"},
      {65270, "Repair"},
      {65280, "Backup in progress..."},
      {65281, "Cleaning in progress..."},
      {65282, "Connecting to database..."},
      {65283, "Disconnecting from database..."},
      {65284, "Repair in progress..."},
      {65285, "Check in progress..."},
      {65286, "Do you want to cancel the Restore?"},
      {65287, "Restoring database..."},
      {65288, "Please wait..."},
      {65289, "Registry Error!"},
      {65290, "Korvel Desktop Tools"},
      {65291, "It is strongly recommended to backup your document storage before performing this "
               "action! Do you want to continue?"},
      {65292, "Repair"},
      {65293, "This option will attempt to repair any damage found in the document storage system."},
      {65294, "Restore is complete!"},
      {65295, "Restore has failed!"},
      {65296, "It is strongly recommended to backup your document storage before performing this "
               "action! Do you want to continue?"},
      {65297, "This option will free unused space from document storage. This process may take "
               "several minutes to complete."},
      {65298, "Clean"},
      {65299, "Unused space in document storage was freed successfully."},
      {65300, "Unable to free unused space from document storage!"},
      {65301, "Unable to connect to TarnSQL Server!"},
      {65302, "Error accessing korvelcli.dll!"},
      {65303, "Unable to obtain information about document storage!"},
      {65304, "Login to TarnSQL Server failed!"},
      {65305, "Repair Failed! Could not complete the document storage check."},
      {65306, "Repair Complete! No errors were found."},
      {65307, "Errors were found! Do you want the system to attempt repair?"},
      {65308, "An error occured while repairing document storage!"},
      {65309, "Reserved space"},
      {65310, "Used space"},
      {65311, "Do you want to cancel the Backup?"},
      {65312, "Windows could not create a window or timer that Korvel Desktop Tools needs "
               "(system error %s)."},
      {65314, "The database folder is not known: the registry value Path of "
               "HKEY_LOCAL_MACHINE\\%s is missing, empty or not a full path. Set it to the folder "
               "that holds zq8.fil."},
      {65315, "There is not enough free space for the copy in %s: it needs %s bytes, and the "
               "drive has %s bytes free (file system %s)."},
      {65316, "The copy cannot be made in %s: it needs a file of %s bytes, and the drive's file "
               "system, %s, holds no file larger than %s bytes (%s bytes free)."},
      {65319, "&Backup Now..."},
      {65320, "B&rowse"},
      {65321, "&Restore Now..."},
      {65322, "Do you really want to backup your document storage?"},
      {65323, "These options will backup/restore the document storage to/from a folder of your "
               "choice."},
      {65324, "Backup finished."},
      {65325, "Backup failed!"},
      {65326, "Backup Folder:"},
      {65327, "Backup failed!"},
      {65328, "Backup in progress..."},
      {65329, "Restoring database..."},
      {65330, "Cleaning in progress..."},
      {65331, "Repair in progress..."},
      {65332, "Connecting to database..."},
      {65333, "Disconnecting from database..."},
      {65334, "Korvel Desktop Tools is already running in another session on this computer."},
      {65340, "Checking the backup..."},
      {65341, "Checking the restored copy..."},
      {65342, "The backup folder returned other bytes than were written: its disk, stick or "
               "network connection may be failing. The previous backup was left as it was."},
      {65343, "The backup does not match the checksum written when it was made "
               "(korvel_db.bck.sha256): it is damaged, or another file was put in its place. The "
               "database was not changed. To restore this file anyway, remove "
               "korvel_db.bck.sha256 from the backup folder."},
      {65344, "The checksum file beside the backup (korvel_db.bck.sha256) cannot be read, or it "
               "holds no SHA-256 of korvel_db.bck. The database was not changed. To restore the "
               "backup without its check, remove korvel_db.bck.sha256 from the backup folder."},
  };
  ASSERT_EQ(res::StringTable().size(), std::size(expected)) << "the table has entries of its own";
  for (const auto& [number, text] : expected) {
    SCOPED_TRACE(number);
    EXPECT_EQ(res::LoadStr(static_cast<res::StringId>(number)), text);
  }
  // The numbers the table skips carry no text.
  EXPECT_EQ(res::LoadStr(static_cast<res::StringId>(65271)), "");
  EXPECT_EQ(res::LoadStr(static_cast<res::StringId>(65313)), "");
}
