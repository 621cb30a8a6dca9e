// Services of the operating system.
#include <windows.h>

#include <cctype>
#include <vector>

// <windows.h> maps these names to their A/W functions; ours are plain functions.
#undef GetWindowsDirectory
#undef LoadLibrary
#undef ShellExecute

#include "platform/system.h"
#include "platform/win32/internal.h"

namespace plat::os {
namespace {

constexpr DWORD kStartTimeoutMs = 30000;

using Handle = win::KernelHandle;

// The program name of a command line: a quoted first word, or up to the first blank.
std::string ProgramOf(const std::string& commandLine) {
  std::size_t i = commandLine.find_first_not_of(" \t");
  if (i == std::string::npos) return "";
  if (commandLine[i] == '"') {
    const std::size_t end = commandLine.find('"', i + 1);
    return commandLine.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  const std::size_t end = commandLine.find_first_of(" \t", i);
  return commandLine.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ModuleFolder() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    if (length < buffer.size()) return FolderOf(std::string(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string SystemFolder(UINT(WINAPI* query)(LPSTR, UINT)) {
  char buffer[MAX_PATH] = {};
  const UINT length = query(buffer, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::string(buffer, length) : std::string();
}

// WinExec's search order without the current folder: the program's own folder,
// the system folder, the Windows folder, then PATH. ".exe" is added when the
// name has no extension, as WinExec does.
std::string FindProgram(const std::string& program) {
  std::string path = ModuleFolder();
  for (const std::string& folder :
       {SystemFolder(GetSystemDirectoryA), SystemFolder(GetWindowsDirectoryA)})
    if (!folder.empty()) path += ";" + folder;
  const DWORD envLength = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (envLength > 0) {
    std::vector<char> env(envLength);
    const DWORD got = GetEnvironmentVariableA("PATH", env.data(), envLength);
    if (got > 0 && got < envLength) path += ";" + std::string(env.data(), got);
  }
  std::vector<char> found(MAX_PATH);
  for (;;) {
    const DWORD length = SearchPathA(path.c_str(), program.c_str(), ".exe",
                                     static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return "";
    if (length < found.size()) return std::string(found.data(), length);
    found.resize(length + 1);
  }
}

bool IsFullPath(const std::string& path) {
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return true;
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && path[1] == path[0];
}

}  // namespace

std::uint64_t TickCount() { return GetTickCount64(); }

int PlatformId() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  // GetVersionExA is deprecated only because of the version numbers it reports
  // to unmanifested programs; the platform id it gives is still right.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#elif defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4996)
#endif
  const BOOL ok = GetVersionExA(&info);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#elif defined(_MSC_VER)
#pragma warning(pop)
#endif
  return ok ? static_cast<int>(info.dwPlatformId) : 0;
}

bool IsWow64() {
  BOOL wow64 = FALSE;
  // Kernel32 has it since Windows XP SP2; a failed query reads as "not WOW64",
  // which leaves the program with its own view alone.
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

WindowRef FindTopWindow(const std::string& className) {
  return reinterpret_cast<WindowRef>(FindWindowA(className.c_str(), nullptr));
}

WindowRef FindTopWindow(const std::string& className, const std::string& title) {
  return reinterpret_cast<WindowRef>(FindWindowA(className.c_str(), title.c_str()));
}

bool PostToWindow(WindowRef window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  return PostMessageA(reinterpret_cast<HWND>(window), message, wParam, lParam) != FALSE;
}

// WinExec itself also searches the current folder, where a planted program
// would run in place of the system's. This does what WinExec does with that
// folder left out: the same search otherwise (see FindProgram), CreateProcessA
// with the found file and the caller's command line, WinExec's wait for the
// started program to come up, and WinExec's results: 33 when started, 2 when
// no program is found, 0 when out of resources.
unsigned StartProgram(const std::string& commandLine, int showCommand) {
  const std::string program = ProgramOf(commandLine);
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  const std::string path = FindProgram(program);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showCommand);
  PROCESS_INFORMATION process{};
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  if (!CreateProcessA(path.c_str(), mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return error;
    if (error == ERROR_BAD_EXE_FORMAT) return ERROR_BAD_FORMAT;
    return 0;
  }
  Handle thread(process.hThread);
  Handle started(process.hProcess);
  // WinExec returns only once the program waits for input, or after 30 s;
  // the caller's own waits begin then. A program that never waits for input
  // (a console program) ends this wait at once.
  WaitForInputIdle(process.hProcess, kStartTimeoutMs);
  return 33;
}

// Only a full path is loaded: a bare or relative name would be searched for in
// the current folder too, where a planted library could wait.
ModuleRef LoadLibrary(const std::string& path) {
  if (!IsFullPath(path)) return 0;
  return reinterpret_cast<ModuleRef>(LoadLibraryA(path.c_str()));
}

void* GetProcAddress(ModuleRef module, const std::string& name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(module), name.c_str()));
}

void FreeLibrary(ModuleRef module) {
  if (module) ::FreeLibrary(reinterpret_cast<HMODULE>(module));
}

bool GetWindowsDirectory(std::string& directory, unsigned bufferSize) {
  std::vector<char> buffer(bufferSize + 1, '\0');
  if (GetWindowsDirectoryA(buffer.data(), bufferSize) == 0) return false;
  directory = buffer.data();
  return true;
}

std::intptr_t ShellExecute(const std::string& operation, const std::string& file,
                           const std::string& parameters, int showCommand) {
  // The shell is loaded when something is to be opened, not at start: loading
  // it costs a launcher that finds nothing more than its whole search. Once
  // loaded it stays, as an imported library would: what it started may still
  // be running inside it.
  using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
  const std::string system = SystemFolder(GetSystemDirectoryA);
  const HMODULE shell = system.empty() ? nullptr : LoadLibraryA((system + "\\shell32.dll").c_str());
  const auto execute = shell ? reinterpret_cast<ShellExecuteFunction>(
                                   reinterpret_cast<void*>(::GetProcAddress(shell, "ShellExecuteA")))
                             : nullptr;
  if (!execute) return 0;  // ShellExecute's "out of memory or resources"
  // An empty operation is the default verb, which ShellExecuteA takes as a null pointer.
  HINSTANCE result = execute(nullptr, operation.empty() ? nullptr : operation.c_str(),
                             file.c_str(), parameters.c_str(), nullptr, showCommand);
  return reinterpret_cast<std::intptr_t>(result);
}

std::string LoadResString(int id) {
  std::vector<char> buffer(1024);
  const int length = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buffer.data(),
                                 static_cast<int>(buffer.size()));
  return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

void Note(const std::string& text) { OutputDebugStringA((text + "\n").c_str()); }

}  // namespace plat::os
