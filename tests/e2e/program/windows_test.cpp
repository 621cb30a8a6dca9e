// The windows of korveltools.exe as the user meets them after start-up: the
// wait window over a main window the user has resized, and the copy dialog's
// animation, with the stand-ins under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::HeldCopy;
using tools::Tools;

const char kBackupFirst[] =
    "It is strongly recommended to backup your document storage before performing this action! "
    "Do you want to continue?";

// What the animation control shows on the screen now: its pixels, and how
// many colours they have (an area the control leaves empty has one).
struct Picture {
  std::string pixels;
  std::size_t colours = 0;
};

Picture Shown(HWND animation) {
  RECT place{};
  GetWindowRect(animation, &place);
  Picture picture{driver::ScreenPixels(place)};
  const std::size_t width = static_cast<std::size_t>(place.right - place.left);
  const std::size_t row = (width * 3 + 3) & ~std::size_t{3};
  std::set<std::string> colours;
  for (std::size_t start = 0; start + row <= picture.pixels.size(); start += row)
    for (std::size_t x = 0; x < width; ++x) colours.insert(picture.pixels.substr(start + 3 * x, 3));
  picture.colours = colours.size();
  return picture;
}

// The different pictures seen within the time, in order; stops early once
// `enough` of them were seen.
std::vector<Picture> Watch(HWND animation, driver::Ms time, std::size_t enough) {
  std::vector<Picture> seen;
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end && seen.size() < enough) {
    Picture picture = Shown(animation);
    if (seen.empty() || seen.back().pixels != picture.pixels) seen.push_back(std::move(picture));
    Sleep(5);
  }
  return seen;
}

// Moves a box off the copy dialog, so that the animation can be seen.
void MoveAside(const driver::Box& box) {
  SetWindowPos(box.window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

class WindowsTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
};

// The wait window first came up (off screen) while the main window was being
// created, at the size it had then; on screen it stands in the middle of the
// window as the user left it.
TEST_F(WindowsTest, WaitWindowComesUpCentredOverTheResizedMainWindow) {
  // Large enough for the compaction to keep the wait window up for a while.
  ASSERT_TRUE(tools::Prepare("wait-window", "/docs:3000 /deleted:300"));
  Tools program;
  ASSERT_TRUE(program.StartConnected());
  ASSERT_TRUE(SetWindowPos(program.window(), nullptr, 0, 0, 800, 560,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
  ASSERT_TRUE(program.SelectTab("Clean"));

  const auto confirm = program.Press("Clean");
  ASSERT_TRUE(tools::IsBox(confirm, "Confirm", kBackupFirst));
  ASSERT_TRUE(program.Reply(*confirm, IDYES));
  const HWND wait = program.WaitForWaitWindow("Cleaning in progress...");
  ASSERT_TRUE(wait);
  RECT client{}, shown{};
  ASSERT_TRUE(GetClientRect(program.window(), &client));
  MapWindowPoints(program.window(), nullptr, reinterpret_cast<POINT*>(&client), 2);
  ASSERT_TRUE(GetWindowRect(wait, &shown));
  EXPECT_NEAR(shown.left - client.left, client.right - shown.right, 1);
  EXPECT_NEAR(shown.top - client.top, client.bottom - shown.bottom, 1);

  const auto done = program.WaitForBox();
  ASSERT_TRUE(done && program.Reply(*done, IDOK));
  EXPECT_TRUE(program.Close());
}

// The program's own clip of 26 frames: it plays only when the program asks
// for frames 0 to 25 (frame 26 lies past its end), and an area the control
// leaves empty (a clip that did not open) neither moves nor shows a picture.
TEST_F(WindowsTest, CopyAnimationPlaysWhileTheCopyRunsAndStopsAtCancel) {
  const auto machine = tools::Prepare("animation", "/docs:100000 /deleted:10");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  if (const char* why = tools::CannotHoldThreadOf(program)) GTEST_SKIP() << why;
  program.SetBackupFolder(folder);
  const std::size_t threads = driver::ThreadsOf(program.process().id()).size();
  const auto confirm = program.Press("&Backup Now...");
  ASSERT_TRUE(tools::IsBox(confirm, "Confirm", "Do you really want to backup your document storage?"));
  ASSERT_TRUE(program.Reply(*confirm, IDYES));
  HeldCopy copy(program.window(), folder + "\\korvel_db.tmp");
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy.Step()) << "the copy never started";
  const HWND dialog = program.WaitForCopyDialog("Backup in progress...");
  ASSERT_TRUE(dialog);
  const auto animations = driver::FindChildren(dialog, "SysAnimate32");
  ASSERT_EQ(animations.size(), 1u);
  const HWND animation = animations[0];
  HWND cancel = nullptr;
  for (HWND button : driver::FindChildren(dialog, "Button"))
    if (tools::StoredText(button) == "Cancel") cancel = button;
  ASSERT_TRUE(cancel);
  const auto askCancel = [&] {
    driver::Click(cancel);  // handled at the next report
    copy.Release();
    const auto question = program.WaitForBox();
    EXPECT_TRUE(tools::IsBox(question, "Confirm", "Do you want to cancel the Backup?"));
    if (question) MoveAside(*question);
    return question;
  };
  const auto atRest = [&] {
    // The box moved off the area leaves it to be painted again first.
    driver::PollUntil([&] {
      const std::string before = Shown(animation).pixels;
      Sleep(100);
      return Shown(animation).pixels == before;
    });
    // Longer than the clip's loop of 26 frames of 67 ms: one picture only.
    const auto pictures = Watch(animation, driver::Ms{2500}, 2);
    EXPECT_EQ(pictures.size(), 1u) << "the animation goes on while the question is up";
    return pictures.empty() ? Picture{} : pictures.front();
  };

  Picture firstFrame;
  {
    SCOPED_TRACE("cancel answered No");
    const auto question = askCancel();
    ASSERT_TRUE(question);
    firstFrame = atRest();
    EXPECT_GE(firstFrame.colours, 3u) << "no picture where the clip should rest";
    ASSERT_TRUE(program.Reply(*question, IDNO));
    // The control draws the frames on its timer, when the program handles
    // its messages between chunks: so the copy goes on a chunk at a time,
    // with a look at the frame shown after each.
    ASSERT_TRUE(copy.Hold());
    std::set<std::string> frames;
    for (int step = 0; step < 40 && frames.size() < 3; ++step) {
      ASSERT_TRUE(copy.Step()) << "the copy ended first";
      for (const Picture& picture : Watch(animation, driver::Ms{50}, 4))
        if (picture.colours >= 3) frames.insert(picture.pixels);
    }
    EXPECT_GE(frames.size(), 3u) << "the animation stands still while the copy goes on";
    // The control draws on its timer, on the program's one thread (Wine's,
    // without ACS_TIMER, draws from a thread of its own).
    if (driver::UnderWine()) {
      EXPECT_EQ(driver::ThreadsOf(program.process().id()).size(), threads)
          << "the clip plays on a thread of its own";
    }
  }
  {
    SCOPED_TRACE("cancel asked");
    const auto question = askCancel();
    ASSERT_TRUE(question);
    EXPECT_TRUE(atRest().pixels == firstFrame.pixels) << "it rests on another frame";
    ASSERT_TRUE(program.Reply(*question, IDYES));
  }
  const tools::Outcome outcome = program.WaitForOutcome();
  EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
  ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
  EXPECT_TRUE(program.Reconnected());
  EXPECT_TRUE(program.Close());
}

}  // namespace
