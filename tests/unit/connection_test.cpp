// Server control, the credential library and the login.
#include <array>
#include <stdexcept>

#include "maintenance/KorvelDesktopTools.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/sim/impl.h"
#include "sim_fixture.h"

using plat::RootKey;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {
const char kCliError[] = "box Error 'Error accessing korvelcli.dll!'";
const char kExec[] = "exec 'tarnsql8.exe &korvel_desktop8 /Q' show 0";
}  // namespace

class ConnectionTest : public SimTest {
 protected:
  std::vector<std::string> Tabs() const { return world.Seen({"tabs "}); }
  bool Connected(const TFrmMain& form) const {
    return form.TabSheetCompact.TabVisible() && form.TabSheetConsistency.TabVisible();
  }
  // A fresh machine with the storage installed, then changed by `arrange`.
  void InstallChanged(void (*arrange)(plat::sim::World&)) {
    FreshWorld();
    InstallStorage(world);
    arrange(world);
  }
};

TEST_F(ConnectionTest, StartUpConnectsAndShowsTheMaintenanceTabs) {
  InstallStorage(world);
  TFrmMain form;
  EXPECT_TRUE(Connected(form));
  EXPECT_THAT(Boxes(), IsEmpty());
  EXPECT_THAT(world.Seen({"kernel ", "exec "}),
              ElementsAre(kExec, "kernel cdp_init", "kernel cd_connect korvel_desktop8 -1",
                          "kernel cd_Login", "kernel cd_Get_server_info 23",
                          "kernel cd_Get_server_info 17", "kernel cd_GetSet_fil_size 1"));
  EXPECT_EQ(SimKernel::Get().loginUser, "__admin");
  EXPECT_EQ(SimKernel::Get().loginPassword, "s3cret");
  EXPECT_EQ(std::string(form.Password().data()), "") << "the password does not outlive the login";
  EXPECT_EQ(form.LbFilSize.Text(), "64");
  EXPECT_EQ(world.cursor, plat::crDefault);
  EXPECT_TRUE(world.loaded.empty()) << "the credential library is freed again";
}

