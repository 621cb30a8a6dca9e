// map_reader "TITLE" SECONDS: reads the tab captions of the window titled
// TITLE for SECONDS seconds as the test driver once did, with nothing of the
// driver's: a section mapped into the program (NtMapViewOfSection), a
// TCM_GETITEMA for each tab, the view unmapped. Each map is made on a thread
// of its own and waited for 60 s, so that one that never returns (into a
// program that died under it) is told instead of hanging this program.
// Prints how many reads it made and how the program ended.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using MapView = LONG(NTAPI*)(HANDLE, HANDLE, PVOID*, ULONG_PTR, SIZE_T, PLARGE_INTEGER, PSIZE_T,
                             DWORD, ULONG, ULONG);
using UnmapView = LONG(NTAPI*)(HANDLE, PVOID);

struct Map {
  HANDLE section;
  HANDLE process;
  PVOID base;
};

DWORD WINAPI MapIt(void* data) {
  auto* map = static_cast<Map*>(data);
  const auto view = reinterpret_cast<MapView>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtMapViewOfSection")));
  SIZE_T size = 0;
  if (view(map->section, map->process, &map->base, 0, 0, nullptr, &size, 2, 0, PAGE_READWRITE) < 0)
    map->base = nullptr;
  return 0;
}

// TCITEMA as a 32-bit program lays it out.
struct TabItem32 {
  UINT mask;
  DWORD state, stateMask;
  DWORD text;
  int textMax, image;
  DWORD param;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HWND window = nullptr;
  for (int i = 0; i < 600 && !(window = FindWindowA(nullptr, argv[1])); ++i) Sleep(100);
  HWND tabs = window ? FindWindowExA(window, nullptr, WC_TABCONTROLA, nullptr) : nullptr;
  if (!tabs) {
    std::printf("map_reader: no tab control in \"%s\"\n", argv[1]);
    return 2;
  }
  DWORD id = 0;
  GetWindowThreadProcessId(tabs, &id);
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
  const auto unmap = reinterpret_cast<UnmapView>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtUnmapViewOfSection")));
  const DWORD end = GetTickCount() + static_cast<DWORD>(std::atoi(argv[2])) * 1000;
  unsigned long reads = 0;
  while (GetTickCount() < end && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    auto* local = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 4096));
    Map map{section, process, nullptr};
    HANDLE thread = CreateThread(nullptr, 0, &MapIt, &map, 0, nullptr);
    if (WaitForSingleObject(thread, 60000) != WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      std::printf("map_reader: a map into the program did not return in 60 s; the program %s\n",
                  code == STILL_ACTIVE ? "runs" : "has ended");
      std::fflush(stdout);
      ExitProcess(3);  // the stuck thread goes with the process
    }
    CloseHandle(thread);
    const auto count = SendMessageTimeoutA(tabs, TCM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, nullptr);
    (void)count;
    for (int i = 0; map.base && i < 3; ++i) {
      TabItem32 item{TCIF_TEXT, 0, 0, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(map.base)) + 64,
                     128, 0, 0};
      std::memcpy(local, &item, sizeof item);
      DWORD_PTR got = 0;
      SendMessageTimeoutA(tabs, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(map.base), SMTO_NORMAL,
                          5000, &got);
    }
    if (map.base) unmap(process, map.base);
    UnmapViewOfFile(local);
    CloseHandle(section);
    ++reads;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  std::printf("map_reader: %lu reads; the program %s (exit code %lu)\n", reads,
              code == STILL_ACTIVE ? "runs" : "has ended", code);
  return 0;
}
