/*
 * Drives another program's windows from a test: it starts the process, finds windows and controls,
 * clicks, answers message boxes, switches tabs and takes screenshots, with registry and file
 * helpers for checking the results. Waits go through PollUntil, which also gives up once a watched
 * program has died or hangs. Send feeds that check: a message that times out puts the window's
 * process on a shared list of silent processes, and a later answer takes it off. The lists of
 * watched and silent processes and the reporter are plain static state without a lock.
 */
#include "driver.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

namespace driver {
namespace {

using Clock = std::chrono::steady_clock;

// Screen DC and memory DC with a bitmap selected, released in reverse order.
class ScreenCopy {
 public:
  // Each handle is made from the ones before it, so the fields must stay declared in this order.
  // The bitmap is made compatible with the screen and not with the memory DC, whose initial bitmap
  // is monochrome and would give a black-and-white copy.
  ScreenCopy(int width, int height)
      : screen_(GetDC(nullptr)),
        memory_(CreateCompatibleDC(screen_)),
        bitmap_(CreateCompatibleBitmap(screen_, width, height)),
        previous_(SelectObject(memory_, bitmap_)) {}
  // The old bitmap goes back in first, because GDI does not delete a bitmap that is still selected
  // into a DC.
  ~ScreenCopy() {
    SelectObject(memory_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(memory_);
    ReleaseDC(nullptr, screen_);
  }
  // A copy would release the same handles twice.
  ScreenCopy(const ScreenCopy&) = delete;
  ScreenCopy& operator=(const ScreenCopy&) = delete;

  HDC screen() const { return screen_; }
  HDC memory() const { return memory_; }
  HBITMAP bitmap() const { return bitmap_; }

 private:
  HDC screen_;
  HDC memory_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
};

// An empty or zero field of the query matches anything. The title is compared last because Text
// sends messages to the window: with a process id given, windows of other programs are turned away
// before they are asked, and a hung one among them costs no wait.
bool Matches(HWND window, const WindowQuery& query) {
  if (query.visibleOnly && !IsWindowVisible(window)) return false;
  if (query.processId && ProcessOf(window) != query.processId) return false;
  if (!query.className.empty() && !HasClass(window, query.className)) return false;
  return query.title.empty() || Text(window) == query.title;
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
  return text;
}

// The class is checked too, since a static text in the box can carry an id as well.
bool HasButton(HWND box, int id) {
  const HWND button = GetDlgItem(box, id);
  return button && HasClass(button, "Button");
}

}  // namespace

// The condition is tested before the clock, so even a timeout of zero tests it once, and a
// condition that comes true during the last sleep still counts. The wait can overrun the timeout
// by one interval plus the time `done` takes.
bool PollUntil(const std::function<bool()>& done, Ms timeout, Ms interval) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    // The state may have come with the death (a wait for the program's end).
    if (WatchedProgramLost()) return done();
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

namespace {

// Empty until SetReporter is called; WatchedProgramLost then writes to stderr.
std::function<void(const std::string&)>& Reporter() {
  static std::function<void(const std::string&)> report;
  return report;
}

struct Watch {
  // Borrowed: the WatchedProgram that added the entry owns the handle and removes the entry before
  // closing it.
  HANDLE process;
  std::string name;
  // Keeps one loss from being reported again at each later poll.
  bool reported;
};
std::vector<Watch>& Watched() {
  static std::vector<Watch> watched;
  return watched;
}

// The processes whose windows let a wait for an answer run out, until they answer.
std::vector<DWORD>& Silent() {
  static std::vector<DWORD> silent;
  return silent;
}

// The last `count` lines of the test's log.
std::string LogTail(std::size_t count) {
  const char* log = std::getenv("KORVEL_E2E_LOG");
  if (!log || !*log) return "(KORVEL_E2E_LOG is not set: see the test's output)\n";
  const std::optional<std::string> text = ReadWholeFile(log);
  if (!text) return std::string("(") + log + " cannot be read)\n";
  std::size_t start = text->size();
  // Walks back over count + 1 newlines, because the newline that ends the log's last line uses up
  // one. With count 1, "a\nb\n" stops at the newline after "a" and gives "\nb\n". A log with fewer
  // lines is returned whole.
  for (std::size_t lines = 0; start > 0 && lines <= count; --start)
    if ((*text)[start - 1] == '\n') ++lines;
  return text->substr(start);
}

}  // namespace

bool Silent(DWORD processId) {
  const auto& silent = Silent();
  return std::find(silent.begin(), silent.end(), processId) != silent.end();
}

// A process that has already let a message time out gets kSilentLimit instead of the whole state
// budget, so a series of calls to a hung program does not spend the full budget on each one.
Ms AnswerLimit(DWORD processId) { return Silent(processId) ? kSilentLimit : Ms(kStateBudget); }

// Adds or removes the process so that its id is in the list at most once; repeating the same
// outcome changes nothing.
void Answered(DWORD processId, bool answered) {
  auto& silent = Silent();
  const auto known = std::find(silent.begin(), silent.end(), processId);
  if (answered && known != silent.end()) silent.erase(known);
  if (!answered && known == silent.end()) silent.push_back(processId);
}

// Sends with a time limit and records whether the owner answered, which is how WatchedProgramLost
// learns of a hang. On failure `result` is set to 0, so a caller that ignores the return value
// reads 0 and not an old value.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Read before sending, as the window may be gone by the time the call returns.
  const DWORD owner = ProcessOf(window);
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL,
                          static_cast<UINT>(AnswerLimit(owner).count()), &answer)) {
    Answered(owner, true);
    if (result) *result = static_cast<LRESULT>(answer);
    return true;
  }
  // Only a timeout counts as silence. Another failure, such as a window that no longer exists,
  // says nothing about whether the process still answers.
  if (GetLastError() == ERROR_TIMEOUT) Answered(owner, false);
  if (result) *result = 0;
  return false;
}

