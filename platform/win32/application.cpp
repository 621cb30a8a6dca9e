// The message loop and mouse capture (the screen cursor: cursor.cpp).
#include <windows.h>

#include "platform/application.h"
#include "platform/win32/internal.h"

namespace plat {
namespace win {
namespace {

Form* g_mainForm = nullptr;

// Main form of Run: it ends the loop when it closes; cleared on every way out.
class MainFormScope {
 public:
  explicit MainFormScope(Form& form) : previous_(g_mainForm) { g_mainForm = &form; }
  ~MainFormScope() { g_mainForm = previous_; }
  MainFormScope(const MainFormScope&) = delete;
  MainFormScope& operator=(const MainFormScope&) = delete;

 private:
  Form* previous_;
};

}  // namespace

Form* MainForm() { return g_mainForm; }

namespace {

// Keyboard input goes to the focus window whatever the state of the
// top-level window it sits in, so a button that kept the focus when its form
// was disabled would still be pressed by Enter, Space or its access key. A
// disabled form takes no input: its keys are dropped here, as are mouse
// messages (which Windows does not send to it except under a capture).
bool IsInputForDisabledForm(const MSG& msg) {
  const bool input = (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                     (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST);
  if (!input || !msg.hwnd) return false;
  HWND top = GetAncestor(msg.hwnd, GA_ROOT);
  return top && !IsWindowEnabled(top);
}

}  // namespace

void DispatchOne(MSG& msg) {
  if (IsInputForDisabledForm(msg)) return;
  HWND active = GetActiveWindow();
  if (IsFormWindow(active) && IsDialogMessageA(active, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

}  // namespace win

namespace app {

void Run(Form& mainForm) {
  win::MainFormScope scope(mainForm);
  mainForm.Show();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) win::DispatchOne(msg);
}

Form* MainForm() { return win::MainForm(); }

void ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
      return;
    }
    win::DispatchOne(msg);
  }
}

void WaitMessage(unsigned maxMilliseconds) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, maxMilliseconds, QS_ALLINPUT);
}

void SetCapture(Form& form) {
  form.HandleNeeded();
  if (form.impl().hwnd) ::SetCapture(form.impl().hwnd);
}

}  // namespace app
}  // namespace plat
