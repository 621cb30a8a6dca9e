// korvel_demo_shot PROGRAM TITLE TAB...: starts the program, waits for its
// window titled TITLE (answering message boxes on the way, and printing
// them), shows each TAB in turn and saves a screenshot of it in
// KORVEL_E2E_ARTIFACTS (named after the tab: "Backup/Restore" gives
// backup-restore.bmp), prints "tab CAPTION: PATH" for each, then closes the
// program. Exits 1 when a tab is missing. For the demo run without a
// display, where nobody could look at the window.
#include <cctype>
#include <iostream>
#include <string>
#include <vector>

#include "driver.h"

namespace {

std::string FileName(const std::string& caption) {
  std::string name;
  for (const char c : caption) {
    const auto letter = static_cast<unsigned char>(c);
    name += std::isalnum(letter) ? static_cast<char>(std::tolower(letter)) : '-';
  }
  return name + ".bmp";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: korvel_demo_shot PROGRAM TITLE TAB...\n";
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
      boxes);
  for (const auto& box : boxes) std::cout << "answered \"" << box.title << "\": " << box.text << "\n";
  if (!shown) {
    std::cerr << "no window titled \"" << argv[2] << "\"\n" << driver::EndHungStart(program);
    return 1;
  }
  driver::WaitUntilIdle(window);

  bool allShown = true;
  for (int i = 3; i < argc; ++i) {
    const std::string caption = argv[i];
    std::string path;
    if (driver::SelectTab(window, caption)) path = driver::SaveScreenshot(FileName(caption));
    if (path.empty()) {
      std::cerr << "tab \"" << caption << "\" not shown\n";
      allShown = false;
    } else {
      std::cout << "tab " << caption << ": " << path << "\n";
    }
  }

  driver::Close(window);
  const bool ended = driver::WaitDismissingBoxes(
      program.id(), [&] { return program.WaitForExit(driver::Ms{0}); }, boxes);
  if (!ended) std::cerr << "the program did not end\n";
  return allShown && ended ? 0 : 1;
}
