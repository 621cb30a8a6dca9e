// The benchmarks' driver, run under Wine beside the programs:
//
//   bench_driver start EXE TABS        ms from CreateProcess until EXE shows a
//                                      window (TABS > 0: one with that many tabs),
//                                      and until the storage's server showed its
//                                      window (-1: it did not)
//   bench_driver backup DB_DIR BACKUP_DIR
//   bench_driver restore DB_DIR BACKUP_DIR
//       korveltools starts, the button is pressed and confirmed; prints the
//       ms from the temporary file's creation until it has replaced the
//       target (the copy, its flush and the rename), the program's peak
//       memory in KiB, and the ms until the temporary file was whole (the
//       rest is the flush and the rename).
//
// The times are taken by polling the folder every 2 ms: a few ms of
// resolution on copies of seconds.
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls every 2 ms: the figures are in milliseconds.
bool PollUntil(const std::function<bool()>& done, driver::Ms timeout) {
  return driver::PollUntil(done, timeout, driver::Ms{2});
}

// The program's window; `serverMs` gets the ms until the storage's server
// showed its window, when it did.
HWND ShownWindow(DWORD process, int tabs, Clock::time_point start, double& serverMs) {
  HWND found = nullptr;
  PollUntil([&] {
    if (serverMs < 0 && FindWindowA("ZQServerClass32", nullptr)) serverMs = MsSince(start);
    if (const auto box = driver::FindMessageBox(process)) {
      std::fprintf(stderr, "box %s: %s\n", box->title.c_str(), box->text.c_str());
      return true;
    }
    const HWND window = driver::FindTopLevel({"", "", process, true});
    if (!window) return false;
    if (tabs > 0) {
      const auto controls = driver::FindChildren(window, "SysTabControl32");
      if (controls.empty() || driver::TabCaptions(controls[0]).size() != size_t(tabs))
        return false;
    }
    found = window;
    return true;
  }, driver::Ms{60000});
  return found;
}

// Closes the program and answers what it asks on the way.
void CloseProgram(driver::Process& program, HWND window) {
  driver::Close(window);
  std::vector<driver::Box> answered;
  driver::WaitDismissingBoxes(program.id(), [&] { return !program.Running(); }, answered,
                              driver::Ms{30000});
}

int Start(const std::string& exe, int tabs) {
  const auto start = Clock::now();
  driver::Process program = driver::Process::Start(exe);
  if (!program) return 2;
  double serverMs = -1;
  const HWND window = ShownWindow(program.id(), tabs, start, serverMs);
  const double ms = MsSince(start);
  if (!window) return 3;
  std::printf("%.1f %.1f\n", ms, serverMs);
  CloseProgram(program, window);
  return 0;
}

std::size_t PeakKiB(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
  return counters.PeakWorkingSetSize / 1024;
}

// The main window once start-up is over, whether it connected or not: the
// stand-in server cannot log in on a 2 GiB storage (it reads the whole file
// for every request), and backup and restore do not need the connection.
HWND StartedWindow(DWORD process) {
  HWND found = nullptr;
  std::vector<driver::Box> answered;
  const auto idle = [&] {
    found = driver::FindTopLevel({"", "Korvel Desktop Tools", process, true});
    return found && !driver::FindMessageBox(process) && driver::WaitUntilIdle(found) &&
           !driver::FindMessageBox(process);
  };
  return driver::WaitDismissingBoxes(process, idle, answered, driver::Ms{300000}) ? found
                                                                                  : nullptr;
}

// This machine hands memory that stayed free for a couple of seconds back to
// its host, and writing into it afterwards is much slower (see warm() in
// run.sh, which does the same before cp): 2.5 GiB of file data is written to
// the cache and deleted before it is ever flushed, right before the job.
void WarmUp(const std::string& folder) {
  const std::string path = folder + "\\warm.tmp";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::vector<char> zeros(8 << 20);
  DWORD written = 0;
  for (int i = 0; i < 320; ++i)
    if (!WriteFile(file, zeros.data(), DWORD(zeros.size()), &written, nullptr)) break;
  CloseHandle(file);
  DeleteFileA(path.c_str());
}

int Copy(bool backup, const std::string& databaseDir, const std::string& backupDir) {
  const std::string temporary = backup ? backupDir + "\\korvel_db.tmp" : databaseDir + "\\zq8.tmp";
  driver::Process program = driver::Process::Start(driver::BinDir() + "korveltools.exe");
  if (!program) return 2;
  const HWND window = StartedWindow(program.id());
  if (!window) return 3;
  const HWND button =
      driver::FindChild(window, "Button", backup ? "&Backup Now..." : "&Restore Now...");
  if (!button) return 4;
  driver::Click(button);
  const auto question = driver::WaitForMessageBox(program.id());
  if (!question) return 5;
  WarmUp(backup ? backupDir : databaseDir);
  if (!driver::Answer(*question, IDYES)) return 5;

  if (!PollUntil([&] { return driver::FileExists(temporary); }, driver::Ms{60000})) return 6;
  const auto start = Clock::now();
  // The copy is written when the temporary file has the source's size; the
  // flush and the rename follow.
  const std::uint64_t size =
      driver::FileSize(backup ? databaseDir + "\\zq8.fil" : backupDir + "\\korvel_db.bck");
  double written = -1;
  if (!PollUntil([&] {
        if (written < 0 && driver::FileSize(temporary) == size) written = MsSince(start);
        return !driver::FileExists(temporary);
      }, driver::Ms{600000}))
    return 7;
  const double ms = MsSince(start);

  std::vector<driver::Box> answered;
  const auto finished = [&] {
    for (const auto& box : answered)
      if (box.text == "Backup finished." || box.text == "Restore is complete!") return true;
    return false;
  };
  driver::WaitDismissingBoxes(program.id(), finished, answered, driver::Ms{300000});
  const bool succeeded = finished();
  const std::size_t peak = PeakKiB(program.handle());
  CloseProgram(program, window);
  if (!succeeded) return 8;
  std::printf("%.1f %zu %.1f\n", ms, peak, written);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "start") return Start(args[1], std::stoi(args[2]));
  if (args.size() == 3 && (args[0] == "backup" || args[0] == "restore"))
    return Copy(args[0] == "backup", args[1], args[2]);
  std::fprintf(stderr, "usage: bench_driver start EXE TABS | backup|restore DB_DIR BACKUP_DIR\n");
  return 1;
}
