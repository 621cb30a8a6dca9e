#include "platform/application.h"

#include "platform/sim/impl.h"

namespace plat::app {

using sim::world;

// The simulated loop shows the main form and handles what is pending; the
// tests then act as the user and call the handlers.
void Run(Form& mainForm) {
  world().mainForm = &mainForm;
  mainForm.Show();
  world().ProcessMessages();
  if (world().whileRunning) {
    const auto acting = world().whileRunning;  // once, for this run
    world().whileRunning = nullptr;
    acting();
  }
}

Form* MainForm() { return world().mainForm; }

void ProcessMessages() { world().ProcessMessages(); }

void WaitMessage(unsigned maxMilliseconds) { world().WaitMessage(maxMilliseconds); }

Cursor ScreenCursor() { return world().cursor; }

void SetScreenCursor(Cursor cursor) {
  world().cursor = cursor;
  world().Record("cursor " + std::to_string(cursor));
}

void SetCapture(Form& form) {
  form.HandleNeeded();
  world().captured = &form;
  world().Record("capture " + form.Name());
}

void ReleaseCapture() {
  if (!world().captured) return;
  world().captured = nullptr;
  world().Record("release capture");
}

}  // namespace plat::app
