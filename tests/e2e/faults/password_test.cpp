// The storage's password never leaves the credential library's protected key
// and the program's memory: a whole session (connect, clean, backup, close)
// writes it into no file, registry value or message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver.h"
#include "tools_session.h"

namespace {

using tools::Tools;

const char kPassword[] = "Qv7-Unmistakable-Pw";

ULONGLONG Stamp(const FILETIME& time) {
  return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Whether the file holds the text, read in pieces that overlap by its length.
bool Holds(const std::string& path, const std::string& text) {
  driver::Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  std::string window;
  std::string piece(1 << 20, '\0');
  DWORD read = 0;
  while (ReadFile(file.get(), piece.data(), DWORD(piece.size()), &read, nullptr) && read > 0) {
    window.append(piece, 0, read);
    if (window.find(text) != std::string::npos) return true;
    window.erase(0, window.size() - std::min(window.size(), text.size()));
  }
  return false;
}

// Every file below the folder (not following links) that `use` is given.
void ForEachFile(const std::string& folder, const std::function<void(const std::string&,
                                                                     const WIN32_FIND_DATAA&)>& use) {
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ForEachFile(path, use);
    else
      use(path, found);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Registry values (names and data) below the key that hold the text. The
// class registrations are left out: tens of thousands of keys the programs
// only read, with links that lead in circles.
void FindInRegistry(HKEY root, const std::string& key, const std::string& text,
                    std::vector<std::string>& hits) {
  HKEY opened;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | driver::RegistryView(), &opened) !=
      ERROR_SUCCESS)
    return;
  std::vector<std::string> subkeys;
  char name[16384];
  std::string data(1 << 16, '\0');
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = sizeof name, dataLength = DWORD(data.size());
    const LONG result = RegEnumValueA(opened, i, name, &nameLength, nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(data.data()), &dataLength);
    if (result == ERROR_MORE_DATA) continue;  // a value too large to be a password's home
    if (result != ERROR_SUCCESS) break;
    if (std::string(name, nameLength).find(text) != std::string::npos ||
        data.compare(0, dataLength, text) == 0 ||
        std::string(data, 0, dataLength).find(text) != std::string::npos)
      hits.push_back(key + " " + name);
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = sizeof name;
    if (RegEnumKeyExA(opened, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    const std::string subkey = name;
    if (subkey == "Classes" || subkey == "Wow6432Node") continue;
    subkeys.push_back(key + "\\" + subkey);
  }
  RegCloseKey(opened);
  for (const std::string& subkey : subkeys) FindInRegistry(root, subkey, text, hits);
}

std::string WindowsPath(const char* variable) {
  const char* unixPath = std::getenv(variable);
  if (!unixPath || !*unixPath) return {};
  std::string path = std::string("Z:") + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST(PasswordTest, AFullSessionWritesItNowhere) {
  const auto machine = tools::Prepare("password", std::string("/docs:50 /password:") + kPassword);
  ASSERT_TRUE(machine);
  ASSERT_TRUE(driver::WriteString(HKEY_LOCAL_MACHINE, tools::kSettingsKey, "BackupDir",
                                  machine->EmptyFolder("Backups")));
  // From here on, what is written is the program's (korvelsetup stored the
  // password, protected, beside the credential library).
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG start = Stamp(now);

  std::vector<driver::Box> boxes;
  {
    Tools program;
    ASSERT_TRUE(program.StartConnected());
    for (const char* button : {"Clean", "&Backup Now..."}) {
      const auto confirm = program.Press(button);
      ASSERT_TRUE(confirm && program.Reply(*confirm, IDYES)) << button;
      boxes.push_back(*confirm);
      const tools::Outcome outcome = program.WaitForOutcome();
      ASSERT_TRUE(outcome.box && program.Reply(*outcome.box, IDOK)) << button;
      boxes.push_back(*outcome.box);
      // A reconnection that loses the stand-in server's race stays unconnected;
      // what was written up to then is what the scan is about.
      program.Reconnected();
    }
    ASSERT_TRUE(program.Close());
  }
  for (const driver::Box& box : boxes)
    EXPECT_EQ((box.title + box.text).find(kPassword), std::string::npos) << box.text;

  // Planted copies show that the scan would find one: they must be all it finds.
  const std::string planted = machine->root + "\\planted.txt";
  ASSERT_TRUE(driver::WriteWholeFile(planted, std::string("x") + kPassword + "y"));
  ASSERT_TRUE(driver::WriteString(HKEY_CURRENT_USER, "Software\\KorvelPlanted", "v", kPassword));
  std::vector<std::string> hits;
  // The files written since the session began, on the Windows drive and in
  // the screenshots' folder; the prefix's registry files whenever written.
  const auto scan = [&](const std::string& path, const WIN32_FIND_DATAA& found) {
    if (Stamp(found.ftLastWriteTime) >= start && Holds(path, kPassword)) hits.push_back(path);
  };
  ForEachFile("C:", scan);
  // The Windows kit keeps its machines in a folder of its own, on any drive.
  if (lstrcmpiA(machine->root.substr(0, 2).c_str(), "C:") != 0) ForEachFile(machine->root, scan);
  const std::string artifacts = WindowsPath("KORVEL_E2E_ARTIFACTS_DIR");
  if (!artifacts.empty()) ForEachFile(artifacts, scan);
  const std::string prefix = WindowsPath("WINEPREFIX");
  for (const char* hive : {"system.reg", "user.reg", "userdef.reg"})
    if (!prefix.empty() && Holds(prefix + "\\" + hive, kPassword)) hits.push_back(hive);
  FindInRegistry(HKEY_LOCAL_MACHINE, "SOFTWARE", kPassword, hits);
  FindInRegistry(HKEY_CURRENT_USER, "Software", kPassword, hits);
  DeleteFileA(planted.c_str());
  driver::DeleteKey(HKEY_CURRENT_USER, "Software\\KorvelPlanted");
  EXPECT_EQ(hits, (std::vector<std::string>{planted, "Software\\KorvelPlanted v"}))
      << "the password is only where the test planted it";
}

}  // namespace