// Returns the reporter that was set before, so a caller can put it back afterwards.
std::function<void(const std::string&)> SetReporter(std::function<void(const std::string&)> report) {
  return std::exchange(Reporter(), std::move(report));
}

// Watches through its own duplicate of the handle, so the caller may close the original at any
// time. If the duplication fails, nothing is watched and the object does nothing.
WatchedProgram::WatchedProgram(HANDLE process, std::string name) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return;
  process_ = Handle(copy);
  Watched().push_back({copy, std::move(name), false});
}

// The entry must leave the list here, before the process_ member closes the handle the entry still
// refers to.
WatchedProgram::~WatchedProgram() {
  auto& watched = Watched();
  watched.erase(std::remove_if(watched.begin(), watched.end(),
                               [&](const Watch& w) { return w.process == process_.get(); }),
                watched.end());
}

// Tells whether a watched program ended with a nonzero exit code or is on the silent list. Ending
// with code 0 is not a loss, since a test may be waiting for just that. The first sight of each
// loss is reported; later calls still return true, so every following wait gives up early too.
bool WatchedProgramLost() {
  bool lost = false;
  for (Watch& watch : Watched()) {
    DWORD code = STILL_ACTIVE;
    // The wait with a timeout of 0 only looks at the state. It comes before the exit code because
    // a running process reports STILL_ACTIVE, which is itself nonzero.
    const bool ended = WaitForSingleObject(watch.process, 0) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(watch.process, &code) && code != 0;
    const bool hung = !ended && Silent(GetProcessId(watch.process));
    if (!ended && !hung) continue;
    lost = true;
    if (watch.reported) continue;
    watch.reported = true;
    const std::string what =
        ended ? " died during the test's wait: exit code " + Hex(code)
              : " answered no message for " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                       Ms(kStateBudget)).count()) +
                    " s: it hangs";
    const std::string message =
        watch.name + what + "; the last lines of the test's log:\n" + LogTail(20);
    if (Reporter()) Reporter()(message);
    else std::fprintf(stderr, "%s\n", message.c_str());
  }
  return lost;
}

// On failure the result holds no process and carries the system's error code. On success it owns
// the process, and its destructor ends the program if it is still running.
Process Process::Start(const std::string& exe, const std::string& arguments) {
  Process started;
  // The quotes keep a path with spaces together as the program's first argument.
  std::string commandLine = "\"" + exe + "\"";
  if (!arguments.empty()) commandLine += " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessA may write into the command line, so it gets a copy it owns.
  if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    started.error_ = GetLastError();
    return started;
  }
  // Takes ownership only to close the thread handle at the end of this function; the thread itself
  // runs on.
  Handle thread(info.hThread);
  started.process_ = Handle(info.hProcess);
  started.id_ = info.dwProcessId;
  // Lets FindTopLevel see the first window as soon as the program idles.
  WaitForInputIdle(info.hProcess, 5000);
  return started;
}

Process::~Process() { Terminate(); }

// False without a process as well as on a timeout, so false alone does not mean that the program
// is running; Running checks both.
bool Process::WaitForExit(Ms timeout) const {
  return process_ && WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) ==
                         WAIT_OBJECT_0;
}

bool Process::Running() const { return process_ && !WaitForExit(Ms{0}); }

