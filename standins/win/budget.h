#pragma once
// The test bed's one budget for a state to come. Every wait of the
// end-to-end driver and tests for a state of the programs (a window, a box,
// an exit, a file the job writes), and every limit of the stand-ins on
// something of their own coming (a free instance of the server's pipe), ends
// the moment the state comes and gives up only after this long. ctest's
// limits are counted in it too (tests/e2e/CMakeLists.txt reads the figure
// from this line).
//
// It covers the slowest legitimate path, a start of korveltools: 74 s of the
// program's own bounded waits before its window shows (tools_session.cpp
// holds the sum), with room for a program that starts emulated on a machine
// whose cores are busy with other work. A limit is there to catch a hang,
// not a slow machine; a state that comes early costs nothing of it.
#include <chrono>

namespace standins {

inline constexpr std::chrono::seconds kStateBudget{120};

}  // namespace standins
