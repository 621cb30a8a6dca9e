#pragma once
// How both back-ends run the program's event handlers, as the component
// library's application does: an exception that escapes a handler stops
// there, the user sees its message in an "Error" box, and the screen cursor
// goes back to what it was before the handler ran, so a job that failed half
// way does not leave the hourglass behind.
#include <exception>
#include <functional>
#include <string>

#include "platform/application.h"
#include "platform/dialogs.h"

namespace plat {

// Shows the exception being handled; call only from inside a catch block.
inline void ReportException() {
  std::string text = "An unexpected error occurred.";
  try {
    throw;
  } catch (const std::exception& e) {
    if (*e.what()) text = e.what();
  } catch (...) {
  }
  MessageDlg(app::MainForm(), text, MsgKind::Error);
}

inline void Fire(const std::function<void()>& handler) {
  if (!handler) return;
  const Cursor cursor = app::ScreenCursor();
  try {
    std::function<void()> copy = handler;  // the handler may replace or destroy its own
    copy();
  } catch (...) {
    ReportException();
    app::SetScreenCursor(cursor);
  }
}

}  // namespace plat
