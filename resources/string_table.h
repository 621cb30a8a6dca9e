#pragma once
// Every entry of the string table as data, from the same source as the
// resource script: what the simulated back-end serves and the tests check.
#include <utility>
#include <vector>

namespace res {

inline const std::vector<std::pair<int, const char*>>& StringTable() {
  static const std::vector<std::pair<int, const char*>> table = {
#define STRING_ENTRY(number, name, text) {number, text},
#include "resources/strings.inc"
#undef STRING_ENTRY
  };
  return table;
}

}  // namespace res
