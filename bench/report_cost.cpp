// report_cost [REPORTS]: what the copy dialog's progress routine costs per
// call, with the dialog on screen and its animation playing, called as the
// copy calls it after a chunk (the bar one step further each time). A copy
// on Windows pays this after every chunk. Prints the mean milliseconds per
// call of the whole routine (bar, messages, repaint), and of the bar alone.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/application.h"
#include "platform/files.h"
#include "progress/FormProgress.h"

namespace {

double MsPerCall(int calls, void (*call)(std::int64_t total, std::int64_t done)) {
  const std::int64_t total = std::int64_t{calls} << 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= calls; ++i) call(total, std::int64_t{i} << 20);
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  TFrmProgress dialog(nullptr);
  FrmProgress = &dialog;
  dialog.SetTitle("Backup in progress...");
  dialog.Show();
  if (!dialog.Animate1.Open()) {
    std::fprintf(stderr, "report_cost: the copy dialog's clip does not open\n");
    return 1;
  }
  dialog.Animate1.SetActive(true);
  for (int i = 0; i < 20; ++i) {  // shown and painted before the measurement
    plat::app::ProcessMessages();
    Sleep(10);
  }
  const double routine = MsPerCall(calls, [](std::int64_t total, std::int64_t done) {
    TFrmProgress::CopyProgressCallback(total, done, total, done, 1,
                                       plat::fs::kCallbackChunkFinished, nullptr, nullptr,
                                       nullptr);
  });
  const double bar = MsPerCall(calls, [](std::int64_t total, std::int64_t done) {
    const BarScale scaled = ScaleForBar(total, done);
    FrmProgress->ProgressBar1.SetMax(scaled.max);
    FrmProgress->ProgressBar1.SetPosition(scaled.position);
  });
  std::printf("%.3f %.3f %d\n", routine, bar, calls);
  FrmProgress = nullptr;
  return 0;
}
