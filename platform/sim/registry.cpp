#include "platform/registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/sim/world.h"
#include "platform/subkey_names.h"

namespace plat {

using sim::World;

struct TRegistry::Impl {
  unsigned access;
  RootKey root = RootKey::CurrentUser;
  std::string open;  // normalised path of the open key; empty when none

  const sim::RegValue* Find(const std::string& name) const;  // null when missing
};

namespace {

bool Denied(const std::string& path, bool wantWrite) {
  for (const auto& [prefix, denyOpen] : World::Get().denied) {
    const bool below = path == prefix || path.rfind(prefix + "\\", 0) == 0;
    if (below && (denyOpen || wantWrite)) return true;
  }
  return false;
}

bool WantsWrite(unsigned access) { return (access & ~(kKeyRead | kKeyWow64_64Key)) != 0; }

// The key as the program reaches it. A 32-bit program on 64-bit Windows
// (World::wow64) sees the 32-bit copy of HKEY_CLASSES_ROOT\CLSID, kept under
// Wow6432Node, unless it asks for the 64-bit view. (Windows keeps other keys
// apart too, HKEY_LOCAL_MACHINE\SOFTWARE among them; the simulated world
// models the one whose two views the programs read.)
std::string InView(RootKey root, const std::string& key, unsigned access) {
  if (!World::Get().wow64 || (access & kKeyWow64_64Key) || root != RootKey::ClassesRoot)
    return key;
  const std::string rest = key.substr(std::min(key.find_first_not_of('\\'), key.size()));
  if (sim::UpperAscii(rest.substr(0, rest.find('\\'))) != "CLSID") return key;
  return "Wow6432Node\\" + rest;
}

}  // namespace

TRegistry::TRegistry(unsigned access) : impl_(std::make_unique<Impl>()) {
  impl_->access = access;
  ++World::Get().liveRegistries;
}
TRegistry::~TRegistry() { --World::Get().liveRegistries; }

void TRegistry::SetRootKey(RootKey root) {
  CloseKey();
  impl_->root = root;
}

unsigned TRegistry::Access() const { return impl_->access; }

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  World& world = World::Get();
  const std::string viewKey = InView(impl_->root, key, impl_->access);
  const std::string path = sim::KeyPath(impl_->root, viewKey);
  if (Denied(path, WantsWrite(impl_->access))) return false;
  if (!world.registry.count(path)) {
    if (!canCreate) return false;
    world.CreateKey(impl_->root, viewKey);
  }
  impl_->open = path;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  CloseKey();
  const std::string path = sim::KeyPath(impl_->root, InView(impl_->root, key, impl_->access));
  if (Denied(path, false) || !World::Get().registry.count(path)) return false;
  impl_->open = path;
  return true;
}

void TRegistry::CloseKey() { impl_->open.clear(); }

const sim::RegValue* TRegistry::Impl::Find(const std::string& name) const {
  World& world = World::Get();
  auto key = world.registry.find(open);
  if (open.empty() || key == world.registry.end()) return nullptr;
  auto value = key->second.find(sim::UpperAscii(name));
  return value == key->second.end() ? nullptr : &value->second;
}

std::string TRegistry::ReadString(const std::string& name) {
  const sim::RegValue* value = impl_->Find(name);
  // A value without data reads as empty whatever its type.
  if (!value || value->data.empty()) return {};
  if (value->type != sim::kRegSz && value->type != sim::kRegExpandSz)
    throw ERegistryException("Invalid data type for '" + name + "'");
  return value->data.substr(0, value->data.find('\0'));
}

bool TRegistry::ValueExists(const std::string& name) { return impl_->Find(name) != nullptr; }

RegDataType TRegistry::GetDataType(const std::string& name) {
  const sim::RegValue* value = impl_->Find(name);
  switch (value ? value->type : sim::kRegNone) {
    case sim::kRegSz: return RegDataType::String;
    case sim::kRegExpandSz: return RegDataType::ExpandString;
    case sim::kRegDword: return RegDataType::Integer;
    case sim::kRegBinary: return RegDataType::Binary;
    default: return RegDataType::Unknown;
  }
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  World& world = World::Get();
  if (impl_->open.empty() || !WantsWrite(impl_->access) || Denied(impl_->open, true))
    throw ERegistryException("Failed to set data for '" + name + "'");
  world.registry[impl_->open][sim::UpperAscii(name)] = sim::RegValue{sim::kRegSz, value};
}

std::vector<std::string> TRegistry::GetKeyNames() {
  std::vector<std::string> subkeys;
  if (impl_->open.empty()) return subkeys;
  World& world = World::Get();
  const std::string prefix = impl_->open + "\\";
  // The map is ordered by the upper-cased path: the registry's own order of subkeys.
  for (auto it = world.registry.lower_bound(prefix);
       it != world.registry.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    if (it->first.find('\\', prefix.size()) != std::string::npos) continue;
    subkeys.push_back(world.keyNames[it->first]);
  }
  // Handed out as RegEnumKeyExA does: a name that does not fit the buffer is
  // refused; the longest name is known in bytes here.
  const auto nameAt = [&subkeys](std::uint32_t index, char* buffer, std::size_t& length) {
    if (index >= subkeys.size()) return EnumResult::NoMoreItems;
    const std::string& name = subkeys[index];
    if (name.size() + 1 > length) return EnumResult::MoreData;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = '\0';
    length = name.size();
    return EnumResult::Success;
  };
  const auto longestName = [&subkeys] {
    std::size_t longest = 0;
    for (const std::string& name : subkeys) longest = std::max(longest, name.size() + 1);
    return longest;
  };
  return ListSubkeyNames(nameAt, longestName);
}

}  // namespace plat
