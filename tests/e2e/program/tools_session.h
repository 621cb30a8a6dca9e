#pragma once
// korveltools.exe driven end to end: a machine prepared by korvelsetup in a
// folder of the test's own, the program started on it, its tabs, figures,
// buttons and boxes, and its end.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "korveltools.h"

namespace tools {

using korveltools::kSettingsKey;
using korveltools::kTitle;
extern const char kServerClass[];
extern const char kServerTitle[];

// The stacks of every server process, the one that shows the server's window
// and any other still there (an earlier one on its way out): what a program
// that waits on a kernel call is waiting for.
std::string ServerStacks();

// Runs korvelsetup.exe to its end; its exit code, STILL_ACTIVE after `timeout`.
DWORD Setup(const std::string& arguments, driver::Ms timeout = driver::kStateBudget);

// korvel-e2e\<name> in the work folder (driver::WorkFolder) after
// `korvelsetup prepare` with `options`.
struct Machine {
  std::string root;
  std::string Database() const { return root + "\\Database\\zq8.fil"; }
  std::string DatabaseDir() const { return root + "\\Database"; }
  std::string Common() const { return root + "\\Common"; }
  // A folder of the machine's own, empty (created anew) or holding what the
  // test puts there.
  std::string EmptyFolder(const std::string& name) const;
};
std::optional<Machine> Prepare(const std::string& name, const std::string& options = "");

// What the Clean tab shows.
struct Figures {
  std::string reserved;
  std::string reservedUnit;
  std::string used;
  std::string usedUnit;
  int bar = -1;
  bool operator==(const Figures& other) const;
};
void PrintTo(const Figures& figures, std::ostream* out);
// What the Clean tab must show for the file as it is on the disk now (the
// server must not hold it).
std::optional<Figures> ExpectedFigures(const std::string& database);

// True when nobody else has the file open (the server holds it exclusively).
bool OpensExclusively(const std::string& path);
// A fingerprint of the contents, for files that change under the test.
std::uint64_t Fingerprint(const std::string& path);
// The file's SHA-256 in lowercase hex as a tool of the system gives it: under
// Wine Debian's sha256sum (a Unix program, which Wine starts as it is), on
// Windows certutil -hashfile. Empty when the tool did not answer.
std::string DigestByTool(const std::string& path);

// GetWindowTextA answers from the system's copy of the caption for a window
// of another process, without sending it a message: usable while the
// program's thread is busy in a long job.
std::string StoredText(HWND window);

// The box that ends a job, with the tabs shown while it is up.
struct Outcome {
  std::optional<driver::Box> box;
  std::vector<std::string> tabs;
};

// The program, ended on every way out of a test together with the server it
// started (the next machine cannot be prepared while the server holds the file).
class Tools {
 public:
  // The program of that name in the bin folder: korveltools.exe, or a build
  // of it made for one test.
  explicit Tools(std::string program = "korveltools.exe") : program_(std::move(program)) {}
  ~Tools();
  Tools(const Tools&) = delete;
  Tools& operator=(const Tools&) = delete;

  // Launches and waits until the main window or a message box shows.
  ::testing::AssertionResult Start();
  // Start, and the main window shows with all tabs and no box.
  ::testing::AssertionResult StartConnected();
  // The main window, once it shows; answers nothing.
  HWND WaitForWindow();
  // For a failure's message: whether the program runs, the captions of its
  // windows (the wait window tells the step it is in), whether its server runs.
  std::string StartState() const;
  // What the tabs of a program that should show all three are: how many, what
  // they read, the program's windows and threads, the servers' threads, and
  // the screen as an artifact.
  std::string TabState() const;
  // The stacks of the program's threads and of every server process's.
  std::string Stacks() const;

  std::optional<driver::Box> WaitForBox(driver::Ms timeout = driver::kStateBudget) const;
  // Presses the box's button and waits until the box is gone, so that the
  // next wait does not find it again.
  bool Reply(const driver::Box& box, int buttonId) const;
  // Waits for the box that ends a job.
  Outcome WaitForOutcome(driver::Ms timeout = driver::kStateBudget) const;
  // After a job: the program idles, connected again.
  ::testing::AssertionResult Reconnected() const;

  HWND window() const { return window_; }
  const driver::Process& process() const { return process_; }

  std::vector<std::string> Tabs() const;
  bool HasAllTabs() const;
  // Makes the tab with this caption the shown page, as a click on it would.
  bool SelectTab(const std::string& caption) const;
  HWND Button(const std::string& text) const;
  // Presses the button (even on a page not shown) and waits for the box it brings.
  std::optional<driver::Box> Press(const std::string& text) const;
  Figures ReadFigures() const;
  // Sets the folder field as typing would: the program hears EN_CHANGE.
  void SetBackupFolder(const std::string& folder) const;

