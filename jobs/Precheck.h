#pragma once
// What a backup or a restore checks before it disconnects: that the database
// folder is known, and that the copy fits where it goes.
#include <cstdint>
#include <optional>
#include <string>

// A drive letter, a colon and a backslash ("C:\..."), or a UNC path
// ("\\server\..."): a folder that does not depend on the current drive or
// folder.
bool IsFullPath(const std::string& folder);

// The largest file the file system holds, by the name Windows gives it
// (GetVolumeInformation); nullopt where no limit comes near a database.
std::optional<std::uint64_t> LargestFile(const std::string& fileSystem);

enum class Fit { Fits, NoRoom, TooLarge };
// Whether a file of `needed` bytes can be written where `free` bytes are free.
Fit CopyFits(std::uint64_t needed, std::uint64_t free, const std::string& fileSystem);

// Digits grouped by thousands with commas: 1,234,567.
std::string GroupedNumber(std::uint64_t value);
