#pragma once
#include <cstdint>

namespace plat {

// The component library's cursor numbers.
using Cursor = std::int16_t;
constexpr Cursor crDefault = 0;
constexpr Cursor crArrow = -2;
constexpr Cursor crHourGlass = -11;

// A top-level window of some process, as FindWindowA returns it; 0 = none.
using WindowRef = std::uintptr_t;

// A loaded library (module handle); 0 = none.
using ModuleRef = std::uintptr_t;

constexpr unsigned kWmClose = 0x0010;
constexpr unsigned kWmEndSession = 0x0016;

constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;

constexpr int kPlatformWin32Windows = 1;
constexpr int kPlatformWin32Nt = 2;

}  // namespace plat
