#include "tools_session.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>
#include <utility>

#include "standins/storage/pagefile.h"

namespace tools {

const char kServerClass[] = "ZQServerClass32";
const char kServerTitle[] = "TarnSQL Server: korvel_desktop8";

namespace {

const char kDatabaseKey[] = "SOFTWARE\\Brennik\\TarnSQL\\Database\\korvel_desktop8";
// The longest start the program may legitimately take before its main window
// shows: it connects before it shows. Before it starts the server it waits
// for the desktop server to close, for a running server to end and for the
// storage file to come free; it then waits for the started server to take
// input (up to 30 s) and to answer. Each of the other waits ends after 11
// ticks of its 1 s timer. The test bed's budget is made to cover it, with
// room for a program that starts emulated on a busy machine.
constexpr driver::Ms kTickWait{11 * 1000};
constexpr driver::Ms kServerInputIdle{30000};
constexpr driver::Ms kLongestStart = 4 * kTickWait + kServerInputIdle;
static_assert(driver::kStateBudget >= kLongestStart + driver::Ms{30000},
              "the budget must cover the longest legitimate start");

HWND ServerWindow() { return driver::FindTopLevel({kServerClass, kServerTitle, 0, false}); }

// A program that dies under a wait fails the case that waited, at once.
const bool kReportsDeaths = [] {
  driver::SetReporter([](const std::string& death) { ADD_FAILURE() << death; });
  return true;
}();

// Ends a server that a failed test left behind: the next machine cannot be
// prepared while it holds the file.
void StopServer() {
  const HWND server = ServerWindow();
  if (!server) return;
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(server, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL,
                      static_cast<UINT>(driver::Ms(driver::kStateBudget).count()), &ignored);
  driver::PollUntil([] { return ServerWindow() == nullptr; });
}

void EmptyFolder(const std::string& folder) {
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::string path = folder + "\\" + found.cFileName;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// A 512-byte page makes exact halves common; like the program, they go to the
// even neighbour (the default rounding mode).
long long RoundKb(long double bytes) { return std::llround(std::nearbyintl(bytes / 1024)); }

// The static texts on the caption's row to its right, from left to right.
std::vector<std::string> RowRightOf(HWND caption) {
  RECT captionRect{};
  GetWindowRect(caption, &captionRect);
  std::vector<std::pair<LONG, std::string>> row;
  for (HWND label : driver::FindChildren(GetParent(caption), "Static")) {
    RECT r{};
    GetWindowRect(label, &r);
    if (label != caption && std::abs(r.top - captionRect.top) <= 4 && r.left >= captionRect.right)
      row.emplace_back(r.left, driver::Text(label));
  }
  std::sort(row.begin(), row.end());
  std::vector<std::string> texts;
  for (auto& entry : row) texts.push_back(std::move(entry.second));
  return texts;
}

}  // namespace

std::string ServerStacks() {
  const HWND server = ServerWindow();
  const DWORD shown = server ? driver::ProcessOf(server) : 0;
  std::string stacks;
  for (const DWORD id : driver::ProcessesNamed("tarnsql8.exe")) {
    stacks += "the threads of server process " + std::to_string(id) +
              (id == shown ? " (its window is there):\n" : " (no window):\n") +
              driver::ThreadStacks(id);
  }
  return stacks;
}

DWORD Setup(const std::string& arguments, driver::Ms timeout) {
  // What it prints (every document for verify) would bury the test's own output.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const driver::Handle nul(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                       0, nullptr));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.get();
  const std::string exe = driver::BinDir() + "korvelsetup.exe";
  std::string commandLine = "\"" + exe + "\" " + arguments;
  PROCESS_INFORMATION info{};
  if (!nul || !CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &startup, &info))
    return STILL_ACTIVE;
  const driver::Handle process(info.hProcess), thread(info.hThread);
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    TerminateProcess(process.get(), 1);
    return STILL_ACTIVE;
  }
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

std::string Machine::EmptyFolder(const std::string& name) const {
  const std::string folder = root + "\\" + name;
  CreateDirectoryA(folder.c_str(), nullptr);  // fails harmlessly when it exists
  tools::EmptyFolder(folder);
  return folder;
}

std::optional<Machine> Prepare(const std::string& name, const std::string& options) {
  StopServer();
  const std::string machines = driver::WorkFolder("korvel-e2e");
  CreateDirectoryA(machines.c_str(), nullptr);  // fails harmlessly when it exists
  Machine machine{machines + "\\" + name};
  // A copy left over from an earlier run must not pass for the program's.
  EmptyFolder(machine.DatabaseDir());
  if (Setup("prepare " + machine.root + " " + options) != 0) return std::nullopt;
  return machine;
}

bool Figures::operator==(const Figures& other) const {
  return reserved == other.reserved && reservedUnit == other.reservedUnit && used == other.used &&
         usedUnit == other.usedUnit && bar == other.bar;
}

void PrintTo(const Figures& f, std::ostream* out) {
  *out << "reserved " << f.reserved << " " << f.reservedUnit << ", used " << f.used << " "
       << f.usedUnit << ", bar " << f.bar;
}

std::optional<Figures> ExpectedFigures(const std::string& database) {
  zq8::Image image;
  if (!zq8::load_file(database, image)) return std::nullopt;
  const auto header = zq8::read_header(image);
  if (!header) return std::nullopt;
  const long double size = image.size();
  const long double free = static_cast<long double>(header->free_count) * header->page_size;
  Figures expected;
  expected.reserved = std::to_string(RoundKb(size));
  expected.used = std::to_string(RoundKb(size - free));
  expected.reservedUnit = expected.usedUnit = "kB";
  expected.bar = static_cast<int>(100 - std::llround(std::nearbyintl(free / size * 100)));
  return expected;
}

bool OpensExclusively(const std::string& path) {
  const driver::Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(file);
}

std::uint64_t Fingerprint(const std::string& path) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  const bool read = driver::ReadInPieces(path, [&](const char* bytes, DWORD length) {
    for (DWORD i = 0; i < length; ++i) {
      hash ^= static_cast<unsigned char>(bytes[i]);
      hash *= 1099511628211ull;
    }
  });
  return read ? hash : 0;
}

