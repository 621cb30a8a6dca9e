#include "maintenance/KorvelDesktopTools.h"

#include "platform/application.h"

#include "connection/kernel.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/system.h"
#include "resources/layouts.h"
#include "resources/strings.h"

using res::LoadStr;

TFrmMain* FrmMain = nullptr;

namespace {
const char kSettingsKey[] = "SOFTWARE\\Brennik\\Korvel Desktop";
}  // namespace

TFrmMain::TFrmMain()
    : plat::Form(nullptr, layout::FrmMain),
      PgMain(*this, layout::PgMain),
      TabSheetBackup(PgMain, layout::TabSheetBackup),
      TabSheetCompact(PgMain, layout::TabSheetCompact),
      TabSheetConsistency(PgMain, layout::TabSheetConsistency),
      BtnBackup(TabSheetBackup, layout::BtnBackup),
      BtnRestore(TabSheetBackup, layout::BtnRestore),
      GroupBoxBackupSettings(TabSheetBackup, layout::GroupBoxBackupSettings),
      EditBackupDir(GroupBoxBackupSettings, layout::EditBackupDir),
      LbBackupDescription(GroupBoxBackupSettings, layout::LbBackupDescription),
      LbFolder(GroupBoxBackupSettings, layout::LbFolder),
      BtnBrowse(GroupBoxBackupSettings, layout::BtnBrowse),
      Image1(GroupBoxBackupSettings, layout::Image1),
      BtnClean(TabSheetCompact, layout::BtnClean),
      GroupBox1(TabSheetCompact, layout::GroupBox1),
      Image2(GroupBox1, layout::Image2),
      LbFilReservedCaption(GroupBox1, layout::LbFilReservedCaption),
      LbFilUsedSpaceCaption(GroupBox1, layout::LbFilUsedSpaceCaption),
      ProgressBarFilSize(GroupBox1, layout::ProgressBarFilSize),
      LbCleanDescription(GroupBox1, layout::LbCleanDescription),
      LbFilSize(GroupBox1, layout::LbFilSize),
      LbUsedFilSize(GroupBox1, layout::LbUsedFilSize),
      Label5(GroupBox1, layout::Label5),
      Label6(GroupBox1, layout::Label6),
      GroupBox2(TabSheetConsistency, layout::GroupBox2),
      Image3(GroupBox2, layout::Image3),
      LbRepairDescription(GroupBox2, layout::LbRepairDescription),
      BtnRepair(GroupBox2, layout::BtnRepair) {
  // Tab order on the first page: the folder field and Browse, then the two buttons.
  GroupBoxBackupSettings.SetTabOrder(0);
  BtnBackup.SetTabOrder(1);
  BtnRestore.SetTabOrder(2);
  GroupBox1.SetTabOrder(0);
  BtnClean.SetTabOrder(1);

  // A close request while a job or a wait runs is held until it has ended.
  OnCloseQuery = [this] { return !FBusy || FBusy->CloseQuery(); };
  OnClose = [this] { FormClose(); };
  // A log-off or shutdown must not cut a job or a wait short; once a job's
  // work is done its last box holds nothing back.
  OnQueryEndSession = [this] { return !FBusy || FBusy->SessionMayEnd(); };
  OnEndSession = [this] { FormEndSession(); };
  EditBackupDir.OnChange = [this] { EditBackupDirChange(); };
  BtnBrowse.OnClick = [this] { BtnBrowseClick(); };
  TimerConnectionDelay.OnTimer = [this] { TimerConnectionDelayTimer(); };
  BtnBackup.OnClick = [this] { BtnBackupClick(); };
  BtnRestore.OnClick = [this] { BtnRestoreClick(); };
  BtnClean.OnClick = [this] { BtnCleanClick(); };
  BtnRepair.OnClick = [this] { BtnRepairClick(); };
  // Until the first report the Clean tab shows nothing rather than the layout's placeholders.
  ShowSpaceReport("0", "0", 0);
  // The native window, which FormCreate would create for the copy dialog,
  // comes first: without it the program cannot run (EWindowError, before
  // anything else has happened).
  HandleNeeded();
  plat::Fire([this] { FormCreate(); });
}

