// korvel_demo_shot PROGRAM TITLE SCREENSHOT: starts the program, waits for its
// window titled TITLE (answering message boxes on the way, and printing
// them), saves a screenshot of the screen as SCREENSHOT (a BMP file name in
// KORVEL_E2E_ARTIFACTS), then closes the program. For the demo run without a
// display, where nobody could look at the window.
#include <iostream>
#include <vector>

#include "driver.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: korvel_demo_shot PROGRAM TITLE SCREENSHOT\n";
    return 2;
  }
  driver::Process program = driver::Process::Start(argv[1]);
  if (!program) {
    std::cerr << "cannot start " << argv[1] << ": error " << program.lastError() << "\n";
    return 1;
  }
  HWND window = nullptr;
  std::vector<driver::Box> boxes;
  const bool shown = driver::WaitDismissingBoxes(
      program.id(),
      [&] { return (window = driver::FindTopLevel({"", argv[2], program.id()})) != nullptr; },
      boxes, driver::Ms{30000});
  for (const auto& box : boxes) std::cout << "answered \"" << box.title << "\": " << box.text << "\n";
  if (!shown) {
    std::cerr << "no window titled \"" << argv[2] << "\"\n";
    return 1;
  }
  driver::WaitUntilIdle(window);
  const std::string path = driver::SaveScreenshot(argv[3]);
  driver::Close(window);
  const bool ended = driver::WaitDismissingBoxes(
      program.id(), [&] { return program.WaitForExit(driver::Ms{0}); }, boxes);
  if (path.empty()) {
    std::cerr << "screenshot failed\n";
    return 1;
  }
  return ended ? 0 : 1;
}
