// korvel_kit_runner [TEST...]: runs the end-to-end tests of the kit (every
// *_test.exe beside it, or the named ones) against the shipped programs
// beside it, on this machine, and prints one closing line:
//   summary: N passed, F failed, K skipped, R rerun
// counting test cases. A test program that fails runs once more with its
// failed cases only, or whole when it failed beyond them (a crash, an exit
// code, no case run); a case that passes then counts as passed and in R, and
// so does a program whose whole second run was clean (kit::MergeRerun).
//
// Everything stays in the kit's folder: the tests' machines in work\ (gone
// afterwards), each program's output in results\NAME.log, the screenshots in
// results\screenshots, what this prints in results\summary.txt. The registry
// keys the tests write are the runner's own: it refuses to start when one
// of them exists already, and deletes them, in both views, when it ends.
// Exit code 0 when no case failed.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "gtest_log.h"

namespace {

// Longer than any test program takes on a slow machine: only a hang reaches it.
constexpr DWORD kProgramLimitMs = 90 * 60 * 1000;

// The keys the tests write, in every view a test writes them in.
struct OwnKey {
  HKEY root;
  const char* rootName;
  const char* path;
};
const OwnKey kOwnKeys[] = {
    {HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\Brennik"},
    {HKEY_CLASSES_ROOT, "HKCR", "CLSID\\{3C00B69E-51F9-4C2B-A88F-2DC8FDFD16B5}"},
    {HKEY_CLASSES_ROOT, "HKCR", "CLSID\\{3C00B69D-51F9-4C2B-A88F-2DC8FDFD16B5}"},
    {HKEY_CURRENT_USER, "HKCU", "Software\\KorvelPlanted"},
    {HKEY_CURRENT_USER, "HKCU", "Software\\KorvelPlatformCheck"},
};
// On 32-bit Windows both flags are ignored: one view, looked at twice.
const REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

std::atomic<bool> interrupted{false};

// Ctrl+C reaches the test program too, which ends; the runner stops after
// it and cleans up.
BOOL WINAPI OnControl(DWORD) {
  interrupted = true;
  return TRUE;
}

// What the runner prints goes to the console and to results\summary.txt.
class Report {
 public:
  explicit Report(const std::string& path) : file_(path, std::ios::trunc) {}
  template <typename T>
  Report& operator<<(const T& value) {
    std::cout << value;
    file_ << value;
    return *this;
  }
  void Flush() {
    std::cout.flush();
    file_.flush();
  }

 private:
  std::ofstream file_;
};

std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

std::string ViewName(REGSAM view) { return view == KEY_WOW64_32KEY ? "32-bit" : "64-bit"; }

bool KeyExists(HKEY root, const std::string& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The runner's keys that are there already, by name and view.
std::vector<std::string> ForeignKeys() {
  std::vector<std::string> found;
  for (const OwnKey& key : kOwnKeys)
    for (REGSAM view : kViews)
      if (KeyExists(key.root, key.path, view))
        found.push_back(std::string(key.rootName) + "\\" + key.path + " (" + ViewName(view) +
                        " view)");
  return found;
}

bool RemoveOwnKeys() {
  bool removed = true;
  for (const OwnKey& key : kOwnKeys)
    for (REGSAM view : kViews) removed &= driver::DeleteKey(key.root, key.path, view);
  return removed;
}

// On Windows the tests write HKEY_LOCAL_MACHINE, which takes an elevated
// process; without it a 32-bit program's writes would silently go to the
// user's virtual store. Wine grants every process everything.
bool Elevated() {
  if (driver::UnderWine()) return true;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const driver::Handle owned(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated;
}

// Removes a folder and everything below it; read-only files too.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

// The test programs beside the runner, in the order of their names.
std::vector<std::string> AllTests(const std::string& programs) {
  std::vector<std::string> tests;
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA((programs + "\\*_test.exe").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return tests;
  do {
    const std::string name = found.cFileName;
    tests.push_back(name.substr(0, name.size() - 4));
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(tests.begin(), tests.end());
  return tests;
}

// Ends what a test program left running from the kit's programs folder (a
// server, a program under test), so the next one starts on a quiet machine.
void EndLeftovers(const std::string& programs) {
  const driver::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    const driver::Handle process(OpenProcess(
        PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
        entry.th32ProcessID));
    char path[MAX_PATH];
    DWORD length = MAX_PATH;
    if (!process || !QueryFullProcessImageNameA(process.get(), 0, path, &length)) continue;
    if (lstrcmpiA(Folder(std::string(path, length)).c_str(), programs.c_str()) != 0) continue;
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
  }
}

// Runs the test program with its output into `log`; false when it did not
// start or did not end within the limit (then it is ended).
bool RunProgram(const std::string& exe, const std::string& arguments, const std::string& log,
                DWORD& exitCode) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const driver::Handle output(CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const driver::Handle input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = startup.hStdError = output.get();
  std::string commandLine = "\"" + exe + "\" " + arguments;
  PROCESS_INFORMATION info{};
  if (!output || !CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, Folder(exe).c_str(), &startup, &info))
    return false;
  const driver::Handle process(info.hProcess), thread(info.hThread);
  if (WaitForSingleObject(process.get(), kProgramLimitMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    return false;
  }
  GetExitCodeProcess(process.get(), &exitCode);
  return true;
}

using kit::Outcome;

Outcome Run(const std::string& programs, const std::string& test, const std::string& log,
            const std::string& filter) {
  Outcome outcome;
  DWORD exitCode = 0;
  const bool ended = RunProgram(programs + "\\" + test + ".exe",
                                filter.empty() ? "" : "--gtest_filter=" + filter, log, exitCode);
  EndLeftovers(programs);
  outcome.results = kit::ReadLog(driver::ReadWholeFile(log).value_or(""));
  outcome.fault = ended ? kit::ProgramFault(outcome.results, exitCode)
                        : "could not be started, or ran longer than " +
                              std::to_string(kProgramLimitMs / 60000) + " min and was ended";
  return outcome;
}

std::string Join(const std::vector<std::string>& names, const char* separator) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : separator) + name;
  return joined;
}

struct Totals {
  int passed = 0, failed = 0, skipped = 0;
  std::vector<std::string> rerun;
};

// The program's failed cases once more, or the whole program when it failed
// beyond its cases; what passed only then goes into `rerun`.
Outcome RunAgain(const std::string& programs, const std::string& results, const std::string& test,
                 const Outcome& first, std::vector<std::string>& rerun) {
  const bool whole = !first.fault.empty();
  const Outcome second = Run(programs, test, results + "\\" + test + "-rerun.log",
                             whole ? "" : Join(first.results.failed, ":"));
  kit::Merged merged = kit::MergeRerun(test, first, second);
  rerun.insert(rerun.end(), merged.rerun.begin(), merged.rerun.end());
  return merged.outcome;
}

// One test program, and once more what failed; what it counts.
void RunTest(const std::string& programs, const std::string& results, const std::string& test,
             Report& report, Totals& totals) {
  report << "== " << test << "\n";
  report.Flush();
  if (!driver::FileExists(programs + "\\" + test + ".exe")) {
    report << "  FAILED " << test << ": there is no programs\\" << test << ".exe\n";
    ++totals.failed;
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome = Run(programs, test, results + "\\" + test + ".log", "");
  if ((!outcome.results.failed.empty() || !outcome.fault.empty()) && !interrupted)
    outcome = RunAgain(programs, results, test, outcome, totals.rerun);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - start).count();
  const kit::Results& cases = outcome.results;
  const std::size_t failed = cases.failed.size() + (outcome.fault.empty() ? 0 : 1);
  report << test << ": " << cases.passed.size() << " passed, " << failed << " failed, "
         << cases.skipped.size() << " skipped (" << seconds << " s)\n";
  for (const kit::Skipped& skipped : cases.skipped)
    report << "  skipped " << skipped.name << ": " << skipped.reason << "\n";
  for (const std::string& name : cases.failed) report << "  FAILED " << name << "\n";
  if (!outcome.fault.empty()) report << "  FAILED " << test << ": " << outcome.fault << "\n";
  totals.passed += static_cast<int>(cases.passed.size());
  totals.failed += static_cast<int>(failed);
  totals.skipped += static_cast<int>(cases.skipped.size());
  report.Flush();
}

// What the tester reports: the system's version as the kernel states it
// (GetVersionEx answers an unmanifested program with Windows 8's).
std::string SystemName() {
  using WineVersion = const char*(CDECL*)();
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (const auto wine = reinterpret_cast<WineVersion>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))))
    return std::string("Wine ") + wine();
  using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get = reinterpret_cast<GetVersion>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!get || get(&version) != 0) return "Windows (version unknown)";
  std::ostringstream name;
  name << "Windows " << version.dwMajorVersion << "." << version.dwMinorVersion << "."
       << version.dwBuildNumber;
  return name.str();
}

