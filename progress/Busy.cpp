#include "progress/Busy.h"

#include "platform/application.h"

TBusyState::TBusyState(plat::Form& mainForm, TProgressMessage& wait)
    : FMainForm(mainForm), FWait(wait) {}

bool TBusyState::CloseQuery() {
  if (FClosing) return false;
  if (Busy()) {
    FCloseHeld = true;
    return false;
  }
  FClosing = true;
  return true;
}

TModalWindow::TModalWindow(TBusyState& state) : FState(state) {
  // Nothing may process messages between this and the modal window's own
  // disable of its owner.
  if (!FState.Busy() || FState.FMainForm.Enabled()) return;
  FState.FMainForm.SetEnabled(true);
  FLifted = true;
}

TModalWindow::~TModalWindow() {
  if (FLifted) FState.FMainForm.SetEnabled(false);
}

TBusy::TBusy(TBusyState& state) : FState(state) {
  // Before any capture: disabling a window takes the capture from its children.
  FOutermost = FState.FDepth++ == 0;
  if (FOutermost) FState.FMainForm.SetEnabled(false);
}

TBusy::TBusy(TBusyState& state, const std::string& caption, const std::string& text)
    : TBusy(state) {
  FShowsWait = true;  // set first: ShowProgress processes messages, and may raise
  FState.FWait.ShowProgress(caption, text);
}

TBusy::~TBusy() {
  Unname();
  if (FOutermost) FState.FWorkDone = false;
  if (FShowsWait) FState.FWait.HideProgress();
  if (FSetCursor) plat::app::SetScreenCursor(FSavedCursor);
  if (--FState.FDepth > 0) return;
  FState.FMainForm.SetEnabled(true);
  if (FState.FCloseHeld) {
    FState.FCloseHeld = false;
    FState.FMainForm.PostClose();
  }
}

void TBusy::NameWork(const std::string& reason) {
  if (FState.FReasonShown) return;
  FState.FMainForm.SetSessionEndReason(reason);
  FState.FReasonShown = FNamed = true;
}

void TBusy::WorkDone() {
  Unname();
  if (FOutermost) FState.FWorkDone = true;
}

void TBusy::Unname() {
  if (!FNamed) return;
  FState.FMainForm.SetSessionEndReason("");
  FState.FReasonShown = FNamed = false;
}

void TBusy::Hourglass() {
  if (!FSetCursor) FSavedCursor = plat::app::ScreenCursor();
  FSetCursor = true;
  plat::app::SetScreenCursor(plat::crHourGlass);
}
