#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sim/world.h"

namespace plat::os {

using sim::World;

namespace {

const char* MessageName(unsigned message) {
  switch (message) {
    case kWmClose: return "WM_CLOSE";
    case kWmEndSession: return "WM_ENDSESSION";
    default: return "message";
  }
}

// A full path: a drive and a backslash, or a UNC name.
bool IsFullPath(const std::string& path) {
  return (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         path.rfind("\\\\", 0) == 0;
}

}  // namespace

std::uint64_t TickCount() { return World::Get().Now(); }

int PlatformId() { return World::Get().platformId; }

bool IsWow64() { return World::Get().wow64; }

WindowRef FindTopWindow(const std::string& className) {
  return World::Get().FindWindow(className, nullptr);
}

WindowRef FindTopWindow(const std::string& className, const std::string& title) {
  return World::Get().FindWindow(className, &title);
}

bool PostToWindow(WindowRef window, unsigned message, std::uintptr_t wParam, std::intptr_t) {
  World& world = World::Get();
  auto it = world.windows.find(window);
  if (it == world.windows.end()) return false;
  world.Record(std::string("post ") + MessageName(message) + " " + std::to_string(wParam) + " to " +
               it->second.className);
  world.PostTo(window, message, wParam);
  return true;
}

unsigned StartProgram(const std::string& commandLine, int showCommand) {
  World& world = World::Get();
  world.Record("exec '" + commandLine + "' show " + std::to_string(showCommand));
  return world.onStartProgram ? world.onStartProgram(commandLine, showCommand) : 2;
}

ModuleRef LoadLibrary(const std::string& path) {
  World& world = World::Get();
  world.Record("load '" + path + "'");
  if (!IsFullPath(path)) return 0;
  for (const auto& [name, exports] : world.libraries) {
    if (sim::NormalizePath(name) != sim::NormalizePath(path)) continue;
    const ModuleRef module = world.nextModule++;
    world.loaded[module] = name;
    return module;
  }
  return 0;
}

void* GetProcAddress(ModuleRef module, const std::string& name) {
  World& world = World::Get();
  auto lib = world.loaded.find(module);
  if (lib == world.loaded.end()) return nullptr;
  const auto& exports = world.libraries[lib->second];
  auto fn = exports.find(name);
  return fn == exports.end() ? nullptr : fn->second;
}

void FreeLibrary(ModuleRef module) {
  World& world = World::Get();
  if (world.loaded.erase(module)) world.Record("free library");
}

bool CallGuarded(BufferFunction function, char* buffer, std::int32_t size) {
  struct Guard {
    int& calls;
    explicit Guard(int& c) : calls(++c) {}
    ~Guard() { --calls; }
  } guard(World::Get().guardedCalls);
  try {
    function(buffer, size);
  } catch (const sim::SystemFault& fault) {
    if (!fault.processDamaged) return false;
    // Left to the system, as on Windows: the program ends.
    static_cast<void>(std::fputs("sim: the process was damaged under a guarded call\n", stderr));
    std::abort();
  }
  return true;
}

bool GetWindowsDirectory(std::string& directory, unsigned bufferSize) {
  World& world = World::Get();
  world.Record("windows directory");
  if (!world.windowsDirectory || world.windowsDirectory->size() + 1 > bufferSize) return false;
  directory = *world.windowsDirectory;
  return true;
}

std::intptr_t ShellExecute(const std::string& operation, const std::string& file,
                           const std::string& parameters, int showCommand) {
  World::Get().Record("shell " + operation + " '" + file + "' '" + parameters + "' show " +
                      std::to_string(showCommand));
  return 42;
}

void Note(const std::string& text) { World::Get().Record("note '" + text + "'"); }

std::string LoadResString(int id) {
  const auto& strings = World::Get().strings;
  auto it = strings.find(id);
  return it == strings.end() ? std::string() : it->second;
}

}  // namespace plat::os
