#pragma once
// RunKorvel's logic: find the storage folder registered for a storage key and
// open it in Explorer.
#include <string>
#include <vector>

namespace launcher {

// Only ASCII a-z change: the stored keys are compared byte for byte after
// this, whatever code page the machine runs with.
std::string UpperAscii(std::string text);

// A subkey of CLSID that may be a Korvel storage folder: the name carries both
// fixed parts of the folder class identifiers the installer registers.
bool IsStorageFolderClass(const std::string& name);

// The class identifier (a CLSID subkey name) whose Settings\KorvelKey equals
// the upper-cased key; empty when none does. Searches the program's own
// registry view, then, when nothing matched there and the program runs 32-bit
// on 64-bit Windows, the 64-bit view. Raises ERegistryException when a
// KorvelKey is there but not a string, after the registry access is released.
std::string FindStorageFolder(const std::string& upperKey);

// The whole program: arguments are those after the program name. Returns the
// exit code.
int Run(const std::vector<std::string>& arguments);

}  // namespace launcher
