// The user32 functions the launcher calls, bound when first called rather
// than at start: the launcher needs user32 only for a read error's box, and
// loading it is a good part of a run that only searches and opens.
//
// Each entry defines the import slot that the compiler's calls go through
// (the symbol an import library would supply). The slot first holds a
// function that loads user32 from the system folder, puts the real address in
// the slot and makes the call; later calls go straight through. A user32
// function called but missing here binds the ordinary import, which the
// launcher's import check turns into a build error.
#include <windows.h>

#include <string>

namespace {

HMODULE User32() {
  static const HMODULE user32 = [] {
    char system[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    // Only a full path is loaded: never a user32.dll from the current folder.
    if (length == 0 || length >= MAX_PATH) return HMODULE{};
    return LoadLibraryA((std::string(system, length) + "\\user32.dll").c_str());
  }();
  return user32;
}

FARPROC Bind(const char* name) {
  const HMODULE user32 = User32();
  const FARPROC function = user32 ? GetProcAddress(user32, name) : nullptr;
  // What the loader does when an import cannot be bound, only later.
  if (!function) ExitProcess(ERROR_PROC_NOT_FOUND);
  return function;
}

template <typename Function, Function* Slot, const char* Name>
struct OnFirstUse;

template <typename Result, typename... Args, Result(WINAPI** Slot)(Args...), const char* Name>
struct OnFirstUse<Result(WINAPI*)(Args...), Slot, Name> {
  static Result WINAPI Call(Args... args) {
    *Slot = reinterpret_cast<Result(WINAPI*)(Args...)>(reinterpret_cast<void*>(Bind(Name)));
    return (*Slot)(args...);
  }
};

}  // namespace

// The slot's linker name: i686 decorates stdcall names with the bytes of
// their arguments.
#ifdef _WIN64
#define KORVEL_SLOT(name, bytes) "__imp_" #name
#else
#define KORVEL_SLOT(name, bytes) "__imp__" #name "@" #bytes
#endif

#define KORVEL_ON_FIRST_USE(name, bytes)                                                     \
  namespace {                                                                                \
  constexpr char kName_##name[] = #name;                                                     \
  }                                                                                          \
  extern decltype(&::name) korvel_slot_##name asm(KORVEL_SLOT(name, bytes));                 \
  decltype(&::name) korvel_slot_##name =                                                     \
      &OnFirstUse<decltype(&::name), &korvel_slot_##name, kName_##name>::Call;

KORVEL_ON_FIRST_USE(FindWindowA, 8)
KORVEL_ON_FIRST_USE(IsWindowVisible, 4)
KORVEL_ON_FIRST_USE(LoadCursorA, 8)
KORVEL_ON_FIRST_USE(LoadStringA, 16)
KORVEL_ON_FIRST_USE(MessageBoxA, 16)
KORVEL_ON_FIRST_USE(PostMessageA, 16)
KORVEL_ON_FIRST_USE(ReleaseCapture, 0)
KORVEL_ON_FIRST_USE(SetCursor, 4)
KORVEL_ON_FIRST_USE(WaitForInputIdle, 8)
