// Message boxes (the shell's folder browser: folder_dialog.cpp).
#include <windows.h>

#include "platform/dialogs.h"
#include "platform/win32/internal.h"

namespace plat {
namespace {

// The box belongs to the thread's active window only when that one is on screen.
HWND DialogOwner() {
  HWND active = GetActiveWindow();
  return active && IsWindowVisible(active) ? active : nullptr;
}

}  // namespace

MsgResult MessageDlg(const std::string& text, MsgKind kind) {
  const char* title = "Error";
  UINT type = MB_ICONERROR | MB_OK;
  if (kind == MsgKind::Information) {
    title = "Information";
    type = MB_ICONINFORMATION | MB_OK;
  } else if (kind == MsgKind::Confirmation) {
    title = "Confirm";
    type = MB_ICONQUESTION | MB_YESNO;
  }
  win::DefaultCursorScope cursor;
  const int result = MessageBoxA(DialogOwner(), text.c_str(), title, type);
  if (result == IDYES) return MsgResult::Yes;
  if (result == IDNO) return MsgResult::No;
  return MsgResult::Ok;
}

}  // namespace plat
