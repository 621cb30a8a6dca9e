// The main window built on an installed storage whose two settings,
// BackupDir and Path, hold random values of random types. Start-up never
// crashes, waits within its bounds, shows at most the registry's own error,
// and releases the registry.
#include <cstdlib>

#include "fuzz_input.h"
#include "maintenance/KorvelDesktopTools.h"
#include "resources/string_table.h"
#include "tests/unit/sim_kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plat::RootKey;
  FuzzedDataProvider input(data, size);
  plat::sim::World& world = plat::sim::World::Get();
  world.Reset();
  world.LoadStrings(res::StringTable());
  SimKernel::Get().Reset();
  InstallStorage(world);
  if (input.ConsumeBool())
    world.SetValue(RootKey::LocalMachine, "SOFTWARE\\Brennik\\Korvel Desktop", "BackupDir",
                   TakeValue(input));
  if (input.ConsumeBool())
    world.SetValue(RootKey::LocalMachine, "SOFTWARE\\Brennik\\TarnSQL\\Database\\korvel_desktop8",
                   "Path", TakeValue(input));
  world.ClearRecord();
  {
    TFrmMain form;
    for (const std::string& box : world.Seen({"box "}))
      if (box != "box Error 'Registry Error!'") std::abort();
    if (!form.TabSheetCompact.TabVisible()) std::abort();  // the settings do not stop the login
  }
  if (world.Now() > 15000 || world.liveRegistries != 0) std::abort();
  world.Reset();
  return 0;
}