std::string Bitness() {
  return sizeof(void*) == 8 || driver::Is32Bit(GetCurrentProcess()) ? "64-bit" : "32-bit";
}

// Sets up the kit's folders and environment; false with the reason printed
// when the tests must not run here.
bool Prepare(const std::string& kit, Report& report) {
  if (!Elevated()) {
    report << "run-tests.cmd needs an administrator's rights (the tests write "
              "HKEY_LOCAL_MACHINE): right-click it and choose \"Run as administrator\", or "
              "start it from a command prompt run as administrator\n";
    return false;
  }
  // A run that was interrupted left its keys, and this file saying so.
  const std::string owned = kit + "\\keys-owned.txt";
  if (driver::FileExists(owned) && RemoveOwnKeys()) DeleteFileA(owned.c_str());
  const std::vector<std::string> foreign = ForeignKeys();
  if (!foreign.empty()) {
    report << "this machine has registry keys the tests would change and delete:\n";
    for (const std::string& key : foreign) report << "  " << key << "\n";
    report << "run the kit on a machine without Korvel's software, or remove them first\n";
    return false;
  }
  if (!driver::WriteWholeFile(owned, "The keys of the tests in HKLM\\SOFTWARE\\Brennik, "
                                     "HKCR\\CLSID and HKCU\\Software are this kit's until its "
                                     "runner removes them.\r\n")) {
    report << "cannot write in " << kit << "\n";
    return false;
  }
  const std::string work = kit + "\\work";
  RemoveTree(work);
  CreateDirectoryA(work.c_str(), nullptr);
  CreateDirectoryA((kit + "\\results\\screenshots").c_str(), nullptr);
  // The shipped programs are 32-bit: the tests and stand-ins keep their
  // settings where those programs read them.
  SetEnvironmentVariableA("KORVEL_REGISTRY_VIEW", "32");
  SetEnvironmentVariableA("KORVEL_E2E_WORK", work.c_str());
  SetEnvironmentVariableA("KORVEL_E2E_ARTIFACTS", (kit + "\\results\\screenshots").c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string programs = Folder(driver::BinDir());
  const std::string kit = Folder(programs);
  const std::string results = kit + "\\results";
  RemoveTree(results);
  CreateDirectoryA(results.c_str(), nullptr);
  Report report(results + "\\summary.txt");
  report << "Korvel Desktop Tools, end-to-end tests on " << SystemName() << ", " << Bitness()
         << "\n";
  if (!Prepare(kit, report)) return 2;
  SetConsoleCtrlHandler(OnControl, TRUE);

  std::vector<std::string> tests(argv + 1, argv + argc);
  if (tests.empty()) tests = AllTests(programs);
  Totals totals;
  for (const std::string& test : tests) {
    if (interrupted) break;
    RunTest(programs, results, test, report, totals);
  }

  RemoveTree(kit + "\\work");
  if (RemoveOwnKeys()) {
    DeleteFileA((kit + "\\keys-owned.txt").c_str());
  } else {
    report << "some of the tests' registry keys could not be removed\n";
    ++totals.failed;
  }
  if (interrupted) {
    report << "interrupted: the programs after the last one shown did not run\n";
    ++totals.failed;
  }
  if (!totals.rerun.empty())
    report << "passed only on their second run: " << Join(totals.rerun, "; ") << "\n";
  report << "summary: " << totals.passed << " passed, " << totals.failed << " failed, "
         << totals.skipped << " skipped, " << totals.rerun.size() << " rerun\n";
  report.Flush();
  return totals.failed == 0 ? 0 : 1;
}
