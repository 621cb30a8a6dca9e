#include "progress/FormProgress.h"

#include <cstdint>
#include <limits>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "resources/layouts.h"

TFrmProgress* FrmProgress = nullptr;

BarScale ScaleForBar(std::int64_t total, std::int64_t done) {
  if (total < 0 || total > std::numeric_limits<std::int32_t>::max()) {
    auto t = static_cast<std::uint64_t>(total);
    auto d = static_cast<std::uint64_t>(done);
    while (t > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      t >>= 1;
      d >>= 1;
    }
    return {static_cast<int>(t), static_cast<int>(d)};
  }
  // Below 2 GiB the bar takes the low 32 bits of both counts as they are.
  return {static_cast<std::int32_t>(total & 0xFFFFFFFF),
          static_cast<std::int32_t>(done & 0xFFFFFFFF)};
}

TFrmProgress::TFrmProgress(plat::Form* owner)
    : plat::Form(owner, layout::FrmProgress),
      Animate1(*this, layout::Animate1, layout::kFileCopyClip),
      ProgressBar1(*this, layout::ProgressBar1),
      Button1(*this, layout::Button1) {
  OnPaint = [this] { FormPaint(); };
  Button1.OnClick = [this] { Button1Click(); };
}

void TFrmProgress::SetTitle(const std::string& title) { SetText(title); }

void TFrmProgress::SetCancelQuestion(const std::string& question) { FCancelQuestion = question; }

bool TFrmProgress::CopyWithProgress(const std::string& source, const std::string& destination) {
  FSource = source;
  FDestination = destination;
  // A showing that ends before its first paint copies nothing: it must not
  // answer with the copy before.
  FCopyResult = false;
  FCopyStarted = false;
  RunModal([this] {
    FCopyResult = plat::fs::CopyFileWithProgress(FSource, FDestination, &CopyProgressCallback,
                                                 nullptr, &FCancel, 0);
  });
  return FCopyResult;
}

CheckResult TFrmProgress::CheckWithProgress(const std::string& copy,
                                            const std::string& original) {
  FCheckResult = {};  // not run: as cancelled
  RunModal([this, copy, original] {
    FCheckResult = CheckCopy(copy, original, [this](std::uint64_t total, std::uint64_t done) {
      // As in the copy's routine: a failure here cancels the check.
      try {
        return ShowDone(static_cast<std::int64_t>(total), static_cast<std::int64_t>(done));
      } catch (...) {
        return false;
      }
    });
  });
  return FCheckResult;
}

void TFrmProgress::RunModal(std::function<void()> work) {
  // The clip is one of the program's own resources. Should the control not
  // open it (a build without it, a system short of memory), the work goes on
  // all the same, without the animation: it needs no picture to work.
  const bool clip = Animate1.Open();
  Animate1.SetVisible(clip);
  Animate1.SetActive(true);
  FPending = std::move(work);
  try {
    ShowModal();
  } catch (...) {
    // The system refused the dialog's window: no paint will start the work.
    FPending = nullptr;
    throw;
  }
}

namespace {

// Closes the modal dialog on every way out of the paint handler: a dialog
// left up would have no close box and hold the program for good.
class CloseOnExit {
 public:
  explicit CloseOnExit(plat::Form& form) : form_(form) {}
  ~CloseOnExit() { form_.Close(); }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  plat::Form& form_;
};

}  // namespace

void TFrmProgress::FormPaint() {
  // The progress routine processes messages, so repaints arrive during the work.
  if (!FPending) return;
  const std::function<void()> work = std::move(FPending);
  FPending = nullptr;
  const CloseOnExit closer(*this);
  FCancel = 0;
  work();
}

bool TFrmProgress::ShowDone(std::int64_t total, std::int64_t done) {
  const BarScale bar = ScaleForBar(total, done);
  ProgressBar1.SetMax(bar.max);
  ProgressBar1.SetPosition(bar.position);
  plat::app::ProcessMessages();
  return !FCancel;
}

std::uint32_t TFrmProgress::CopyProgressCallback(std::int64_t totalFileSize,
                                                 std::int64_t totalBytesTransferred, std::int64_t,
                                                 std::int64_t, std::uint32_t, std::uint32_t, void*,
                                                 void*, void*) {
  // Nothing may escape into the operating system's copy: a failure here
  // cancels the copy instead.
  try {
    FrmProgress->FCopyStarted = true;
    // The copy tests the flag only before a next chunk: a cancel confirmed
    // during the report after the last one would otherwise end in a
    // finished copy. The answer cancels it there too.
    return FrmProgress->ShowDone(totalFileSize, totalBytesTransferred)
               ? plat::fs::kProgressContinue
               : plat::fs::kProgressCancel;
  } catch (...) {
    return plat::fs::kProgressCancel;
  }
}

void TFrmProgress::Button1Click() {
  Animate1.SetActive(false);
  // The question belongs to the dialog, which it keeps from input meanwhile.
  if (plat::MessageDlg(this, FCancelQuestion, plat::MsgKind::Confirmation) ==
      plat::MsgResult::Yes) {
    FCancel = 1;
  } else {
    Animate1.SetActive(true);
  }
}
