#include "platform/sim/world.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/events.h"

namespace plat::sim {

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string NormalizePath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out += c;
  }
  // "C:\" keeps its separator: it names the root, not the drive's current folder.
  if (out.size() > 1 && out.back() == '\\' && !(out.size() == 3 && out[1] == ':')) out.pop_back();
  return UpperAscii(out);
}

std::string RootName(RootKey root) {
  switch (root) {
    case RootKey::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RootKey::CurrentUser: return "HKEY_CURRENT_USER";
    case RootKey::LocalMachine: return "HKEY_LOCAL_MACHINE";
  }
  return "";
}

std::string KeyPath(RootKey root, const std::string& key) {
  std::string path = RootName(root);
  if (!key.empty()) path += "\\" + key;
  return NormalizePath(path);
}

World& World::Get() {
  static World world;
  return world;
}

void World::Reset() {
  World& w = *this;
  w.boxAnswers.clear();
  w.onBox = nullptr;
  w.folderAnswers.clear();
  w.failCopyAfter.reset();
  w.replaceFault = ReplaceFault::None;
  w.renamesFail = false;
  w.fileSystem = "NTFS";
  w.volumesUnknown = false;
  w.diskFree.reset();
  w.copyChunk = 1 << 20;
  w.onCopyChunk = nullptr;
  w.onMediumRead = nullptr;
  w.onPathTest = nullptr;
  w.onStartProgram = nullptr;
  w.libraries.clear();
  w.loaded.clear();
  w.guardedCalls = 0;
  w.windowsDirectory = std::string("C:\\WINDOWS");
  w.platformId = kPlatformWin32Nt;
  w.strings.clear();
  w.refusedWindows.clear();
  w.timersStall = false;
  w.sessionEnded = false;
  w.faults.clear();
  w.tickEvery = 0;
  w.timersRefused = 0;
  w.unplayableClips.clear();
  w.forms.clear();
  w.mainForm = nullptr;
  w.captured = nullptr;
  w.cursor = crDefault;
  w.inModalBox = false;
  w.timers.clear();
  w.registry.clear();
  w.keyNames.clear();
  w.denied.clear();
  w.wow64 = false;
  w.disk.clear();
  w.windows.clear();
  w.activeForm = nullptr;
  w.boxActive = false;
  w.foregroundOther = 0;
  w.boxes.clear();
  w.session = 1;
  w.kernelObjects.clear();
  w.whileRunning = nullptr;
  now_ = 0;
  passes_ = 0;
  events_.clear();
  queue_.clear();
  record_.clear();
}

void World::SystemException(bool processDamaged) {
  if (guardedCalls > 0) throw SystemFault{processDamaged};
  // The last word before the end: nothing to do if even it cannot be written.
  static_cast<void>(
      std::fputs("sim: a system exception outside a guarded call ends the program\n", stderr));
  std::abort();
}

void World::LoadStrings(const std::vector<std::pair<int, const char*>>& table) {
  for (const auto& [number, text] : table) strings[number] = text;
}

// ---- clock and messages

void World::At(std::uint64_t time, std::function<void()> event) {
  events_.emplace(time, std::move(event));
}

void World::RunDueEvents() {
  while (!events_.empty() && events_.begin()->first <= now_) {
    auto event = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    event();
  }
}

void World::Advance(std::uint64_t milliseconds) {
  const std::uint64_t end = now_ + milliseconds;
  while (!events_.empty() && events_.begin()->first <= end) {
    now_ = std::max(now_, events_.begin()->first);
    RunDueEvents();
  }
  now_ = end;
}

void World::Post(std::function<void()> message) { queue_.push_back(std::move(message)); }

void World::ProcessMessages() {
  ++passes_;
  RunDueEvents();
  if (sessionEnded) {
    const bool ticks = !timersStall && std::any_of(timers.begin(), timers.end(),
                                                   [this](const TimerEntry& t) { return t.due <= now_; });
    if (!queue_.empty() || ticks)
      faults.push_back("the program handled a message after the session ended");
    queue_.clear();
    return;
  }
  // Messages posted while handling one are handled in the same call, as a
  // PeekMessage loop would; the bound only stops a test that posts forever.
  for (int handled = 0; !queue_.empty(); ++handled) {
    if (handled > 100000) throw std::logic_error("sim: message loop does not settle");
    auto message = std::move(queue_.front());
    queue_.pop_front();
    message();
  }
  // A due timer yields one tick, however many periods were missed (WM_TIMER).
  std::vector<Timer*> due;
  for (auto& entry : timers) {
    if (entry.due > now_ || timersStall) continue;
    entry.due = now_ + (tickEvery ? tickEvery : entry.timer->Interval());
    due.push_back(entry.timer);
  }
  for (Timer* timer : due) {
    // An earlier tick's handler may have stopped this timer.
    const bool stillOn = std::any_of(timers.begin(), timers.end(),
                                     [timer](const TimerEntry& e) { return e.timer == timer; });
    if (stillOn) Fire(timer->OnTimer);
  }
}

void World::WaitMessage(unsigned maxMilliseconds) {
  if (!queue_.empty()) return;
  std::uint64_t until = now_ + maxMilliseconds;
  if (!timersStall)
    for (const auto& entry : timers) until = std::min(until, std::max(entry.due, now_));
  if (!events_.empty()) until = std::min(until, std::max(events_.begin()->first, now_));
  Advance(until - now_);
}

