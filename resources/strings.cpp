#include "resources/strings.h"

#include "platform/system.h"

namespace res {

std::string LoadStr(StringId id) { return plat::os::LoadResString(id); }

std::string FormatStr(StringId id, std::initializer_list<std::string> values) {
  std::string text = LoadStr(id);
  std::size_t at = 0;
  for (const std::string& value : values) {
    at = text.find("%s", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    at += value.size();  // a value that holds "%s" itself stays as it is
  }
  return text;
}

}  // namespace res
