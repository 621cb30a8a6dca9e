#pragma once
// The program's string table, loaded by number where a text is used.
#include <string>

namespace res {

enum StringId : int {
#define STRING_ENTRY(number, name, text) name = (number),
#include "resources/strings.inc"
#undef STRING_ENTRY
};

std::string LoadStr(StringId id);

}  // namespace res
