// Check program for the Win32 back-end: builds the kinds of windows the
// programs use, drives them through a scripted sequence and prints one line per
// check. With a folder argument it stops at each "SHOT name" line until
// <folder>\name.done exists, so a driver can take a screenshot there.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// <windows.h> maps these names to their A/W functions; the platform's are plain functions.
#undef DeleteFile
#undef GetWindowsDirectory
#undef LoadLibrary
#undef MoveFile

#include "platform/application.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/win32/demo/demo_ids.h"
#include "platform/win32/internal.h"

using namespace plat;

namespace {

// Check adds to these two counters and nothing resets them. WinMain prints both at the end and
// returns 1 if g_failed is not 0, so a driver can go by the exit code.
int g_failed = 0;
int g_passed = 0;

// A failed check is counted and printed but does not stop the run, so later checks still execute.
// The flush puts the line out at once, even when stdout is a pipe read by a driver.
void Check(bool ok, const std::string& what) {
  (ok ? g_passed : g_failed)++;
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  std::fflush(stdout);
}

HWND Hwnd(const Control& c) { return c.impl().hwnd; }

const FontLayout kFont{"MS Sans Serif", -11};
const AnimationClip kCopyClip{"shell32.dll", 161, 0, -1};

// The 480 here is the width of the client area, not of the window with its borders: the first
// script step expects client.right == 480.
const FormLayout kMainLayout{
    "Main", {0, 0, 480, 330}, true, FormStyle::Sizeable, FormPosition::ScreenCenter,
    kFont,  "Platform demo"};
const FormLayout kWaitLayout{
    "Wait", {0, 0, 283, 30}, true, FormStyle::Dialog, FormPosition::OwnerFormCenter,
    kFont,  "Please wait"};
const FormLayout kCopyLayout{
    "Copy", {0, 0, 411, 132}, true, FormStyle::Dialog, FormPosition::OwnerFormCenter,
    kFont,  "Copying"};

// A modal form that does its copy inside its own first paint. Copy stores the paths and blocks in
// ShowModal, Paint runs the copy and closes the form, and Progress pumps messages meanwhile so
// that the form stays alive. Everything happens on the one UI thread.
class CopyDialog : public Form {
 public:
  explicit CopyDialog(Form& owner)
      : Form(&owner, kCopyLayout),
        clip(*this, {"Clip", {16, 8, 272, 60}}, kCopyClip),
        bar(*this, {"Bar", {16, 78, 385, 17}, "", kSmooth}),
        cancel(*this, {"Cancel", {168, 104, 75, 25}, "Cancel"}) {
    SetParentWindow(owner);
    OnPaint = [this] { Paint(); };
    // This runs from the message pump in Progress, so the copy stands still while the question is
    // open. Yes only sets the flag; the copy routine, which holds its address, ends the copy after
    // Progress has returned.
    cancel.OnClick = [this] {
      if (MessageDlg("Cancel the copy?", MsgKind::Confirmation) == MsgResult::Yes) cancelFlag = 1;
    };
  }

  // Returns only after the dialog has closed, with the result that Paint stored. The call list is
  // cleared for each run, while done and total keep the previous run's numbers until the first
  // callback.
  bool Copy(const std::string& from, const std::string& to) {
    source = from;
    destination = to;
    // Must be set before ShowModal, because Paint does nothing unless a copy is pending.
    pending = true;
    calls.clear();
    clip.SetActive(true);
    ShowModal();
    clip.SetActive(false);
    return result;
  }

  Animate clip;
  ProgressBar bar;
  Button cancel;
  std::vector<std::uint32_t> calls;  // callback reasons in order
  // Byte counts from the latest callback. The script polls done to learn how far a running copy
  // has got.
  std::int64_t done = 0, total = 0;
  // Last error taken right after the copy; it has a meaning only when Copy returned false.
  DWORD error = 0;

