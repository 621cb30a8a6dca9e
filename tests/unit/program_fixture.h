#pragma once
// The program started on an installed storage, with a backup folder set.
#include <functional>
#include <memory>
#include <string>

#include "maintenance/KorvelDesktopTools.h"
#include "platform/application.h"
#include "sim_fixture.h"

// The backup folder of the program tests, and what a backup writes there.
inline constexpr char kBackupDir[] = "D:\\Backups";
inline constexpr char kBackup[] = "D:\\Backups\\korvel_db.bck";
inline constexpr char kTemporary[] = "D:\\Backups\\korvel_db.tmp";
inline constexpr char kBackupQuestion[] =
    "box Confirm 'Do you really want to backup your document storage?'";

class ProgramTest : public SimTest {
 protected:
  // Small copy chunks, so that a copy reports often. `arrange` changes the
  // installed machine before the program starts.
  void StartProgram(const char* backupDir, const std::function<void()>& arrange) {
    StartProgram(backupDir, ServerScript{}, arrange);
  }
  void StartProgram(const char* backupDir, const ServerScript& server = {},
                    const std::function<void()>& arrange = {}) {
    InstallStorage(world, server);
    if (arrange) arrange();
    world.AddFolder(backupDir);
    world.copyChunk = 4096;
    world.SetString(plat::RootKey::LocalMachine, "SOFTWARE\\Brennik\\Korvel Desktop", "BackupDir",
                    backupDir);
    database = world.Content(kDatabaseFile);
    form = std::make_unique<TFrmMain>();
    plat::app::Run(*form);
    world.ClearRecord();
  }
  std::unique_ptr<TFrmMain> form;
  std::string database;  // the database file's content at start
};