std::string WindowErrorText(const plat::EWindowError& error) {
  return res::FormatStr(res::sWindowRefused, {std::to_string(error.SystemError())});
}

namespace {
// The name of the marks that one running copy of the program holds: the
// database, its server and its file are the machine's, so two copies must
// never work on them at once, also not from two sessions.
const char kInstanceMark[] = "Brennik.KorvelDesktopTools";

// A second start gives way to the running copy before it touches a server or
// a setting: in this session it brings that copy's main window to the front
// (none while it is still starting: then it just ends); in another the user
// is told, and it ends with 1.
int GiveWayTo(plat::os::OtherCopy other) {
  if (other == plat::os::OtherCopy::ThisSession) {
    static_cast<void>(plat::os::BringWindowToFront(LoadStr(res::sMainTitle)));  // none: still starting
    return 0;
  }
  plat::MessageDlg(nullptr, LoadStr(res::sRunningElsewhere), plat::MsgKind::Information);
  return 1;
}
}  // namespace

int RunProgram() {
  const plat::os::InstanceMark mark(kInstanceMark);
  if (mark.Other() != plat::os::OtherCopy::None) return GiveWayTo(mark.Other());
  std::unique_ptr<TFrmMain> form;
  try {
    form = std::make_unique<TFrmMain>();
  } catch (const plat::EWindowError& error) {
    // The system refused the main window or the timers' window: no owner.
    plat::MessageDlg(nullptr, WindowErrorText(error), plat::MsgKind::Error);
    return 1;
  } catch (...) {
    plat::ReportException();
    return 1;
  }
  FrmMain = form.get();
  plat::app::Run(*form);
  FrmMain = nullptr;
  return 0;
}

TFrmMain::~TFrmMain() {
  if (FrmProgress == FFrmProgress.get()) FrmProgress = nullptr;
}

void TFrmMain::FormCreate() {
  TabSheetCompact.SetTabVisible(false);
  TabSheetConsistency.SetTabVisible(false);

  SetText(LoadStr(res::sMainTitle));
  TabSheetBackup.SetText(LoadStr(res::sTabBackup));
  TabSheetCompact.SetText(LoadStr(res::sTabClean));
  TabSheetConsistency.SetText(LoadStr(res::sTabRepair));
  LbBackupDescription.SetText(LoadStr(res::sBackupDescription));
  LbCleanDescription.SetText(LoadStr(res::sCleanDescription));
  LbFilReservedCaption.SetText(LoadStr(res::sReservedSpace));
  LbFilUsedSpaceCaption.SetText(LoadStr(res::sUsedSpace));
  LbFolder.SetText(LoadStr(res::sBackupFolder));
  LbRepairDescription.SetText(LoadStr(res::sRepairDescription));
  BtnBrowse.SetText(LoadStr(res::sBtnBrowse));
  BtnBackup.SetText(LoadStr(res::sBtnBackup));
  BtnClean.SetText(LoadStr(res::sBtnClean));
  BtnRepair.SetText(LoadStr(res::sBtnRepair));
  BtnRestore.SetText(LoadStr(res::sBtnRestore));

  // The copy dialog belongs to the main window's native window, which comes
  // into being here and stays hidden until the message loop shows it.
  FFrmProgress = std::make_unique<TFrmProgress>(this);
  FrmProgress = FFrmProgress.get();
  FrmProgress->SetParentWindow(*this);

  FProgressMessage = std::make_unique<TProgressMessage>(*this);
  FBusy = std::make_unique<TBusyState>(*this, *FProgressMessage);

  UpdateBackupButtons();
  ReadSettings();
  TBusy startUp(*FBusy);  // the waits of start-up
  startUp.NameWork(LoadStr(res::sReasonStartUp));
  try {
    CloseDesktopServer();
    StopLocalServer(kInstanceName);
  } catch (const plat::EWindowError& error) {
    // No timer for the waits: the program runs without a connection.
    MessageDlg(WindowErrorText(error), plat::MsgKind::Error);
    return;
  }
  ConnectToStorage();
}