namespace {

// The digest in a tool's output: sha256sum's line starts with it, certutil
// gives it on a line of its own (with spaces between the bytes before Windows 8).
std::string DigestInOutput(const std::string& output) {
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = std::min(output.find('\n', start), output.size());
    std::string line = output.substr(start, end - start);
    start = end + 1;
    line = line.substr(0, line.find("  "));
    std::string digits;
    for (const char c : line)
      if (c != ' ' && c != '\r') digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (digits.size() == 64 && digits.find_first_not_of("0123456789abcdef") == std::string::npos)
      return digits;
  }
  return {};
}

}  // namespace

std::string DigestByTool(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  const std::string folder = path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // Written under another name and renamed when complete: a Unix program
  // that Wine starts gives no handle to wait on.
  const std::string output = name + ".tool-digest";
  std::string command =
      driver::UnderWine()
          ? "Z:\\bin\\sh -c \"sha256sum '" + name + "' > '" + output + ".part' && mv '" +
                output + ".part' '" + output + "'\""
          : "cmd.exe /c certutil -hashfile \"" + name + "\" SHA256 > \"" + output +
                ".part\" && move /y \"" + output + ".part\" \"" + output + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      folder.c_str(), &startup, &started))
    return {};
  const driver::Handle process(started.hProcess);
  const driver::Handle thread(started.hThread);
  const std::string written = folder + "\\" + output;
  driver::PollUntil([&] { return driver::FileExists(written); });
  const auto text = driver::ReadWholeFile(written);
  DeleteFileA(written.c_str());
  return text ? DigestInOutput(*text) : std::string();
}

std::string StoredText(HWND window) {
  char text[256] = {};
  const int length = GetWindowTextA(window, text, sizeof text);
  return std::string(text, length > 0 ? length : 0);
}

bool Tools::Launch() {
  // What the program writes for a debugger (why it is not connected, a box
  // not shown at the end of a session) reaches the test's log through Wine's
  // trace; the test's own debugger output (GoogleTest repeats each failure
  // there) stays out. Windows ignores the variable.
  // A loop hunting a fault may ask for more (tests/e2e/loop.sh).
  char saved[256] = {};
  char wanted[256] = "-all,warn+debugstr";
  const DWORD length = GetEnvironmentVariableA("WINEDEBUG", saved, sizeof saved);
  const DWORD asked = GetEnvironmentVariableA("KORVEL_PROGRAM_WINEDEBUG", wanted, sizeof wanted);
  if (asked == 0 || asked >= sizeof wanted) std::strcpy(wanted, "-all,warn+debugstr");
  SetEnvironmentVariableA("WINEDEBUG", wanted);
  process_ = driver::Process::Start(driver::BinDir() + program_);
  SetEnvironmentVariableA("WINEDEBUG", length > 0 && length < sizeof saved ? saved : nullptr);
  if (process_) watch_.emplace(process_.handle(), program_);
  return static_cast<bool>(process_);
}

HWND Tools::WaitForWindow() {
  window_ = driver::WaitForWindow({"", kTitle, process_.id()});
  return window_;
}

