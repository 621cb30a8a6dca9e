#include "connection/KorvelCli.h"

#include <string>

#include "platform/registry.h"
#include "platform/system.h"

namespace {

std::string CommonFilesDir() {
  plat::TRegistry registry(plat::kKeyAllAccess);
  registry.SetRootKey(plat::RootKey::LocalMachine);
  if (!registry.OpenKey("SOFTWARE\\Brennik", false)) return {};
  return registry.ReadString("CommonFilesDir");
}

}  // namespace

TKorvelCli::LibHandle::~LibHandle() { plat::os::FreeLibrary(module); }

TKorvelCli::TKorvelCli() {
  // Only a full path is loaded (the platform refuses any other), so an empty
  // or relative folder cannot make the search pick up a planted library.
  FLibHandle.module = plat::os::LoadLibrary(CommonFilesDir() + "\\korvelcli.dll");
  if (!FLibHandle.module) throw EkorvelCliLoad();
  FGetDesktopInfo =
      reinterpret_cast<GetDesktopInfoFn>(plat::os::GetProcAddress(FLibHandle.module, "GetDesktopInfo"));
  if (!FGetDesktopInfo) throw EkorvelCliFncNotFoundCreate();
}

TKorvelCli::~TKorvelCli() = default;
