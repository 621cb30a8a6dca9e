#pragma once
// The program started on an installed storage, with a backup folder set.
#include <memory>
#include <string>

#include "maintenance/KorvelDesktopTools.h"
#include "platform/application.h"
#include "sim_fixture.h"

class ProgramTest : public SimTest {
 protected:
  // Small copy chunks, so that a copy reports often.
  void StartProgram(const char* backupDir) {
    InstallStorage(world);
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
