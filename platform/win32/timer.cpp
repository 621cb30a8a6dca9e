// Timers: one hidden message-only window receives every timer's WM_TIMER; the
// timer's address is its id.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/win32/internal.h"

namespace plat {

struct Timer::Impl {
  Timer* self = nullptr;
  bool enabled = false;
  unsigned interval = 1000;
  bool running = false;
};

namespace win {
namespace {

// The running timers: a WM_TIMER already queued when its timer stopped or was
// destroyed must find nothing (KillTimer leaves queued messages in place).
std::vector<Timer::Impl*>& Running() {
  static std::vector<Timer::Impl*> running;
  return running;
}

LRESULT CALLBACK TimerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_TIMER) return DefWindowProcA(hwnd, message, wParam, lParam);
  auto& running = Running();
  auto* impl = reinterpret_cast<Timer::Impl*>(wParam);
  if (std::find(running.begin(), running.end(), impl) != running.end()) Fire(impl->self->OnTimer);
  return 0;
}

class TimerWindow {
 public:
  TimerWindow() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = TimerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KorvelTimer";
    RegisterClassExA(&wc);
    hwnd_ = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
    // Without it no timer ticks, and every wait that counts ticks would wait for ever.
    if (!hwnd_) {
      const DWORD error = GetLastError();
      throw EWindowError(
          "The timer window could not be created (system error " + std::to_string(error) + ").",
          error);
    }
  }
  ~TimerWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  TimerWindow(const TimerWindow&) = delete;
  TimerWindow& operator=(const TimerWindow&) = delete;
  HWND Get() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

HWND TimerHwnd() {
  static TimerWindow window;
  return window.Get();
}

void Stop(Timer::Impl& impl) {
  if (!impl.running) return;
  KillTimer(TimerHwnd(), reinterpret_cast<UINT_PTR>(&impl));
  auto& running = Running();
  running.erase(std::remove(running.begin(), running.end(), &impl), running.end());
  impl.running = false;
}

// An interval of 0 keeps the timer from running, as in the component library.
// SetTimer fails when the system has no timer left for the process (10 000 at
// most, and fewer when the desktop runs short): a wait that counts ticks
// would then wait for nothing, so the failure is raised, not ignored.
void Restart(Timer::Impl& impl) {
  Stop(impl);
  if (!impl.enabled || impl.interval == 0) return;
  if (!SetTimer(TimerHwnd(), reinterpret_cast<UINT_PTR>(&impl), impl.interval, nullptr)) {
    const DWORD error = GetLastError();
    impl.enabled = false;
    throw EWindowError("The timer could not be set (system error " + std::to_string(error) + ").",
                       error);
  }
  impl.running = true;
  Running().push_back(&impl);
}

}  // namespace
}  // namespace win

Timer::Timer() : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  win::TimerHwnd();  // the window the ticks need, made (or refused) now
}

Timer::~Timer() { win::Stop(*impl_); }

void Timer::SetEnabled(bool enabled) {
  if (impl_->enabled == enabled) return;
  impl_->enabled = enabled;
  win::Restart(*impl_);
}

bool Timer::Enabled() const { return impl_->enabled; }

void Timer::SetInterval(unsigned milliseconds) {
  if (impl_->interval == milliseconds) return;
  impl_->interval = milliseconds;
  win::Restart(*impl_);
}

unsigned Timer::Interval() const { return impl_->interval; }

}  // namespace plat
