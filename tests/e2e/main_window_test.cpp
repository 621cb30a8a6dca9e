#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "driver.h"
#include "korveltools.h"

namespace {

using korveltools::kSettingsKey;
using korveltools::kTitle;

const char kDatabaseKey[] = "SOFTWARE\\Brennik\\TarnSQL\\Database\\korvel_desktop8";

// Each box as "Title: text".
std::vector<std::string> Seen(const std::vector<driver::Box>& boxes) {
  std::vector<std::string> seen;
  for (const auto& box : boxes) seen.push_back(box.title + ": " + box.text);
  return seen;
}

// Starts the program and waits for its main window, answering the boxes it
// shows on the way. This machine has the settings and no storage: the one
// box a start shows is the credential library's, which is not installed.
class ProgramTest : public ::testing::Test {
 protected:
  void Start() {
    boxes_.clear();
    program_ = driver::Process::Start(driver::BinDir() + "korveltools.exe");
    ASSERT_TRUE(program_) << "CreateProcess error " << program_.lastError();
    const bool shown = driver::WaitDismissingBoxes(
        program_.id(),
        [&] { return (window_ = driver::FindTopLevel({"", kTitle, program_.id()})) != nullptr; },
        boxes_);
    ASSERT_TRUE(shown) << "no visible window titled \"" << kTitle << "\"\n"
                       << driver::EndHungStart(program_);
    EXPECT_EQ(Seen(boxes_), std::vector<std::string>{"Error: Error accessing korvelcli.dll!"});
    boxes_.clear();
  }

  // Closes the window: the program ends with exit code 0 and no box.
  void CloseProgram() {
    driver::Close(window_);
    ASSERT_TRUE(driver::WaitDismissingBoxes(
        program_.id(), [&] { return program_.WaitForExit(driver::Ms{0}); }, boxes_))
        << "the program did not end after WM_CLOSE";
    EXPECT_EQ(program_.ExitCode(), 0u);
    EXPECT_EQ(Seen(boxes_), std::vector<std::string>{});
  }

  void TearDown() override {
    for (const auto& box : boxes_) {
      std::cout << "answered box \"" << box.title << "\": " << box.text << "\n";
    }
  }

  driver::Process program_;
  HWND window_ = nullptr;
  std::vector<driver::Box> boxes_;
};

// With no backup folder configured.
class MainWindowTest : public ProgramTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver::DeleteValue(HKEY_LOCAL_MACHINE, kSettingsKey, "BackupDir"));
    Start();
  }

  // The one visible control of the class with exactly this text.
  HWND Control(const std::string& className, const std::string& text) const {
    const HWND control = driver::FindChild(window_, className, text);
    return control && driver::IsVisible(control) ? control : nullptr;
  }
};

TEST_F(MainWindowTest, ShowsOnlyTheBackupRestoreTab) {
  const auto tabControls = driver::FindChildren(window_, "SysTabControl32");
  ASSERT_EQ(tabControls.size(), 1u);
  EXPECT_EQ(driver::TabCaptions(tabControls[0]), std::vector<std::string>{"Backup/Restore"});
}

TEST_F(MainWindowTest, BackupPageShowsItsControlsWithBackupsDisabled) {
  EXPECT_TRUE(Control("Static",
                      "These options will backup/restore the document storage to/from a folder "
                      "of your choice."));
  EXPECT_TRUE(Control("Static", "Backup Folder:"));

  bool groupBoxShown = false;
  for (HWND button : driver::FindChildren(window_, "Button")) {
    groupBoxShown |= (driver::Style(button) & BS_TYPEMASK) == BS_GROUPBOX && driver::IsVisible(button);
  }
  EXPECT_TRUE(groupBoxShown);

  bool editShown = false;
  for (HWND edit : driver::FindChildren(window_, "Edit")) editShown |= driver::IsVisible(edit);
  EXPECT_TRUE(editShown);

  // With no backup folder there is nothing to back up to or restore from;
  // only choosing a folder is possible.
  const struct {
    const char* text;
    bool enabled;
  } buttons[] = {
      {"B&rowse", true},
      {"&Backup Now...", false},
      {"&Restore Now...", false},
  };
  for (const auto& expected : buttons) {
    SCOPED_TRACE(expected.text);
    const HWND button = Control("Button", expected.text);
    ASSERT_TRUE(button);
    EXPECT_EQ(driver::IsEnabled(button), expected.enabled);
  }

  ASSERT_TRUE(driver::WaitUntilIdle(window_));
  EXPECT_FALSE(driver::SaveScreenshot("main-window.bmp").empty());
}

TEST_F(MainWindowTest, ClosingStoresAnEmptyBackupFolder) {
  CloseProgram();

  const auto value = driver::ReadValue(HKEY_LOCAL_MACHINE, kSettingsKey, "BackupDir");
  ASSERT_TRUE(value) << "BackupDir was not written";
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value->data, "");
}

// A value with no data reads as empty whatever its type, as a missing one does.
TEST_F(ProgramTest, ValuesWithoutDataOfAnotherTypeReadAsEmpty) {
  const struct {
    const char* key;
    const char* name;
    DWORD type;
  } cases[] = {
      {kSettingsKey, "BackupDir", REG_NONE},
      {kDatabaseKey, "Path", REG_BINARY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(driver::WriteValue(HKEY_LOCAL_MACHINE, c.key, c.name, c.type, ""));
    Start();  // no "Registry Error!" among its boxes
    CloseProgram();
    ASSERT_TRUE(driver::DeleteValue(HKEY_LOCAL_MACHINE, c.key, c.name));
  }
}

// What a start that hangs leaves in the log: the stacks of the program's
// threads down into its own code, kept as an artifact too, and the program
// ended, so the hang holds up nothing after it. A started program stands in
// for the hung one: the stacks are taken the same way whatever it waits in.
// The debugger's walk of an emulated 32-bit thread now and then stops at its
// first frame (seen once in some thirty runs on a busy machine), so the walk
// down into the program's code is waited for as a state before the end.
TEST_F(ProgramTest, AHungStartIsEndedWithTheStacksOfItsThreads) {
  if (!driver::UnderWine()) GTEST_SKIP() << "the stacks are taken with Wine's debugger";
  Start();
  std::string stacks;
  EXPECT_TRUE(driver::PollUntil([&] {
    stacks = driver::ThreadStacks(program_.id());
    return stacks.find("in korveltools") != std::string::npos;
  })) << stacks;
  const std::string log = driver::EndHungStart(program_);
  EXPECT_TRUE(program_.WaitForExit(driver::Ms{0})) << "the program was not ended";
  EXPECT_NE(log.find("Backtrace"), std::string::npos) << log;
  const auto kept = driver::ReadWholeFile(
      driver::ArtifactPath("stacks-" + std::to_string(program_.id()) + ".txt"));
  ASSERT_TRUE(kept);
  EXPECT_NE(log.find(*kept), std::string::npos);
}

}  // namespace
