#include "progress/ProgressMessage.h"

#include "platform/application.h"
#include "resources/layouts.h"

TProgressForm::TProgressForm(plat::Form* owner)
    : plat::Form(owner, layout::ProgressForm), Text(*this, layout::ProgressText) {
  OnShow = [this] { FormShow(); };
  OnClose = [this] { FormClose(); };
}

void TProgressForm::FormShow() {
  FOldCursor = plat::app::ScreenCursor();
  plat::app::SetScreenCursor(plat::crHourGlass);
}

void TProgressForm::FormClose() { plat::app::SetScreenCursor(FOldCursor); }

TProgressMessage::TProgressMessage(plat::Form& mainForm)
    : FForm(std::make_unique<TProgressForm>(&mainForm)) {
  FForm->SetParent(mainForm);
}

TProgressMessage::~TProgressMessage() = default;

void TProgressMessage::ShowProgress(const std::string& caption, const std::string& text) {
  if (!FUp) {
    // While the main window is not on screen yet, the form is only marked
    // visible: it comes on screen with its parent, and FormShow does not run.
    FForm->Show();
    FUp = true;
    FSavedCursor = plat::app::ScreenCursor();
    plat::app::SetScreenCursor(plat::crHourGlass);
    plat::app::SetCapture(*FForm);
  }
  FForm->SetText(caption);
  FForm->Text.SetText(text);
  plat::app::ProcessMessages();
}

void TProgressMessage::HideProgress() {
  if (!FUp) return;
  FUp = false;
  plat::app::SetScreenCursor(FSavedCursor);
  FForm->Close();
  plat::app::ReleaseCapture();
}
