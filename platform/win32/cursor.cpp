// The screen cursor, and the capture it goes with. Kept apart from the message
// loop so that a program with only message boxes needs none of the forms.
#include <windows.h>

#include "platform/application.h"
#include "platform/win32/internal.h"

namespace plat {
namespace win {
namespace {

Cursor g_screenCursor = crDefault;

// The component library's cursor numbers that have a system cursor.
LPCSTR SystemCursor(Cursor cursor) {
  switch (cursor) {
    case -3:
      return IDC_CROSS;
    case -4:
      return IDC_IBEAM;
    case -6:
      return IDC_SIZENESW;
    case -7:
      return IDC_SIZENS;
    case -8:
      return IDC_SIZENWSE;
    case -9:
      return IDC_SIZEWE;
    case -10:
      return IDC_UPARROW;
    case crHourGlass:
      return IDC_WAIT;
    case -18:
      return IDC_NO;
    case -19:
      return IDC_APPSTARTING;
    case -20:
      return IDC_HELP;
    case -21:
      return IDC_HAND;
    case -22:
      return IDC_SIZEALL;
    default:
      return IDC_ARROW;
  }
}

HCURSOR CursorHandle(Cursor cursor) { return LoadCursorA(nullptr, SystemCursor(cursor)); }

}  // namespace

bool ApplyScreenCursor() {
  if (g_screenCursor == crDefault) return false;
  SetCursor(CursorHandle(g_screenCursor));
  return true;
}

DefaultCursorScope::DefaultCursorScope() : saved_(app::ScreenCursor()) {
  app::ReleaseCapture();
  app::SetScreenCursor(crDefault);
}

DefaultCursorScope::~DefaultCursorScope() { app::SetScreenCursor(saved_); }

}  // namespace win

namespace app {

Cursor ScreenCursor() { return win::g_screenCursor; }

void SetScreenCursor(Cursor cursor) {
  win::g_screenCursor = cursor;
  // crDefault hands the cursor back to the windows' classes, all of which use the arrow.
  SetCursor(win::CursorHandle(cursor));
}

void ReleaseCapture() { ::ReleaseCapture(); }

}  // namespace app
}  // namespace plat
