#pragma once
// The wait window: a caption and one bold centred line, with the hourglass
// and the mouse captured while it is up.
#include <memory>
#include <string>

#include "platform/controls.h"
#include "platform/types.h"

class TProgressForm : public plat::Form {
 public:
  explicit TProgressForm(plat::Form* owner);

  plat::Label Text;

  void FormShow();
  void FormClose();

 private:
  plat::Cursor FOldCursor = plat::crDefault;
};

class TProgressMessage {
 public:
  explicit TProgressMessage(plat::Form& mainForm);
  ~TProgressMessage();
  TProgressMessage(const TProgressMessage&) = delete;
  TProgressMessage& operator=(const TProgressMessage&) = delete;

  // EWindowError when the system refuses the window; nothing is then taken
  // from the user, and HideProgress has nothing to put back.
  void ShowProgress(const std::string& caption, const std::string& text);
  void HideProgress();

  TProgressForm& Form() const { return *FForm; }

 private:
  std::unique_ptr<TProgressForm> FForm;
  plat::Cursor FSavedCursor = plat::crDefault;
  bool FUp = false;  // shown, with the hourglass and the capture taken
};
