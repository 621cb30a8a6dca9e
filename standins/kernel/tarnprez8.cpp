// TARNPREZ8.DLL stand-in: the kernel's own words for its error codes.
#include <windows.h>

#include <string>

#include "connection/kernel.h"
#include "standins/wire/protocol.h"

extern "C" __declspec(dllexport) std::int32_t KORVEL_STDCALL Kernel_error_box(std::int32_t code) {
  std::string text = "Error " + std::to_string(code) + ": " + wire::describe(code);
  return MessageBoxA(nullptr, text.c_str(), "TarnSQL Client", MB_OK | MB_ICONERROR);
}