  // The wait window: a child of the main window captioned "Please wait...",
  // on screen with this text.
  HWND WaitForWaitWindow(const std::string& text) const;
  // The copy dialog: a top-level window of the program owned by the main window.
  HWND WaitForCopyDialog(const std::string& caption) const;

  // WM_CLOSE to the main window; true when the program ended by itself with
  // exit code 0 and showed no box on the way.
  ::testing::AssertionResult Close();
  // Ends the program as a power cut would: no longer watched (driver::WatchedProgram).
  void Kill() {
    watch_.reset();
    process_.Terminate();
  }

 private:
  bool Launch();
  bool WaitWindowOrBox();

  std::string program_;
  driver::Process process_;
  // From the start: a death of the program ends the test's waits at once.
  std::optional<driver::WatchedProgram> watch_;
  HWND window_ = nullptr;
};

// PBM_GETPOS of a progress bar.
int BarPosition(HWND bar);

::testing::AssertionResult IsBox(const std::optional<driver::Box>& box, const std::string& title,
                                 const std::string& text);

// The registry values the machines set, removed so that later tests of the
// run find no storage of ours.
void ForgetMachine();

// Prepares a machine with `options`, starts the program on it connected and
// types an empty folder "Backups" into its folder field: where a backup
// test begins.
::testing::AssertionResult StartForBackup(Tools& program, const std::string& name,
                                          const std::string& options, Machine& machine,
                                          std::string& folder);

// A suite of tests on prepared machines, forgotten when the suite ends.
class MachineSuite : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { ForgetMachine(); }
};

// Why this program's thread cannot be held here (nullptr where it can): this
// test bed runs 32-bit programs under qemu, and Wine suspends a thread with a
// signal that qemu hands to the emulated thread. Held that way, the program
// has now and then hung, or started no server after the job. The 64-bit
// build runs every held case; on Windows (the kit) the 32-bit one does too.
const char* CannotHoldThreadOf(const Tools& program);

// The program's thread during a copy, held still and let go one step at a
// time (a copy of a few hundred MiB takes a tenth of a second here). The copy
// reports what it copied at most once per kReportInterval of the clock
// (kReportEveryMs in platform/win32/files.cpp), and the clock goes on while
// the thread is held: so after a hold longer than that interval the first
// chunk reports and moves the bar, and a step, let go only until the
// temporary file grows, copies a chunk or a few whatever the speed of the
// disk. While held the screen keeps what it last painted, and nothing may be
// sent to the program's windows: the call would wait for ever.
class HeldCopy {
 public:
  HeldCopy(HWND window, std::string temporary)
      : thread_(OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(window, nullptr))),
        temporary_(std::move(temporary)) {
    held_ = thread_ && SuspendThread(thread_.get()) != static_cast<DWORD>(-1);
  }
  ~HeldCopy() { Release(); }
  HeldCopy(const HeldCopy&) = delete;
  HeldCopy& operator=(const HeldCopy&) = delete;
  explicit operator bool() const { return held_; }

  // Lets the copy go on until the temporary file has grown (to at least
  // `size` bytes), then holds it again; false when the copy ended first.
  bool Step(std::uint64_t atLeast = 0) {
    if (!held_) return false;
    Release();
    bool grown = false;
    driver::PollUntil(
        [&] {
          const bool exists = driver::FileExists(temporary_);
          const bool ended = !exists && seen_;  // renamed into place, or removed
          seen_ = seen_ || exists;
          const std::uint64_t size = driver::FileSize(temporary_);
          grown = exists && size > size_ && size >= atLeast;
          if (grown) size_ = size;
          return grown || ended;
        },
        driver::kStateBudget, driver::Ms{1});
    // The report after the chunk paints the bar meanwhile: nothing the test
    // can wait for from outside while the copy goes on.
    if (grown) Sleep(kPaint);
    held_ = SuspendThread(thread_.get()) != static_cast<DWORD>(-1);
    return grown && held_;
  }

  // Holds the thread again wherever it is now.
  bool Hold() {
    if (!held_) held_ = thread_ && SuspendThread(thread_.get()) != static_cast<DWORD>(-1);
    return held_;
  }

  // Lets the copy go on for good, after a hold long enough for the next
  // chunk to report (and handle what was posted meanwhile).
  void Release() {
    if (!held_) return;
    Sleep(static_cast<DWORD>(kHold.count()));
    ResumeThread(thread_.get());
    held_ = false;
  }

 private:
  static constexpr driver::Ms kReportInterval{40};
  static constexpr driver::Ms kHold = kReportInterval + driver::Ms{20};
  static constexpr DWORD kPaint = 2;
  driver::Handle thread_;
  std::string temporary_;
  bool held_ = false;
  bool seen_ = false;
  std::uint64_t size_ = 0;
};

}  // namespace tools
