// The checks before a backup or a restore disconnects: the database folder
// must be known, and the copy must fit on the volume it goes to, so that a
// job that cannot succeed fails at once and writes nothing.
#include "jobs/Precheck.h"

#include "maintenance/KorvelDesktopTools.h"
#include "platform/files.h"
#include "platform/system.h"
#include "resources/strings.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }  // Windows takes both

// The database's key as the program reads it: a 32-bit program on 64-bit
// Windows reads the 32-bit view, which the registry editor shows under
// WOW6432Node.
std::string DatabaseKeyShown() {
  const std::string key = kDatabaseKey;  // "SOFTWARE\\..."
  return plat::os::IsWow64() ? "SOFTWARE\\WOW6432Node" + key.substr(key.find('\\')) : key;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

// Why a copy of the source to the temporary would not fit; empty when it
// fits, or when the size or the volume cannot be measured (the copy then
// finds out). A temporary already there is overwritten: its room counts.
std::string WhyNoRoom(const std::string& source, const std::string& temporary) {
  const auto needed = plat::fs::FileSize(source);
  const std::string folder = FolderOf(temporary);
  const auto room = plat::fs::RoomOf(folder);
  if (!needed || !room) return {};
  const std::uint64_t free = room->freeBytes + plat::fs::FileSize(temporary).value_or(0);
  const std::string fileSystem = room->fileSystem.empty() ? "?" : room->fileSystem;
  switch (CopyFits(*needed, free, room->fileSystem)) {
    case Fit::Fits:
      return {};
    case Fit::NoRoom:
      return res::FormatStr(res::sCopyNoRoom,
                            {folder, GroupedNumber(*needed), GroupedNumber(free), fileSystem});
    case Fit::TooLarge:
      return res::FormatStr(res::sCopyTooLarge,
                            {folder, GroupedNumber(*needed), fileSystem,
                             GroupedNumber(*LargestFile(room->fileSystem)), GroupedNumber(free)});
  }
  return {};
}

}  // namespace

bool IsFullPath(const std::string& folder) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (folder.size() >= 3 && letter(folder[0]) && folder[1] == ':' && IsSeparator(folder[2]))
    return true;
  return folder.size() >= 3 && IsSeparator(folder[0]) && IsSeparator(folder[1]) &&
         !IsSeparator(folder[2]);
}

std::optional<std::uint64_t> LargestFile(const std::string& fileSystem) {
  // FAT keeps a file's size in 32 bits ("FAT" is FAT12 and FAT16).
  if (fileSystem == "FAT32" || fileSystem == "FAT") return 0xFFFFFFFFull;
  return std::nullopt;
}

Fit CopyFits(std::uint64_t needed, std::uint64_t free, const std::string& fileSystem) {
  const auto largest = LargestFile(fileSystem);
  if (largest && needed > *largest) return Fit::TooLarge;
  return needed > free ? Fit::NoRoom : Fit::Fits;
}

std::string GroupedNumber(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

bool TFrmMain::CopyCanRun(const std::string& source, const std::string& temporary,
                          res::StringId failure) {
  const std::string reason = IsFullPath(FDatabaseDir)
                                 ? WhyNoRoom(source, temporary)
                                 : res::FormatStr(res::sDatabaseDirUnknown, {DatabaseKeyShown()});
  if (reason.empty()) return true;
  MessageDlg(reason, plat::MsgKind::Error);
  MessageDlg(failure, plat::MsgKind::Error);
  return false;
}
