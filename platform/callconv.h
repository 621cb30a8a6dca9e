#pragma once
// Calling convention of the outside components' exports. On 32-bit Windows they
// use stdcall; elsewhere the keyword has no meaning and is left out.
#if defined(_WIN32) && !defined(_WIN64)
#define KORVEL_STDCALL __stdcall
#else
#define KORVEL_STDCALL
#endif