// STILL_ACTIVE stands both for a running program and for one that never started.
DWORD Process::ExitCode() const {
  DWORD code = STILL_ACTIVE;
  if (process_) GetExitCodeProcess(process_.get(), &code);
  return code;
}

// Waits after ending the process because TerminateProcess only starts the ending; files and
// windows of the program may remain until it is over. Does nothing without a process or after its
// end, so the destructor can call it after an explicit call.
void Process::Terminate() {
  if (Running()) {
    TerminateProcess(process_.get(), 1);
    WaitForExit();
  }
}

// The folder of the running executable with its trailing backslash, so a file name can be appended
// directly.
std::string BinDir() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

std::string ArtifactPath(const std::string& name) {
  const char* folder = std::getenv("KORVEL_E2E_ARTIFACTS");
  return (folder && *folder ? std::string(folder) + "\\" : BinDir()) + name;
}

namespace {

// Calls `visit` with each entry of a system snapshot of `kind` (processes,
// threads).
template <typename Entry, typename Visit>
void ForEachSnapshotEntry(DWORD kind, BOOL(WINAPI* first)(HANDLE, Entry*),
                          BOOL(WINAPI* next)(HANDLE, Entry*), Visit visit) {
  const Handle snapshot(CreateToolhelp32Snapshot(kind, 0));
  Entry entry{};
  // The walk functions fail unless the entry's size is set before the first call.
  entry.dwSize = sizeof entry;
  for (BOOL more = first(snapshot.get(), &entry); more; more = next(snapshot.get(), &entry))
    visit(entry);
}

// The ids a snapshot of the system lists (`kind`: TH32CS_SNAPTHREAD or
// TH32CS_SNAPPROCESS), walked with that kind's pair of functions, where
// `pick` gives an entry's id or 0 to leave it out.
template <typename Entry, typename Pick>
std::vector<DWORD> SnapshotIds(DWORD kind, BOOL(WINAPI* first)(HANDLE, Entry*),
                               BOOL(WINAPI* next)(HANDLE, Entry*), Pick pick) {
  std::vector<DWORD> ids;
  ForEachSnapshotEntry(kind, first, next, [&](const Entry& entry) {
    if (const DWORD id = pick(entry)) ids.push_back(id);
  });
  return ids;
}

}  // namespace

std::vector<DWORD> ThreadsOf(DWORD processId) {
  // A thread snapshot covers the whole system whatever process id is asked for, so the owner is
  // compared here.
  return SnapshotIds(TH32CS_SNAPTHREAD, Thread32First, Thread32Next,
                     [&](const THREADENTRY32& entry) {
                       return entry.th32OwnerProcessID == processId ? entry.th32ThreadID : 0;
                     });
}

std::vector<DWORD> ProcessesNamed(const std::string& exeName) {
  return SnapshotIds(TH32CS_SNAPPROCESS, Process32First, Process32Next,
                     [&](const PROCESSENTRY32& entry) {
                       return lstrcmpiA(entry.szExeFile, exeName.c_str()) == 0
                                  ? entry.th32ProcessID
                                  : 0;
                     });
}

// Counts the top-level windows per process, hidden ones included, and gives a line for each
// process, such as "  process 312 a.exe: 2 top-level windows".
std::string WindowOwners() {
  std::map<DWORD, int> windows;
  EnumWindows(
      [](HWND top, LPARAM data) CALLBACK -> BOOL {
        ++(*reinterpret_cast<std::map<DWORD, int>*>(data))[ProcessOf(top)];
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  // Taken after the windows were counted, so a process that ended in between has no name here and
  // is shown as "(ended)".
  std::map<DWORD, std::string> names;
  ForEachSnapshotEntry(
      TH32CS_SNAPPROCESS, Process32First, Process32Next,
      [&](const PROCESSENTRY32& entry) { names[entry.th32ProcessID] = entry.szExeFile; });
  std::string owners;
  for (const auto& [id, count] : windows) {
    owners += "  process " + std::to_string(id) + " " +
              (names.count(id) ? names[id] : std::string("(ended)")) + ": " +
              std::to_string(count) + " top-level window" + (count == 1 ? "" : "s") + "\n";
  }
  return owners;
}

namespace {

std::string TempPath(const std::string& name) {
  char folder[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  return std::string(folder, length) + name;
}

// Runs the program to its end (the budget at most) with its output in `output`.
bool RunWithOutput(const std::string& exe, std::string commandLine, const std::string& output) {
  // The file handle must be inheritable, and CreateProcessA must be called with inheritance on, or
  // the child could not write to it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const Handle out(CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = out.get();
  PROCESS_INFORMATION info{};
  if (!out || !CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &startup, &info))
    return false;
  const Handle process(info.hProcess), thread(info.hThread);
  // True means only that the program ended in time; its exit code is not looked at. One that
  // overruns is ended, so it does not go on holding the output file.
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(Ms(kStateBudget).count())) ==
      WAIT_OBJECT_0)
    return true;
  TerminateProcess(process.get(), 1);
  return false;
}

}  // namespace

