#pragma once
// Modal message dialogs and the folder picker.
#include <string>

namespace plat {

enum class MsgKind {
  Error,         // title "Error", button "OK"
  Information,   // title "Information", button "OK"
  Confirmation,  // title "Confirm", buttons "&Yes" and "&No"
};

enum class MsgResult { Ok, Yes, No };

// While the box is up the mouse capture is released and the cursor is the
// default one; the previous cursor is put back afterwards.
MsgResult MessageDlg(const std::string& text, MsgKind kind);

// The shell's folder browser with the given text, the whole name space and only
// file-system folders. True and the chosen path when the user confirms.
bool SelectDirectory(const std::string& caption, std::string& directory);

}  // namespace plat
