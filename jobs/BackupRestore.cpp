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
  // A temporary an earlier job left behind can be the only complete copy (its
  // replacement failed): a copy that fails before it reaches the destination,
  // as when the source cannot be opened, leaves it as it was.
  const bool existed = plat::fs::FileExists(destination);
  // The copy takes the source's attributes along, and refuses to overwrite a
  // read-only, hidden or system file. Such a temporary, left by an earlier
  // failure, would fail every later copy; a read-only one cannot be flushed
  // or removed either, and once in place it would keep the server from
  // writing the database, or the next backup from replacing this one. So
  // neither the earlier temporary nor the new copy keeps those attributes.
  plat::fs::MakeOrdinary(destination);  // a failure here shows as a failed copy
  bool copied;
  bool started;
  if (plat::os::PlatformId() == plat::kPlatformWin32Nt) {
    const TModalWindow modal(*FBusy);
    copied = FrmProgress->CopyWithProgress(source, destination);
    started = FrmProgress->CopyStarted();
  } else {
    TBusy wait(*FBusy, LoadStr(res::sPleaseWait), LoadStr(progressText));
    copied = plat::fs::CopyFilePlain(source, destination, false);
    started = copied;  // the plain copy does not say how far a failed one came
  }
  // Nothing takes the place of a good file before it is wholly on the disk.
  // A scanner that opens the new file as soon as the copy closed it is waited for.
  copied = copied && plat::fs::MakeOrdinary(destination) &&
           plat::fs::FlushFileWhenFree(destination);
  // What a failed copy that reached the destination left of it is the
  // system's choice, and of no use.
  if (!copied && (started || !existed))
    plat::fs::DeleteFileWhenFree(destination);  // there may be nothing to delete
  return copied;
}

namespace {

// A backup whose copy the medium did not give back as written says so before
// the failure.
std::string BackupFailureText(bool copied, CheckOutcome readBack) {
  if (copied) return LoadStr(res::sBackupRenameFailed);
  if (readBack == CheckOutcome::Differs || readBack == CheckOutcome::ReadFailed)
    return LoadStr(res::sBackupReadBackDiffers) + "\n" + LoadStr(res::sBackupCopyFailed);
  return LoadStr(res::sBackupCopyFailed);
}

}  // namespace

void TFrmMain::BtnBackupClick() {
  if (MessageDlg(res::sBackupQuestion, plat::MsgKind::Confirmation) != plat::MsgResult::Yes)
    return;
  TBusy job(*FBusy);  // up to the last box
  job.NameWork(LoadStr(res::sReasonBackup));
  const std::string temporary = FBackupDir + "\\korvel_db.tmp";
  const std::string backup = FBackupDir + "\\korvel_db.bck";
  const std::string database = FDatabaseDir + "\\zq8.fil";
  if (!CopyCanRun(database, temporary, res::sBackupCopyFailed)) return;
  bool copied = false;
  bool replaced = false;
  CheckOutcome readBack = CheckOutcome::Same;
  try {
    DisconnectFromStorage();
    FrmProgress->SetTitle(LoadStr(res::sBackupInProgress));
    FrmProgress->SetCancelQuestion(LoadStr(res::sCancelBackupQuestion));
    // From the end of the copy dialog until the new file is in place (the
    // flush of a large file can take seconds) the pointer is the hourglass.
    TBusy flush(*FBusy);
    flush.Hourglass();
    copied = CopyDatabaseFile(database, temporary, res::sBackupInProgress);
    // Nothing that the backup folder's medium does not give back as written
    // replaces the previous backup.
    CheckResult check;
    if (copied) {
      check = CheckDatabaseCopy(temporary, database, res::sCheckingBackup);
      readBack = check.outcome;
      copied = readBack == CheckOutcome::Same;
    }
    // The new backup replaces the previous one in one step, so a complete
    // backup exists at every moment; a read-only previous backup stays, and
    // the new copy with it. A scanner that holds either file for a moment
    // is waited for.
    if (copied) replaced = PutBackupInPlace(temporary, backup, check.digest);
  } catch (const plat::EWindowError&) {
    // The system refused the copy dialog, a wait window or the waits' timer
    // before the copy began: the job fails as a copy that could not be made.
    copied = false;
  }
  // A failure is told before the buttons and the connection are renewed; a
  // new copy that could not replace the previous backup stays beside it.
  if (!copied || !replaced) MessageDlg(BackupFailureText(copied, readBack), plat::MsgKind::Error);
  UpdateBackupButtons();
  ConnectToStorage();
  job.WorkDone();
  if (copied && replaced)
    MessageDlg(res::sBackupFinished, plat::MsgKind::Information);
}

void TFrmMain::BtnRestoreClick() {
  if (MessageDlg(res::sRestoreQuestion, plat::MsgKind::Confirmation) != plat::MsgResult::Yes)
    return;
  TBusy job(*FBusy);  // up to the last box
  job.NameWork(LoadStr(res::sReasonRestore));
  // The backup is copied beside the database file first and takes its place
  // only when complete: a failed or cancelled copy leaves the database as it was.
  const std::string database = FDatabaseDir + "\\zq8.fil";
  const std::string temporary = FDatabaseDir + "\\zq8.tmp";
  const std::string backup = FBackupDir + "\\korvel_db.bck";
  if (!CopyCanRun(backup, temporary, res::sRestoreFailed)) return;
  bool restored = false;
  std::optional<res::StringId> refusal;
  try {
    DisconnectFromStorage();
    FrmProgress->SetTitle(LoadStr(res::sRestoring));
    FrmProgress->SetCancelQuestion(LoadStr(res::sCancelRestoreQuestion));
    TBusy flush(*FBusy);  // the hourglass as for a backup
    flush.Hourglass();
    // A backup made with its checksum is restored only as it was made.
    const std::optional<std::string> checksum = BackupChecksum(backup);
    if (checksum && checksum->empty()) refusal = res::sRestoreChecksumUnreadable;
    if (!refusal && CopyDatabaseFile(backup, temporary, res::sRestoring) &&
        (!checksum || CheckRestoredCopy(temporary, *checksum, refusal))) {
      restored = plat::fs::ReplaceFileWhenFree(temporary, database);
      // A replacement that failed half way can leave the restored copy as the
      // only complete database; it stays under its own name then.
      if (!restored && plat::fs::FileExists(database)) plat::fs::DeleteFileWhenFree(temporary);
    }
  } catch (const plat::EWindowError&) {
    restored = false;  // refused before the copy began, as for a backup
  }
  if (refusal) MessageDlg(*refusal, plat::MsgKind::Error);
  UpdateBackupButtons();
  // Only when no rename at all succeeded is the database missing: a server
  // started then would find no storage, and the files stay for the
  // administrator (the restored copy in zq8.tmp, the database in zq8.fil.old).
  if (plat::fs::FileExists(database)) ConnectToStorage();
  job.WorkDone();
  if (restored)
    MessageDlg(res::sRestoreComplete, plat::MsgKind::Information);
  else
    MessageDlg(res::sRestoreFailed, plat::MsgKind::Error);
}