// Returns the stacks as text, or a line in parentheses that says why there are none, so a caller
// can put the result into its message unchecked. The debugger reads its commands from a temporary
// file and writes to another; both are deleted whether or not it ran to its end.
std::string ThreadStacks(DWORD processId) {
  char system[MAX_PATH];
  const UINT length = GetSystemDirectoryA(system, MAX_PATH);
  char windows[MAX_PATH];
  const UINT windowsLength = GetWindowsDirectoryA(windows, MAX_PATH);
  // Wine's debugger; a 64-bit one also walks the stacks of a 32-bit process.
  // A 32-bit driver (the Windows kit's) reaches it through Sysnative; the
  // 32-bit one, emulated, cannot read its command file.
  std::string debugger = std::string(windows, windowsLength) + "\\Sysnative\\winedbg.exe";
  if (!FileExists(debugger)) debugger = std::string(system, length) + "\\winedbg.exe";
  if (!FileExists(debugger)) return "(no stacks: this system has no winedbg)\n";
  const std::vector<DWORD> threads = ThreadsOf(processId);
  if (threads.empty()) return "(no stacks: the process has no threads)\n";

  // "bt all" would walk every process of the session: one "bt" per thread.
  std::string commands;
  for (DWORD thread : threads) commands += "bt " + Hex(thread) + "\n";
  // The driver's own process id in the names keeps two drivers running at once from using each
  // other's files.
  const std::string id = std::to_string(GetCurrentProcessId());
  const std::string script = TempPath("korvel-stacks-" + id + ".cmd");
  const std::string output = TempPath("korvel-stacks-" + id + ".txt");
  std::string stacks;
  if (WriteWholeFile(script, commands) &&
      RunWithOutput(debugger, "winedbg --file \"" + script + "\" " + Hex(processId), output))
    stacks = ReadWholeFile(output).value_or("");
  else
    stacks = "(no stacks: winedbg did not run to its end)\n";
  DeleteFileA(script.c_str());
  DeleteFileA(output.c_str());
  return stacks;
}

std::string EndHungStart(Process& program) {
  // Must come before Terminate: an ended process has no threads left to walk.
  const std::string stacks = ThreadStacks(program.id());
  program.Terminate();
  const std::string name = "stacks-" + std::to_string(program.id()) + ".txt";
  const std::string path = ArtifactPath(name);
  // If the file can't be written, the message leaves out its path but still contains the stacks.
  const bool kept = WriteWholeFile(path, stacks);
  return "the start hung; the program was ended after the stacks of its threads were taken" +
         (kept ? " (" + path + ")" : std::string()) + ":\n" + stacks;
}

std::string ClassName(HWND window) {
  char name[256];
  const int length = GetClassNameA(window, name, sizeof name);
  return std::string(name, length > 0 ? length : 0);
}

// Ignores case, as the system does with class names: "BUTTON" matches "Button".
bool HasClass(HWND window, const std::string& className) {
  return lstrcmpiA(ClassName(window).c_str(), className.c_str()) == 0;
}

// Asks by message, because GetWindowTextA does not fetch the text of a control in another process.
// A window that does not answer gives an empty string, which can't be told from an empty text.
std::string Text(HWND window) {
  LRESULT length = 0;
  if (!Send(window, WM_GETTEXTLENGTH, 0, 0, &length)) return std::string();
  // WM_GETTEXT counts the terminating null in the buffer size. For "Edit" the length is 4, the
  // buffer 5, and the 4 characters copied are what remains after the resize.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  LRESULT copied = 0;
  Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &copied);
  // The text may have changed between the two messages. The smaller number wins, so a shorter text
  // leaves no nulls at the end and the terminator's place is never part of the result.
  text.resize(std::min(static_cast<size_t>(copied), text.size() - 1));
  return text;
}

DWORD ProcessOf(HWND window) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  return id;
}

bool IsEnabled(HWND window) { return IsWindowEnabled(window) != FALSE; }
bool IsVisible(HWND window) { return IsWindowVisible(window) != FALSE; }
LONG_PTR Style(HWND window) { return GetWindowLongPtrA(window, GWL_STYLE); }

