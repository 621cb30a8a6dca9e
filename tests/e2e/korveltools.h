#pragma once
// What the end-to-end tests know of korveltools.exe from outside: the title
// of its main window and the key of its settings.
namespace korveltools {

inline constexpr char kTitle[] = "Korvel Desktop Tools";
inline constexpr char kSettingsKey[] = "SOFTWARE\\Brennik\\Korvel Desktop";

}  // namespace korveltools
