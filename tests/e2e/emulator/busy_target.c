/* busy_target SECONDS [thread|timer|noclip] [spawn]: a 32-bit program of no
   code of the project's. A window with a tab control and the system's
   file-copy clip playing (on the animation control's own thread by default,
   on its timer with "timer"), while the main thread pumps messages and works
   the heaps, GDI and the file system; with "spawn" it also starts
   C:\nothing.exe every ten rounds. Exits 0 after SECONDS seconds, saying how
   many rounds it made and how many starts the system refused. */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>

static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(w, m, wp, lp);
}

int main(int argc, char** argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 60;
  int timer = argc > 2 && strcmp(argv[2], "timer") == 0;
  int noclip = argc > 2 && strcmp(argv[2], "noclip") == 0;
  int spawn = argc > 3 && strcmp(argv[3], "spawn") == 0;
  unsigned long spawned = 0, refused = 0;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TAB_CLASSES | ICC_ANIMATE_CLASS};
  InitCommonControlsEx(&icc);
  WNDCLASSA wc = {0};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "ProbeTarget";
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  RegisterClassA(&wc);
  HWND main = CreateWindowA("ProbeTarget", "Probe target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                            420, 300, NULL, NULL, wc.hInstance, NULL);
  HWND tabs = CreateWindowA(WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE, 5, 5, 400, 100, main, NULL,
                            wc.hInstance, NULL);
  const char* names[] = {"Backup/Restore", "Clean", "Repair"};
  for (int i = 0; i < 3; ++i) {
    TCITEMA item = {0};
    item.mask = TCIF_TEXT;
    item.pszText = (char*)names[i];
    SendMessageA(tabs, TCM_INSERTITEMA, i, (LPARAM)&item);
  }
  HWND clip = CreateWindowA(ANIMATE_CLASSA, "",
                            WS_CHILD | WS_VISIBLE | ACS_TRANSPARENT | (timer ? ACS_TIMER : 0),
                            16, 120, 272, 60, main, NULL, wc.hInstance, NULL);
  if (!noclip) {
    LRESULT opened = SendMessageA(clip, ACM_OPENA, (WPARAM)LoadLibraryA("shell32.dll"),
                 (LPARAM)MAKEINTRESOURCEA(161));
    printf("clip opened %ld, playing %ld\n", (long)opened, (long)SendMessageA(clip, ACM_PLAY, (WPARAM)-1, MAKELONG(0, 0xFFFF)));
  }
  char path[MAX_PATH], copy[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  sprintf(copy, "%sprobe-%lu.b", path, GetCurrentProcessId());
  strcat(path, "probe-src.bin");
  {
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    static char block[65536];
    DWORD n;
    for (int i = 0; i < 64; ++i) { memset(block, i, sizeof block); WriteFile(f, block, sizeof block, &n, NULL); }
    CloseHandle(f);
  }
  DWORD end = GetTickCount() + seconds * 1000u;
  unsigned long rounds = 0;
  void* kept[64] = {0};
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    for (int i = 0; i < 200; ++i) {
      int k = rand() % 64;
      free(kept[k]);
      kept[k] = malloc(1 + rand() % 4000);
      if (kept[k]) memset(kept[k], k, 1);
    }
    HDC dc = GetDC(main);
    Rectangle(dc, 300 + (int)(rounds % 50), 120, 400, 200);
    TextOutA(dc, 300, 210, "probe", 5);
    ReleaseDC(main, dc);
    if (rounds % 20 == 0) CopyFileExA(path, copy, NULL, NULL, NULL, 0);
    if (spawn && rounds % 10 == 0) {
      UINT r = WinExec("C:\\nothing.exe", SW_HIDE);
      if (r > 31) ++spawned; else { ++refused; printf("WinExec answered %u at round %lu\n", r, rounds); }
    }
    ++rounds;
  }
  DeleteFileA(copy);
  printf("target: %lu rounds, %lu started, %lu refused\n", rounds, spawned, refused);
  return 0;
}
