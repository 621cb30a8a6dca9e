// A stand-in with the maintenance program's first window, so the driver and
// the Wine scripts can be exercised before the program itself builds.
// KORVEL_STANDIN_BOX=1 makes it show an error box first, as the program will
// when it cannot reach its database.
#include <windows.h>
#include <commctrl.h>

#include <cstdlib>

namespace {

const char kKey[] = "SOFTWARE\\Brennik\\Korvel Desktop";

// No control id is passed, so the children made here can't be told apart by id, only by class and
// text.
HWND Add(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w, int h) {
  return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// Runs on WM_CLOSE, so an ordinary close leaves a write under HKEY_LOCAL_MACHINE. The key is
// created if it is missing; if it can't be opened for writing, the step is skipped and the window
// still closes.
void SaveBackupDir() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    RegSetValueExA(key, "BackupDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
    RegCloseKey(key);
  }
}

void Build(HWND window) {
  // The controls below are children of the window, not of the tab control, and lie over its area;
  // WS_CLIPSIBLINGS keeps the tab control from painting over them.
  HWND tabs = Add(window, WC_TABCONTROLA, "", WS_CLIPSIBLINGS, 8, 8, 470, 300);
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<char*>("Backup/Restore");
  SendMessageA(tabs, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  Add(window, "Button", "Backup/Restore", BS_GROUPBOX, 20, 40, 445, 250);
  Add(window, "Static",
      "These options will backup/restore the document storage to/from a folder of your choice.", 0,
      32, 64, 420, 36);
  Add(window, "Static", "Backup Folder:", 0, 32, 110, 100, 18);
  Add(window, "Edit", "", WS_BORDER, 32, 130, 320, 22);
  Add(window, "Button", "B&rowse", 0, 360, 130, 90, 24);
  EnableWindow(Add(window, "Button", "&Backup Now...", 0, 32, 170, 140, 26), FALSE);
  EnableWindow(Add(window, "Button", "&Restore Now...", 0, 190, 170, 140, 26), FALSE);
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE:
      Build(window);
      return 0;
    case WM_CLOSE:
      // Saved before the window goes: DestroyWindow leads to WM_DESTROY, which ends the message
      // loop.
      SaveBackupDir();
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Registers the tab control's class. It has to come before CreateWindowExA, which sends
  // WM_CREATE and so runs Build before it returns.
  InitCommonControls();
  const char* box = std::getenv("KORVEL_STANDIN_BOX");
  // MessageBoxA returns only once the box is answered, so until then the main window does not
  // exist. Only the first character of the variable is tested.
  if (box && *box == '1') MessageBoxA(nullptr, "Error accessing korvelcli.dll!", "Error", MB_ICONERROR);
  WNDCLASSA cls{};
  cls.lpfnWndProc = Proc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = "KorvelStandIn";
  RegisterClassA(&cls);
  CreateWindowExA(0, cls.lpszClassName, "Korvel Desktop Tools",
                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
                  CW_USEDEFAULT, CW_USEDEFAULT, 500, 360, nullptr, nullptr, instance, nullptr);
  MSG msg;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
