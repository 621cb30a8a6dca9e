#include <string>
#include <vector>

#include "platform/sim/impl.h"
#include "platform/system.h"

namespace plat::os {

using sim::world;

namespace {
// The full name of a kernel object: Local\ names are the session's own.
std::string FullName(const std::string& name) {
  const std::string local = "Local\\";
  if (name.rfind(local, 0) == 0)
    return "Session " + std::to_string(world().session) + "\\" + name.substr(local.size());
  return name;
}
}  // namespace

struct InstanceMark::Impl {
  std::vector<std::string> held;
  OtherCopy other = OtherCopy::None;
  // Makes the object; whether it was there before.
  bool FoundBefore(const std::string& name) {
    const std::string full = FullName(name);
    const bool found = world().kernelObjects.count(full) > 0;
    world().kernelObjects.insert(full);
    held.push_back(full);
    return found;
  }
};

InstanceMark::InstanceMark(const std::string& name) : impl_(std::make_unique<Impl>()) {
  if (impl_->FoundBefore("Local\\" + name))
    impl_->other = OtherCopy::ThisSession;
  else if (impl_->FoundBefore("Global\\" + name))
    impl_->other = OtherCopy::AnotherSession;
}

InstanceMark::~InstanceMark() {
  auto& objects = world().kernelObjects;
  for (const std::string& name : impl_->held) {
    const auto it = objects.find(name);
    if (it != objects.end()) objects.erase(it);  // a world reset may have taken it already
  }
}

OtherCopy InstanceMark::Other() const { return impl_->other; }

bool BringWindowToFront(const std::string& title) {
  for (Form* form : world().forms) {
    if (form->Owner() || form->impl().parentForm || !form->Showing() || form->Text() != title)
      continue;
    form->BringToFront();
    return true;
  }
  return false;
}

}  // namespace plat::os
