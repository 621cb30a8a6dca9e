// The processes outside the program: the desktop server and the local SQL
// server instance, each wait bounded by the ticks of TimerConnectionDelay.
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
// Between passes the wait sleeps until the next message, at most this long,
// so that it does not spin a processor core while the timer ticks.
constexpr unsigned kPassPause = 50;
// A wait that the timer has not ended this long after it began ends as if it
// had run out: 11 ticks and room for a slow last pass. A timer that never
// ticks cannot hold the program.
constexpr std::uint64_t kBackstopMs = 15000;
}  // namespace

void TFrmMain::TimerConnectionDelayTimer() { ++FTickCount; }

void TFrmMain::TickWait(const std::function<bool()>& pass) {
  FTickCount = 0;
  TimerConnectionDelay.SetEnabled(true);
  const std::uint64_t start = plat::os::TickCount();
  while (!pass()) {
    if (plat::os::TickCount() - start >= kBackstopMs && FTickCount <= kTickLimit) {
      FTickCount = kTickLimit + 1;  // the next pass ends the wait; a start counts as failed
      continue;
    }
    plat::app::WaitMessage(kPassPause);
  }
  TimerConnectionDelay.SetEnabled(false);
}

void TFrmMain::WaitWhile(const std::function<bool()>& holds) {
  // Each pass tests, then processes messages; the test's answer and the
  // counter after the messages decide whether another pass follows.
  TickWait([&] {
    const bool stillHolds = holds();
    plat::app::ProcessMessages();
    return !stillHolds || FTickCount > kTickLimit;
  });
}

void TFrmMain::CloseDesktopServer() {
  const plat::WindowRef server = plat::os::FindTopWindow(kDesktopServerClass);
  if (!server) return;
  plat::os::PostToWindow(server, plat::kWmClose, 0, 0);
  WaitWhile([] { return plat::os::FindTopWindow(kDesktopServerClass) != 0; });
}

void TFrmMain::StopLocalServer(const std::string& instance) {
  const plat::Cursor saved = plat::app::ScreenCursor();
  plat::app::SetScreenCursor(plat::crHourGlass);
  const std::string title = kServerTitle + instance;
  if (const plat::WindowRef server = plat::os::FindTopWindow(kServerClass, title))
    plat::os::PostToWindow(server, plat::kWmEndSession, 1, 0);
  WaitWhile([&] { return plat::os::FindTopWindow(kServerClass, title) != 0; });

  const std::string database = FDatabaseDir + "\\zq8.fil";
  if (plat::fs::FileExists(database))
    WaitWhile([&] { return !plat::fs::CanOpenExclusive(database); });
  plat::app::SetScreenCursor(saved);
}

bool TFrmMain::StartLocalServer(const std::string& switches) {
  if (plat::os::StartProgram(kStartCommand + switches, plat::kSwHide) <= 31) return false;
  TickWait([this] {
    if (DetectLocalServer(kInstanceName) != 0) return true;
    if (FTickCount > kTickLimit) return true;
    plat::app::ProcessMessages();
    return false;
  });
  // Judged by the counter alone: a server seen only after the limit is too late.
  return FTickCount <= kTickLimit;
}
