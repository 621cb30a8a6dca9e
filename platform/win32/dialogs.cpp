// Message boxes and the shell's folder browser.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/win32/internal.h"

namespace plat {

win::DefaultCursorScope::DefaultCursorScope() : saved_(app::ScreenCursor()) {
  app::ReleaseCapture();
  app::SetScreenCursor(crDefault);
}

win::DefaultCursorScope::~DefaultCursorScope() { app::SetScreenCursor(saved_); }

namespace {

// The box belongs to the thread's active window only when that one is on screen.
HWND DialogOwner() {
  HWND active = GetActiveWindow();
  return active && IsWindowVisible(active) ? active : nullptr;
}

class ComScope {
 public:
  ComScope() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (initialized_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialized_;  // S_FALSE (already initialised) also needs its CoUninitialize
};

class ItemIdList {
 public:
  explicit ItemIdList(LPITEMIDLIST pidl) : pidl_(pidl) {}
  ~ItemIdList() { CoTaskMemFree(pidl_); }
  ItemIdList(const ItemIdList&) = delete;
  ItemIdList& operator=(const ItemIdList&) = delete;
  LPITEMIDLIST Get() const { return pidl_; }

 private:
  LPITEMIDLIST pidl_;
};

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

bool SelectDirectory(const std::string& caption, std::string& directory) {
  ComScope com;
  BROWSEINFOA info{};
  info.hwndOwner = GetActiveWindow();
  info.pidlRoot = nullptr;
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  ItemIdList chosen(SHBrowseForFolderA(&info));
  if (!chosen.Get()) return false;
  char path[MAX_PATH] = {};
  if (!SHGetPathFromIDListA(chosen.Get(), path)) return false;
  directory = path;
  return true;
}

}  // namespace plat
