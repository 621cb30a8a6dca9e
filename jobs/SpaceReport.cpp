// The space report and the Clean tab's button.
#include <cmath>
#include <string>

#include "connection/kernel.h"
#include "jobs/SpaceFigures.h"
#include "maintenance/KorvelDesktopTools.h"
#include "platform/dialogs.h"
#include "resources/strings.h"

using res::LoadStr;

namespace {

// Nearest integer, an exact half to the even neighbour; long double keeps the
// quotients in extended precision where the platform has it.
std::int64_t RoundHalfEven(long double value) {
  return static_cast<std::int64_t>(std::nearbyintl(value));
}

}  // namespace

SpaceFigures ComputeSpaceFigures(std::uint32_t size, std::int32_t item23, std::int32_t item17) {
  const std::int64_t s = size;
  const std::int64_t free = static_cast<std::int64_t>(item23) * item17;
  const std::int64_t used = s - free;
  SpaceFigures figures{RoundHalfEven(s / 1024.0L), RoundHalfEven(used / 1024.0L), 0};
  // An empty file has no share to show, and more free space than file is a
  // kernel fault: the bar then stays at 0 rather than leave its range.
  if (s > 0 && free <= s) {
    const long double ratio = static_cast<long double>(free) / s;
    const std::int64_t bar = 100 - RoundHalfEven(ratio * 100);
    figures.bar = static_cast<int>(bar < 0 ? 0 : bar > 100 ? 100 : bar);
  }
  return figures;
}

void TFrmMain::ShowSpaceReport(const std::string& reserved, const std::string& used, int bar) {
  LbFilSize.SetText(reserved);
  LbUsedFilSize.SetText(used);
  ProgressBarFilSize.SetMin(0);
  ProgressBarFilSize.SetMax(100);
  ProgressBarFilSize.SetPosition(bar);
}

void TFrmMain::RefreshStorageInfo() {
  std::int32_t item23 = 0;
  std::int32_t item17 = 0;
  std::uint32_t size = 0;
  bool ok = true;
  // All three calls are made whatever the earlier ones answered.
  if (cd_Get_server_info(FCdp.data(), 23, &item23, sizeof item23) != 0) ok = false;
  if (cd_Get_server_info(FCdp.data(), 17, &item17, sizeof item17) != 0) ok = false;
  if (cd_GetSet_fil_size(FCdp.data(), 1, &size) != 0) ok = false;
  if (!ok) {
    MessageDlg(res::sInfoFailed, plat::MsgKind::Error);
    return;
  }
  const SpaceFigures figures = ComputeSpaceFigures(size, item23, item17);
  ShowSpaceReport(std::to_string(figures.reservedKb), std::to_string(figures.usedKb), figures.bar);
}

void TFrmMain::BtnCleanClick() {
  if (MessageDlg(res::sCleanBackupFirst, plat::MsgKind::Confirmation) !=
      plat::MsgResult::Yes)
    return;
  TBusy job(*FBusy);  // up to the refreshed report
  job.NameWork(LoadStr(res::sReasonClean));
  bool failed;
  try {
    TBusy wait(*FBusy, LoadStr(res::sPleaseWait), LoadStr(res::sCleaningInProgress));
    failed = cd_Compact_database(FCdp.data(), 0) != 0;
  } catch (const plat::EWindowError&) {
    failed = true;  // the system refused the wait window: nothing was cleaned
  }
  job.WorkDone();  // the report that follows the box only shows
  if (failed)
    MessageDlg(res::sCleanFailed, plat::MsgKind::Error);
  else
    MessageDlg(res::sCleanDone, plat::MsgKind::Information);
  RefreshStorageInfo();
}
