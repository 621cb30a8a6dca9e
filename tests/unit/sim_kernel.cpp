#include "tests/unit/sim_kernel.h"

#include <cstring>

using plat::sim::World;

namespace {

const char kServerClass[] = "ZQServerClass32";
const char kServerTitle[] = "TarnSQL Server: korvel_desktop8";

void Call(const std::string& what) {
  World::Get().Record("kernel " + what);
  if (SimKernel::Get().onCall) SimKernel::Get().onCall(what);
}


std::int32_t KORVEL_STDCALL SimGetDesktopInfo(char* buffer, std::int32_t size) {
  const std::string& password = SimKernel::Get().cliPassword;
  const std::size_t room = static_cast<std::size_t>(size);
  std::memcpy(buffer, password.data(), std::min(room, password.size()));
  if (password.size() < room) buffer[password.size()] = '\0';
  return 0;
}

}  // namespace

SimKernel& SimKernel::Get() {
  static SimKernel kernel;
  return kernel;
}

bool SimKernel::ServerRuns() { return World::Get().FindWindow(kServerClass, nullptr) != 0; }

bool SimKernel::ServerRuns(const std::string& instance) {
  const std::string title = "TarnSQL Server: " + instance;
  return World::Get().FindWindow(kServerClass, &title) != 0;
}

void RunServer(World& world, const ServerScript& script) {
  const plat::WindowRef window = world.AddWindow({kServerClass, kServerTitle, nullptr});
  if (auto* file = world.File(kDatabaseFile)) file->locked = true;
  world.windows[window].onPost = [&world, window, script](unsigned message, std::uintptr_t wParam) {
    if (message != plat::kWmEndSession || wParam != 1) return;
    world.At(world.Now() + script.endsAfter, [&world, window, script] {
      world.RemoveWindow(window);
      world.At(world.Now() + script.releasesFileAfter, [&world] {
        if (auto* file = world.File(kDatabaseFile)) file->locked = false;
      });
    });
  };
}

void InstallStorage(World& world, const ServerScript& script) {
  using plat::RootKey;
  world.SetString(RootKey::LocalMachine, "SOFTWARE\\Brennik\\TarnSQL\\Database\\korvel_desktop8",
                  "Path", kDataDir);
  world.SetString(RootKey::LocalMachine, "SOFTWARE\\Brennik", "CommonFilesDir", kCommonFiles);
  world.AddFile(kDatabaseFile, std::string(65536, 'd'));
  world.AddFolder(kCommonFiles);
  world.libraries[kCliPath] = {{"GetDesktopInfo", reinterpret_cast<void*>(&SimGetDesktopInfo)}};
  world.onStartProgram = [&world, script](const std::string&, int) -> unsigned {
    if (script.startFails) return 2;
    if (!script.neverAppears)
      world.At(world.Now() + script.appearsAfter, [&world, script] { RunServer(world, script); });
    return 33;
  };
}

void RunDesktopServer(World& world, bool ignoresClose) {
  const plat::WindowRef window = world.AddWindow({"TarnDesk_server_class", "", nullptr});
  if (ignoresClose) return;
  world.windows[window].onPost = [&world, window](unsigned message, std::uintptr_t) {
    if (message == plat::kWmClose) world.At(world.Now() + 200, [&world, window] { world.RemoveWindow(window); });
  };
}

// ---- the kernel's exports

extern "C" {

std::int32_t KORVEL_STDCALL cdp_init(void* cdp) {
  Call("cdp_init");
  std::memset(cdp, 0, kCdpSize);
  ++SimKernel::Get().cdpInits;
  return 0;
}

std::int32_t KORVEL_STDCALL cd_connect(void*, const char* server, std::int32_t mode) {
  Call(std::string("cd_connect ") + server + " " + std::to_string(mode));
  return SimKernel::ServerRuns() ? SimKernel::Get().connectResult : 1001;
}

KernelBool KORVEL_STDCALL cd_Login(void*, const char* user, const char* password) {
  Call("cd_Login");
  SimKernel& kernel = SimKernel::Get();
  kernel.loginUser = user;
  kernel.loginPassword = password;
  return kernel.loginPassword == kernel.acceptedPassword ? 0 : 1;
}

std::int32_t KORVEL_STDCALL cd_disconnect(void*) {
  Call("cd_disconnect");
  return 0;
}

KernelBool KORVEL_STDCALL cd_Get_server_info(void*, std::int32_t item, void* buffer,
                                             std::int32_t size) {
  Call("cd_Get_server_info " + std::to_string(item));
  const auto& answer = item == 23 ? SimKernel::Get().item23 : SimKernel::Get().item17;
  if (!answer || size != 4) return 1;
  std::memcpy(buffer, &*answer, 4);
  return 0;
}

KernelBool KORVEL_STDCALL cd_GetSet_fil_size(void*, std::int32_t selector, std::uint32_t* size) {
  Call("cd_GetSet_fil_size " + std::to_string(selector));
  if (!SimKernel::Get().fileSize) return 1;
  *size = *SimKernel::Get().fileSize;
  return 0;
}

KernelBool KORVEL_STDCALL cd_Compact_database(void*, std::int32_t) {
  Call("cd_Compact_database");
  return SimKernel::Get().compactFails ? 1 : 0;
}

KernelBool KORVEL_STDCALL cd_Database_integrity(void*, std::int32_t repair, std::uint32_t* c1,
                                                std::uint32_t* c2, std::uint32_t* c3,
                                                std::uint32_t* c4, std::uint32_t* c5) {
  Call("cd_Database_integrity " + std::to_string(repair));
  const SimKernel::Pass& pass = repair ? SimKernel::Get().repair : SimKernel::Get().check;
  if (!pass.completes) return 1;
  std::uint32_t* out[] = {c1, c2, c3, c4, c5};
  for (int i = 0; i < 5; ++i) *out[i] = pass.counts[i];
  return 0;
}

// Only a server of the instance asked about counts.
KernelBool KORVEL_STDCALL DetectLocalServer(const char* instance) {
  return SimKernel::ServerRuns(instance) ? 1 : 0;
}

std::int32_t KORVEL_STDCALL Kernel_error_box(std::int32_t code) {
  // The library's own box, with no owner.
  plat::sim::LibraryBox("box Kernel 'error " + std::to_string(code) + "'");
  return 0;
}

}  // extern "C"
