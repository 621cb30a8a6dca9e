/* A 32-bit program of no code of the project's: a dialog-like window with a
   transparent animation control playing the system's file-copy clip, shown
   and hidden over and over while the main thread paints and pumps, as a
   copy dialog that opens and closes at once does. "timer" gives the control
   ACS_TIMER (no thread of its own). Prints a line a second; exits 0 after
   argv[1] seconds. */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Pump(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  do {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) { TranslateMessage(&msg); DispatchMessageA(&msg); }
    Sleep(1);
  } while (GetTickCount() < end);
}

int main(int argc, char** argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 60;
  int timer = argc > 2 && strcmp(argv[2], "timer") == 0;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_ANIMATE_CLASS};
  InitCommonControlsEx(&icc);
  HWND main = CreateWindowA("STATIC", "Flash main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 500, 300,
                            NULL, NULL, NULL, NULL);
  HWND dialog = CreateWindowExA(WS_EX_DLGMODALFRAME, "#32770", "Flash dialog", WS_POPUP | WS_CAPTION,
                                300, 260, 420, 160, main, NULL, NULL, NULL);
  HWND clip = CreateWindowA(ANIMATE_CLASSA, "", WS_CHILD | WS_VISIBLE | ACS_TRANSPARENT | (timer ? ACS_TIMER : 0),
                            16, 8, 272, 60, dialog, NULL, NULL, NULL);
  SendMessageA(clip, ACM_OPENA, (WPARAM)LoadLibraryA("shell32.dll"), (LPARAM)MAKEINTRESOURCEA(161));
  SendMessageA(clip, ACM_PLAY, (WPARAM)-1, MAKELONG(0, 0xFFFF));
  DWORD start = GetTickCount(), last = start;
  unsigned long flashes = 0;
  while (GetTickCount() - start < (DWORD)seconds * 1000) {
    EnableWindow(main, FALSE);
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    Pump(rand() % 20);
    EnableWindow(main, TRUE);
    ShowWindow(dialog, SW_HIDE);
    InvalidateRect(main, NULL, TRUE);
    Pump(rand() % 20);
    ++flashes;
    if (GetTickCount() - last >= 1000) { last = GetTickCount(); printf("%lu flashes\n", flashes); fflush(stdout); }
  }
  printf("flash: %lu flashes, done\n", flashes);
  return 0;
}