 private:
  // Static because the copy routine takes a plain function pointer; the dialog comes back through
  // data, which is the this pointer that Paint passed. It returns 0 to go on, so cancelling works
  // through cancelFlag alone.
  static std::uint32_t Progress(std::int64_t totalSize, std::int64_t transferred, std::int64_t,
                                std::int64_t, std::uint32_t, std::uint32_t reason, void*, void*,
                                void* data) {
    auto* self = static_cast<CopyDialog*>(data);
    self->calls.push_back(reason);
    self->total = totalSize;
    self->done = transferred;
    // Bytes are shifted to KiB to fit the bar's int range: 50 MiB is 52428800 bytes and becomes
    // 51200. Unshifted, a file of 2 GiB or more would overflow an int.
    self->bar.SetMax(static_cast<int>(totalSize >> 10));
    self->bar.SetPosition(static_cast<int>(transferred >> 10));
    // The copy occupies the UI thread, so without this call the dialog would not repaint, Cancel
    // would not react and the script's timer would not tick until the copy had ended.
    app::ProcessMessages();
    Sleep(60);  // slow enough for a screenshot in the middle
    return 0;
  }

  // Starting from the paint handler means the dialog is already on screen when the copy begins. A
  // repaint with nothing pending returns at once.
  void Paint() {
    if (!pending) return;
    // Cleared before the copy starts, because Progress pumps messages and a repaint arriving there
    // would otherwise start a second copy inside the first.
    pending = false;
    // A Yes from an earlier run leaves the flag at 1, which would cancel the next copy as well.
    // The script relies on this reset when it copies again after cancelling.
    cancelFlag = 0;
    result = fs::CopyFileWithProgress(source, destination, &Progress, this, &cancelFlag, 0);
    // Read before Close, whose own system calls could replace the value.
    error = GetLastError();
    // Ends the modal loop, so that ShowModal returns and Copy can hand back the result.
    Close();
  }

  std::string source, destination;
  bool pending = false;
  bool result = false;
  std::int32_t cancelFlag = 0;
};

// A form placed inside the main form. It counts its OnShow calls, so that WinMain can tell being
// marked visible from really appearing on screen.
class WaitForm : public Form {
 public:
  explicit WaitForm(Form& main)
      : Form(&main, kWaitLayout),
        text(*this, {"Text", {8, 8, 267, 13},
              "Working on a text too long for one line: centred, cut at both edges",
              kCentered | kBold}) {
    SetParent(main);
    OnShow = [this] { ++shows; };
  }
  Label text;
  int shows = 0;
};

// Members are constructed in the order they are declared, and each control takes its parent as an
// argument, so a parent has to be declared before its children. Creation order also sets the Tab
// order and which control a label's Alt key reaches: moving caption, folder or browse changes what
// the keyboard checks see.
class MainForm : public Form {
 public:
  MainForm()
      : Form(nullptr, kMainLayout),
        pages(*this, {"Pages", {0, 0, 100, 100}, "", kAlignClient}),
        general(pages, {"General", {}, "General"}),
        advanced(pages, {"Advanced", {}, "Advanced"}),
        tools(pages, {"Tools", {}, "Tools"}),
        group(general, {"Group", {8, 8, 452, 120}, "Database"}),
        caption(group, {"Caption", {12, 22, 0, 0}, "&Folder:", kAutoSize | kBold}),
        folder(group, {"Folder", {12, 40, 340, 21}, "C:\\korvel\\data"}),
        browse(group, {"Browse", {360, 38, 80, 25}, "&Browse..."}),
        copy(group, {"Copy", {12, 80, 80, 25}, "&Copy"}),
        wrapped(group, {"Wrapped",
                        {110, 72, 240, 40},
                        "A centred label that wraps inside its fixed size over two lines.",
                        kWordWrap | kCentered}),
        picture(general, {"Picture", {12, 140, 40, 40}, "", kTransparent, kPictureId}),
        picture24(general, {"Picture24", {12, 186, 40, 40}, "", kTransparent, kPicture24Id}),
        clip(general, {"Clip", {70, 136, 272, 60}}, kCopyClip),
        bar(general, {"Bar", {12, 236, 448, 17}, "", kSmooth}),
        note(tools, {"Note", {12, 12, 300, 13}, "The tools page."}),
        hiddenNote(advanced, {"Hidden", {12, 12, 300, 13}, "Never seen."}) {
    // Counts edits for the checks in WinMain, which later replaces this handler, first with one
    // that throws and then with a plain one.
    folder.OnChange = [this] { ++changes; };
    clip.SetActive(true);
    ticker.SetInterval(100);
    // Steps by 2 and wraps after 100: 98 gives 100, and 100 gives 102 % 102 = 0.
    ticker.OnTimer = [this] { bar.SetPosition((bar.Position() + 2) % 102); };
    ticker.SetEnabled(true);
  }

