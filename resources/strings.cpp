#include "resources/strings.h"

#include "platform/system.h"

namespace res {

std::string LoadStr(StringId id) { return plat::os::LoadResString(id); }

}  // namespace res
