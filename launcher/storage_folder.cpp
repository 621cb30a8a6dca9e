#include "launcher/storage_folder.h"

#include "platform/dialogs.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/types.h"

namespace launcher {
namespace {

// GetWindowsDirectory's buffer: MAX_PATH plus one.
constexpr unsigned kWindowsDirectoryBuffer = 261;
const char kKorvelKey[] = "KorvelKey";

// The launcher's own rule, stricter than ReadString's: a KorvelKey that is
// there must be a string, with data or without; only a missing one reads as
// empty.
std::string ReadKorvelKey(plat::TRegistry& registry) {
  if (!registry.ValueExists(kKorvelKey)) return "";
  const plat::RegDataType type = registry.GetDataType(kKorvelKey);
  if (type != plat::RegDataType::String && type != plat::RegDataType::ExpandString)
    throw plat::ERegistryException(std::string("Invalid data type for '") + kKorvelKey + "'");
  return registry.ReadString(kKorvelKey);
}

// The search in the registry view that the access rights ask for.
std::string SearchView(const std::string& upperKey, unsigned access) {
  plat::TRegistry registry(access);
  registry.SetRootKey(plat::RootKey::ClassesRoot);
  if (!registry.OpenKeyReadOnly("CLSID")) return "";
  const std::vector<std::string> names = registry.GetKeyNames();
  registry.CloseKey();
  for (const std::string& name : names) {
    if (!IsStorageFolderClass(name)) continue;
    if (!registry.OpenKeyReadOnly("CLSID\\" + name + "\\Settings")) continue;
    if (UpperAscii(ReadKorvelKey(registry)) == upperKey) return name;
  }
  return "";
}

}  // namespace

std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool IsStorageFolderClass(const std::string& name) {
  // The digits between and around the two parts differ from storage to
  // storage; the parts themselves are matched as registered, in capitals.
  return name.find("{3C00B69") != std::string::npos &&
         name.find("-51F9-4C2B-A88F-2DC8FDFD16B5}") != std::string::npos;
}

std::string FindStorageFolder(const std::string& upperKey) {
  std::string found = SearchView(upperKey, plat::kKeyRead);
  if (!found.empty() || !plat::os::IsWow64()) return found;
  // Explorer, the 64-bit one on 64-bit Windows, opens a folder registered in
  // the 64-bit view alone, which a 32-bit program does not see by itself.
  return SearchView(upperKey, plat::kKeyRead | plat::kKeyWow64_64Key);
}

int Run(const std::vector<std::string>& arguments) {
  const std::string key = arguments.empty() ? "" : UpperAscii(arguments.front());
  if (key.empty()) return 0;
  std::string windowsDirectory;
  if (!plat::os::GetWindowsDirectory(windowsDirectory, kWindowsDirectoryBuffer)) return 0;
  std::string folder;
  try {
    folder = FindStorageFolder(key);
  } catch (const plat::ERegistryException& error) {
    // FindStorageFolder's registry object is gone by now: the box never holds a key open.
    plat::MessageDlg(nullptr, error.what(), plat::MsgKind::Error);
    return 1;
  }
  if (folder.empty()) return 0;
  // Explorer runs on its own; whether it started changes nothing for the caller.
  plat::os::ShellExecute("open", windowsDirectory + "\\explorer.exe", "::" + folder,
                         plat::kSwShowNormal);
  return 0;
}

}  // namespace launcher
