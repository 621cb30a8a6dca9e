// RunKorvel's search over random CLSID subkeys: random names (some of them
// storage folder classes), random Settings values, a random key. It never
// crashes, releases the registry, and does exactly what a model of the search
// built from the generated entries alone says: which folder it opens, or that
// it shows its box and exits 1.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "launcher/storage_folder.h"

namespace {

std::string TakeName(FuzzedDataProvider& input) {
  std::string name = input.ConsumeRandomLengthString(80);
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

struct Outcome {
  int code = 0;
  std::string opened;  // the class identifier opened, empty for none
};

// The search worked out from the entries, which are in the registry's order
// (by upper-cased name).
Outcome Expected(const std::map<std::string, Entry>& entries, const std::string& argument) {
  const std::string key = Upper(argument);
  if (key.empty()) return {};
  for (const auto& [upper, entry] : entries) {
    const bool storageFolder =
        entry.name.find("{3C00B69") != std::string::npos &&
        entry.name.find("-51F9-4C2B-A88F-2DC8FDFD16B5}") != std::string::npos;
    if (!storageFolder || !entry.korvelKey) continue;
    const plat::sim::RegValue& value = *entry.korvelKey;
    // The type decides first: another type is the read error, with data or without.
    if (value.type != plat::sim::kRegSz && value.type != plat::sim::kRegExpandSz) return {1, ""};
    if (Upper(value.data.substr(0, value.data.find('\0'))) == key) return {0, entry.name};
  }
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
  std::map<std::string, Entry> entries;
  for (int i = 0; i < count; ++i) {
    const std::string name = TakeName(input);
    Entry& entry = entries.try_emplace(Upper(name), Entry{name, std::nullopt}).first->second;
    const std::string key = "CLSID\\" + name;
    if (input.ConsumeBool()) {
      entry.korvelKey = TakeValue(input);
      world.SetValue(RootKey::ClassesRoot, key + "\\Settings", "KorvelKey", *entry.korvelKey);
    } else {
      world.CreateKey(RootKey::ClassesRoot, key);
    }
  }
  world.ClearRecord();

  const int code = launcher::Run({argument});
  const Outcome expected = Expected(entries, argument);
  const auto boxes = world.Seen({"box "});
  const auto opened = world.Seen({"shell "});
  if (code != expected.code || boxes.size() != (code == 1 ? 1u : 0u)) std::abort();
  if (world.liveRegistries != 0) std::abort();
  if (expected.opened.empty() != opened.empty() || opened.size() > 1) std::abort();
  if (!opened.empty() && opened.front().find("'::" + expected.opened + "'") == std::string::npos)
    std::abort();
  return 0;
}
