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

}  // namespace

MsgResult MessageDlg(const std::string& text, MsgKind kind) {
  app::ReleaseCapture();
  const Cursor saved = world().cursor;
  world().cursor = crDefault;
  world().Record(std::string("box ") + KindName(kind) + " '" + text + "'" + Over());
  if (world().onBox) world().onBox(text);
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

bool SelectDirectory(const std::string& caption, std::string& directory) {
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
