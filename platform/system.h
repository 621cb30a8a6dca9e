#pragma once
// Services of the operating system: version, top-level windows of other
// processes, starting programs, libraries, the Windows directory, the shell.
#include <cstdint>
#include <string>

#include "platform/callconv.h"
#include "platform/types.h"

namespace plat::os {

// Real time in milliseconds since the system started (GetTickCount64).
std::uint64_t Milliseconds();

// dwPlatformId of the version query: 2 is the Windows NT family.
int PlatformId();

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
bool CallGuarded(BufferFunction function, char* buffer, std::int32_t size);

// GetWindowsDirectoryA with a buffer of the given size; false when it returns 0.
bool GetWindowsDirectory(std::string& directory, unsigned bufferSize);

// ShellExecuteA with no owner window and no working folder; returns its code.
std::intptr_t ShellExecute(const std::string& operation, const std::string& file,
                           const std::string& parameters, int showCommand);

// A string of the program's string table; empty when there is none.
std::string LoadResString(int id);

}  // namespace plat::os
