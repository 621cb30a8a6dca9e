// RunKorvel's search over random CLSID subkeys: random names (some of them
// storage folder classes, some longer than the listing's first buffer),
// random Settings values, a random key, in either registry view of a 32-bit
// or a 64-bit program. It never crashes, releases the registry, and does
// exactly what a model of the search built from the generated entries alone
// says: which folder it opens, or that it shows its box and exits 1.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "launcher/storage_folder.h"

namespace {

std::string TakeName(FuzzedDataProvider& input) {
  std::string name = input.ConsumeRandomLengthString(300);
  // A key name never holds a backslash (it separates keys) or a NUL; the
  // simulated registry also takes a slash for a separator, as paths do.
  for (char& c : name) {
    if (c == '\\' || c == '/' || c == '\0') c = '_';
  }
  if (input.ConsumeBool()) name = "{3C00B69" + name + "-51F9-4C2B-A88F-2DC8FDFD16B5}";
  return name;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  }
  return text;
}

// A CLSID subkey as generated: the name it was first given (the registry
// keeps that spelling) and its KorvelKey, if one was set.
struct Entry {
  std::string name;
  std::optional<plat::sim::RegValue> korvelKey;
};

// The subkeys of CLSID in one registry view, by upper-cased name: the
// registry's order.
using View = std::map<std::string, Entry>;

struct Outcome {
  int code = 0;
  std::string opened;  // the class identifier opened, empty for none
};

// The search of one view worked out from its entries; nothing when it found
// neither a folder nor a read error.
std::optional<Outcome> Search(const View& view, const std::string& key) {
  for (const auto& [upper, entry] : view) {
    const bool storageFolder =
        entry.name.find("{3C00B69") != std::string::npos &&
        entry.name.find("-51F9-4C2B-A88F-2DC8FDFD16B5}") != std::string::npos;
    if (!storageFolder || !entry.korvelKey) continue;
    const plat::sim::RegValue& value = *entry.korvelKey;
    // The type decides first: another type is the read error, with data or without.
    if (value.type != plat::sim::kRegSz && value.type != plat::sim::kRegExpandSz)
      return Outcome{1, ""};
    if (Upper(value.data.substr(0, value.data.find('\0'))) == key) return Outcome{0, entry.name};
  }
  return std::nullopt;
}

// The program's own view first; the other, 64-bit, one only for a 32-bit
// program on 64-bit Windows.
Outcome Expected(const View& own, const View& other, bool wow64, const std::string& argument) {
  const std::string key = Upper(argument);
  if (key.empty()) return {};
  if (const auto outcome = Search(own, key)) return *outcome;
  if (wow64) return Search(other, key).value_or(Outcome{});
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using plat::RootKey;
  FuzzedDataProvider input(data, size);
  plat::sim::World& world = plat::sim::World::Get();
  world.Reset();
  const std::string argument = input.ConsumeRandomLengthString(40);
  const int count = input.ConsumeIntegralInRange(0, 20);
  world.wow64 = input.ConsumeBool();
  View own, other;
  for (int i = 0; i < count; ++i) {
    const std::string name = TakeName(input);
    const bool otherView = input.ConsumeBool();
    View& view = otherView ? other : own;
    Entry& entry = view.try_emplace(Upper(name), Entry{name, std::nullopt}).first->second;
    // The 32-bit view is the copy under Wow6432Node.
    const std::string key =
        (world.wow64 != otherView ? "Wow6432Node\\CLSID\\" : "CLSID\\") + name;
    if (input.ConsumeBool()) {
      entry.korvelKey = TakeValue(input);
      world.SetValue(RootKey::ClassesRoot, key + "\\Settings", "KorvelKey", *entry.korvelKey);
    } else {
      world.CreateKey(RootKey::ClassesRoot, key);
    }
  }
  world.ClearRecord();

  const int code = launcher::Run({argument});
  const Outcome expected = Expected(own, other, world.wow64, argument);
  const auto boxes = world.Seen({"box "});
  const auto opened = world.Seen({"shell "});
  if (code != expected.code || boxes.size() != (code == 1 ? 1u : 0u)) std::abort();
  if (world.liveRegistries != 0) std::abort();
  if (expected.opened.empty() != opened.empty() || opened.size() > 1) std::abort();
  if (!opened.empty() && opened.front().find("'::" + expected.opened + "'") == std::string::npos)
    std::abort();
  return 0;
}