  PageControl pages;
  TabSheet general, advanced, tools;
  GroupBox group;
  Label caption;
  Edit folder;
  Button browse, copy;
  Label wrapped;
  Image picture, picture24;
  Animate clip;
  ProgressBar bar;
  Label note, hiddenNote;
  Timer ticker;
  int changes = 0;
};

// Reads the label from the tab control itself, not from the page object, so it shows what the user
// sees. The buffer starts zeroed, so an index without a tab gives an empty string.
std::string TabText(HWND tabs, int index) {
  char text[64] = {};
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof(text);
  SendMessageA(tabs, TCM_GETITEMA, index, reinterpret_cast<LPARAM>(&item));
  return text;
}

// Works on a scratch key under HKEY_CURRENT_USER and removes it at the end. The inner block ends
// the TRegistry objects before the keys are deleted.
void CheckRegistry() {
  const std::string key = "Software\\KorvelPlatformDemo";
  {
    TRegistry reg;
    // "b" is created before "a", so the later check for the names a, b does not just repeat
    // creation order. The "a" key is opened last and is therefore the one the following reads and
    // writes use.
    Check(reg.OpenKey(key + "\\b", true) && reg.OpenKey(key + "\\a", true),
          "registry: create keys");
    reg.WriteString("Name", "value with \"quotes\"");
    Check(reg.ReadString("Name") == "value with \"quotes\"", "registry: REG_SZ round trip");
    Check(reg.ReadString("Missing").empty(), "registry: missing value reads empty");
    // The plain API writes values of chosen types and lengths into the same "a" key, to be read
    // back through reg.
    HKEY raw = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, (key + "\\a").c_str(), 0, KEY_ALL_ACCESS, &raw);
    const DWORD number = 7;
    RegSetValueExA(raw, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    // Three bytes for "abc" leave out the terminating NUL, so the reader has to go by the stored
    // length.
    RegSetValueExA(raw, "Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3);
    // The 8 bytes are the 6 characters of %PATH%, a NUL and an x. The read must stop at the NUL
    // and leave the variable name as it is.
    RegSetValueExA(raw, "Expand", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("%PATH%\0x"), 8);
    RegCloseKey(raw);
    // Becomes true only for an ERegistryException with exactly this text; a read that succeeds or
    // a different message fails the check.
    bool threw = false;
    try {
      reg.ReadString("Number");
    } catch (const ERegistryException& e) {
      threw = std::string(e.what()) == "Invalid data type for 'Number'";
    }
    Check(threw, "registry: REG_DWORD raises 'Invalid data type'");
    Check(reg.ReadString("Unterminated") == "abc", "registry: data without NUL");
    Check(reg.ReadString("Expand") == "%PATH%", "registry: REG_EXPAND_SZ unexpanded, up to NUL");
    Check(reg.ValueExists("Number") && !reg.ValueExists("Missing"), "registry: ValueExists");
    Check(reg.GetDataType("Name") == RegDataType::String &&
              reg.GetDataType("Expand") == RegDataType::ExpandString &&
              reg.GetDataType("Number") == RegDataType::Integer &&
              reg.GetDataType("Missing") == RegDataType::Unknown,
          "registry: GetDataType");
    TRegistry readOnly(kKeyRead);
    Check(readOnly.OpenKeyReadOnly("\\" + key), "registry: open read-only, leading backslash");
    const auto names = readOnly.GetKeyNames();
    Check(names.size() == 2 && names[0] == "a" && names[1] == "b", "registry: subkey names");
    Check(!readOnly.OpenKey(key + "\\none", false), "registry: missing key fails to open");
  }
  // RegDeleteKey refuses a key that still has subkeys, so both children go before their parent.
  RegDeleteKeyA(HKEY_CURRENT_USER, (key + "\\a").c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, (key + "\\b").c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

// Expects dir to exist and source to be a file in it. The plain copy is made, moved and deleted in
// turn, each check building on the one before, so a passing run leaves no extra file behind.
void CheckFiles(const std::string& dir, const std::string& source) {
  Check(fs::IsExistingFolder(dir) && !fs::FileExists(dir), "files: folder");
  Check(fs::FileExists(source) && fs::FindsFile(source) && !fs::FindsFile(dir),
        "files: file found");
  Check(fs::CanOpenExclusive(source), "files: exclusive open");
  {
    // A share mode of 0 makes other attempts to open the file fail until the handle is closed.
    HANDLE held = CreateFileA(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(!fs::CanOpenExclusive(source), "files: exclusive open fails while held");
    CloseHandle(held);
  }
  const std::string copy = dir + "\\plain.bin", moved = dir + "\\moved.bin";
  // The operands run left to right: the first call creates the file that makes the second, with
  // failIfExists set, fail.
  Check(fs::CopyFilePlain(source, copy, false) && !fs::CopyFilePlain(source, copy, true),
        "files: plain copy, failIfExists");
  Check(fs::MoveFile(copy, moved) && !fs::FileExists(copy), "files: move");
  Check(fs::DeleteFile(moved) && !fs::FileExists(moved), "files: delete");
}

void CheckSystem() {
  Check(os::PlatformId() == kPlatformWin32Nt, "system: NT platform");
  // Pointers of 4 bytes mean a 32-bit build, and on 64-bit Windows such a program runs under
  // WOW64.
  Check(os::IsWow64() == (sizeof(void*) == 4), "system: WOW64 exactly for a 32-bit program");
  std::string windows;
  Check(os::GetWindowsDirectory(windows, 260) && windows.size() > 3,
        "system: Windows folder " + windows);
  Check(os::LoadLibrary("kernel32.dll") == 0 && os::LoadLibrary("") == 0,
        "system: relative library name refused");
  // Uses the folder filled in by the GetWindowsDirectory check above, so that check has to come
  // first.
  const ModuleRef kernel = os::LoadLibrary(windows + "\\system32\\kernel32.dll");
  Check(kernel != 0 && os::GetProcAddress(kernel, "GetTickCount") != nullptr,
        "system: library by full path");
  os::FreeLibrary(kernel);
  os::FreeLibrary(0);
  Check(os::StartProgram("no_such_program_here arg", SW_HIDE) == 2, "system: missing program -> 2");
  Check(os::StartProgram("cmd.exe /c exit 0", SW_HIDE) == 33, "system: cmd.exe started -> 33");
  Check(os::LoadResString(kStringId) == "Demo string from the string table" &&
            os::LoadResString(9999).empty(),
        "system: string table");
  Check(os::FindTopWindow("KorvelForm", "Platform demo") != 0, "system: FindTopWindow by title");
}

// Writes whole 1 MiB blocks, so a size that is not a multiple is rounded up; 50 << 20 takes
// exactly 50 writes. An existing file is overwritten, and a failed write ends the loop and returns
// false.
bool MakeFile(const std::string& path, std::int64_t size) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> block(1 << 20);
  // The cast keeps the low 8 bits, giving a repeating pattern: index 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  DWORD written = 0;
  bool ok = true;
  for (std::int64_t left = size; ok && left > 0; left -= static_cast<std::int64_t>(block.size()))
    ok =
        WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) != FALSE;
  CloseHandle(file);
  return ok;
}

// Joins the two 32-bit halves; the high one is widened first, since shifting a 32-bit value by 32
// is undefined. A file that cannot be queried gives -1, which no real size equals.
std::int64_t SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Finds the box by the system's dialog class and its title, and gives null until it is on screen,
// so a step can poll for it.
HWND VisibleMessageBox() {
  HWND box = FindWindowA("#32770", "Confirm");
  return box && IsWindowVisible(box) ? box : nullptr;
}

// A list of steps run by a timer, one at a time; a step returns false to be
// tried again on the next tick. Steps go on inside nested message loops.
class Script {
 public:
  // The timer is set up here but stays off until Start. Its handler captures this, so a Script
  // must stay where it was constructed.
  Script(std::string shotDir) : shotDir_(std::move(shotDir)) {
    timer_.SetInterval(250);
    timer_.OnTimer = [this] { Tick(); };
  }
  // Add the steps before Start. Tick calls a step in place inside the vector, and growing the
  // vector from a running step could move that step away.
  void Add(std::function<bool()> step) { steps_.push_back(std::move(step)); }
  // Does not wait itself: it announces the name and returns, and Tick then holds back the next
  // step until the .done file exists. Without a folder it does nothing and the script runs
  // straight through.
  void Shot(const std::string& name) {
    if (shotDir_.empty()) return;
    std::printf("SHOT %s\n", name.c_str());
    std::fflush(stdout);
    waitFor_ = shotDir_ + "\\" + name + ".done";
  }
  void Start() { timer_.SetEnabled(true); }

 private:
  void Tick() {
    if (!waitFor_.empty()) {
      if (!fs::FileExists(waitFor_)) return;
      waitFor_.clear();
    }
    // After the last step the timer keeps ticking without effect.
    if (next_ >= steps_.size()) return;
    // The next step may start while this one runs a nested loop (a modal form, a box).
    const std::size_t index = next_++;
    // Steps back for a retry. A step should return false only before it has opened a nested loop,
    // or steps that ran inside that loop would be run again.
    if (!steps_[index]()) next_ = index;
  }

  Timer timer_;
  std::string shotDir_;
  std::string waitFor_;
  std::vector<std::function<bool()>> steps_;
  std::size_t next_ = 0;
};

}  // namespace

// Builds the forms, runs the checks that need no visible window, queues the rest as script steps
// and enters the message loop; the steps start from the main form's OnShow. The entire command
// line is taken as the screenshot folder.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  const std::string shotDir = commandLine ? commandLine : "";
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // GetTempPath ends its result with a backslash, so the name is appended directly.
  const std::string dir = std::string(temp) + "korvel-demo";
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string source = dir + "\\big.bin", target = dir + "\\copy.bin";
  Check(MakeFile(source, 50 << 20), "demo: 50 MiB source file");

  // The main form comes first because the others refer to it, and it is destroyed last. The steps
  // capture these locals by reference, so they may run only while WinMain is still active.
  MainForm main;
  WaitForm wait(main);
  CopyDialog copy(main);
  Script script(shotDir);

  // The wait window shown before its parent is on screen: marked visible only.
  wait.Show();
  Check(wait.Visible() && wait.shows == 0 && !wait.Showing(), "wait form: no OnShow before parent");
  main.advanced.SetTabVisible(false);
  // Hiding and showing again before the window appears; the first step checks that the tab came
  // back after General.
  main.tools.SetTabVisible(false);
  main.tools.SetTabVisible(true);
  main.folder.SetText("C:\\korvel\\data");
  Check(main.changes == 0, "edit: same text fires no OnChange");
  main.folder.SetText("C:\\korvel\\other");
  Check(main.changes == 1, "edit: new text fires OnChange");
  // Throws on purpose to test how SetText passes an exception on. The expected total of 2 is one
  // change from before plus exactly one here.
  main.folder.OnChange = [&main] {
    ++main.changes;
    throw std::runtime_error("the change failed");
  };
  bool raised = false;
  try {
    main.folder.SetText("C:\\korvel\\third");
  } catch (const std::runtime_error&) {
    raised = true;
  }
  Check(raised && main.changes == 2, "edit: SetText runs OnChange once, its exception to the caller");
  // Puts a handler that does not throw back in place for the rest of the run.
  main.folder.OnChange = [&main] { ++main.changes; };
  int clicks = 0;
  int mainShows = 0;
  main.browse.OnClick = [&] { ++clicks; };

  script.Add([&] {
    Check(wait.Showing(), "wait form: on screen with its parent");
    HWND tabs = Hwnd(main.pages);
    Check(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0) == 2 && TabText(tabs, 0) == "General" &&
              TabText(tabs, 1) == "Tools",
          "tabs: hidden tab out, shown tab back in its place");
    Check(IsWindowVisible(Hwnd(main.general)) && !IsWindowVisible(Hwnd(main.tools)) &&
              !IsWindowVisible(Hwnd(main.advanced)),
          "tabs: only the active page shows");
    RECT client{};
    GetClientRect(Hwnd(main), &client);
    const Bounds b = main.pages.GetBounds();
    Check(b.width == client.right && b.height == client.bottom && client.right == 480,
          "page control fills the client area");
    const Bounds label = main.caption.GetBounds();
    // Only a rough range is tested, because the measured text size depends on the font in use.
    Check(label.width > 20 && label.width < 60 && label.height > 8,
          "label: auto size " + std::to_string(label.width) + "x" + std::to_string(label.height));
    RECT waitRect{}, mainClient{};
    GetWindowRect(Hwnd(wait), &waitRect);
    GetClientRect(Hwnd(main), &mainClient);
    // GetWindowRect gives screen coordinates, so the client rectangle is converted to match. The 2
    // stands for the rectangle's two corner points.
    MapWindowPoints(Hwnd(main), nullptr, reinterpret_cast<POINT*>(&mainClient), 2);
    // Left gap minus right gap, which is 0 when centred. One pixel is allowed because an odd space
    // cannot be halved: 197 splits into 98 and 99 and gives -1.
    const int dx = (waitRect.left - mainClient.left) - (mainClient.right - waitRect.right);
    Check(dx >= -1 && dx <= 1, "wait form: centred in the main window");
    CheckRegistry();
    CheckFiles(dir, source);
    CheckSystem();
    script.Shot("1-main-with-wait-window");
    return true;
  });
  script.Add([&] {
    main.Show();
    Check(mainShows == 1, "form: Show on screen already runs no OnShow");
    wait.Close();
    Check(!wait.Visible() && !wait.Showing(), "wait form: closed");
    // Sent rather than posted, so the click has been handled by the time clicks is tested.
    SendMessageA(Hwnd(main.browse), BM_CLICK, 0, 0);
    main.copy.SetEnabled(false);
    main.copy.Click();
    main.copy.SetEnabled(true);
    Check(clicks == 1, "button: BM_CLICK fires OnClick once, Click() while disabled does not");
    // Keys go through the loop's IsDialogMessage: Tab moves in creation order,
    // Alt+F goes to the control after the "&Folder:" label.
    SetFocus(Hwnd(main.folder));
    PostMessageA(Hwnd(main.folder), WM_KEYDOWN, VK_TAB, 0);
    app::ProcessMessages();
    const bool tabbed = GetFocus() == Hwnd(main.browse);
    // Bit 29 of lParam says that Alt is down, as in a real Alt+F.
    PostMessageA(Hwnd(main.browse), WM_SYSCHAR, 'f', 1 << 29);
    app::ProcessMessages();
    Check(tabbed && GetFocus() == Hwnd(main.folder),
          "keys: Tab to the next control, Alt+F to the edit");
    for (const Image* image : {&main.picture, &main.picture24}) {
      // Forces any outstanding paint now, so that the pixel read below comes from the drawn image.
      UpdateWindow(Hwnd(*image));
      HDC dc = GetDC(Hwnd(*image));
      const COLORREF corner = GetPixel(dc, 1, 1);
      ReleaseDC(Hwnd(*image), dc);
      Check(corner == GetSysColor(COLOR_BTNFACE),
            "image: grey background shows as button face (" + image->Name() + ")");
    }
    script.Shot("2-general-page");
    return true;
  });
  script.Add([&] {
    // As a user's click on the second tab does: the tab control selects and notifies.
    HWND tabs = Hwnd(main.pages);
    // TCM_SETCURSEL changes the selection without notifying the parent, so the TCN_SELCHANGE of a
    // real click is sent by hand.
    SendMessageA(tabs, TCM_SETCURSEL, 1, 0);
    NMHDR header{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)), static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageA(GetParent(tabs), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    Check(main.pages.ActivePage() == &main.tools && IsWindowVisible(Hwnd(main.tools)) &&
              !IsWindowVisible(Hwnd(main.general)),
          "tabs: selecting a tab shows its page");
    // With the tab row on screen: the active page's tab goes, the next page takes over,
    // and the tab comes back before it.
    main.tools.SetTabVisible(false);
    Check(main.pages.ActivePage() == &main.general &&
              SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0) == 1 &&
              IsWindowVisible(Hwnd(main.general)) && !IsWindowVisible(Hwnd(main.tools)),
          "tabs: hiding the active tab shows the neighbour page");
    // Takes the tab row down to nothing and builds it up out of order: from one tab the count goes
    // 0, 1, 2, 3 and back to 2.
    main.general.SetTabVisible(false);
    main.advanced.SetTabVisible(true);
    main.general.SetTabVisible(true);
    main.tools.SetTabVisible(true);
    main.advanced.SetTabVisible(false);
    Check(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0) == 2 && TabText(tabs, 0) == "General" &&
              TabText(tabs, 1) == "Tools" && SendMessageA(tabs, TCM_GETCURSEL, 0, 0) == 1 &&
              main.pages.ActivePage() == &main.tools && IsWindowVisible(Hwnd(main.tools)),
          "tabs: shown again in creation order, selection follows the active page");
    app::SetScreenCursor(crHourGlass);
    // SetScreenCursor applies the cursor at once, so it can be read back without pumping messages.
    const HCURSOR wait = GetCursor();
    app::SetScreenCursor(crDefault);
    // Comparing handles works because the system cursors are shared: loading one again gives the
    // same handle.
    Check(wait == LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)) &&
              GetCursor() == LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)),
          "cursor: hourglass, then the arrow again");
    script.Shot("3-tools-page");
    return true;
  });
  // The result starts as true so that the later check for false can be met only by the copy
  // itself. Both live outside the steps because one step writes them and another reads them.
  bool copy1Done = false, copy1Result = true;
  script.Add([&] {
    main.pages.SetActivePage(main.general);
    // Blocks until the dialog closes. The steps that watch and cancel the copy run meanwhile, from
    // the messages Progress pumps.
    copy1Result = copy.Copy(source, target);
    copy1Done = true;
    return true;
  });
  script.Add([&] {
    // Waits for 10 of the 50 MiB. The remaining 40 or so callbacks, at 60 ms or more each, leave
    // about 2.4 seconds for the steps that cancel.
    if (copy.done < (10 << 20)) return false;
    Check(!IsWindowEnabled(Hwnd(main)), "modal: owner disabled during the copy");
    script.Shot("4-copy-in-progress");
    return true;
  });
  script.Add([&] {
    copy.cancel.Click();  // asks for confirmation; the next steps run inside the box
    return true;
  });
  script.Add([&] {
    if (!VisibleMessageBox()) return false;
    script.Shot("5-confirm-cancel");
    return true;
  });
  script.Add([&] {
    HWND box = VisibleMessageBox();
    // Presses Yes, which sets cancelFlag in the dialog's click handler and lets the waiting copy
    // go on to its abort.
    if (box) PostMessageA(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
    return true;
  });
  script.Add([&] {
    // The earlier copy step has to unwind first; until then this step is tried again on each tick.
    if (!copy1Done) return false;
    Check(!copy1Result && copy.error == ERROR_REQUEST_ABORTED,
          "copy: cancelled copy fails, aborted");
    Check(!fs::FileExists(target), "copy: no partial destination left");
    Check(!copy.calls.empty() && copy.calls[0] == 1 && copy.calls.size() > 1 && copy.calls[1] == 0,
          "copy: routine called at the start (stream switch), then per chunk");
    Check(IsWindowEnabled(Hwnd(main)) && !copy.Showing(), "modal: owner enabled, dialog hidden");
    const bool ok = copy.Copy(source, target);
    // Copy cleared the call list, so 51 counts this run alone: one call at the start and one for
    // each of the 50 blocks of 1 MiB.
    Check(ok && SizeOf(target) == SizeOf(source) && copy.done == copy.total &&
              copy.calls.size() == 51,
          "copy: full copy, 1 + 50 routine calls (" + std::to_string(copy.calls.size()) + ")");
    fs::DeleteFile(target);
    return true;
  });
  script.Add([&] {
    HWND mainWindow = Hwnd(main);
    PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    return true;
  });

  bool closed = false;
  main.OnClose = [&] { closed = true; };
  // Starting the script here means that no step runs before the main form is shown.
  main.OnShow = [&] {
    ++mainShows;
    script.Start();
  };
  app::Run(main);
  Check(closed && !main.Visible(), "main form: WM_CLOSE closes it and ends the loop");
  // RemoveDirectory works only on an empty folder, so the source file has to go first.
  fs::DeleteFile(source);
  RemoveDirectoryA(dir.c_str());
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
