#pragma once
// The program's string table, loaded by number where a text is used.
#include <initializer_list>
#include <string>

namespace res {

enum StringId : int {
#define STRING_ENTRY(number, name, text) name = (number),
#include "resources/strings.inc"
#undef STRING_ENTRY
};

std::string LoadStr(StringId id);
// The string with each "%s" in turn replaced by the next value.
std::string FormatStr(StringId id, std::initializer_list<std::string> values);

}  // namespace res
