// korveltools.exe connecting at start-up and letting go of the storage when it
// closes, with the stand-ins under Wine.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "standins/wire/protocol.h"
#include "tools_session.h"

namespace {

using tools::Machine;
using tools::Tools;

const char kDesktopServerClass[] = "TarnDesk_server_class";

HWND ServerWindow() {
  return driver::FindTopLevel({tools::kServerClass, tools::kServerTitle, 0, false});
}

// Whether the process has the module loaded now; nothing when its module list
// cannot be read: the list of a 32-bit program, which runs emulated here, is
// out of the 64-bit driver's reach.
std::optional<bool> HasModule(const driver::Process& process, const std::string& name) {
  const driver::Handle snapshot(
      CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, process.id()));
  MODULEENTRY32 module{};
  module.dwSize = sizeof module;
  if (!snapshot || !Module32First(snapshot.get(), &module)) return std::nullopt;
  do {
    if (lstrcmpiA(module.szModule, name.c_str()) == 0) return true;
  } while (Module32Next(snapshot.get(), &module));
  return false;
}

class ConnectionTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { tools::ForgetMachine(); }
};

TEST_F(ConnectionTest, ConnectsClosingTheDesktopServerAndLetsGoOfTheFileOnClose) {
  const auto machine = tools::Prepare("connection");
  ASSERT_TRUE(machine);
  const auto expected = tools::ExpectedFigures(machine->Database());
  ASSERT_TRUE(expected);
  driver::Process desktop = driver::Process::Start(driver::BinDir() + "tarndesk.exe");
  ASSERT_TRUE(desktop);
  ASSERT_TRUE(driver::WaitForWindow({kDesktopServerClass, "", desktop.id(), false}));

  Tools program;
  ASSERT_TRUE(program.StartConnected());
  EXPECT_TRUE(desktop.WaitForExit()) << "the desktop server is still running";
  EXPECT_TRUE(program.HasAllTabs()) << ::testing::PrintToString(program.Tabs());
  EXPECT_EQ(program.ReadFigures(), *expected);
  EXPECT_TRUE(ServerWindow());
  EXPECT_FALSE(tools::OpensExclusively(machine->Database())) << "the server does not hold the file";
  ASSERT_TRUE(driver::WaitUntilIdle(program.window()));
  EXPECT_FALSE(driver::SaveScreenshot("main-window-connected.bmp").empty());

  ASSERT_TRUE(program.Close());
  EXPECT_FALSE(ServerWindow());
  EXPECT_TRUE(tools::OpensExclusively(machine->Database()));
}

