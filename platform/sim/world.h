#pragma once
// The simulated world behind the sim back-end: a virtual clock that drives the
// timers, an in-memory registry, files and folders, top-level windows of other
// processes, scripted answers to the user's dialogs, and an ordered record of
// what the user would have seen. Unit tests arrange it and assert on it.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/registry.h"
#include "platform/types.h"

namespace plat::sim {

// Windows rules for names: case-insensitive (ASCII), backslash separators,
// repeated separators and a trailing one (except after a drive) ignored.
std::string NormalizePath(const std::string& path);
std::string UpperAscii(std::string text);

constexpr std::uint32_t kRegNone = 0, kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4;

struct RegValue {
  std::uint32_t type = kRegSz;
  std::string data;  // raw bytes as stored (strings without the terminating NUL unless given)
};

struct FileNode {
  bool folder = false;
  std::string data;       // content, when not synthetic
  std::uint64_t size = 0;
  bool synthetic = false;  // a large file whose bytes are not kept: byte i is (i * 7 + 3) & 0xFF
  bool readOnly = false;
  bool hidden = false;
  bool locked = false;     // held open with no sharing by another process, for good
  std::uint64_t heldUntil = 0;  // held so, as by a virus scanner, until this time
  std::string name;        // the name as created
  // Who may open the file (its owner and access list), as a tag: a new file
  // has its folder's ("") and a copy does not take the source's along; a
  // replacement takes the replaced file's.
  std::string security;
  bool changesDenied = false;  // a folder the user may not add files to or change files in
  // A folder on a share that grants Change: nothing in it opens for WRITE_DAC,
  // so the system's replacement cannot carry the replaced file's security.
  bool changeOnly = false;
  // A folder on a file system that refuses the replacement's metadata merge.
  bool refusesMerge = false;
};

// How the system's replacement of an existing file fails (ReplaceFile's
// partial outcomes).
enum class ReplaceFault {
  None,
  RemoveReplaced,    // ERROR_UNABLE_TO_REMOVE_REPLACED: both files keep their names
  // ERROR_UNABLE_TO_MOVE_REPLACEMENT: with a backup name both files keep their
  // names (as documented)
  MoveReplacement,
  // ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the target under the backup name, the
  // replacement under its own
  MoveReplacement2,
};

// What World::SystemException throws inside a guarded call.
struct SystemFault {
  bool processDamaged = false;
};

struct SimWindow {
  std::string className;
  std::string title;
  // Called for every message posted to the window.
  std::function<void(unsigned message, std::uintptr_t wParam)> onPost;
  // On the screen, visible and enabled: a window that can be activated.
  bool onScreen = false;
};

// A message box as the user saw it.
struct BoxSeen {
  std::string text;
  std::string owner;  // the owner form's name; empty for a box on its own
  bool inFront;       // it came up as the foreground window
};

class World {
 public:
  static World& Get();
  void Reset();  // a fresh world: time 0, empty registry and disk, no windows, empty record

  // ---- clock and messages
  std::uint64_t Now() const { return now_; }
  // Moves the clock on, running scheduled events and recording due timer ticks as messages.
  void Advance(std::uint64_t milliseconds);
  // An event of the outside world at a moment of virtual time (runs as the clock passes it).
  void At(std::uint64_t time, std::function<void()> event);
  // A message for the program: handled by the next ProcessMessages.
  void Post(std::function<void()> message);
  bool HasMessages() const { return !queue_.empty(); }
  void ProcessMessages();
  void WaitMessage(unsigned maxMilliseconds);
  // The session ended (EndSession): Windows ends the program once its
  // WM_ENDSESSION handler returns, so nothing the program posted or set for
  // later runs any more; a message or a tick that would have is a fault.
  bool sessionEnded = false;
  // What the program did that Windows would not have let it do; the unit
  // tests' fixture fails a test that leaves any.
  std::vector<std::string> faults;
  std::uint64_t ProcessedPasses() const { return passes_; }

  // ---- what the user saw
  void Record(std::string entry);
  const std::vector<std::string>& Record() const { return record_; }
  // The entries that start with one of the prefixes, in order.
  std::vector<std::string> Seen(std::initializer_list<const char*> prefixes) const;
  void ClearRecord() { record_.clear(); }

