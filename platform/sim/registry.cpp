#include "platform/registry.h"

#include "platform/sim/world.h"

namespace plat {

using sim::World;

struct TRegistry::Impl {
  unsigned access;
  RootKey root = RootKey::CurrentUser;
  std::string open;  // normalised path of the open key; empty when none
};

namespace {

bool Denied(const std::string& path, bool wantWrite) {
  for (const auto& [prefix, denyOpen] : World::Get().denied) {
    const bool below = path == prefix || path.rfind(prefix + "\\", 0) == 0;
    if (below && (denyOpen || wantWrite)) return true;
  }
  return false;
}

bool WantsWrite(unsigned access) { return (access & ~0x20019u) != 0; }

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
  const std::string path = sim::KeyPath(impl_->root, key);
  if (Denied(path, WantsWrite(impl_->access))) return false;
  if (!world.registry.count(path)) {
    if (!canCreate) return false;
    world.CreateKey(impl_->root, key);
  }
  impl_->open = path;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  CloseKey();
  const std::string path = sim::KeyPath(impl_->root, key);
  if (Denied(path, false) || !World::Get().registry.count(path)) return false;
  impl_->open = path;
  return true;
}

void TRegistry::CloseKey() { impl_->open.clear(); }

std::string TRegistry::ReadString(const std::string& name) {
  World& world = World::Get();
  auto key = world.registry.find(impl_->open);
  if (impl_->open.empty() || key == world.registry.end()) return {};
  auto value = key->second.find(sim::UpperAscii(name));
  // A value without data reads as empty whatever its type.
  if (value == key->second.end() || value->second.data.empty()) return {};
  if (value->second.type != sim::kRegSz && value->second.type != sim::kRegExpandSz)
    throw ERegistryException("Invalid data type for '" + name + "'");
  const std::string& data = value->second.data;
  return data.substr(0, data.find('\0'));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  World& world = World::Get();
  if (impl_->open.empty() || !WantsWrite(impl_->access) || Denied(impl_->open, true))
    throw ERegistryException("Failed to set data for '" + name + "'");
  world.registry[impl_->open][sim::UpperAscii(name)] = sim::RegValue{sim::kRegSz, value};
}

std::vector<std::string> TRegistry::GetKeyNames() {
  std::vector<std::string> names;
  if (impl_->open.empty()) return names;
  World& world = World::Get();
  const std::string prefix = impl_->open + "\\";
  // The map is ordered by the upper-cased path: the registry's own order of subkeys.
  for (auto it = world.registry.lower_bound(prefix);
       it != world.registry.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    if (it->first.find('\\', prefix.size()) != std::string::npos) continue;
    names.push_back(world.keyNames[it->first]);
  }
  return names;
}

}  // namespace plat
