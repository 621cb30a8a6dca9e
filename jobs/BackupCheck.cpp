// The check of backup and restore: every new backup is read back from its
// medium and compared with the database before it replaces the previous one,
// and leaves its SHA-256 beside it; a restore is checked against that before
// it replaces the database.
#include "maintenance/KorvelDesktopTools.h"
#include "platform/files.h"
#include "platform/system.h"
#include "resources/strings.h"

using res::LoadStr;

namespace {

const char kBackupName[] = "korvel_db.bck";
// The checksum file, "<64 hex digits>  korvel_db.bck", is small; anything
// larger is no checksum file of ours.
constexpr std::size_t kChecksumFileMax = 4096;

std::string ChecksumFileOf(const std::string& backup) { return backup + ".sha256"; }

}  // namespace

CheckResult TFrmMain::CheckDatabaseCopy(const std::string& copy, const std::string& original,
                                        res::StringId title) {
  CheckResult result;
  try {
    if (plat::os::PlatformId() == plat::kPlatformWin32Nt) {
      // The copy dialog again, with a title of its own: its bar and Cancel
      // serve the check as they served the copy.
      FrmProgress->SetTitle(LoadStr(title));
      const TModalWindow modal(*FBusy);
      result = FrmProgress->CheckWithProgress(copy, original);
    } else {
      TBusy wait(*FBusy, LoadStr(res::sPleaseWait), LoadStr(title));
      result = CheckCopy(copy, original, nullptr);
    }
  } catch (...) {
    plat::fs::DeleteFileWhenFree(copy);  // unchecked: as a copy that failed
    throw;
  }
  // A copy that does not prove itself is of no use, and one the user
  // cancelled is not wanted.
  if (result.outcome != CheckOutcome::Same) plat::fs::DeleteFileWhenFree(copy);
  return result;
}

bool TFrmMain::PutBackupInPlace(const std::string& temporary, const std::string& backup,
                                const std::string& digest) {
  // No moment may leave beside the backup a checksum of another file, which
  // a restore would take for damage: the new checksum waits under a name of
  // its own, the old one goes before the backup is replaced, and the new one
  // takes its name after. A missing checksum file only means "not checked".
  const std::string checksum = ChecksumFileOf(backup);
  const std::string newChecksum = checksum + ".tmp";
  if (!plat::fs::WriteWholeFile(newChecksum, ChecksumLine(digest, kBackupName)) ||
      (plat::fs::FileExists(checksum) &&
       !(plat::fs::MakeOrdinary(checksum) && plat::fs::DeleteFileWhenFree(checksum))) ||
      !plat::fs::ReplaceFileWhenFree(temporary, backup)) {
    plat::fs::DeleteFileWhenFree(newChecksum);  // there may be nothing to delete
    return false;
  }
  // The backup is in place and was proven: a checksum that cannot follow it
  // leaves it unchecked at a restore, never refused.
  if (!plat::fs::ReplaceFileWhenFree(newChecksum, checksum))
    plat::fs::DeleteFileWhenFree(newChecksum);
  return true;
}

std::optional<std::string> TFrmMain::BackupChecksum(const std::string& backup) {
  const std::string checksum = ChecksumFileOf(backup);
  if (!plat::fs::FileExists(checksum)) return std::nullopt;
  std::string text;
  if (!plat::fs::ReadWholeFile(checksum, kChecksumFileMax, text)) return std::string();
  return ParseChecksumLine(text, kBackupName).value_or(std::string());
}

bool TFrmMain::CheckRestoredCopy(const std::string& temporary, const std::string& expected,
                                 std::optional<res::StringId>& refusal) {
  const CheckResult check = CheckDatabaseCopy(temporary, std::string(), res::sCheckingRestore);
  if (check.outcome != CheckOutcome::Same) return false;
  if (check.digest == expected) return true;
  plat::fs::DeleteFileWhenFree(temporary);
  refusal = res::sRestoreChecksumMismatch;
  return false;
}
