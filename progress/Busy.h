#pragma once
// The program's busy state. While a job or a wait runs, the main window takes
// no input (no click, key or access key reaches its buttons or tabs), so no
// second job can start inside the first one's message processing; a request
// to close the window (WM_CLOSE: the taskbar's Close, Alt+F4, taskkill
// without /F) is held and honoured once the work has ended. The end of the
// session (log-off, shutdown) is no close: the system asks first, and the
// main window refuses while the program is busy, naming the work on the
// system's log-off screen.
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
  // Whether the session may end now (WM_QUERYENDSESSION): not while work
  // remains. A job whose work is done (TBusy::WorkDone) holds nothing back,
  // though it keeps the window busy up to its last box.
  bool SessionMayEnd() const { return !Busy() || FWorkDone; }
  // The main window's close query: while busy the request is held, and the
  // outermost owner posts it again when it ends; a granted close is the last.
  bool CloseQuery();

 private:
  friend class TBusy;
  friend class TModalWindow;
  plat::Form& FMainForm;
  TProgressMessage& FWait;
  int FDepth = 0;
  bool FWorkDone = false;  // the outermost owner's work
  bool FReasonShown = false;
  bool FCloseHeld = false;
  bool FClosing = false;
};

// A modal window of the program over the main window: a message box, the
// copy dialog. Windows activates a modal window's owner when the modal window
// goes only if the owner is enabled by then, and a modal window enables again
// only an owner that it disabled itself; over the busy state's disable,
// activation would pass to another program, which then comes to the front
// and keeps the keyboard while the job goes on. So while a modal window is up
// the busy state's disable is lifted (the modal window disables the main
// window itself, and enables it before it goes) and put back once it has
// gone. No input reaches the main window meanwhile, and a close stays held.
class TModalWindow {
 public:
  explicit TModalWindow(TBusyState& state);
  ~TModalWindow();
  TModalWindow(const TModalWindow&) = delete;
  TModalWindow& operator=(const TModalWindow&) = delete;

 private:
  TBusyState& FState;
  bool FLifted = false;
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
  // Names the work on the system's log-off screen until this owner ends
  // (a job, start-up's and close's waits); an owner outside it that named
  // its own keeps its name.
  void NameWork(const std::string& reason);
  // The outermost owner's work is done (the copy in place, the connection
  // renewed): what is left, the job's last box, may be cut by the end of
  // the session, also where it stands over an inner owner's wait window.
  // From now on the session may end and the work's name leaves the log-off
  // screen; a close request is still held until the owner ends.
  void WorkDone();

 private:
  void Unname();  // takes this owner's name off the log-off screen
  TBusyState& FState;
  bool FNamed = false;
  bool FOutermost = false;
  bool FShowsWait = false;
  bool FSetCursor = false;
  plat::Cursor FSavedCursor = plat::crDefault;
};
