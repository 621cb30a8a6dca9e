// Backup and restore: the database file to the backup folder and back, with
// the storage disconnected while the file is copied.
#include "maintenance/KorvelDesktopTools.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/system.h"
#include "resources/strings.h"

using res::LoadStr;

bool TFrmMain::CopyDatabaseFile(const std::string& source, const std::string& destination,
                                res::StringId progressText) {
  // The copy takes a read-only source's attribute along. A read-only
  // temporary cannot be overwritten, flushed or removed, and once in place it
  // would keep the server from writing the database, or the next backup from
  // replacing this one; so neither the one an earlier failure left nor the
  // new copy stays read-only.
  plat::fs::MakeWritable(destination);  // a failure here shows as a failed copy
  bool copied;
  if (plat::os::PlatformId() == plat::kPlatformWin32Nt) {
    const TModalWindow modal(*FBusy);
    copied = FrmProgress->CopyWithProgress(source, destination);
  } else {
    TBusy wait(*FBusy, LoadStr(res::sPleaseWait), LoadStr(progressText));
    copied = plat::fs::CopyFilePlain(source, destination, false);
  }
  // Nothing takes the place of a good file before it is wholly on the disk.
  // A scanner that opens the new file as soon as the copy closed it is waited for.
  return copied && plat::fs::MakeWritable(destination) &&
         plat::fs::FlushFileWhenFree(destination);
}

void TFrmMain::BtnBackupClick() {
  if (MessageDlg(res::sBackupQuestion, plat::MsgKind::Confirmation) !=
      plat::MsgResult::Yes)
    return;
  TBusy job(*FBusy);  // up to the last box
  job.NameWork(LoadStr(res::sReasonBackup));
  DisconnectFromStorage();
  FrmProgress->SetTitle(LoadStr(res::sBackupInProgress));
  FrmProgress->SetCancelQuestion(LoadStr(res::sCancelBackupQuestion));
  const std::string temporary = FBackupDir + "\\korvel_db.tmp";
  const std::string backup = FBackupDir + "\\korvel_db.bck";
  // A failure is told before the buttons and the connection are renewed.
  auto fail = [this](res::StringId message) {
    MessageDlg(message, plat::MsgKind::Error);
    UpdateBackupButtons();
    ConnectToStorage();
  };
  bool copied;
  bool replaced = false;
  {
    // From the end of the copy dialog until the new file is in place (the
    // flush of a large file can take seconds) the pointer is the hourglass.
    TBusy flush(*FBusy);
    flush.Hourglass();
    copied = CopyDatabaseFile(FDatabaseDir + "\\zq8.fil", temporary, res::sBackupInProgress);
    if (!copied) {
      // What a failed copy leaves of the temporary is the system's choice.
      plat::fs::DeleteFileWhenFree(temporary);  // there may be nothing to delete
    } else {
      // The new backup replaces the previous one in one step, so a complete
      // backup exists at every moment; a read-only previous backup stays, and
      // the new copy with it. A scanner that holds either file for a moment
      // is waited for.
      replaced = plat::fs::ReplaceFileWhenFree(temporary, backup);
    }
  }
  if (!copied) return fail(res::sBackupCopyFailed);
  if (!replaced) return fail(res::sBackupRenameFailed);
  UpdateBackupButtons();
  ConnectToStorage();
  MessageDlg(res::sBackupFinished, plat::MsgKind::Information);
}

void TFrmMain::BtnRestoreClick() {
  if (MessageDlg(res::sRestoreQuestion, plat::MsgKind::Confirmation) !=
      plat::MsgResult::Yes)
    return;
  TBusy job(*FBusy);  // up to the last box
  job.NameWork(LoadStr(res::sReasonRestore));
  DisconnectFromStorage();
  FrmProgress->SetTitle(LoadStr(res::sRestoring));
  FrmProgress->SetCancelQuestion(LoadStr(res::sCancelRestoreQuestion));
  // The backup is copied beside the database file first and takes its place
  // only when complete: a failed or cancelled copy leaves the database as it was.
  const std::string database = FDatabaseDir + "\\zq8.fil";
  const std::string temporary = FDatabaseDir + "\\zq8.tmp";
  bool restored;
  {
    TBusy flush(*FBusy);  // the hourglass as for a backup
    flush.Hourglass();
    restored = CopyDatabaseFile(FBackupDir + "\\korvel_db.bck", temporary, res::sRestoring) &&
               plat::fs::ReplaceFileWhenFree(temporary, database);
    if (!restored) plat::fs::DeleteFileWhenFree(temporary);  // there may be nothing to delete
  }
  UpdateBackupButtons();
  ConnectToStorage();
  if (restored)
    MessageDlg(res::sRestoreComplete, plat::MsgKind::Information);
  else
    MessageDlg(res::sRestoreFailed, plat::MsgKind::Error);
}