bool Tools::WaitWindowOrBox() {
  bool shown = false;
  // A program that ended (a crash at start) shows nothing any more.
  driver::PollUntil(
      [&] {
        window_ = driver::FindTopLevel({"", kTitle, process_.id()});
        shown = window_ != nullptr || driver::FindMessageBox(process_.id()).has_value();
        return shown || !process_.Running();
      });
  return shown;
}

std::string Tools::StartState() const {
  std::string state = process_.Running() ? "running"
                                         : "exited with code " + std::to_string(process_.ExitCode());
  state += "; its windows:";
  // The stored captions: a program busy in a wait answers no message.
  struct Search {
    DWORD processId;
    std::string& state;
  } search{process_.id(), state};
  EnumWindows(
      [](HWND top, LPARAM data) CALLBACK -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (driver::ProcessOf(top) != s.processId) return TRUE;
        s.state += " \"" + StoredText(top) + "\"" + (IsWindowVisible(top) ? "" : " (hidden)");
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  state += ServerWindow() ? "; the server's window is there" : "; no server window";
  return state;
}

::testing::AssertionResult Tools::Start() {
  if (!Launch()) return ::testing::AssertionFailure() << program_ << " did not start";
  if (WaitWindowOrBox()) return ::testing::AssertionSuccess();
  const std::string state = StartState();
  if (!process_.Running())
    return ::testing::AssertionFailure() << "neither a window titled \"" << kTitle
                                         << "\" nor a box; the program " << state;
  // A start can wait on a server (a kernel call it has not answered): the
  // servers' threads too, taken before the program's end ends them.
  const std::string serverStacks = ServerStacks();
  watch_.reset();  // ended here on purpose
  return ::testing::AssertionFailure() << "neither a window titled \"" << kTitle
                                       << "\" nor a box after " << driver::kStateBudget.count()
                                       << " s; the program " << state << "\n"
                                       << driver::EndHungStart(process_) << serverStacks;
}

::testing::AssertionResult Tools::StartConnected() {
  if (auto started = Start(); !started) return started;
  if (const auto box = driver::FindMessageBox(process_.id())) {
    return ::testing::AssertionFailure()
           << "box \"" << box->title << "\" instead of the main window: " << box->text;
  }
  return HasAllTabs() ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "not all tabs shown; " << TabState();
}

std::optional<driver::Box> Tools::WaitForBox(driver::Ms timeout) const {
  return driver::WaitForMessageBox(process_.id(), timeout);
}

Outcome Tools::WaitForOutcome(driver::Ms timeout) const {
  Outcome outcome;
  outcome.box = WaitForBox(timeout);
  outcome.tabs = Tabs();
  return outcome;
}

::testing::AssertionResult Tools::Reconnected() const {
  // Waiting for the server the program idles between its polls: idleness
  // alone does not mean the connection is made.
  std::optional<driver::Box> box;
  driver::PollUntil([&] { return HasAllTabs() || (box = driver::FindMessageBox(process_.id())); });
  if (box) return ::testing::AssertionFailure() << "box \"" << box->title << "\": " << box->text;
  if (HasAllTabs()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not all tabs shown; " << TabState();
}

std::string Tools::TabState() const {
  // Told apart: a program that answers no message, a tab control that
  // holds fewer pages, and captions that could not be read across processes.
  std::string state;
  const HWND tabs = driver::TabControl(window_);
  DWORD_PTR count = 0;
  if (!tabs) {
    state = "no tab control";
  } else if (!SendMessageTimeoutA(tabs, TCM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 5000, &count)) {
    state = "the tab control answered nothing in 5 s";
  } else {
    state = std::to_string(count) + " tabs, captions read:";
    for (const std::string& caption : Tabs()) state += " \"" + caption + "\"";
  }
  state += "; the program " + StartState();
  const std::string shot = driver::SaveScreenshot("tabs-" + std::to_string(process_.id()) + ".bmp");
  if (!shot.empty()) state += "; the screen: " + shot;
  return state + "\n" + Stacks();
}

std::string Tools::Stacks() const {
  return "the program's threads:\n" + driver::ThreadStacks(process_.id()) + ServerStacks();
}

bool Tools::Reply(const driver::Box& box, int buttonId) const {
  if (!driver::Answer(box, buttonId)) return false;
  return driver::PollUntil([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); });
}

std::vector<std::string> Tools::Tabs() const {
  const HWND tabs = driver::TabControl(window_);
  return tabs ? driver::TabCaptions(tabs) : std::vector<std::string>{};
}

bool Tools::HasAllTabs() const {
  return Tabs() == std::vector<std::string>{"Backup/Restore", "Clean", "Repair"};
}

bool Tools::SelectTab(const std::string& caption) const {
  return driver::SelectTab(window_, caption);
}

HWND Tools::Button(const std::string& text) const { return driver::FindChild(window_, "Button", text); }

std::optional<driver::Box> Tools::Press(const std::string& text) const {
  const HWND button = Button(text);
  if (!button) return std::nullopt;
  driver::Click(button);
  return WaitForBox();
}

Figures Tools::ReadFigures() const {
  Figures figures;
  const auto read = [&](const char* caption, std::string& value, std::string& unit) {
    const HWND label = driver::FindChild(window_, "Static", caption);
    if (!label) return;
    const auto row = RowRightOf(label);
    if (row.size() > 0) value = row[0];
    if (row.size() > 1) unit = row[1];
  };
  read("Reserved space", figures.reserved, figures.reservedUnit);
  read("Used space", figures.used, figures.usedUnit);
  const auto bars = driver::FindChildren(window_, "msctls_progress32");
  if (bars.size() == 1) figures.bar = BarPosition(bars[0]);
  return figures;
}

void Tools::SetBackupFolder(const std::string& folder) const {
  for (HWND edit : driver::FindChildren(window_, "Edit")) {
    driver::Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
  }
}

HWND Tools::WaitForWaitWindow(const std::string& text) const {
  const auto showing = [&](HWND child) {
    if (!IsWindowVisible(child) || StoredText(child) != "Please wait...") return false;
    const HWND label = GetWindow(child, GW_CHILD);
    return label && StoredText(label) == text;
  };
  HWND found = nullptr;
  driver::PollUntil(
      [&] {
        for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          if (showing(child)) return (found = child) != nullptr;
        }
        return false;
      });
  return found;
}

