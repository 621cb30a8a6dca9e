#include "platform/dialogs.h"

#include <stdexcept>

#include "platform/application.h"
#include "platform/sim/impl.h"

namespace plat {

using sim::world;

namespace {

const char* KindName(MsgKind kind) {
  switch (kind) {
    case MsgKind::Error: return "Error";
    case MsgKind::Information: return "Information";
    case MsgKind::Confirmation: return "Confirm";
  }
  return "";
}

// The program's other windows on screen while the box is up (the main window aside).
std::string Over() {
  std::string over;
  for (Form* form : world().forms) {
    if (form->Showing() && (form->Owner() || form->impl().parentForm)) over += " over " + form->Name();
  }
  return over;
}

// A message box on screen, as the system's dialog manager runs it: it
// disables its owner unless that is disabled already, becomes the active
// window (in front only when the program is), and when it goes enables only
// an owner it disabled itself, then hands the activation on.
class ShownBox {
 public:
  ShownBox(Form* owner, const std::string& text) : owner_(owner) {
    sim::World& w = world();
    if (owner_ && owner_->impl().windowEnabled) {
      owner_->impl().windowEnabled = false;
      disabledOwner_ = true;
    }
    w.boxes.push_back({text, owner_ ? owner_->Name() : std::string(), w.foregroundOther == 0});
    w.activeForm = nullptr;
    w.boxActive = true;
  }
  ~ShownBox() {
    if (disabledOwner_) owner_->impl().windowEnabled = true;
    sim::PassActivation(owner_);
  }
  ShownBox(const ShownBox&) = delete;
  ShownBox& operator=(const ShownBox&) = delete;

 private:
  Form* owner_;
  bool disabledOwner_ = false;
};

// A form that is not on screen owns no box (as in the Win32 back-end).
Form* DialogOwner(Form* owner) { return owner && owner->Showing() ? owner : nullptr; }

}  // namespace

MsgResult MessageDlg(Form* owner, const std::string& text, MsgKind kind) {
  app::ReleaseCapture();
  const Cursor saved = world().cursor;
  world().cursor = crDefault;
  world().Record(std::string("box ") + KindName(kind) + " '" + text + "'" + Over());
  const ShownBox box(DialogOwner(owner), text);
  if (world().onBox) world().onBox(text);
  // The box's own message loop handles what is pending while it waits.
  world().ProcessMessages();
  MsgResult answer = MsgResult::Ok;
  if (kind == MsgKind::Confirmation) {
    if (world().boxAnswers.empty())
      throw std::logic_error("sim: no answer scripted for the question '" + text + "'");
    answer = world().boxAnswers.front();
    world().boxAnswers.pop_front();
  }
  world().cursor = saved;
  return answer;
}

void sim::LibraryBox(const std::string& entry) {
  world().Record(entry);
  const ShownBox box(nullptr, entry);
}

bool SelectDirectory(Form*, const std::string& caption, std::string& directory) {
  world().Record("folder picker '" + caption + "'");
  if (world().folderAnswers.empty())
    throw std::logic_error("sim: no answer scripted for the folder picker");
  auto answer = world().folderAnswers.front();
  world().folderAnswers.pop_front();
  if (!answer) return false;
  directory = *answer;
  return true;
}

}  // namespace plat
