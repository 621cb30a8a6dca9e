// One copy of the program at a time: a second start finds the first by its
// marks before it touches a server or a setting.
#include <functional>
#include <string>
#include <vector>

#include "maintenance/KorvelDesktopTools.h"
#include "sim_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {
const char kNotepad[] = "Untitled - Notepad";
const char kBackupDir[] = "D:\\Backups";
const char kSettingsKey[] = "SOFTWARE\\Brennik\\Korvel Desktop";
}  // namespace

class InstanceTest : public SimTest {
 protected:
  InstanceTest() { Install(); }
  void Install() {
    InstallStorage(world);
    world.AddFolder(kBackupDir);
    world.SetString(plat::RootKey::LocalMachine, kSettingsKey, "BackupDir", kBackupDir);
  }

  // Another start of the program while the first runs: its exit code, and
  // what the user saw of it.
  int SecondStart(std::vector<std::string>& seen) {
    const std::size_t before = world.Record().size();
    const int code = RunProgram();
    seen.assign(world.Record().begin() + static_cast<std::ptrdiff_t>(before), world.Record().end());
    return code;
  }

  int MainWindows() const {
    int count = 0;
    for (plat::Form* form : world.forms) count += form->Name() == "FrmMain";
    return count;
  }
};

// In the same session the second start brings the first one's main window
// to the front, or, while the first is still starting (its window not yet
// on screen), just ends; the first goes on connected. Nothing of a server
// or a setting is touched twice.
TEST_F(InstanceTest, ASecondStartInTheSameSessionGivesWayToTheFirst) {
  struct Case {
    const char* name;
    bool whileStarting;
    std::vector<std::string> seen;  // of the second start
  } cases[] = {
      {"while the first is starting", true, {}},
      {"while the first is connected and idle", false, {"to front FrmMain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    Install();
    int second = -1;
    std::vector<std::string> seen;
    bool connectedThen = false;
    std::string frontThen;
    const auto secondStart = [&] {
      // The user went to another program meanwhile.
      world.foregroundOther = world.AddOtherProgramWindow(kNotepad);
      world.activeForm = nullptr;
      second = SecondStart(seen);
      connectedThen = SimKernel::ServerRuns() && MainWindows() == 1;
      frontThen = world.Foreground();
    };
    if (c.whileStarting) {
      // While the first starts its server.
      const auto start = world.onStartProgram;
      world.onStartProgram = [&, start](const std::string& command, int show) {
        // Once: the first's start goes on as it would. (This handler is
        // gone after the assignment; what it needs is copied first.)
        const auto original = start;
        const auto& startAgain = secondStart;
        world.onStartProgram = original;
        startAgain();
        return original(command, show);
      };
    } else {
      world.whileRunning = secondStart;
    }
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(seen, c.seen);
    if (!c.whileStarting) {
      EXPECT_TRUE(connectedThen) << "the first is connected, with one main window";
      EXPECT_EQ(frontThen, "FrmMain");
    }
    EXPECT_EQ(SimKernel::Get().cdpInits, 1) << "one connection";
  }
}

// A copy in another session (Remote Desktop, another user switched to): the
// second start says so in a box of its own and ends with 1.
TEST_F(InstanceTest, ASecondStartInAnotherSessionSaysSoAndEnds) {
  world.session = 2;
  int second = -1;
  std::vector<std::string> seen;
  world.whileRunning = [&] {
    world.session = 1;
    second = SecondStart(seen);
    world.session = 2;
  };
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(second, 1);
  EXPECT_THAT(seen, ElementsAre("box Information 'Korvel Desktop Tools is already running in "
                                "another session on this computer.'"));
  ASSERT_EQ(world.boxes.size(), 1u);
  EXPECT_EQ(world.boxes[0].owner, "");
  EXPECT_EQ(SimKernel::Get().cdpInits, 1) << "one connection";
}

// Once the first has ended, the next start runs as the first did.
TEST_F(InstanceTest, AStartAfterTheFirstHasEndedRuns) {
  EXPECT_EQ(RunProgram(), 0);
  world.ClearRecord();
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_THAT(world.Seen({"box "}), IsEmpty());
  EXPECT_EQ(SimKernel::Get().cdpInits, 2);
}
