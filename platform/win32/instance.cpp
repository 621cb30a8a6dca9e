// The program's running marks and the way to its running copy's window: a
// file of its own, so that RunKorvel, which binds user32 only when first
// called, never links what it does not use.
#include <windows.h>

#include <optional>

#include "platform/system.h"
#include "platform/win32/internal.h"

namespace plat::os {
namespace {

struct Made {
  HANDLE handle;
  DWORD error;  // ERROR_ALREADY_EXISTS beside a handle; the failure's code without one
};

Made MakeMark(const std::string& name) {
  SetLastError(ERROR_SUCCESS);  // a new object leaves the last error as it was
  HANDLE handle = CreateMutexA(nullptr, FALSE, name.c_str());
  return {handle, GetLastError()};
}

// Whether the mark was there before. CreateMutexA answers ERROR_ACCESS_DENIED
// both for an object whose security keeps this user out and for a user who
// may not create one in that namespace; only opening it tells them apart.
bool FoundBefore(const Made& made, const std::string& name) {
  if (made.handle) return made.error == ERROR_ALREADY_EXISTS;
  if (made.error != ERROR_ACCESS_DENIED) return false;  // not made, for another reason: left out
  const win::KernelHandle opened(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()));
  return opened.Valid() || GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

struct InstanceMark::Impl {
  std::optional<win::KernelHandle> session;
  std::optional<win::KernelHandle> machine;
  OtherCopy other = OtherCopy::None;
};

InstanceMark::InstanceMark(const std::string& name) : impl_(std::make_unique<Impl>()) {
  const std::string sessionName = "Local\\" + name;
  const Made session = MakeMark(sessionName);
  impl_->session.emplace(session.handle);
  if (FoundBefore(session, sessionName)) {
    impl_->other = OtherCopy::ThisSession;
    return;
  }
  const std::string machineName = "Global\\" + name;
  const Made machine = MakeMark(machineName);
  impl_->machine.emplace(machine.handle);
  if (FoundBefore(machine, machineName)) impl_->other = OtherCopy::AnotherSession;
}

InstanceMark::~InstanceMark() = default;

OtherCopy InstanceMark::Other() const { return impl_->other; }

bool BringWindowToFront(const std::string& title) {
  // FindWindowA looks at this session's desktop only.
  HWND window = FindWindowA(win::kFormClass, title.c_str());
  if (!window || !IsWindowVisible(window)) return false;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  // A program started by the user may take the foreground; the result is
  // ignored on purpose, as the window is restored whatever it says.
  SetForegroundWindow(GetLastActivePopup(window));
  return true;
}

}  // namespace plat::os
