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

TFrmMain::LoginFailure TFrmMain::LogIn(std::int32_t& kernelCode) {
  FUserName = "__admin";
  const PasswordWipe wipe(FPassword);  // on every way out, an exception's too
  if (!ObtainPassword()) return LoginFailure::Library;
  if (!StartLocalServer("/Q")) return LoginFailure::Server;
  cdp_init(FCdp.data());
  kernelCode = cd_connect(FCdp.data(), kInstanceName, -1);
  if (kernelCode != 0) return LoginFailure::Connect;
  if (cd_Login(FCdp.data(), FUserName.c_str(), FPassword.data()) != 0) return LoginFailure::Login;
  return LoginFailure::None;
}

void TFrmMain::ConnectToStorage() {
  std::int32_t kernelCode = 0;
  LoginFailure failure;
  try {
    TBusy wait(*FBusy, LoadStr(res::sPleaseWait), LoadStr(res::sConnecting));
    failure = LogIn(kernelCode);
    if (failure == LoginFailure::None) {
      TabSheetCompact.SetTabVisible(true);
      TabSheetConsistency.SetTabVisible(true);
      RefreshStorageInfo();  // its error, if any, stands over the wait window
    }
  } catch (const plat::EWindowError& error) {
    // The wait window or the wait's timer: the storage stays disconnected.
    MessageDlg(WindowErrorText(error), plat::MsgKind::Error);
    return;
  }
  // A failure is told once the wait window is gone.
  switch (failure) {
    case LoginFailure::Library:
      MessageDlg(res::sCliError, plat::MsgKind::Error);
      break;
    case LoginFailure::Connect:
      Kernel_error_box(kernelCode);
      // The library's box has no owner: when it went, the system activated
      // another window, maybe another program's, over the disabled main
      // window. The program had the user's last input (the box's OK), so it
      // may take the foreground back, and its next box comes in front.
      BringToFront();
      MessageDlg(res::sConnectFailed, plat::MsgKind::Error);
      break;
    case LoginFailure::Login:
      MessageDlg(res::sLoginFailed, plat::MsgKind::Error);
      break;
    case LoginFailure::None:
    case LoginFailure::Server:  // the server control tells nothing
      break;
  }
}

void TFrmMain::DisconnectFromStorage() {
  // No connection flag: a running instance is the sign of a connection.
  if (DetectLocalServer(kInstanceName) == 0) return;
  TBusy wait(*FBusy, LoadStr(res::sPleaseWait), LoadStr(res::sDisconnecting));
  cd_disconnect(FCdp.data());  // its result tells nothing the program could act on
  StopLocalServer(kInstanceName);
  PgMain.SetActivePage(TabSheetBackup);
  TabSheetCompact.SetTabVisible(false);
  TabSheetConsistency.SetTabVisible(false);
}