  // ---- the user's answers
  std::deque<MsgResult> boxAnswers;  // answers to message boxes, in order
  // Runs while a message box is up (after it was recorded), before it is answered.
  std::function<void(const std::string& text)> onBox;
  std::deque<std::optional<std::string>> folderAnswers;  // nullopt = Cancel

  // ---- registry
  void SetValue(RootKey root, const std::string& key, const std::string& name, RegValue value);
  void SetString(RootKey root, const std::string& key, const std::string& name,
                 const std::string& text);
  void CreateKey(RootKey root, const std::string& key);
  bool KeyExists(RootKey root, const std::string& key) const;
  std::optional<RegValue> Value(RootKey root, const std::string& key, const std::string& name) const;
  // Keys at or below the path that the user may only read (as without rights on the machine).
  void DenyWrite(RootKey root, const std::string& key);
  // Keys at or below the path that cannot be opened at all.
  void DenyOpen(RootKey root, const std::string& key);
  // The program runs 32-bit on 64-bit Windows (WOW64): its view of
  // HKEY_CLASSES_ROOT\CLSID is the 32-bit copy under Wow6432Node. Arrange the
  // keys by their full names: "Wow6432Node\\CLSID\\..." is what the program
  // reads as "CLSID\\...", and "CLSID\\..." is the 64-bit view.
  bool wow64 = false;
  // TRegistry objects alive now (maintained by the back-end; Reset keeps it,
  // since the objects it counts may outlive a reset).
  int liveRegistries = 0;

  // ---- files
  void AddFolder(const std::string& path);
  void AddFile(const std::string& path, const std::string& content);
  void AddSyntheticFile(const std::string& path, std::uint64_t size);
  FileNode* File(const std::string& path);
  bool Exists(const std::string& path) const;
  std::string Content(const std::string& path) const;  // synthetic bytes generated
  void Remove(const std::string& path);
  // Another process has the file open with no sharing now (locked, or before heldUntil).
  bool Held(const FileNode& node) const { return node.locked || now_ < node.heldUntil; }
  // Faults: a copy that fails once this many bytes of it were written.
  std::optional<std::uint64_t> failCopyAfter;
  // Room left on the disk for new data (nullopt = plenty), on every drive.
  std::optional<std::uint64_t> diskFree;
  std::uint64_t copyChunk = 1 << 20;
  ReplaceFault replaceFault = ReplaceFault::None;
  // Every rename fails, as on a share that has gone away.
  bool renamesFail = false;
  // What every volume's file system is called; volumes that cannot be queried.
  std::string fileSystem = "NTFS";
  bool volumesUnknown = false;
  // Runs after each chunk a copy writes, with the bytes written so far.
  std::function<void(std::uint64_t copied)> onCopyChunk;
  // Runs for each chunk read past the system's cache, from the medium, with the
  // file, the chunk's offset and its bytes, which it may change (a failing
  // stick); false fails the read.
  std::function<bool(const std::string& path, std::uint64_t offset, std::string& chunk)>
      onMediumRead;
  // Runs before a folder or file test answers (the backup folder's tests); a
  // test may raise from it, as a failure inside the caller's handling would.
  std::function<void(const std::string& path)> onPathTest;

  // ---- activation, as Windows hands it (kept by the back-end)
  // A top-level window that comes on screen is activated. When the active
  // window is hidden or destroyed, activation passes to its owner if that is
  // visible and enabled, else to another top-level window: another program's
  // when one is on screen (the program then has no active window and is no
  // longer in front), else another of the program's. A window of a program
  // that is not in front becomes active but does not come to the front (the
  // system's foreground lock).
  Form* activeForm = nullptr;  // the program's active form (GetActiveWindow); null: none, or a box
  bool boxActive = false;      // a message box of the program is the active window
  WindowRef foregroundOther = 0;  // another program's window is in front
  std::vector<BoxSeen> boxes;  // every message box, in order
  // The window in front: a form's name, "box", another program's window's title; "" for none.
  std::string Foreground() const;

  // ---- another copy of the program
  // The session the program runs in: names in the namespace Local\ are this
  // session's own.
  int session = 1;
  // The named kernel objects that exist, by their full names ("Session 1\X"
  // for Local\X, "Global\X"), once for each copy that holds one.
  std::multiset<std::string> kernelObjects;
  // Runs inside app::Run once the main form is on screen, as the user acting
  // while the program's message loop runs (another start of the program).
  std::function<void()> whileRunning;

