#pragma once
// A scriptable SQL client kernel, credential library and server for the unit
// tests, tied to the simulated world: the server is a process with a window
// that holds the database file while it runs.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "connection/kernel.h"
#include "platform/sim/world.h"

struct SimKernel {
  using Counts = std::array<std::uint32_t, 5>;
  struct Pass {
    bool completes = true;
    Counts counts{};
  };

  static SimKernel& Get();
  void Reset() { *this = SimKernel(); }
  // The simulated server's window is there.
  static bool ServerRuns();
  // A server of that instance runs: its window's title names the instance.
  static bool ServerRuns(const std::string& instance);

  // Answers.
  std::int32_t connectResult = 0;
  std::string acceptedPassword = "s3cret";
  std::optional<std::int32_t> item23 = 0, item17 = 4096;  // nullopt: the call fails
  std::optional<std::uint32_t> fileSize = 65536;
  bool compactFails = false;
  Pass check, repair;

  // The credential library's answer (written up to the buffer's size).
  std::string cliPassword = "s3cret";

  // Runs at every kernel call, once it is recorded, with the call's record.
  std::function<void(const std::string& call)> onCall;

  // What the program handed over.
  std::string loginUser, loginPassword;
  int cdpInits = 0;
};

// Paths of the demo machine the tests arrange.
constexpr char kDataDir[] = "C:\\Korvel\\Data";
constexpr char kDatabaseFile[] = "C:\\Korvel\\Data\\zq8.fil";
constexpr char kCommonFiles[] = "C:\\Program Files\\Common Files\\Brennik";
constexpr char kCliPath[] = "C:\\Program Files\\Common Files\\Brennik\\korvelcli.dll";

struct ServerScript {
  bool startFails = false;           // the program cannot be started
  std::uint64_t appearsAfter = 1500;  // ms from the start until the kernel sees it
  bool neverAppears = false;
  std::uint64_t endsAfter = 300;     // ms from WM_ENDSESSION until it is gone
  std::uint64_t releasesFileAfter = 0;  // ms after its window is gone
};

// The registry values, database file, credential library and server of an
// installed storage.
void InstallStorage(plat::sim::World& world, const ServerScript& server = {});
// A server instance that runs already, holding the database file.
void RunServer(plat::sim::World& world, const ServerScript& server = {});
// The product's desktop server; it ends on WM_CLOSE unless it ignores it.
void RunDesktopServer(plat::sim::World& world, bool ignoresClose);
