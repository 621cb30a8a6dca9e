#pragma once
// Helpers for end-to-end tests: start a program, find its windows and
// controls, read and press them, answer its message boxes, look at the
// registry and files it touched, and take screenshots.
//
// Every wait polls with a deadline: a window that never comes fails the test
// after the test bed's budget (standins/win/budget.h) instead of hanging the
// run, and ends the moment its state comes.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standins/win/budget.h"
#include "standins/win/raii.h"

namespace driver {

using Ms = std::chrono::milliseconds;
// The one limit of every wait for a state of the programs.
using standins::kStateBudget;

// Owns a kernel handle: the stand-ins' owner.
using Handle = standins::Handle;

// Polls `done` every `interval` until it holds; false when the time is up
// first, or at once when a watched program has died (below). Every wait of
// the tests is one of these.
constexpr Ms kPollInterval{20};
bool PollUntil(const std::function<bool()>& done, Ms timeout = kStateBudget,
               Ms interval = kPollInterval);

// ---- A program that dies or stops answering ----

// A message sent to another program's window waits the budget at most for
// the answer; a program that let one such wait run out (it hangs) gets
// kSilentLimit after that, until it answers again.
constexpr Ms kSilentLimit{1000};
// SendMessageTimeoutA within those limits; false when the window did not
// answer (a dead window, a hung or ended program).
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr);

// What the waits report a watched program's loss with (the tests hand it to
// GoogleTest as a failure); stderr when none is set. Returns the one before.
std::function<void(const std::string&)> SetReporter(std::function<void(const std::string&)> report);

// While one of these lives, every wait ends at once when the program is
// lost: ended with an exit code other than 0 (a crash, an abort, a kill: a
// program closing or let go by a session's end exits with 0), or hung (it let
// a message wait its budget). The loss is reported once: its
// name, its exit code or the hang, and the last lines of the test's log
// (KORVEL_E2E_LOG, set by the runner), where Wine and the C library write
// what a dying program said.
class WatchedProgram {
 public:
  WatchedProgram(HANDLE process, std::string name);
  ~WatchedProgram();
  WatchedProgram(const WatchedProgram&) = delete;
  WatchedProgram& operator=(const WatchedProgram&) = delete;

 private:
  Handle process_;
};
// Whether a watched program is lost (reported on the first call that saw it).
bool WatchedProgramLost();

// A started program. One still running when this goes out of scope is
// terminated, so a failed test leaves nothing behind for the next one.
class Process {
 public:
  // Empty when CreateProcessA fails; lastError() tells why.
  static Process Start(const std::string& exe, const std::string& arguments = "");

  Process() = default;
  explicit operator bool() const { return static_cast<bool>(process_); }
  DWORD id() const { return id_; }
  HANDLE handle() const { return process_.get(); }
  DWORD lastError() const { return error_; }

  bool WaitForExit(Ms timeout = kStateBudget) const;
  bool Running() const;
  // STILL_ACTIVE while running.
  DWORD ExitCode() const;
  void Terminate();

  ~Process();
  Process(Process&&) = default;
  Process& operator=(Process&&) = default;

 private:
  Handle process_;
  DWORD id_ = 0;
  DWORD error_ = 0;
};

// The folder of the running test program (the build's bin folder), with a
// trailing backslash.
std::string BinDir();
// Where a file the run keeps goes (screenshots, stacks): the folder named by
// KORVEL_E2E_ARTIFACTS, the bin folder when unset.
std::string ArtifactPath(const std::string& name);

// ---- A program that hangs ----

// The processes whose program file is `exeName` ("tarnsql8.exe"), by id.
std::vector<DWORD> ProcessesNamed(const std::string& exeName);
// The threads of the process, by id.
std::vector<DWORD> ThreadsOf(DWORD processId);

// Every process that has top-level windows, by id, with its program file and
// how many: the order in which a session's end asks them.
std::string WindowOwners();

// The call stacks of every thread of the process, as Wine's debugger prints
// them; a line saying why when they cannot be taken (a system without
// winedbg, such as Windows itself).
std::string ThreadStacks(DWORD processId);
// For a start that showed nothing within the budget: takes the stacks of the
// program's threads, keeps them as an artifact (stacks-<id>.txt, which the
// run names its frames in) and ends the program. Returns what the test's
// failure should say: the stacks, so the hang names the call it hangs in.
std::string EndHungStart(Process& program);

// ---- Windows and controls ----

std::string ClassName(HWND window);
// Class names compare without regard to case, as the system registers them.
bool HasClass(HWND window, const std::string& className);
// WM_GETTEXT, which the system carries across processes.
std::string Text(HWND window);
DWORD ProcessOf(HWND window);
// Whether the process runs 32-bit code (a 32-bit program, emulated here).
bool Is32Bit(HANDLE process);
bool IsEnabled(HWND window);
bool IsVisible(HWND window);
LONG_PTR Style(HWND window);

// A top-level window; empty fields match anything.
struct WindowQuery {
  std::string className;
  std::string title;
  DWORD processId = 0;
  bool visibleOnly = true;
};
HWND FindTopLevel(const WindowQuery& query);
HWND WaitForWindow(const WindowQuery& query, Ms timeout = kStateBudget);

// All descendants of a window, depth first in the system's order.
std::vector<HWND> Descendants(HWND parent);
// The first descendant of the class whose text is exactly `text`.
HWND FindChild(HWND parent, const std::string& className, const std::string& text);
HWND FindChildById(HWND parent, int id);
std::vector<HWND> FindChildren(HWND parent, const std::string& className);