// ---- record

void World::Record(std::string entry) { record_.push_back(std::move(entry)); }

std::vector<std::string> World::Seen(std::initializer_list<const char*> prefixes) const {
  std::vector<std::string> out;
  for (const auto& entry : record_) {
    for (const char* prefix : prefixes) {
      if (entry.rfind(prefix, 0) == 0) {
        out.push_back(entry);
        break;
      }
    }
  }
  return out;
}

// ---- registry

void World::CreateKey(RootKey root, const std::string& key) {
  // Parents exist whenever a child does, as in the real registry.
  std::string partial;
  for (std::size_t start = 0; start <= key.size();) {
    std::size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    partial = key.substr(0, end);
    const std::string path = KeyPath(root, partial);
    registry[path];
    if (!keyNames.count(path)) keyNames[path] = partial.substr(partial.rfind('\\') + 1);
    start = end + 1;
  }
  registry[KeyPath(root, "")];
}

bool World::KeyExists(RootKey root, const std::string& key) const {
  return registry.count(KeyPath(root, key)) > 0;
}

void World::SetValue(RootKey root, const std::string& key, const std::string& name,
                     RegValue value) {
  CreateKey(root, key);
  registry[KeyPath(root, key)][UpperAscii(name)] = std::move(value);
}

void World::SetString(RootKey root, const std::string& key, const std::string& name,
                      const std::string& text) {
  SetValue(root, key, name, RegValue{kRegSz, text});
}

std::optional<RegValue> World::Value(RootKey root, const std::string& key,
                                     const std::string& name) const {
  auto k = registry.find(KeyPath(root, key));
  if (k == registry.end()) return std::nullopt;
  auto v = k->second.find(UpperAscii(name));
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}

void World::DenyWrite(RootKey root, const std::string& key) {
  denied.emplace_back(KeyPath(root, key), false);
}

void World::DenyOpen(RootKey root, const std::string& key) {
  denied.emplace_back(KeyPath(root, key), true);
}

// ---- files

void World::AddFolder(const std::string& path) {
  const std::string key = NormalizePath(path);
  for (std::size_t pos = key.find('\\'); pos != std::string::npos; pos = key.find('\\', pos + 1)) {
    const std::string parent = key.substr(0, pos);
    if (parent.size() == 2 && parent[1] == ':') continue;  // the drive itself
    disk[parent].folder = true;
  }
  FileNode& node = disk[key];
  node.folder = true;
  node.name = path;
}

void World::AddFile(const std::string& path, const std::string& content) {
  const std::string key = NormalizePath(path);
  const auto slash = key.rfind('\\');
  if (slash != std::string::npos && slash > 2) AddFolder(path.substr(0, path.find_last_of("\\/")));
  FileNode node;
  node.data = content;
  node.size = content.size();
  node.name = path;
  disk[key] = node;
}

void World::AddSyntheticFile(const std::string& path, std::uint64_t size) {
  AddFile(path, "");
  FileNode& node = disk[NormalizePath(path)];
  node.synthetic = true;
  node.size = size;
}

FileNode* World::File(const std::string& path) {
  auto it = disk.find(NormalizePath(path));
  return it == disk.end() ? nullptr : &it->second;
}

bool World::Exists(const std::string& path) const { return disk.count(NormalizePath(path)) > 0; }

std::string World::Content(const std::string& path) const {
  auto it = disk.find(NormalizePath(path));
  if (it == disk.end()) return {};
  if (!it->second.synthetic) return it->second.data;
  std::string bytes(it->second.size, '\0');
  for (std::uint64_t i = 0; i < it->second.size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

void World::Remove(const std::string& path) { disk.erase(NormalizePath(path)); }

// ---- other processes

WindowRef World::AddWindow(SimWindow window) {
  const WindowRef ref = nextWindow_++;
  windows[ref] = std::move(window);
  return ref;
}

WindowRef World::AddOtherProgramWindow(const std::string& title) {
  SimWindow window{"OtherProgram", title, nullptr};
  window.onScreen = true;
  return AddWindow(std::move(window));
}

void World::RemoveWindow(WindowRef window) {
  windows.erase(window);
  if (foregroundOther == window) foregroundOther = 0;
}

std::string World::Foreground() const {
  if (foregroundOther) {
    auto it = windows.find(foregroundOther);
    return it == windows.end() ? std::string() : it->second.title;
  }
  if (boxActive) return "box";
  return activeForm ? activeForm->Name() : std::string();
}

WindowRef World::FindWindow(const std::string& className, const std::string* title) const {
  for (const auto& [ref, window] : windows) {
    // FindWindowA compares class names without regard to case, titles exactly.
    if (UpperAscii(window.className) != UpperAscii(className)) continue;
    if (title && window.title != *title) continue;
    return ref;
  }
  return 0;
}

void World::PostTo(WindowRef window, unsigned message, std::uintptr_t wParam) {
  auto it = windows.find(window);
  if (it == windows.end() || !it->second.onPost) return;
  auto handler = it->second.onPost;  // the handler may remove its own window
  handler(message, wParam);
}

}  // namespace plat::sim
