// Stands in for C:\windows\explorer.exe in a test prefix: appends its process
// id and command line, as one line, to the file named by
// KORVEL_EXPLORER_STUB_LOG, then stays until the test signals the event
// KorvelExplorerStubRelease. Staying lets a test see that whoever started it
// did not wait for it; the time limit keeps a failed test from leaving it behind.
#include <windows.h>

#include <chrono>
#include <string>

#include "standins/win/budget.h"

namespace {

// Longer than the test may take to look at it: the launcher's end and then
// the stub's line, each within a budget.
constexpr DWORD kMaxStay = std::chrono::milliseconds(2 * standins::kStateBudget).count();

void AppendLine(const char* path, const std::string& line) {
  const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  // A short write shows in the test as a wrong line; nothing to do about it here.
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char log[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("KORVEL_EXPLORER_STUB_LOG", log, MAX_PATH);
  // Started by anything but the test (no log named): behave like a program that did nothing.
  if (length == 0 || length >= MAX_PATH) return 0;
  AppendLine(log, std::to_string(GetCurrentProcessId()) + "\t" + GetCommandLineA() + "\n");
  const HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, "KorvelExplorerStubRelease");
  if (release) {
    WaitForSingleObject(release, kMaxStay);
    CloseHandle(release);
  }
  return 0;
}
