#pragma once
// TRegistry: one open key at a time under a root key, with the component
// library's rules: OpenKey reports failure by its result; reading a value of
// the wrong type and failing to write raise ERegistryException.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat {

enum class RootKey { ClassesRoot, CurrentUser, LocalMachine };

constexpr unsigned kKeyRead = 0x20019;       // KEY_READ
constexpr unsigned kKeyAllAccess = 0xF003F;  // KEY_ALL_ACCESS
// Added to the access: the 64-bit view of the registry, also for a 32-bit
// program on 64-bit Windows, which otherwise sees the 32-bit view of the
// keys Windows keeps apart (HKEY_CLASSES_ROOT\CLSID, HKEY_LOCAL_MACHINE\SOFTWARE).
constexpr unsigned kKeyWow64_64Key = 0x0100;  // KEY_WOW64_64KEY

// The type of a value, as the component library names them.
enum class RegDataType { Unknown, String, ExpandString, Integer, Binary };

class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRegistry {
 public:
  explicit TRegistry(unsigned access = kKeyAllAccess);  // root: HKEY_CURRENT_USER
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  void SetRootKey(RootKey root);  // closes an open key
  unsigned Access() const;

  // Opens the key (relative to the root) with the access rights, creating it
  // (non-volatile, default security) when asked and missing. Closes the key
  // opened before. False when it can be neither opened nor created.
  bool OpenKey(const std::string& key, bool canCreate);
  // With KEY_READ, in the registry view the access rights ask for.
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();

  // REG_SZ and REG_EXPAND_SZ as stored (not expanded), up to the first NUL; a
  // missing value or one without data reads as empty; any other type raises.
  std::string ReadString(const std::string& name);
  bool ValueExists(const std::string& name);
  // Unknown for a missing value and for types other than these four.
  RegDataType GetDataType(const std::string& name);
  // Writes REG_SZ; raises when it cannot.
  void WriteString(const std::string& name, const std::string& value);
  // The subkey names of the open key, in the registry's enumeration order
  // (platform/subkey_names.h).
  std::vector<std::string> GetKeyNames();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
