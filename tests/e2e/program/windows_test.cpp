// The windows of korveltools.exe as the user meets them after start-up: the
// wait window over a main window the user has resized, and the copy dialog's
// animation, with the stand-ins under Wine.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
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

// An uncompressed clip whose frames are each of one colour of their own
// (palette entry i for frame i), with a first column of magenta that the
// transparent animation control takes for its background.
constexpr int kClipWidth = 32, kClipHeight = 24;
constexpr BYTE kBackground = 255;

COLORREF FrameColour(int frame) { return RGB(8 * frame, 255 - 8 * frame, 64 + 4 * frame); }

void PutFourCc(std::string& out, const char* code) { out.append(code, 4); }
void PutU32(std::string& out, std::uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), 4);
}
void PutChunk(std::string& out, const char* code, const std::string& data) {
  PutFourCc(out, code);
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
}
std::string List(const char* type, const std::string& data) {
  std::string list;
  PutFourCc(list, type);
  return list + data;
}

bool WriteClip(const std::string& path, int frames) {
  const std::uint32_t frameSize = kClipWidth * kClipHeight;
  std::string avih;
  for (std::uint32_t v : {40000u, 0u, 0u, 0x10u, static_cast<std::uint32_t>(frames), 0u, 1u,
                          frameSize, std::uint32_t{kClipWidth}, std::uint32_t{kClipHeight}, 0u,
                          0u, 0u, 0u})
    PutU32(avih, v);
  std::string strh;
  PutFourCc(strh, "vids");
  PutFourCc(strh, "DIB ");
  for (std::uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, static_cast<std::uint32_t>(frames), frameSize,
                          0xFFFFFFFFu, 0u, 0u, std::uint32_t{kClipHeight} << 16 | kClipWidth})
    PutU32(strh, v);
  BITMAPINFOHEADER header{sizeof header, kClipWidth, kClipHeight, 1, 8, BI_RGB, frameSize, 0, 0, 256, 0};
  std::string strf(reinterpret_cast<const char*>(&header), sizeof header);
  for (int i = 0; i < 256; ++i) {
    const COLORREF colour = i == kBackground ? RGB(255, 0, 255) : FrameColour(i);
    const RGBQUAD quad{GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
    strf.append(reinterpret_cast<const char*>(&quad), sizeof quad);
  }
  std::string strl;
  PutChunk(strl, "strh", strh);
  PutChunk(strl, "strf", strf);
  std::string hdrl;
  PutChunk(hdrl, "avih", avih);
  PutChunk(hdrl, "LIST", List("strl", strl));

  std::string movi, index;
  for (int frame = 0; frame < frames; ++frame) {
    std::string pixels(frameSize, static_cast<char>(frame));
    for (int row = 0; row < kClipHeight; ++row) pixels[row * kClipWidth] = static_cast<char>(kBackground);
    PutFourCc(index, "00db");
    PutU32(index, 0x10);  // a key frame
    PutU32(index, static_cast<std::uint32_t>(4 + movi.size()));
    PutU32(index, frameSize);
    PutChunk(movi, "00db", pixels);
  }
  std::string riff;
  PutChunk(riff, "LIST", List("hdrl", hdrl));
  PutChunk(riff, "LIST", List("movi", movi));
  PutChunk(riff, "idx1", index);
  std::string file;
  PutChunk(file, "RIFF", List("AVI ", riff));
  return driver::WriteWholeFile(path, file);
}

bool IsFrameColour(COLORREF colour) {
  for (int frame = 0; frame < 26; ++frame)
    if (colour == FrameColour(frame)) return true;
  return false;
}

// The colour on screen inside the clip's frame, away from its first column.
COLORREF ShownColour(HWND animation) {
  RECT place{};
  GetWindowRect(animation, &place);
  const HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, place.left + kClipWidth / 2, place.top + kClipHeight / 2);
  ReleaseDC(nullptr, screen);
  return colour;
}

// Colours seen within the time; stops early once `enough` of them differ.
std::vector<COLORREF> WatchColours(HWND animation, driver::Ms time, std::size_t enough) {
  std::vector<COLORREF> seen;
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end && seen.size() < enough) {
    const COLORREF colour = ShownColour(animation);
    if (seen.empty() || seen.back() != colour) seen.push_back(colour);
    Sleep(5);
  }
  return seen;
}

// Has the program's animation control open the clip file, as it opens the
// shell's clip, while its thread waits in a box.
bool OpenClip(const Tools& program, HWND animation, const std::string& path) {
  driver::RemoteBuffer remote(program.process().handle(), path.size() + 1);
  if (!remote.get()) return false;
  std::memcpy(remote.local(), path.c_str(), path.size() + 1);
  return SendMessageA(animation, ACM_OPENA, 0, reinterpret_cast<LPARAM>(remote.get()));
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

// The shell's clip under Wine is a placeholder of 2 frames that never moves:
// the control is given a clip of 26 frames, which plays only when the
// program asks for frames 0 to 25 (frame 26 lies past its end).
TEST_F(WindowsTest, CopyAnimationPlaysWhileTheCopyRunsAndStopsAtCancel) {
  const auto machine = tools::Prepare("animation", "/docs:100000 /deleted:10");
  ASSERT_TRUE(machine);
  const std::string folder = machine->EmptyFolder("Backups");
  const std::string clip = machine->root + "\\copy.avi";
  ASSERT_TRUE(WriteClip(clip, 26));

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  if (driver::Is32Bit(program.process().handle()) && driver::UnderWine()) {
    // Wine's control draws a frame only while the program's thread runs, and
    // an emulated 32-bit program draws too slowly for the steps of a held copy.
    GTEST_SKIP() << "the animation is watched on the 64-bit programs only: an emulated 32-bit "
                    "program's copy ends before its control has drawn three frames";
  }
  program.SetBackupFolder(folder);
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

  {
    SCOPED_TRACE("cancel answered No");
    const auto question = askCancel();
    ASSERT_TRUE(question);
    ASSERT_TRUE(OpenClip(program, animation, clip));
    ASSERT_TRUE(program.Reply(*question, IDNO));
    // The control's own thread draws the frames, and Wine's asks the dialog
    // for its background as it goes: so the copy goes on a chunk at a time,
    // with a look at the frame shown after each.
    ASSERT_TRUE(copy.Hold());
    std::set<COLORREF> frames;
    for (int step = 0; step < 40 && frames.size() < 3; ++step) {
      ASSERT_TRUE(copy.Step()) << "the copy ended first";
      for (COLORREF colour : WatchColours(animation, driver::Ms{50}, 4))
        if (IsFrameColour(colour)) frames.insert(colour);
    }
    EXPECT_GE(frames.size(), 3u) << "the animation stands still while the copy goes on";
  }
  {
    SCOPED_TRACE("cancel asked");
    const auto question = askCancel();
    ASSERT_TRUE(question);
    // Longer than the clip's loop of 26 frames of 40 ms: it rests on its first frame.
    const auto colours = WatchColours(animation, driver::Ms{1500}, 2);
    EXPECT_EQ(colours, std::vector<COLORREF>{FrameColour(0)});
    ASSERT_TRUE(program.Reply(*question, IDYES));
  }
  const tools::Outcome outcome = program.WaitForOutcome();
  EXPECT_TRUE(tools::IsBox(outcome.box, "Error", "Backup failed!"));
  ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK));
  EXPECT_TRUE(program.Reconnected());
  EXPECT_TRUE(program.Close());
}

}  // namespace
