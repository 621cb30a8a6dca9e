// The backup folder field: every change derives the backup folder and decides
// whether Backup and Restore can be pressed.
#include "maintenance/KorvelDesktopTools.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/system.h"
#include "resources/strings.h"

void TFrmMain::EditBackupDirChange() {
  FBackupDir = NormalizeBackupDir(EditBackupDir.Text());
  UpdateBackupButtons();
}

std::string TFrmMain::NormalizeBackupDir(const std::string& folder) const {
  if (folder.empty()) return folder;
  // The NT family takes a trailing backslash in a path as it stands.
  if (plat::os::PlatformId() == plat::kPlatformWin32Nt) return folder;
  if (folder.back() != '\\') return folder;
  const auto last = folder.find_last_not_of('\\');
  return last == std::string::npos ? std::string() : folder.substr(0, last + 1);
}

void TFrmMain::UpdateBackupButtons() {
  if (FBackupDir.empty()) {
    BtnBackup.SetEnabled(false);
    BtnRestore.SetEnabled(false);
    return;
  }
  BtnBackup.SetEnabled(plat::fs::IsExistingFolder(FBackupDir + "\\"));
  BtnRestore.SetEnabled(plat::fs::FindsFile(FBackupDir + "\\korvel_db.bck"));
}

void TFrmMain::BtnBrowseClick() {
  std::string folder;  // nothing preselected: the picker starts from the desktop
  if (plat::SelectDirectory(this, res::LoadStr(res::sSelectBackupDir), folder))
    EditBackupDir.SetText(folder);
}
