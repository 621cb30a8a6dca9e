// TRegistry over the advapi32 registry functions; the open key is owned and
// closed on every way out.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/registry.h"
#include "platform/subkey_names.h"

namespace plat {

static_assert(kKeyRead == KEY_READ && kKeyAllAccess == KEY_ALL_ACCESS &&
              kKeyWow64_64Key == KEY_WOW64_64KEY);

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
  const REGSAM access = KEY_READ | (impl_->access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY));
  if (RegOpenKeyExA(impl_->root, FromRoot(key).c_str(), 0, access, &opened) != ERROR_SUCCESS)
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

bool TRegistry::ValueExists(const std::string& name) {
  return RegQueryValueExA(impl_->key, name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

RegDataType TRegistry::GetDataType(const std::string& name) {
  DWORD type = REG_NONE;
  if (RegQueryValueExA(impl_->key, name.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
    return RegDataType::Unknown;
  switch (type) {
    case REG_SZ: return RegDataType::String;
    case REG_EXPAND_SZ: return RegDataType::ExpandString;
    case REG_DWORD: return RegDataType::Integer;
    case REG_BINARY: return RegDataType::Binary;
    default: return RegDataType::Unknown;
  }
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (RegSetValueExA(impl_->key, name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
    throw ERegistryException("Failed to set data for '" + name + "'");
}

std::vector<std::string> TRegistry::GetKeyNames() {
  HKEY key = impl_->key;
  const auto nameAt = [key](std::uint32_t index, char* buffer, std::size_t& length) {
    DWORD size = static_cast<DWORD>(length);
    const LONG result =
        RegEnumKeyExA(key, index, buffer, &size, nullptr, nullptr, nullptr, nullptr);
    length = size;
    return result == ERROR_SUCCESS         ? EnumResult::Success
           : result == ERROR_MORE_DATA     ? EnumResult::MoreData
           : result == ERROR_NO_MORE_ITEMS ? EnumResult::NoMoreItems
                                           : EnumResult::Failed;
  };
  const auto longestName = [key]() -> std::size_t {
    DWORD characters = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &characters, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return 0;
    // Counted in UTF-16 units without the NUL; in the ANSI code page a unit
    // takes at most three bytes (UTF-8), two in the double-byte code pages.
    return std::size_t{characters} * 3 + 1;
  };
  return ListSubkeyNames(nameAt, longestName);
}

}  // namespace plat
