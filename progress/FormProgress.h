#pragma once
// The copy-progress dialog: copies one file while it is shown modally, with
// the file-copy animation, a progress bar and a Cancel button that asks first.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/controls.h"
#include "progress/CopyCheck.h"

class TFrmProgress : public plat::Form {
 public:
  explicit TFrmProgress(plat::Form* owner);

  plat::Animate Animate1;
  plat::ProgressBar ProgressBar1;
  plat::Button Button1;

  void SetTitle(const std::string& title);
  void SetCancelQuestion(const std::string& question);
  // Shows the dialog modally and copies source to destination (an existing
  // destination is replaced); true only if the whole file was copied.
  bool CopyWithProgress(const std::string& source, const std::string& destination);
  // The last copy reached the destination: the system reported its first
  // stream, which it does once it has opened both files.
  bool CopyStarted() const { return FCopyStarted; }
  // Shows the dialog modally, its bar and Cancel as for a copy, while a new
  // copy is read back from its medium and checked (CheckCopy).
  CheckResult CheckWithProgress(const std::string& copy, const std::string& original);

  void FormPaint();
  static std::uint32_t CopyProgressCallback(std::int64_t totalFileSize,
                                            std::int64_t totalBytesTransferred,
                                            std::int64_t streamSize,
                                            std::int64_t streamBytesTransferred,
                                            std::uint32_t streamNumber,
                                            std::uint32_t callbackReason, void* sourceFile,
                                            void* destinationFile, void* data);
  void Button1Click();

 private:
  // Shows the dialog modally; the work runs at its first paint.
  void RunModal(std::function<void()> work);
  // Sets the bar, handles the pending messages; false once Cancel is confirmed.
  bool ShowDone(std::int64_t total, std::int64_t done);
  std::int32_t FCancel = 0;  // tested by the copy between chunks
  std::string FCancelQuestion;
  bool FCopyResult = false;
  bool FCopyStarted = false;
  std::string FSource;
  std::string FDestination;
  CheckResult FCheckResult;
  std::function<void()> FPending;  // runs at the first paint of each showing only
};

// The one copy dialog; the progress routine reaches it through here.
extern TFrmProgress* FrmProgress;

// The bar holds 32-bit signed values: a file of 2 GiB or more is shown in
// scaled units so that the fraction copied stays right.
struct BarScale {
  int max;
  int position;
};
BarScale ScaleForBar(std::int64_t total, std::int64_t done);