TEST_F(ConnectionTest, FailedConnectionLeavesOnlyTheBackupTab) {
  const struct {
    const char* name;
    std::function<bool(const Machine&)> spoil;
    const char* error;
  } cases[] = {
      {"credential library missing",
       [](const Machine& m) { return DeleteFileA((m.Common() + "\\korvelcli.dll").c_str()) != 0; },
       "Error accessing korvelcli.dll!"},
      {"the credential library faults",
       [](const Machine& m) { return driver::WriteWholeFile(m.Common() + "\\korvelcli.fault", ""); },
       "Error accessing korvelcli.dll!"},
      // A library of the programs' own build without the export.
      {"credential function missing",
       [](const Machine& m) {
         return CopyFileA((driver::BinDir() + "TARNPREZ8.DLL").c_str(),
                          (m.Common() + "\\korvelcli.dll").c_str(), FALSE) != 0;
       },
       "Error accessing korvelcli.dll!"},
      // The call fails and writes no password: it returns, the login fails.
      {"credential unreadable",
       [](const Machine& m) { return DeleteFileA((m.Common() + "\\korvelcli.key").c_str()) != 0; },
       "Login to TarnSQL Server failed!"},
      {"another password stored",
       [](const Machine&) { return tools::Setup("password other") == 0; },
       "Login to TarnSQL Server failed!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A machine for each case: what a case spoils stays with its machine.
    const auto machine = tools::Prepare("connection-failure-" + std::to_string(&c - cases));
    ASSERT_TRUE(machine);
    ASSERT_TRUE(c.spoil(*machine));

    Tools program;
    ASSERT_TRUE(program.Start());
    const auto box = program.WaitForBox();
    EXPECT_TRUE(tools::IsBox(box, "Error", c.error));
    const auto loaded = HasModule(program.process(), "korvelcli.dll");
    if (loaded || !driver::Is32Bit(program.process().handle())) {
      EXPECT_EQ(loaded, std::optional<bool>(false)) << "korvelcli.dll is still loaded";
    }
    ASSERT_TRUE(box && program.Reply(*box, IDOK));
    ASSERT_TRUE(program.WaitForWindow());
    EXPECT_EQ(program.Tabs(), std::vector<std::string>{"Backup/Restore"});

    ASSERT_TRUE(program.Close());
    EXPECT_FALSE(ServerWindow());
    EXPECT_TRUE(tools::OpensExclusively(machine->Database()));
  }
}

// A server slower to come up than the 11-tick wait: starting it returns only
// once it waits for input, so the wait begins then and finds it at once.
TEST_F(ConnectionTest, AServerSlowToComeUpIsWaitedForBeforeTheTicksCount) {
  const auto machine = tools::Prepare("connection-slow-server");
  ASSERT_TRUE(machine);
  ASSERT_TRUE(driver::WriteWholeFile(machine->DatabaseDir() + "\\tarnsql8.delay", "12500"));
  Tools program;
  ASSERT_TRUE(program.StartConnected());
  EXPECT_TRUE(program.Close());
}

// A program that dies while the test waits for it (a crash, an abort of the
// C library under it) ends the wait at once, and the case hears how it died,
// instead of the wait running out its budget or waiting for ever.
TEST_F(ConnectionTest, AProgramThatDiesUnderAWaitEndsTheWaitAndSaysHow) {
  const auto machine = tools::Prepare("died");
  ASSERT_TRUE(machine);
  Tools program;
  ASSERT_TRUE(program.StartConnected());
  std::vector<std::string> deaths;
  const auto before = driver::SetReporter([&](const std::string& death) { deaths.push_back(death); });
  constexpr DWORD kAborted = 0xC0000409;  // what a fast-fail abort ends a Windows program with
  std::thread killer([&] {
    Sleep(2000);
    TerminateProcess(program.process().handle(), kAborted);
  });
  const auto start = std::chrono::steady_clock::now();
  const auto box = program.WaitForBox();  // none comes: the program idles
  const auto waited = std::chrono::steady_clock::now() - start;
  const bool gaveUp = program.Reconnected();  // every later wait ends at once too
  const auto waitedAfter = std::chrono::steady_clock::now() - start;
  killer.join();
  driver::SetReporter(before);

  EXPECT_FALSE(box);
  EXPECT_FALSE(gaveUp);
  EXPECT_LT(waited, std::chrono::seconds(20)) << "the wait outlived the program";
  EXPECT_LT(waitedAfter, std::chrono::seconds(40)) << "a later wait outlived the program";
  ASSERT_EQ(deaths.size(), 1u) << "the death is told once";
  EXPECT_NE(deaths[0].find("korveltools.exe died during the test's wait: exit code 0xc0000409"),
            std::string::npos)
      << deaths[0];
}

// A heap found corrupt under the credential library is not caught with the
// library's other faults: the program ends there, as without the guard,
// and shows nothing more.
TEST_F(ConnectionTest, AHeapFoundCorruptUnderTheCredentialLibraryEndsTheProgram) {
  const auto machine = tools::Prepare("heap");
  ASSERT_TRUE(machine);
  ASSERT_TRUE(driver::WriteWholeFile(machine->Common() + "\\" + wire::kCredentialFaultFile,
                                     wire::kHeapCorruptionFault));
  std::vector<std::string> deaths;
  const auto before = driver::SetReporter([&](const std::string& death) { deaths.push_back(death); });
  Tools program;
  const bool started = program.Start();  // the end, a window or a box
  const bool ended = program.process().WaitForExit();
  driver::SetReporter(before);
  EXPECT_FALSE(started && driver::FindMessageBox(program.process().id()))
      << "a box after the heap was found corrupt";
  ASSERT_TRUE(ended) << "the program goes on over a damaged heap";
  EXPECT_NE(program.process().ExitCode(), 0u);
  EXPECT_FALSE(ServerWindow()) << "a server started after the failure";
}

}  // namespace
