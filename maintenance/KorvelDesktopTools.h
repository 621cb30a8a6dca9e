#pragma once
// The main window of Korvel Desktop Tools: a page control with the
// Backup/Restore, Clean and Repair tabs. It owns all state of the program.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/controls.h"
#include "connection/KorvelCli.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "progress/Busy.h"
#include "progress/FormProgress.h"
#include "progress/ProgressMessage.h"
#include "resources/strings.h"

class TFrmMain : public plat::Form {
 public:
  TFrmMain();  // builds the window from its layout and runs FormCreate
  ~TFrmMain() override;

  // Components, in the order of the layout.
  plat::PageControl PgMain;
  plat::TabSheet TabSheetBackup;
  plat::TabSheet TabSheetCompact;
  plat::TabSheet TabSheetConsistency;
  plat::Button BtnBackup;
  plat::Button BtnRestore;
  plat::GroupBox GroupBoxBackupSettings;
  plat::Edit EditBackupDir;
  plat::Label LbBackupDescription;
  plat::Label LbFolder;
  plat::Button BtnBrowse;
  plat::Image Image1;
  plat::Button BtnClean;
  plat::GroupBox GroupBox1;
  plat::Image Image2;
  plat::Label LbFilReservedCaption;
  plat::Label LbFilUsedSpaceCaption;
  plat::ProgressBar ProgressBarFilSize;
  plat::Label LbCleanDescription;
  plat::Label LbFilSize;
  plat::Label LbUsedFilSize;
  plat::Label Label5;
  plat::Label Label6;
  plat::Timer TimerConnectionDelay;
  plat::GroupBox GroupBox2;
  plat::Image Image3;
  plat::Label LbRepairDescription;
  plat::Button BtnRepair;

  // Event handlers.
  void FormCreate();
  void FormClose();
  void FormEndSession();
  void BtnBrowseClick();
  void EditBackupDirChange();
  void TimerConnectionDelayTimer();
  void BtnBackupClick();
  void BtnRestoreClick();
  void BtnCleanClick();
  void BtnRepairClick();

  // The window's own steps; public so that the unit tests can reach them.
  std::string NormalizeBackupDir(const std::string& folder) const;
  void UpdateBackupButtons();
  void CloseDesktopServer();
  void StopLocalServer(const std::string& instance);
  bool StartLocalServer(const std::string& switches);
  void ConnectToStorage();
  void DisconnectFromStorage();
  void RefreshStorageInfo();

  const std::string& BackupDir() const { return FBackupDir; }
  const std::string& DatabaseDir() const { return FDatabaseDir; }
  TProgressMessage& ProgressMessage() const { return *FProgressMessage; }
  std::int32_t TickCount() const { return FTickCount; }
  const std::array<char, 32>& Password() const { return FPassword; }

 private:
  // A message box owned by the main window, over the busy state's disable
  // (TModalWindow), so that activation comes back to the program after it.
  plat::MsgResult MessageDlg(res::StringId text, plat::MsgKind kind);
  plat::MsgResult MessageDlg(const std::string& text, plat::MsgKind kind);
  void ReadSettings();
  // Writes the folder field to the settings; false when the registry refused.
  bool StoreBackupDir();
  // What closing does: the folder field stored, then, unless not asked for,
  // the storage disconnected; a failure of either is told.
  void StoreAndDisconnect(bool disconnect);
  // One bounded wait: runs passes until one returns true; each pass tests its
  // condition, processes messages and checks FTickCount in its own order.
  void TickWait(const std::function<bool()>& pass);
  // Passes that test, then process messages, while the condition holds and
  // the counter has not exceeded its limit.
  void WaitWhile(const std::function<bool()>& holds);
  void WaitWhile(const std::function<bool()>& holds, std::int32_t tickLimit);
  bool ObtainPassword();
  // Why a connection attempt failed; told once the wait window is gone.
  enum class LoginFailure { None, Library, Server, Connect, Login };
  // The steps of a connection under the wait window; a failed connect's code in kernelCode.
  LoginFailure LogIn(std::int32_t& kernelCode);
  // Copies by the platform's way: the copy dialog on the NT family, else the
  // wait window and the plain copy. True when the copy is complete on the disk.
  bool CopyDatabaseFile(const std::string& source, const std::string& destination,
                        res::StringId progressText);
  // Reads a new copy back from its medium by the same way (the copy dialog
  // titled `title`, or the wait window), comparing it with the original when
  // one is given; a copy that is not Same is removed.
  CheckResult CheckDatabaseCopy(const std::string& copy, const std::string& original,
                                res::StringId title);
  // A checked backup copy takes the previous backup's place, with its checksum file.
  bool PutBackupInPlace(const std::string& temporary, const std::string& backup,
                        const std::string& digest);
  // The digest korvel_db.bck.sha256 holds: nothing when there is no such
  // file; an empty one when it cannot be read or parsed.
  std::optional<std::string> BackupChecksum(const std::string& backup);
  // A restored copy checked against the backup's checksum before it replaces
  // the database: true when it matches; else it is removed, and a mismatch
  // sets the refusal to tell.
  bool CheckRestoredCopy(const std::string& temporary, const std::string& expected,
                         std::optional<res::StringId>& refusal);
  // Before a job disconnects: the database folder is known and the source
  // fits where its temporary copy goes. Else the user is told why, then the
  // job's failure text, and nothing has been written (false).
  bool CopyCanRun(const std::string& source, const std::string& temporary,
                  res::StringId failure);
  void ShowSpaceReport(const std::string& reserved, const std::string& used, int bar);

  std::string FBackupDir;
  std::unique_ptr<plat::TRegistry> FRegistry;  // only while the settings are read or written
  std::string FDatabaseDir;
  std::unique_ptr<TKorvelCli> FCli;  // only while the password is fetched
  std::array<std::uint8_t, 20000> FCdp{};  // the SQL client kernel's record, opaque here
  std::string FUserName;
  std::array<char, 32> FPassword{};
  // Inside WM_ENDSESSION: the system may end the program as soon as it
  // returns and offers the user to end it after about 5 s, so no box shows
  // (what it would say is noted) and the server is not waited for long.
  bool FSessionEnding = false;
  std::int32_t FTickCount = 0;
  std::uint64_t FLastTickAt = 0;  // the clock at the wait's start or its last tick
  std::unique_ptr<TProgressMessage> FProgressMessage;
  std::unique_ptr<TBusyState> FBusy;  // with FProgressMessage: jobs and waits hold it
  std::unique_ptr<TFrmProgress> FFrmProgress;  // the copy dialog, owned by this window
};

extern TFrmMain* FrmMain;

// What the user is told when the system refused a window or a timer the
// program needs.
std::string WindowErrorText(const plat::EWindowError& error);

// The storage's database key under HKEY_LOCAL_MACHINE: its "Path" names the
// database folder.
inline constexpr char kDatabaseKey[] = "SOFTWARE\\Brennik\\TarnSQL\\Database\\korvel_desktop8";

// The program body: creates the main window (FrmMain) and runs the message
// loop until it closes. 1 when the system refused a window the program needs
// (the user is told), else 0. A start while another copy runs ends before
// it: 0 in the same session (that copy's window comes to the front), 1 in
// another (the user is told).
int RunProgram();