// The bounded waits of start-up, by what the other processes do.
TEST_F(ConnectionTest, ServerWaitsEndByWindowOrByTheTickLimit) {
  struct Case {
    const char* name;
    ServerScript server;
    bool desktopServer, desktopIgnoresClose, serverRunning;
    bool connected;
    // How long start-up took on the simulated clock, which is exact: a wait
    // that a window or file ends, ends at that moment; one that runs out ends
    // 11000 ms after it began (at 11050, the pass after, for the server's).
    std::uint64_t ms;
    std::vector<std::string> posts;
  } cases[] = {
      {"nothing else runs", {}, false, false, false, true, 1500, {}},
      {"desktop server closes", {}, true, false, false, true, 1700,
       {"post WM_CLOSE 0 to TarnDesk_server_class"}},
      {"desktop server ignores WM_CLOSE", {}, true, true, false, true, 12500,
       {"post WM_CLOSE 0 to TarnDesk_server_class"}},
      {"a server instance runs", {}, false, false, true, true, 1800,
       {"post WM_ENDSESSION 1 to ZQServerClass32"}},
      {"the file stays locked", {false, 1500, false, 300, 60000}, false, false, true, true, 12800,
       {"post WM_ENDSESSION 1 to ZQServerClass32"}},
      {"the server is never seen", {false, 0, true}, false, false, false, false, 11050, {}},
      {"the server is seen after the limit", {false, 11200}, false, false, false, false, 11050, {}},
      // Detected, but on the pass after the counter reached 11.
      {"the server is seen just after the limit", {false, 11001}, false, false, false, false, 11001,
       {}},
      {"the server is seen just in time", {false, 10900}, false, false, false, true, 10900, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    InstallStorage(world, c.server);
    if (c.desktopServer) RunDesktopServer(world, c.desktopIgnoresClose);
    if (c.serverRunning) RunServer(world, c.server);

    TFrmMain form;
    EXPECT_EQ(Connected(form), c.connected);
    EXPECT_THAT(Boxes(), IsEmpty());
    // Only a debugger learns why the tabs stay hidden.
    EXPECT_EQ(world.Seen({"note"}),
              c.connected ? std::vector<std::string>{}
                          : std::vector<std::string>{
                                "note 'Not connected: the server \"korvel_desktop8\" was not "
                                "detected in time'"});
    EXPECT_THAT(world.Seen({"post "}), ::testing::ElementsAreArray(c.posts));
    EXPECT_EQ(world.Now(), c.ms);
    EXPECT_FALSE(form.TimerConnectionDelay.Enabled());
    EXPECT_EQ(world.cursor, plat::crDefault);
  }
}

// Ticks that never come (their messages lost) end a wait 15 s after it began,
// as if it had run out.
TEST_F(ConnectionTest, AWaitWhoseTimerNeverTicksEndsInRealTime) {
  struct Case {
    const char* name;
    ServerScript server;
    bool connected;
    std::uint64_t ms;
  } cases[] = {
      // The desktop server's wait runs to the backstop; the server is then seen at once.
      {"the desktop server stays", {}, true, 15000 + 1500},
      {"the server is never seen", {false, 0, true}, false, 15000 + 15000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    world.timersStall = true;
    InstallStorage(world, c.server);
    RunDesktopServer(world, true);
    TFrmMain form;
    EXPECT_EQ(Connected(form), c.connected);
    EXPECT_EQ(world.Now(), c.ms);
    EXPECT_FALSE(form.TimerConnectionDelay.Enabled());
  }
}

// Ticks that come late (a pass blocked for a while) still count: the counter,
// not the clock, decides whether the server came in time.
TEST_F(ConnectionTest, LateTicksAreCountedNotTimed) {
  struct Case {
    const char* name;
    std::uint64_t appears;
    bool connected;
  } cases[] = {
      // A tick every 1.5 s: the 10th at 15 s, the 11th at 16.5 s.
      {"seen after the 10th tick", 15200, true},
      {"seen after the 11th tick", 16600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    world.tickEvery = 1500;
    InstallStorage(world, {false, c.appears});
    TFrmMain form;
    EXPECT_EQ(Connected(form), c.connected);
    EXPECT_THAT(Boxes(), IsEmpty());
  }
}

// A timer the system cannot set is told, in the program's words; the
// program runs on without a connection.
TEST_F(ConnectionTest, ATimerTheSystemCannotSetIsAnErrorTheUserSees) {
  struct Case {
    const char* name;
    bool desktopServer;  // the first wait is for it; else for the end of a server left running
  } cases[] = {{"closing the desktop server", true}, {"stopping a server", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    InstallStorage(world);
    if (c.desktopServer) RunDesktopServer(world, false);
    world.timersRefused = 1;
    TFrmMain form;
    EXPECT_THAT(Boxes(), ElementsAre(kWindowRefusedBox));
    EXPECT_FALSE(Connected(form));
    EXPECT_FALSE(form.TimerConnectionDelay.Enabled());
    EXPECT_EQ(world.cursor, plat::crDefault);
    EXPECT_TRUE(form.Enabled());
  }
}

TEST_F(ConnectionTest, AServerThatRunsAlreadyIsDetectedWithTheCounterAtZero) {
  InstallStorage(world);
  TFrmMain form;
  RunServer(world);
  EXPECT_TRUE(form.StartLocalServer("/Q"));
  EXPECT_EQ(form.TickCount(), 0);
}

TEST_F(ConnectionTest, AFailedStartReturnsAtOnceWithoutTheTimer) {
  InstallStorage(world, {true});
  TFrmMain form;
  const int enabledBefore = form.TimerConnectionDelay.impl().timesEnabled;
  world.ClearRecord();
  EXPECT_FALSE(form.StartLocalServer("/Q"));
  EXPECT_EQ(form.TimerConnectionDelay.impl().timesEnabled, enabledBefore);
  EXPECT_EQ(world.Now(), 0u);
  EXPECT_FALSE(Connected(form));
  EXPECT_THAT(Boxes(), IsEmpty());
  EXPECT_THAT(world.Seen({"note"}),
              ElementsAre("note 'Not connected: \"tarnsql8.exe &korvel_desktop8 /Q\" did not "
                          "start (2)'"));
}

TEST_F(ConnectionTest, AMissingDatabaseFileSkipsTheFileWait) {
  InstallStorage(world);
  world.Remove(kDatabaseFile);
  TFrmMain form;
  world.ClearRecord();
  const auto start = world.Now();
  plat::app::SetScreenCursor(plat::crArrow);
  form.StopLocalServer("korvel_desktop8");
  EXPECT_LT(world.Now() - start, 1000u) << "only the server's window is waited for";
  EXPECT_EQ(world.cursor, plat::crArrow);
}

TEST_F(ConnectionTest, CredentialLibraryFailuresStartNoServer) {
  struct Case {
    const char* name;
    void (*arrange)(plat::sim::World&);
  } cases[] = {
      {"CommonFilesDir missing",
       [](plat::sim::World& w) { w.registry[plat::sim::KeyPath(RootKey::LocalMachine, "SOFTWARE\\Brennik")].clear(); }},
      {"Brennik key missing",
       [](plat::sim::World& w) { w.registry.erase(plat::sim::KeyPath(RootKey::LocalMachine, "SOFTWARE\\Brennik")); }},
      {"CommonFilesDir of another type",
       [](plat::sim::World& w) {
         w.SetValue(RootKey::LocalMachine, "SOFTWARE\\Brennik", "CommonFilesDir",
                    {plat::sim::kRegDword, std::string(4, '\0')});
       }},
      {"CommonFilesDir relative",
       [](plat::sim::World& w) {
         w.SetString(RootKey::LocalMachine, "SOFTWARE\\Brennik", "CommonFilesDir", "Brennik");
         w.libraries["Brennik\\korvelcli.dll"] = w.libraries[kCliPath];
       }},
      {"library missing", [](plat::sim::World& w) { w.libraries.clear(); }},
      {"export missing", [](plat::sim::World& w) { w.libraries[kCliPath].clear(); }},
      {"the call faults",
       [](plat::sim::World& w) {
         w.libraries[kCliPath]["GetDesktopInfo"] =
             reinterpret_cast<void*>(+[](char*, std::int32_t) -> std::int32_t {
               plat::sim::World::Get().SystemException();
             });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallChanged(c.arrange);
    TFrmMain form;
    EXPECT_THAT(Boxes(), ElementsAre(kCliError));
    EXPECT_THAT(world.Seen({"exec "}), IsEmpty());
    EXPECT_FALSE(Connected(form));
    EXPECT_TRUE(world.loaded.empty()) << "a library that was loaded is freed again";
    // The wait window is gone before the box comes up.
    EXPECT_EQ(world.Seen({"box ", "hide "}).back(), kCliError);
  }
}

// A heap found corrupt under the library is more than a failed call: the
// guard leaves it to the system, and the program ends there instead of going
// on over a damaged heap.
using ConnectionDeathTest = ConnectionTest;
TEST_F(ConnectionDeathTest, AHeapFoundCorruptUnderTheCredentialLibraryEndsTheProgram) {
  InstallChanged([](plat::sim::World& w) {
    w.libraries[kCliPath]["GetDesktopInfo"] =
        reinterpret_cast<void*>(+[](char*, std::int32_t) -> std::int32_t {
          plat::sim::World::Get().SystemException(true);
        });
  });
  EXPECT_DEATH({ TFrmMain form; }, "damaged under a guarded call");
}

TEST_F(ConnectionTest, ConnectAndLoginFailuresLeaveTheServerForTheNextDisconnect) {
  struct Case {
    const char* name;
    std::int32_t connectResult;
    const char* password;
    std::vector<std::string> boxes;
  } cases[] = {
      {"connect fails", 1234, "s3cret",
       {"box Kernel 'error 1234'", "box Error 'Unable to connect to TarnSQL Server!'"}},
      {"login fails", 0, "wrong", {"box Error 'Login to TarnSQL Server failed!'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshWorld();
    SimKernel::Get().connectResult = c.connectResult;
    SimKernel::Get().cliPassword = c.password;
    InstallStorage(world);
    {
      TFrmMain form;
      EXPECT_THAT(Boxes(), ::testing::ElementsAreArray(c.boxes));
      EXPECT_FALSE(Connected(form));
      EXPECT_TRUE(world.FindWindow("ZQServerClass32", nullptr)) << "the server keeps running";
      world.ClearRecord();
      form.Close();
    }
    EXPECT_THAT(world.Seen({"kernel cd_disconnect", "post "}),
                ElementsAre("kernel cd_disconnect", "post WM_ENDSESSION 1 to ZQServerClass32"));
    EXPECT_FALSE(world.FindWindow("ZQServerClass32", nullptr));
  }
}

TEST_F(ConnectionTest, DisconnectWithoutARunningServerDoesNothing) {
  InstallStorage(world);
  TFrmMain form;
  ASSERT_TRUE(Connected(form));
  world.windows.clear();  // the server went away by itself
  world.ClearRecord();
  form.DisconnectFromStorage();
  EXPECT_THAT(world.Record(), IsEmpty());
  EXPECT_TRUE(Connected(form));
}

TEST_F(ConnectionTest, DisconnectThenReconnectReadsThePasswordAndPreparesTheRecordAgain) {
  InstallStorage(world);
  TFrmMain form;
  form.PgMain.SetActivePage(form.TabSheetConsistency);
  world.ClearRecord();

  form.DisconnectFromStorage();
  EXPECT_EQ(form.PgMain.ActivePage(), &form.TabSheetBackup);
  EXPECT_FALSE(Connected(form));
  EXPECT_TRUE(plat::fs::CanOpenExclusive(kDatabaseFile));

  SimKernel::Get().cliPassword = "n3w";
  SimKernel::Get().acceptedPassword = "n3w";
  form.ConnectToStorage();
  EXPECT_TRUE(Connected(form));
  EXPECT_EQ(SimKernel::Get().cdpInits, 2);
  EXPECT_EQ(SimKernel::Get().loginPassword, "n3w");
  EXPECT_THAT(world.Seen({"load "}), ElementsAre(std::string("load '") + kCliPath + "'"));
  EXPECT_THAT(Tabs(), ElementsAre("tabs Backup/Restore|Repair", "tabs Backup/Restore",
                                  "tabs Backup/Restore|Clean", "tabs Backup/Restore|Clean|Repair"));
}

TEST_F(ConnectionTest, APasswordThatFillsTheBufferIsCutTo31Characters) {
  const std::string full(32, 'p');
  SimKernel::Get().cliPassword = full;
  SimKernel::Get().acceptedPassword = full.substr(0, 31);
  InstallStorage(world);
  TFrmMain form;
  EXPECT_TRUE(Connected(form));
  EXPECT_EQ(SimKernel::Get().loginPassword, full.substr(0, 31));
}

TEST_F(ConnectionTest, ThePasswordIsWipedOnEveryWayOut) {
  struct Case {
    const char* name;
    void (*arrange)(plat::sim::World&);
  } cases[] = {
      {"logged in", [](plat::sim::World&) {}},
      {"the library writes it, then faults",
       [](plat::sim::World& w) {
         w.libraries[kCliPath]["GetDesktopInfo"] =
             reinterpret_cast<void*>(+[](char* buffer, std::int32_t) -> std::int32_t {
               buffer[0] = 's';
               buffer[1] = '\0';
               plat::sim::World::Get().SystemException();
             });
       }},
      {"the server does not start", [](plat::sim::World& w) { InstallStorage(w, {true}); }},
      {"the connect fails", [](plat::sim::World&) { SimKernel::Get().connectResult = 1234; }},
      {"the login fails", [](plat::sim::World&) { SimKernel::Get().cliPassword = "wrong"; }},
      {"starting the server raises",
       [](plat::sim::World& w) {
         w.onStartProgram = [](const std::string&, int) -> unsigned {
           throw std::runtime_error("Not enough memory to start the server");
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallChanged(c.arrange);
    TFrmMain form;
    EXPECT_EQ(form.Password(), (std::array<char, 32>{}));
  }
}