  // ---- other processes
  WindowRef AddWindow(SimWindow window);
  // Another program's window on the screen, behind the program's own.
  WindowRef AddOtherProgramWindow(const std::string& title);
  void RemoveWindow(WindowRef window);
  WindowRef FindWindow(const std::string& className, const std::string* title) const;
  void PostTo(WindowRef window, unsigned message, std::uintptr_t wParam);
  // What a start of a program does; returns WinExec's code. Default: not found (2).
  std::function<unsigned(const std::string& commandLine, int show)> onStartProgram;
  // Libraries that can be loaded, by full path, with their exports.
  std::map<std::string, std::map<std::string, void*>> libraries;
  std::map<ModuleRef, std::string> loaded;  // modules loaded and not yet freed
  // Where real library code would fault (an access violation): inside
  // os::CallGuarded the call fails; anywhere else the program ends, as it
  // would on Windows, and with it the test process. A fault that says the
  // process can no longer be trusted (a heap found corrupt) ends it anywhere.
  [[noreturn]] void SystemException(bool processDamaged = false);
  int guardedCalls = 0;  // os::CallGuarded calls under way
  std::optional<std::string> windowsDirectory = std::string("C:\\WINDOWS");
  int platformId = kPlatformWin32Nt;
  std::map<int, std::string> strings;
  void LoadStrings(const std::vector<std::pair<int, const char*>>& table);

  // The system error of every refusal below (ERROR_NO_SYSTEM_RESOURCES).
  static constexpr unsigned long kRefusalError = 1450;
  // Forms, by name, whose native window the system refuses; "timer" for the
  // window that receives the timers' ticks.
  std::set<std::string> refusedWindows;
  // Timers that are set but never tick, as when their messages are lost.
  bool timersStall = false;
  // Timers that tick this often whatever their interval (0: at their
  // interval), as when the program's passes block and WM_TIMER comes late.
  std::uint64_t tickEvery = 0;
  // The system sets none of the next this many timers (SetTimer fails).
  int timersRefused = 0;
  // The program's clips (by resource number) that the animation control
  // cannot open: missing from the program, or in a format it does not play.
  std::set<int> unplayableClips;
  // The animation controls that draw their clip's frames now, each on its
  // timer (back-end maintained).
  int clipsPlaying = 0;
  std::vector<Control*> clips;  // the animation controls there are

  // ---- forms (maintained by the back-end)
  std::vector<Form*> forms;
  Form* mainForm = nullptr;  // app::Run's
  Form* captured = nullptr;
  Cursor cursor = crDefault;
  bool inModalBox = false;

  // internal to the back-end
  struct TimerEntry {
    Timer* timer;
    std::uint64_t due;
  };
  std::vector<TimerEntry> timers;
  std::map<std::string, std::map<std::string, RegValue>> registry;  // normalised key path -> values
  std::map<std::string, std::string> keyNames;  // normalised key path -> path as created
  std::vector<std::pair<std::string, bool>> denied;  // prefix, deny-open (else deny-write)
  std::map<std::string, FileNode> disk;
  std::map<WindowRef, SimWindow> windows;
  ModuleRef nextModule = 0x1000;

 private:
  World() = default;
  void RunDueEvents();
  std::uint64_t now_ = 0;
  std::uint64_t passes_ = 0;
  std::multimap<std::uint64_t, std::function<void()>> events_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::string> record_;
  WindowRef nextWindow_ = 0x100;
};

std::string RootName(RootKey root);
// A paint request for a form, as when another window uncovers it.
void Repaint(Form& form);
// The user logs off: each of the program's top-level windows is asked
// (WM_QUERYENDSESSION) and, unless one refuses ("session end refused by NAME
// 'its reason'"), told that the session ends ("session ends", WM_ENDSESSION).
// Both arrive as sent messages do, when the program next handles messages;
// once WM_ENDSESSION's handlers return the program is over (sessionEnded).
void EndSession();
// A session end forced past a refusal (the user's "log off anyway", or
// Restart Manager after its time): each top-level window is told that the
// session ends ("session ends by force", WM_ENDSESSION) whatever it answers.
void ForceEndSession();
// A box that a library of the program shows on its own (no owner), recorded
// as `entry` and answered at once: activation passes on when it goes as it
// does after any box.
void LibraryBox(const std::string& entry);
// The user types a new text into the field: its change runs as an event.
void Type(Edit& edit, const std::string& text);
std::string KeyPath(RootKey root, const std::string& key);

}  // namespace plat::sim
