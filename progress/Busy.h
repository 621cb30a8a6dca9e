#pragma once
// The program's busy state. While a job or a wait runs, the main window takes
// no input (no click, key or access key reaches its buttons or tabs), so no
// second job can start inside the first one's message processing; a request
// to close the window is held and honoured once the work has ended.
#include <string>

#include "platform/controls.h"
#include "platform/types.h"
#include "progress/ProgressMessage.h"

class TBusy;

// Lives as long as the main window; the TBusy owners share it.
class TBusyState {
 public:
  TBusyState(plat::Form& mainForm, TProgressMessage& wait);
  TBusyState(const TBusyState&) = delete;
  TBusyState& operator=(const TBusyState&) = delete;

  bool Busy() const { return FDepth > 0; }
  // The main window's close query: while busy the request is held, and the
  // outermost owner posts it again when it ends; a granted close is the last.
  bool CloseQuery();

 private:
  friend class TBusy;
  plat::Form& FMainForm;
  TProgressMessage& FWait;
  int FDepth = 0;
  bool FCloseHeld = false;
  bool FClosing = false;
};

// One stretch of work. Owners nest: the outermost one disables the main
// window and enables it again; each puts back what it took itself (the wait
// window with its hourglass and capture, the hourglass alone) on every way
// out, an exception included.
class TBusy {
 public:
  explicit TBusy(TBusyState& state);
  // The same, with the wait window showing the caption and the text until
  // this owner ends.
  TBusy(TBusyState& state, const std::string& caption, const std::string& text);
  ~TBusy();
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

  // The hourglass without a wait window, until this owner ends: for work that
  // follows a dialog and shows nothing of its own.
  void Hourglass();

 private:
  TBusyState& FState;
  bool FShowsWait = false;
  bool FSetCursor = false;
  plat::Cursor FSavedCursor = plat::crDefault;
};