// Returns the first match in the system's enumeration order, or null. Returning FALSE from the
// callback ends the enumeration, so later matches are not looked at.
HWND FindTopLevel(const WindowQuery& query) {
  struct Search {
    const WindowQuery& query;
    HWND found;
  } search{query, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) CALLBACK -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (!Matches(window, s.query)) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForWindow(const WindowQuery& query, Ms timeout) {
  HWND found = nullptr;
  PollUntil([&] { return (found = FindTopLevel(query)) != nullptr; }, timeout);
  return found;
}

std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> all;
  // EnumChildWindows already descends into the children's children.
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) CALLBACK -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

HWND FindChild(HWND parent, const std::string& className, const std::string& text) {
  for (HWND child : Descendants(parent)) {
    // The class is tested first because it needs no answer from the program, while Text sends
    // messages.
    if (HasClass(child, className) && Text(child) == text) return child;
  }
  return nullptr;
}

HWND FindChildById(HWND parent, int id) {
  for (HWND child : Descendants(parent)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

std::vector<HWND> FindChildren(HWND parent, const std::string& className) {
  std::vector<HWND> found;
  for (HWND child : Descendants(parent)) {
    if (HasClass(child, className)) found.push_back(child);
  }
  return found;
}

// First the window's thread has to answer an empty message, then the process has to be waiting for
// input. Each step gets the whole timeout, so the call can take twice as long. It sends directly
// and not through Send, so a timeout here does not put the process on the silent list.
bool WaitUntilIdle(HWND window, Ms timeout) {
  const auto milliseconds = static_cast<UINT>(timeout.count());
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, milliseconds, &ignored)) return false;
  Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, ProcessOf(window)));
  return process && WaitForInputIdle(process.get(), milliseconds) == 0;
}

// Posted, not sent: a click that opens a modal box would keep a sent message from returning until
// the box is closed, and the test could not answer it. The click has therefore not happened yet
// when this returns.
void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

bool Is32Bit(HANDLE process) {
  BOOL wow64 = FALSE;
  return IsWow64Process(process, &wow64) && wow64;
}

void Close(HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }

namespace {

// The pages of a tab control as the programs' component library makes them:
// a child window of the control for each page, captioned as its tab, made in
// the order of the tabs (so with rising control ids); a page whose tab is
// taken away keeps its window, and the program takes tabs away from the end.
std::vector<HWND> Pages(HWND tabControl) {
  std::vector<HWND> pages;
  for (HWND child = GetWindow(tabControl, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (!HasClass(child, UPDOWN_CLASSA)) pages.push_back(child);
  // The child walk follows the Z order, which can change as pages are brought to the front, so the
  // order of the tabs is restored from the ids.
  std::sort(pages.begin(), pages.end(),
            [](HWND a, HWND b) { return GetDlgCtrlID(a) < GetDlgCtrlID(b); });
  return pages;
}

}  // namespace

// Nothing is read or written in the other program's memory: a view mapped
// into a program (the only way to hand a tab control of another process a
// TCITEMA or a RECT) is mapped by Wine on a thread of that program, which a
// busy one runs in a signal handler wherever it was, its allocator included;
// under the emulator that left the 32-bit program hung on the allocator's
// lock (tests/e2e/emulator/README.md). So the captions are the pages' texts.
std::vector<std::string> TabCaptions(HWND tabControl) {
  std::vector<std::string> captions;
  LRESULT count = 0;
  if (!Send(tabControl, TCM_GETITEMCOUNT, 0, 0, &count) || count <= 0) return captions;
  if (ProcessOf(tabControl) == GetCurrentProcessId()) {
    // A control of this process (the back-end's own test) reads its items here.
    for (LRESULT i = 0; i < count; ++i) {
      char text[256] = {};
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      if (!SendMessageA(tabControl, TCM_GETITEMA, static_cast<WPARAM>(i),
                        reinterpret_cast<LPARAM>(&item)))
        break;
      captions.emplace_back(text);
    }
    return captions;
  }
  const std::vector<HWND> pages = Pages(tabControl);
  // Stops at the number of tabs, since the surplus pages at the end are those whose tab was taken
  // away: with 5 pages and a count of 3, the first 3 captions are returned.
  for (std::size_t i = 0; i < pages.size() && i < static_cast<std::size_t>(count); ++i)
    captions.push_back(Text(pages[i]));
  return captions;
}

// Null also when there are several tab controls, so SelectTab fails instead of picking one by
// chance.
HWND TabControl(HWND window) {
  const auto tabs = FindChildren(window, "SysTabControl32");
  return tabs.size() == 1 ? tabs[0] : nullptr;
}

// Selects the first tab with this caption and returns true only once the selection has changed,
// the window is idle and the page is repainted. If the tab is already selected, no key is posted
// and the waits pass straight through.
bool SelectTab(HWND window, const std::string& caption) {
  const HWND tabs = TabControl(window);
  if (!tabs) return false;
  const auto captions = TabCaptions(tabs);
  const auto found = std::find(captions.begin(), captions.end(), caption);
  if (found == captions.end()) return false;
  const LRESULT index = found - captions.begin();
  LRESULT current = -1;
  if (!Send(tabs, TCM_GETCURSEL, 0, 0, &current)) return false;
  // The arrow keys, as a user moves between tabs: only the control itself
  // notifies its parent of a new selection (the system does not carry
  // WM_NOTIFY across processes), and a click would need the tab's rectangle
  // from the other program's memory.
  const WPARAM key = index > current ? VK_RIGHT : VK_LEFT;
  // One key press per tab between the two. From tab 3 to tab 1 the key is VK_LEFT and the steps
  // run 3, 2, so two presses are posted.
  for (LRESULT step = current; step != index; step += index > current ? 1 : -1) {
    PostMessageA(tabs, WM_KEYDOWN, key, 1);
    // A repeat count of 1, with bit 30 (the key was down before) and bit 31 (it is being released)
    // set, as a real WM_KEYUP carries them.
    PostMessageA(tabs, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
  }
  // Waited for as a state: a message sent meanwhile (the idle wait's) is
  // answered before the posted keys, so "idle" can come before the keys.
  if (!PollUntil([&] {
        LRESULT selected = -1;
        return Send(tabs, TCM_GETCURSEL, 0, 0, &selected) && selected == index;
      }))
    return false;
  // The control selects the tab while it handles the key; a message sent
  // now is answered once that handling (the page's switch) is over. The new
  // page is on the screen only once painted, which a screenshot must not
  // race: the repaint is asked for now and done before RedrawWindow returns
  // (WM_PAINT is sent to another thread's windows).
  return WaitUntilIdle(window) &&
         RedrawWindow(window, nullptr, nullptr,
                      RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW) != FALSE;
}

// Returns when the window is up, has failed or the budget has run out. The event is made before
// the thread because Run signals it; without it no thread is started.
OtherProgramWindow::OtherProgramWindow(const std::string& title)
    : title_(title), ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  if (!ready_) return;
  thread_ = Handle(CreateThread(nullptr, 0, &OtherProgramWindow::Run, this, 0, nullptr));
  if (thread_) WaitForSingleObject(ready_.get(), static_cast<DWORD>(kStateBudget.count() * 1000));
}

// Waits for the thread, because Run works on this object and must be finished with it before the
// members are destroyed.
OtherProgramWindow::~OtherProgramWindow() {
  if (!thread_) return;
  // The window's close ends its thread's loop.
  if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
  WaitForSingleObject(thread_.get(), static_cast<DWORD>(kStateBudget.count() * 1000));
}

// The window is created on this thread because a window's messages go to the thread that made it,
// and so the loop below has to run here too.
DWORD WINAPI OtherProgramWindow::Run(void* self) {
  auto* other = static_cast<OtherProgramWindow*>(self);
  // Registered once for the whole process, as a second registration of the same class name would
  // fail; later windows use the same atom.
  static const ATOM atom = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) CALLBACK -> LRESULT {
      if (message == WM_DESTROY) PostQuitMessage(0);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    };
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "KorvelTestOtherProgram";
    return RegisterClassExA(&wc);
  }();
  other->window_ = CreateWindowExA(0, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(atom)),
                                   other->title_.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 480, 360,
                                   nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (other->window_) ShowWindow(other->window_, SW_SHOWNORMAL);
  // Signalled even when the window could not be made, or the constructor would wait out its whole
  // budget.
  SetEvent(other->ready_.get());
  if (!other->window_) return 1;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

// Recognizes a message box by its content, since other dialogs share the class #32770: its direct
// children may only be statics and buttons, and one static must have the id under which
// FindMessageBox reads the message. A dialog with an edit field, for example, is turned down.
bool IsMessageBox(HWND window) {
  if (!HasClass(window, "#32770") || !IsWindowVisible(window)) return false;
  bool hasMessage = false;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const bool isStatic = HasClass(child, "Static");
    if (!isStatic && !HasClass(child, "Button")) return false;
    if (isStatic && GetDlgCtrlID(child) == 0xFFFF) hasMessage = true;
  }
  return hasMessage;
}

// Only the handle is taken during the enumeration; title and text are read afterwards. The box may
// close in between, in which case they come back empty.
std::optional<Box> FindMessageBox(DWORD processId) {
  struct Search {
    DWORD processId;
    HWND found;
  } search{processId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) CALLBACK -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (ProcessOf(window) != s.processId || !IsMessageBox(window)) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (!search.found) return std::nullopt;
  return Box{search.found, Text(search.found), Text(GetDlgItem(search.found, 0xFFFF))};
}