// Returns once the window's thread has handled what is queued for it and
// waits for input, so what it paints is on screen; false after the timeout.
bool WaitUntilIdle(HWND window, Ms timeout = kStateBudget);

// Posted, not sent: a click that opens a modal box would otherwise block the
// test until somebody answers the box.
void Click(HWND button);
void Close(HWND window);

// The captions of the tabs of a tab control: of another program, read from
// its pages' windows (driver.cpp says why), so that nothing of the other
// program's memory is read or written; of this process, its items.
std::vector<std::string> TabCaptions(HWND tabControl);
// The window's one tab control; none when it has none or several.
HWND TabControl(HWND window);
// Makes the tab with this caption the shown page of the window's tab
// control, as the arrow keys would; true once the window shows it.
bool SelectTab(HWND window, const std::string& caption);

// A top-level window of another program on the screen, as a program the
// user works in beside the one under test: this process's, with a thread of
// its own that handles its messages. Closed, and its thread ended, with this.
class OtherProgramWindow {
 public:
  explicit OtherProgramWindow(const std::string& title);
  ~OtherProgramWindow();
  OtherProgramWindow(const OtherProgramWindow&) = delete;
  OtherProgramWindow& operator=(const OtherProgramWindow&) = delete;
  // Null when the window could not be made.
  HWND window() const { return window_; }

 private:
  static DWORD WINAPI Run(void* self);
  std::string title_;
  Handle ready_;
  Handle thread_;
  HWND window_ = nullptr;
};

// ---- Message boxes ----

struct Box {
  HWND window = nullptr;
  std::string title;
  std::string text;
};

// A visible #32770 dialog holding only statics and buttons, one of them the
// message static (id 0xFFFF) — unlike the program's own dialogs.
bool IsMessageBox(HWND window);
std::optional<Box> FindMessageBox(DWORD processId);
std::optional<Box> WaitForMessageBox(DWORD processId, Ms timeout = kStateBudget);
// Presses the button with that id (IDOK, IDYES, IDNO, IDCANCEL); false when
// the box has no such button.
bool Answer(const Box& box, int buttonId);

// Waits until `done` holds, answering every message box of the process in
// the meantime with OK (Cancel or No when there is no OK). Each answered box
// is appended to `answered`.
bool WaitDismissingBoxes(DWORD processId, const std::function<bool()>& done,
                         std::vector<Box>& answered, Ms timeout = kStateBudget);

// ---- Registry ----

// The registry view of the programs under test, for every key the driver
// opens: KEY_WOW64_32KEY when they are 32-bit (KORVEL_REGISTRY_VIEW=32), as
// a 32-bit program on 64-bit Windows reads the 32-bit view; 0 otherwise.
REGSAM RegistryView();
// The other view: the one the programs under test do not see by themselves.
REGSAM OtherRegistryView();

struct RegistryValue {
  DWORD type = REG_NONE;
  std::string data;  // raw bytes; REG_SZ without its terminating NUL
};
std::optional<RegistryValue> ReadValue(HKEY root, const std::string& key, const std::string& name);
// The data as given, of any type. The writes and DeleteKey work in the
// programs' view unless given another.
bool WriteValue(HKEY root, const std::string& key, const std::string& name, DWORD type,
                const std::string& data, REGSAM view = RegistryView());
bool WriteString(HKEY root, const std::string& key, const std::string& name, const std::string& value,
                 DWORD type = REG_SZ, REGSAM view = RegistryView());
bool WriteDword(HKEY root, const std::string& key, const std::string& name, DWORD value,
                REGSAM view = RegistryView());
// True when the value is gone afterwards (also when it never existed).
bool DeleteValue(HKEY root, const std::string& key, const std::string& name);
bool DeleteKey(HKEY root, const std::string& key, REGSAM view = RegistryView());

// ---- Files ----

bool FileExists(const std::string& path);
// The size the file system states; 0 for a file that is not there.
std::uint64_t FileSize(const std::string& path);
std::optional<std::string> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& contents);
// Reads a file in pieces of 1 MiB, handing each to `use`; false when it
// cannot be read. The large storages do not fit comfortably in memory twice.
bool ReadInPieces(const std::string& path, const std::function<void(const char*, DWORD)>& use);
// Both files are there and hold the same bytes, compared in pieces.
bool SameFile(const std::string& a, const std::string& b);

// ---- Screenshots ----

// What the screen shows in the area, as bottom-up 24-bit rows padded to
// whole words, as BMP files store them (header: their format); empty on
// failure.
std::string ScreenPixels(const RECT& area, BITMAPINFOHEADER* header = nullptr);

// Saves the whole screen as a 24-bit BMP named `name` in the folder named by
// KORVEL_E2E_ARTIFACTS (the bin folder when unset), once the screen has
// stopped changing (`settle` at most; none for a screen that keeps changing,
// such as a moving progress bar). Returns the path, empty on failure.
std::string SaveScreenshot(const std::string& name, Ms settle = Ms{5000});

// ---- Where the tests run ----

// Under Wine (its ntdll exports wine_get_version) a test may take a path a
// Windows machine does not offer: a stub in place of Explorer, a small drive
// of the run's own. On Windows such a test skips itself and says why.
bool UnderWine();
// A folder for a test's own files: KORVEL_E2E_WORK\name when that is set
// (the Windows kit keeps everything in a folder of its own), else C:\name.
std::string WorkFolder(const std::string& name);

}  // namespace driver
