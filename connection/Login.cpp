// Connecting to the storage: password from the credential library, the
// private server instance, the kernel connection and the login.
#include <array>
#include <cstddef>

#include "connection/KorvelCli.h"
#include "connection/kernel.h"
#include "maintenance/KorvelDesktopTools.h"
#include "platform/dialogs.h"
#include "platform/system.h"
#include "resources/strings.h"

using res::LoadStr;

namespace {

// Overwrites the password so that no copy outlives the login.
void Wipe(std::array<char, 32>& buffer) {
  volatile char* bytes = buffer.data();
  for (std::size_t i = 0; i < buffer.size(); ++i) bytes[i] = 0;
}

// Wipes the password on every way out of a connection attempt, a failed or a
// raised one too: a library that faults may have written it before.
class PasswordWipe {
 public:
  explicit PasswordWipe(std::array<char, 32>& password) : password_(password) {}
  ~PasswordWipe() { Wipe(password_); }
  PasswordWipe(const PasswordWipe&) = delete;
  PasswordWipe& operator=(const PasswordWipe&) = delete;

 private:
  std::array<char, 32>& password_;
};

}  // namespace

bool TFrmMain::ObtainPassword() {
  bool called = false;
  try {
    FCli = std::make_unique<TKorvelCli>();
    // A fault inside the library is a failure of the call like any other.
    called = plat::os::CallGuarded(FCli->GetDesktopInfo(), FPassword.data(),
                                   static_cast<std::int32_t>(FPassword.size()));
  } catch (...) {
    // The registry, the library or its export: the caller tells all alike.
  }
  FCli.reset();
  if (!called) return false;
  // A library that fills all 32 bytes leaves no terminator: cut to 31 characters.
  FPassword.back() = '\0';
  return true;
}

void TFrmMain::ConnectToStorage() {
  FProgressMessage->ShowProgress(LoadStr(res::sPleaseWait), LoadStr(res::sConnecting));
  FUserName = "__admin";
  const PasswordWipe wipe(FPassword);
  if (!ObtainPassword()) {
    FProgressMessage->HideProgress();
    plat::MessageDlg(LoadStr(res::sCliError), plat::MsgKind::Error);
    return;
  }
  if (!StartLocalServer("/Q")) {
    FProgressMessage->HideProgress();
    return;
  }
  cdp_init(FCdp.data());
  const std::int32_t connected = cd_connect(FCdp.data(), kInstanceName, -1);
  if (connected != 0) {
    FProgressMessage->HideProgress();
    Kernel_error_box(connected);
    plat::MessageDlg(LoadStr(res::sConnectFailed), plat::MsgKind::Error);
    return;
  }
  const bool loginFailed = cd_Login(FCdp.data(), FUserName.c_str(), FPassword.data()) != 0;
  Wipe(FPassword);  // now: the space report comes before the way out
  if (loginFailed) {
    FProgressMessage->HideProgress();
    plat::MessageDlg(LoadStr(res::sLoginFailed), plat::MsgKind::Error);
    return;
  }
  TabSheetCompact.SetTabVisible(true);
  TabSheetConsistency.SetTabVisible(true);
  RefreshStorageInfo();  // its error, if any, stands over the wait window
  FProgressMessage->HideProgress();
}

void TFrmMain::DisconnectFromStorage() {
  // No connection flag: a running instance is the sign of a connection.
  if (DetectLocalServer(kInstanceName) == 0) return;
  FProgressMessage->ShowProgress(LoadStr(res::sPleaseWait), LoadStr(res::sDisconnecting));
  cd_disconnect(FCdp.data());  // its result tells nothing the program could act on
  StopLocalServer(kInstanceName);
  PgMain.SetActivePage(TabSheetBackup);
  TabSheetCompact.SetTabVisible(false);
  TabSheetConsistency.SetTabVisible(false);
  FProgressMessage->HideProgress();
}
