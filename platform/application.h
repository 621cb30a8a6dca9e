#pragma once
// The application object: message loop, pending-message processing, screen
// cursor and mouse capture.
#include "platform/controls.h"
#include "platform/types.h"

namespace plat::app {

// Shows the main form and processes messages until it is closed (its OnClose
// runs, then the loop ends).
void Run(Form& mainForm);

// The form Run was given; null before Run.
Form* MainForm();

// Handles every message that is waiting, then returns; timers that are due tick here.
void ProcessMessages();

// Sleeps until a message arrives or at most the given time has passed.
void WaitMessage(unsigned maxMilliseconds);

Cursor ScreenCursor();
void SetScreenCursor(Cursor cursor);

void SetCapture(Form& form);
void ReleaseCapture();

}  // namespace plat::app
