#pragma once
// Modal message dialogs and the folder picker.
#include <string>

namespace plat {

class Form;

enum class MsgKind {
  Error,         // title "Error", button "OK"
  Information,   // title "Information", button "OK"
  Confirmation,  // title "Confirm", buttons "&Yes" and "&No"
};

enum class MsgResult { Ok, Yes, No };

// While the box is up the mouse capture is released and the cursor is the
// default one; the previous cursor is put back afterwards.
//
// The owner is the window the box belongs to, named by the caller rather than
// taken from whatever is active: the box stays in front of it, has no taskbar
// button of its own, and the owner takes no input while it is up. The system
// enables again only an owner that the box disabled itself, and activates the
// owner when the box goes only if it is enabled by then. A null owner, or one
// not on screen (a box of start-up), gives a box that stands on its own.
MsgResult MessageDlg(Form* owner, const std::string& text, MsgKind kind);

// The shell's folder browser, owned by the given form as a box is, with the
// given text, the whole name space and only file-system folders. True and the
// chosen path when the user confirms.
bool SelectDirectory(Form* owner, const std::string& caption, std::string& directory);

}  // namespace plat
