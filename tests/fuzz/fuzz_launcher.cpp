// RunKorvel's search over random CLSID subkeys: random names (some of them
// storage folder classes), random Settings values, a random key. It never
// crashes, exits 0 or 1 (1 only with its box), releases the registry, and
// opens a folder only whose KorvelKey matches.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "launcher/storage_folder.h"

namespace {

std::string TakeName(FuzzedDataProvider& input) {
  std::string name = input.ConsumeRandomLengthString(80);
  // A key name never holds a backslash (it separates keys) or a NUL.
  for (char& c : name) {
    if (c == '\\' || c == '\0') c = '_';
  }
  if (input.ConsumeBool()) name = "{3C00B69" + name + "-51F9-4C2B-A88F-2DC8FDFD16B5}";
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plat::RootKey;
  FuzzedDataProvider input(data, size);
  plat::sim::World& world = plat::sim::World::Get();
  world.Reset();
  const std::string argument = input.ConsumeRandomLengthString(40);
  const int count = input.ConsumeIntegralInRange(0, 20);
  for (int i = 0; i < count; ++i) {
    const std::string key = "CLSID\\" + TakeName(input);
    if (input.ConsumeBool())
      world.SetValue(RootKey::ClassesRoot, key + "\\Settings", "KorvelKey", TakeValue(input));
    else
      world.CreateKey(RootKey::ClassesRoot, key);
  }
  world.ClearRecord();

  const int code = launcher::Run({argument});
  const auto boxes = world.Seen({"box "});
  const auto opened = world.Seen({"shell "});
  if (code != 0 && code != 1) std::abort();
  if ((code == 1) != (boxes.size() == 1) || boxes.size() > 1) std::abort();
  if (opened.size() > 1 || (code == 1 && !opened.empty())) std::abort();
  if (world.liveRegistries != 0) std::abort();
  if (!opened.empty()) {
    // The folder opened has a string KorvelKey equal to the key, as upper-cased.
    const std::string& entry = opened.front();
    const std::size_t start = entry.find("'::") + 3;
    const std::string clsid = entry.substr(start, entry.rfind("' show") - start);
    const auto value =
        world.Value(RootKey::ClassesRoot, "CLSID\\" + clsid + "\\Settings", "KorvelKey");
    if (!value) std::abort();
    const std::string stored = value->data.substr(0, value->data.find('\0'));
    if (launcher::UpperAscii(stored) != launcher::UpperAscii(argument)) std::abort();
  }
  return 0;
}
