// The processes outside the program: the desktop server and the local SQL
// server instance, each wait bounded by the ticks of TimerConnectionDelay.
#include <string>

#include "connection/kernel.h"
#include "maintenance/KorvelDesktopTools.h"
#include "platform/application.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {
const char kDesktopServerClass[] = "TarnDesk_server_class";
const char kServerClass[] = "ZQServerClass32";
const char kServerTitle[] = "TarnSQL Server: ";
const char kStartCommand[] = "tarnsql8.exe &korvel_desktop8 ";
constexpr std::int32_t kTickLimit = 10;
// At the end of the session the system offers the user to end a program
// that has not returned from WM_ENDSESSION after about 5 s: the server's
// window is waited for 3 ticks at most there.
constexpr std::int32_t kSessionEndTickLimit = 2;
// Between passes the wait sleeps until the next message, at most this long,
// so that it does not spin a processor core while the timer ticks.
constexpr unsigned kPassPause = 50;
// The counter judges every wait. Only a timer whose ticks stop coming for this
// long, as when its messages are lost, ends a wait as if it had run out, so
// that it cannot hold the program; ticks that merely come late (a pass that
// blocked for a while) are still counted.
constexpr std::uint64_t kBackstopMs = 15000;

// The hourglass until the end of the scope, on every way out.
class HourglassScope {
 public:
  HourglassScope() : saved_(plat::app::ScreenCursor()) {
    plat::app::SetScreenCursor(plat::crHourGlass);
  }
  ~HourglassScope() { plat::app::SetScreenCursor(saved_); }
  HourglassScope(const HourglassScope&) = delete;
  HourglassScope& operator=(const HourglassScope&) = delete;

 private:
  plat::Cursor saved_;
};

// Stops the timer on every way out of a wait.
class TimerRun {
 public:
  explicit TimerRun(plat::Timer& timer) : timer_(timer) { timer_.SetEnabled(true); }
  ~TimerRun() { timer_.SetEnabled(false); }
  TimerRun(const TimerRun&) = delete;
  TimerRun& operator=(const TimerRun&) = delete;

 private:
  plat::Timer& timer_;
};
}  // namespace

void TFrmMain::TimerConnectionDelayTimer() {
  ++FTickCount;
  FLastTickAt = plat::os::TickCount();
}

void TFrmMain::TickWait(const std::function<bool()>& pass) {
  FTickCount = 0;
  FLastTickAt = plat::os::TickCount();
  const TimerRun run(TimerConnectionDelay);  // a timer the system cannot set raises
  while (!pass()) {
    if (plat::os::TickCount() - FLastTickAt >= kBackstopMs && FTickCount <= kTickLimit) {
      FTickCount = kTickLimit + 1;  // the next pass ends the wait; a start counts as failed
      continue;
    }
    plat::app::WaitMessage(kPassPause);
  }
}

void TFrmMain::WaitWhile(const std::function<bool()>& holds) { WaitWhile(holds, kTickLimit); }

void TFrmMain::WaitWhile(const std::function<bool()>& holds, std::int32_t tickLimit) {
  // Each pass tests, then processes messages; the test's answer and the
  // counter after the messages decide whether another pass follows.
  TickWait([&] {
    const bool stillHolds = holds();
    plat::app::ProcessMessages();
    return !stillHolds || FTickCount > tickLimit;
  });
}

void TFrmMain::CloseDesktopServer() {
  const plat::WindowRef server = plat::os::FindTopWindow(kDesktopServerClass);
  if (!server) return;
  plat::os::PostToWindow(server, plat::kWmClose, 0, 0);
  WaitWhile([] { return plat::os::FindTopWindow(kDesktopServerClass) != 0; });
}

void TFrmMain::StopLocalServer(const std::string& instance) {
  const HourglassScope hourglass;
  const std::string title = kServerTitle + instance;
  if (const plat::WindowRef server = plat::os::FindTopWindow(kServerClass, title))
    plat::os::PostToWindow(server, plat::kWmEndSession, 1, 0);
  WaitWhile([&] { return plat::os::FindTopWindow(kServerClass, title) != 0; },
            FSessionEnding ? kSessionEndTickLimit : kTickLimit);
  // Nobody opens the file after the session: the server, told to end, closes
  // it as the system ends its process, and the program need not see it free.
  if (FSessionEnding) return;

  const std::string database = FDatabaseDir + "\\zq8.fil";
  if (plat::fs::FileExists(database))
    WaitWhile([&] { return !plat::fs::CanOpenExclusive(database); });
}

bool TFrmMain::StartLocalServer(const std::string& switches) {
  // Neither failure is shown (the maintenance tabs just stay hidden); a
  // debugger or a debug-output viewer sees which it was.
  const std::string command = kStartCommand + switches;
  if (const unsigned started = plat::os::StartProgram(command, plat::kSwHide); started <= 31) {
    plat::os::Note("Not connected: \"" + command + "\" did not start (" + std::to_string(started) +
                   ")");
    return false;
  }
  TickWait([this] {
    if (DetectLocalServer(kInstanceName) != 0) return true;
    if (FTickCount > kTickLimit) return true;
    plat::app::ProcessMessages();
    return false;
  });
  // Judged by the counter alone: a server seen only after the limit is too late.
  if (FTickCount <= kTickLimit) return true;
  plat::os::Note("Not connected: the server \"" + std::string(kInstanceName) +
                 "\" was not detected in time");
  return false;
}
