// Message boxes (the shell's folder browser: folder_dialog.cpp).
#include <windows.h>

#include "platform/dialogs.h"
#include "platform/win32/internal.h"

namespace plat {

// A window that is not on screen owns no box: the box would have no taskbar
// button and could not be found behind other programs' windows.
HWND win::DialogOwner(Form* owner) {
  HWND window = owner ? owner->impl().hwnd : nullptr;
  return window && IsWindowVisible(window) ? window : nullptr;
}

MsgResult MessageDlg(Form* owner, const std::string& text, MsgKind kind) {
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
  const int result = MessageBoxA(win::DialogOwner(owner), text.c_str(), title, type);
  if (result == IDYES) return MsgResult::Yes;
  if (result == IDNO) return MsgResult::No;
  return MsgResult::Ok;
}

}  // namespace plat