std::optional<Box> WaitForMessageBox(DWORD processId, Ms timeout) {
  std::optional<Box> box;
  PollUntil([&] { return (box = FindMessageBox(processId)).has_value(); }, timeout);
  return box;
}

// False means that the box has no such button and nothing was clicked, so a caller can try another
// id. True means that the click was posted, not that the box has closed.
bool Answer(const Box& box, int buttonId) {
  if (!HasButton(box.window, buttonId)) return false;
  Click(GetDlgItem(box.window, buttonId));
  return true;
}

// Polls for `done` and answers each box of the process that appears meanwhile. Boxes are appended
// to `answered`, so one list can collect them over several waits. `done` is tested first, so a box
// that is up when it comes true stays unanswered.
bool WaitDismissingBoxes(DWORD processId, const std::function<bool()>& done,
                         std::vector<Box>& answered, Ms timeout) {
  HWND lastAnswered = nullptr;
  return PollUntil(
      [&] {
        if (done()) return true;
        const auto box = FindMessageBox(processId);
        // A box stays on screen for a moment after its button is posted.
        if (box && box->window != lastAnswered) {
          answered.push_back(*box);
          lastAnswered = box->window;
          // OK is tried first, then Cancel, then No. A yes/no box has neither of the first two, so
          // it gets No.
          if (!Answer(*box, IDOK) && !Answer(*box, IDCANCEL)) Answer(*box, IDNO);
        }
        return false;
      },
      timeout);
}

REGSAM RegistryView() { return standins::RegKey::view(); }