HWND Tools::WaitForCopyDialog(const std::string& caption) const {
  // Read without a message: the dialog's thread is busy copying, or held.
  HWND dialog = nullptr;
  driver::PollUntil(
      [&] {
        for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT))
          if (GetWindow(top, GW_OWNER) == window_ && StoredText(top) == caption)
            return (dialog = top) != nullptr;
        return false;
      });
  return dialog;
}

::testing::AssertionResult Tools::Close() {
  driver::Close(window_);
  std::vector<driver::Box> boxes;
  const bool ended = driver::WaitDismissingBoxes(
      process_.id(), [&] { return process_.WaitForExit(driver::Ms{0}); }, boxes);
  auto result = ended && boxes.empty() && process_.ExitCode() == 0
                    ? ::testing::AssertionSuccess()
                    : ::testing::AssertionFailure();
  if (!ended) result << "the program did not end after WM_CLOSE. ";
  if (ended) result << "exit code " << process_.ExitCode() << ". ";
  for (const auto& box : boxes) result << "box \"" << box.title << "\": " << box.text << ". ";
  return result;
}

Tools::~Tools() {
  watch_.reset();
  process_.Terminate();
  StopServer();
}

int BarPosition(HWND bar) {
  LRESULT position = -1;
  driver::Send(bar, PBM_GETPOS, 0, 0, &position);
  return static_cast<int>(position);
}

const char* CannotHoldThreadOf(const Tools& program) {
  if (!driver::UnderWine() || !driver::Is32Bit(program.process().handle())) return nullptr;
  return "this test bed runs 32-bit programs under qemu, where a thread held with SuspendThread "
         "(a signal qemu hands to the emulated thread) has left the program hung or without its "
         "server after the job; the 64-bit build runs this case";
}

::testing::AssertionResult IsBox(const std::optional<driver::Box>& box, const std::string& title,
                                 const std::string& text) {
  if (!box) return ::testing::AssertionFailure() << "no box \"" << title << "\": " << text;
  if (box->title == title && box->text == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "box \"" << box->title << "\": " << box->text
                                       << "\nexpected \"" << title << "\": " << text;
}

::testing::AssertionResult StartForBackup(Tools& program, const std::string& name,
                                          const std::string& options, Machine& machine,
                                          std::string& folder) {
  const auto prepared = Prepare(name, options);
  if (!prepared) return ::testing::AssertionFailure() << "the machine was not prepared";
  machine = *prepared;
  folder = machine.EmptyFolder("Backups");
  auto started = program.StartConnected();
  if (started) program.SetBackupFolder(folder);
  return started;
}

void ForgetMachine() {
  StopServer();
  driver::DeleteKey(HKEY_LOCAL_MACHINE, kDatabaseKey);
  driver::DeleteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brennik", "CommonFilesDir");
  driver::DeleteValue(HKEY_LOCAL_MACHINE, kSettingsKey, "BackupDir");
}

}  // namespace tools
