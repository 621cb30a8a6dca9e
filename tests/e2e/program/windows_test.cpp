// The windows of korveltools.exe as the user meets them after start-up: the
// wait window over a main window the user has resized, with the stand-ins
// under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::Tools;

const char kBackupFirst[] =
    "It is strongly recommended to backup your document storage before performing this action! "
    "Do you want to continue?";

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

  const auto done = program.WaitForBox(driver::Ms{60000});
  ASSERT_TRUE(done && program.Reply(*done, IDOK));
  EXPECT_TRUE(program.Close());
}

}  // namespace
