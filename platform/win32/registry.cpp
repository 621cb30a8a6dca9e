// TRegistry over the advapi32 registry functions; the open key is owned and
// closed on every way out.
#include <windows.h>

#include <vector>

#include "platform/registry.h"

namespace plat {

namespace {

// The key names are taken from the root: a leading backslash says the same,
// but the registry functions refuse it.
std::string FromRoot(const std::string& key) {
  return !key.empty() && key[0] == '\\' ? key.substr(1) : key;
}

}  // namespace

struct TRegistry::Impl {
  HKEY root = HKEY_CURRENT_USER;
  HKEY key = nullptr;
  REGSAM access = KEY_ALL_ACCESS;

  void Close() {
    if (key) RegCloseKey(key);
    key = nullptr;
  }
};

TRegistry::TRegistry(unsigned access) : impl_(std::make_unique<Impl>()) { impl_->access = access; }

TRegistry::~TRegistry() { impl_->Close(); }

void TRegistry::SetRootKey(RootKey root) {
  impl_->Close();
  impl_->root = root == RootKey::ClassesRoot    ? HKEY_CLASSES_ROOT
                : root == RootKey::LocalMachine ? HKEY_LOCAL_MACHINE
                                                : HKEY_CURRENT_USER;
}

unsigned TRegistry::Access() const { return impl_->access; }

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  impl_->Close();
  HKEY opened = nullptr;
  LONG result;
  if (canCreate)
    result = RegCreateKeyExA(impl_->root, FromRoot(key).c_str(), 0, nullptr,
                             REG_OPTION_NON_VOLATILE, impl_->access, nullptr, &opened, nullptr);
  else
    result = RegOpenKeyExA(impl_->root, FromRoot(key).c_str(), 0, impl_->access, &opened);
  if (result != ERROR_SUCCESS) return false;
  impl_->key = opened;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  impl_->Close();
  HKEY opened = nullptr;
  if (RegOpenKeyExA(impl_->root, FromRoot(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
    return false;
  impl_->key = opened;
  return true;
}

void TRegistry::CloseKey() { impl_->Close(); }

std::string TRegistry::ReadString(const std::string& name) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExA(impl_->key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return "";
  // A value without data reads as empty whatever its type.
  if (size == 0) return "";
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw ERegistryException("Invalid data type for '" + name + "'");
  // One byte more: the stored data need not end with a NUL.
  std::vector<char> data(size + 1, '\0');
  if (RegQueryValueExA(impl_->key, name.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return "";
  return std::string(data.data());
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (RegSetValueExA(impl_->key, name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + name + "'");
}

std::vector<std::string> TRegistry::GetKeyNames() {
  std::vector<std::string> names;
  // Up to the system's "no more items", not a count read beforehand: keys may
  // come or go meanwhile. A key name has at most 255 characters.
  char buffer[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = sizeof buffer;
    if (RegEnumKeyExA(impl_->key, i, buffer, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      return names;
    names.emplace_back(buffer, length);
  }
}

}  // namespace plat
