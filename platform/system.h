#pragma once
// Services of the operating system: version, top-level windows of other
// processes, starting programs, libraries, the Windows directory, the shell.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/callconv.h"
#include "platform/types.h"

namespace plat::os {

// Milliseconds on a clock that never goes back (GetTickCount64; in the
// simulated back-end the virtual clock).
std::uint64_t TickCount();

// dwPlatformId of the version query: 2 is the Windows NT family.
int PlatformId();

// Whether the program runs as a 32-bit process on 64-bit Windows (WOW64).
bool IsWow64();

// FindWindowA with a class and no title, or with a class and an exact title.
WindowRef FindTopWindow(const std::string& className);
WindowRef FindTopWindow(const std::string& className, const std::string& title);
bool PostToWindow(WindowRef window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// WinExec: the system's search for the program, without the current folder;
// returns once the started program waits for input, or after 30 s.
// Returns WinExec's code: above 31 on success.
unsigned StartProgram(const std::string& commandLine, int showCommand);

// LoadLibraryA by full path; 0 on failure. FreeLibrary accepts 0.
ModuleRef LoadLibrary(const std::string& path);
void* GetProcAddress(ModuleRef module, const std::string& name);
void FreeLibrary(ModuleRef module);

// A library function that fills a buffer of the given size.
using BufferFunction = std::int32_t(KORVEL_STDCALL*)(char* buffer, std::int32_t size);
// Calls it with the buffer; false when the call ended in a system exception
// (an access violation, an illegal instruction and the like) instead of
// returning. The library's own frames are unwound and the program goes on.
// Not after an exception that says the process itself can no longer be
// trusted (a heap found corrupt, a stack buffer overrun, an abort of the C
// library under the system): that one ends the program, as it would without
// the guard, rather than let it go on over a damaged heap.
bool CallGuarded(BufferFunction function, char* buffer, std::int32_t size);

// GetWindowsDirectoryA with a buffer of the given size; false when it returns 0.
bool GetWindowsDirectory(std::string& directory, unsigned bufferSize);

// ShellExecuteA with no owner window and no working folder; returns its code.
std::intptr_t ShellExecute(const std::string& operation, const std::string& file,
                           const std::string& parameters, int showCommand);

// A line for a debugger (OutputDebugStringA): what the program could not
// tell the user.
void Note(const std::string& text);

// A string of the program's string table; empty when there is none.
std::string LoadResString(int id);

// Where another copy of the program runs, as its marks show.
enum class OtherCopy { None, ThisSession, AnotherSession };

// Marks this copy of the program as running for as long as it lives, with
// two named kernel objects (mutexes, held by name only): one in this
// session's namespace (Local\) and one in the namespace that covers every
// session (Global\), which any user may create objects in. This session's
// mark is made first, so a copy started beside another in the same session
// learns so before it looks at the machine's. A mark that exists but that
// this user may not open (another user's, or an elevated copy's) counts as
// there. A mark the system will not make for another reason (a user kept
// out of the global namespace) is left out, and the copy runs guarded by
// the other mark alone.
class InstanceMark {
 public:
  explicit InstanceMark(const std::string& name);
  ~InstanceMark();
  InstanceMark(const InstanceMark&) = delete;
  InstanceMark& operator=(const InstanceMark&) = delete;

  // What the marks found when they were made.
  OtherCopy Other() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Brings the program's top-level window with this title to the front,
// restored when minimised, with the box or dialog it shows in front of it.
// False when there is none on screen: a copy still starting shows its
// window only once it has connected.
bool BringWindowToFront(const std::string& title);

}  // namespace plat::os