REGSAM OtherRegistryView() {
  return RegistryView() == KEY_WOW64_32KEY ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

// Asks for the size first and then for the data. No value comes back if the key or the value is
// missing, or if the value has grown between the two calls and no longer fits.
std::optional<RegistryValue> ReadValue(HKEY root, const std::string& key,
                                       const std::string& name) {
  standins::RegKey opened;
  if (!opened.open(root, key, KEY_QUERY_VALUE)) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(opened.get(), name.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryValue value{type, std::string(size, '\0')};
  if (RegQueryValueExA(opened.get(), name.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(value.data.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.data.resize(size);
  const bool isString = type == REG_SZ || type == REG_EXPAND_SZ;
  // Strings are usually stored with their terminator: "abc" takes 4 bytes and comes back as 3
  // characters. Only one null is removed, and other types keep all their bytes.
  if (isString && !value.data.empty() && value.data.back() == '\0') value.data.pop_back();
  return value;
}

// Creates the key if it is missing and stores the bytes exactly as given; a terminator, where the
// type needs one, must already be in the data, as WriteString sees to.
bool WriteValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
                const std::string& data, REGSAM view) {
  standins::RegKey opened;
  return opened.create(root, key, view) && RegSetValueExA(opened.get(), name.c_str(), 0, type,
                                        reinterpret_cast<const BYTE*>(data.data()),
                                        static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

bool WriteString(HKEY root, const std::string& key, const std::string& name,
                 const std::string& value, DWORD type, REGSAM view) {
  // One more than the size takes in the terminating null that c_str() guarantees: "ab" is stored
  // as 3 bytes.
  return WriteValue(root, key, name, type, std::string(value.c_str(), value.size() + 1), view);
}

bool WriteDword(HKEY root, const std::string& key, const std::string& name, DWORD value,
                REGSAM view) {
  return WriteValue(root, key, name, REG_DWORD,
                    std::string(reinterpret_cast<const char*>(&value), sizeof value), view);
}

// What counts is that the value is gone, so one that was not there is a success.
bool DeleteValue(HKEY root, const std::string& key, const std::string& name) {
  standins::RegKey opened;
  if (!opened.open(root, key, KEY_SET_VALUE)) return true;
  const LONG result = RegDeleteValueA(opened.get(), name.c_str());
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool DeleteKey(HKEY root, const std::string& key, REGSAM view) {
  // RegDeleteTreeA takes no view: the tree is emptied through a key opened in
  // the view, then the key itself deleted in it.
  {
    standins::RegKey opened;
    if (!opened.open(root, key, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE,
                     view))
      return true;
    if (RegDeleteTreeA(opened.get(), nullptr) != ERROR_SUCCESS) return false;
  }
  // Refuses a key that still has subkeys, which is why the tree was emptied first.
  const LONG result = RegDeleteKeyExA(root, key.c_str(), view, 0);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// True for a folder as well as for a file.
bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Binary mode keeps line ends and other bytes as they are. An empty file gives an empty string; no
// value means that it could not be opened.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Flushed before the result is taken, so an error that shows only when the buffer is written out
  // is reported too. A failed open also ends here as false.
  return static_cast<bool>(out.flush());
}

// Gives 0 for a missing file as for an empty one. The two halves make one 64-bit number: high 1
// and low 5 give 4294967301.
std::uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

namespace {
// 1048576 bytes, so a large file is never held in memory as a whole.
constexpr DWORD kPiece = 1 << 20;

// Reads up to a piece; false at the end or on failure.
bool ReadPiece(HANDLE file, std::vector<char>& piece) {
  DWORD read = 0;
  piece.resize(kPiece);
  const bool ok = ReadFile(file, piece.data(), kPiece, &read, nullptr) != FALSE;
  // Cut to what was read, so the last piece is shorter and an empty one marks the end.
  piece.resize(ok ? read : 0);
  return !piece.empty();
}

// Shares the file for reading only, so the open fails while another handle has it open for
// writing.
Handle OpenToRead(const std::string& path) {
  return Handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}
}  // namespace

// The pointer passed to `use` is valid only during the call, as the next piece overwrites the
// buffer. An empty file gives true without any call.
bool ReadInPieces(const std::string& path, const std::function<void(const char*, DWORD)>& use) {
  const Handle file = OpenToRead(path);
  if (!file) return false;
  std::vector<char> piece;
  while (ReadPiece(file.get(), piece)) use(piece.data(), static_cast<DWORD>(piece.size()));
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  const Handle first = OpenToRead(a);
  const Handle second = OpenToRead(b);
  // Different sizes settle it without reading. Equal sizes also keep the two reads in step, so the
  // end of the first file is the end of both.
  if (!first || !second || FileSize(a) != FileSize(b)) return false;
  std::vector<char> one, other;
  for (;;) {
    // A file of one and a half pieces takes three rounds: a full piece, half a piece, then an
    // empty one that ends the loop with true.
    const bool more = ReadPiece(first.get(), one);
    ReadPiece(second.get(), other);
    if (one != other) return false;
    if (!more) return true;
  }
}

// Returns the area as 24-bit rows, the bottom row first, or an empty string if the area is empty
// or a call fails. The header is filled in only on success.
std::string ScreenPixels(const RECT& area, BITMAPINFOHEADER* header) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return {};
  ScreenCopy copy(width, height);
  if (!copy.bitmap() ||
      !BitBlt(copy.memory(), 0, 0, width, height, copy.screen(), area.left, area.top, SRCCOPY)) {
    return {};
  }
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // positive: bottom-up
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // Rows of a bitmap are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 +
  // 3) & ~3 gives 16.
  const DWORD rowSize = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::string pixels(static_cast<size_t>(rowSize) * height, '\0');
  if (!GetDIBits(copy.memory(), copy.bitmap(), 0, height, pixels.data(),
                 reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS)) {
    return {};
  }
  if (header) *header = info;
  return pixels;
}

namespace {

// The whole screen.
std::string CaptureScreen(BITMAPINFOHEADER& info) {
  return ScreenPixels({0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, &info);
}

}  // namespace

// Returns the path of the saved file, or an empty string if the capture or the writing failed. If
// the screen never settles, the last capture is saved all the same.
std::string SaveScreenshot(const std::string& name, Ms settle) {
  const std::string path = ArtifactPath(name);

  // A window that just appeared may still be painting: wait (a while at most)
  // for two captures in a row to agree.
  BITMAPINFOHEADER info{};
  std::string pixels = CaptureScreen(info);
  if (settle.count() > 0) {
    PollUntil(
        [&] {
          std::string again = CaptureScreen(info);
          const bool settled = again == pixels;
          // Each capture is compared with the one just before it and not with the first, so a
          // screen that changes and then comes to rest still settles.
          pixels = std::move(again);
          return settled;
        },
        settle);
  }
  if (pixels.empty()) return {};

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers directly, as 24-bit colour needs no colour table: 14 + 40
  // bytes put them at offset 54.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ostringstream out;
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out << pixels;
  return WriteWholeFile(path, out.str()) ? path : std::string();
}

bool UnderWine() {
  // Wine's ntdll exports this function and the one of Windows does not. The module is loaded in
  // every process, so its handle is there without loading it.
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Only builds the path and creates nothing. Without the variable, "x" gives C:\x.
std::string WorkFolder(const std::string& name) {
  const char* work = std::getenv("KORVEL_E2E_WORK");
  return (work && *work ? std::string(work) : std::string("C:")) + "\\" + name;
}

}  // namespace driver
