// tarndesk.exe stand-in: the desktop server is only seen through its hidden
// window. With /ignoreclose it stays up through WM_CLOSE, as a busy one does.
#include <windows.h>

#include <cstring>

namespace {

bool g_ignore_close = false;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      if (!g_ignore_close) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR cmdline, int) {
  g_ignore_close = cmdline && std::strstr(cmdline, "/ignoreclose");
  WNDCLASSA wc{};
  wc.lpfnWndProc = window_proc;
  wc.hInstance = inst;
  wc.lpszClassName = "TarnDesk_server_class";
  if (!RegisterClassA(&wc)) return 2;
  if (!CreateWindowExA(0, wc.lpszClassName, "TarnDesk Server", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                       CW_USEDEFAULT, 300, 200, nullptr, nullptr, inst, nullptr))
    return 3;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}