plat::MsgResult TFrmMain::MessageDlg(res::StringId text, plat::MsgKind kind) {
  return MessageDlg(LoadStr(text), kind);
}

plat::MsgResult TFrmMain::MessageDlg(const std::string& text, plat::MsgKind kind) {
  if (FSessionEnding) {
    // A box would hold the session's end until answered.
    plat::os::Note("Not shown at the end of the session: " + text);
    return plat::MsgResult::Ok;
  }
  const TModalWindow modal(*FBusy);
  return plat::MessageDlg(this, text, kind);
}

void TFrmMain::ReadSettings() {
  FRegistry = std::make_unique<plat::TRegistry>(plat::kKeyAllAccess);
  try {
    FRegistry->SetRootKey(plat::RootKey::LocalMachine);
    if (!FRegistry->OpenKey(kSettingsKey, true))
      throw plat::ERegistryException("Failed to open the settings key");
    EditBackupDir.SetText(FRegistry->ReadString("BackupDir"));
    FRegistry->CloseKey();
    if (!FRegistry->OpenKey(kDatabaseKey, true))
      throw plat::ERegistryException("Failed to open the database key");
    FDatabaseDir = FRegistry->ReadString("Path");
  } catch (...) {
    // Whatever failed, including the folder field's change handling, the
    // user hears of it once; start-up goes on.
    MessageDlg(res::sRegistryError, plat::MsgKind::Error);
  }
  FRegistry.reset();
}

bool TFrmMain::StoreBackupDir() {
  FRegistry = std::make_unique<plat::TRegistry>(plat::kKeyAllAccess);
  bool stored = true;
  try {
    FRegistry->SetRootKey(plat::RootKey::LocalMachine);
    if (!FRegistry->OpenKey(kSettingsKey, true))
      throw plat::ERegistryException("Failed to open the settings key");
    // The field's text as the user left it, not the derived folder.
    FRegistry->WriteString("BackupDir", EditBackupDir.Text());
  } catch (...) {
    stored = false;
  }
  FRegistry.reset();
  return stored;
}

void TFrmMain::FormClose() {
  TBusy closing(*FBusy);  // up to the end of the disconnection's wait
  closing.NameWork(LoadStr(res::sReasonClose));
  StoreAndDisconnect(true);
}

void TFrmMain::StoreAndDisconnect(bool disconnect) {
  if (!StoreBackupDir()) MessageDlg(res::sRegistryError, plat::MsgKind::Error);
  if (!disconnect) return;
  try {
    DisconnectFromStorage();
  } catch (const plat::EWindowError& error) {
    MessageDlg(WindowErrorText(error), plat::MsgKind::Error);  // the window closes all the same
  }
}

void TFrmMain::FormEndSession() {
  if (!FBusy) return;  // before start-up made the busy state: nothing to keep
  struct Ending {
    bool& flag;
    explicit Ending(bool& f) : flag(f) { flag = true; }
    ~Ending() { flag = false; }
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;
  } ending(FSessionEnding);
  // Idle, it does what closing the window does.
  if (!FBusy->Busy()) {
    Close();
    return;
  }
  // A job's last box, its work done: as idle, though the window stays busy
  // (a close would be held) until the system ends the program. A job still
  // at work (the end was forced past its refusal) keeps its files whole by
  // its copy-then-replace: only the folder the user typed is stored. Boxes
  // are noted only here.
  StoreAndDisconnect(FBusy->SessionMayEnd());
}
