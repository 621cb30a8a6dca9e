// The Repair tab: a check pass and, on request, a repair pass.
#include <array>

#include "connection/kernel.h"
#include "maintenance/KorvelDesktopTools.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "resources/strings.h"

using res::LoadStr;

namespace {

using Counts = std::array<std::uint32_t, 5>;

bool Integrity(void* cdp, std::int32_t repair, Counts& counts) {
  return cd_Database_integrity(cdp, repair, &counts[0], &counts[1], &counts[2], &counts[3],
                               &counts[4]) == 0;
}

}  // namespace

void TFrmMain::BtnRepairClick() {
  using plat::MsgKind;
  if (MessageDlg(res::sRepairBackupFirst, MsgKind::Confirmation) !=
      plat::MsgResult::Yes)
    return;
  TBusy job(*FBusy);  // up to the last box
  job.NameWork(LoadStr(res::sReasonRepair));
  Counts found{};
  try {
    TBusy wait(*FBusy, LoadStr(res::sPleaseWait), LoadStr(res::sCheckInProgress));
    if (!Integrity(FCdp.data(), 0, found)) {
      // This one box stands over the wait window; the box itself frees the mouse.
      job.WorkDone();
      MessageDlg(res::sCheckFailed, MsgKind::Error);
      return;
    }
  } catch (const plat::EWindowError&) {
    // The system refused the wait window: no check was made.
    job.WorkDone();
    MessageDlg(res::sCheckFailed, MsgKind::Error);
    return;
  }
  if (found == Counts{}) {
    job.WorkDone();
    MessageDlg(res::sNoErrors, MsgKind::Information);
    return;
  }
  if (MessageDlg(res::sErrorsFound, MsgKind::Confirmation) != plat::MsgResult::Yes)
    return;
  Counts repaired{};
  bool completed;
  try {
    TBusy wait(*FBusy, LoadStr(res::sPleaseWait), LoadStr(res::sRepairInProgress));
    plat::app::ProcessMessages();
    completed = Integrity(FCdp.data(), 1, repaired);
  } catch (const plat::EWindowError&) {
    completed = false;  // the system refused the wait window: nothing was repaired
  }
  job.WorkDone();
  if (!completed) {
    MessageDlg(res::sRepairError, MsgKind::Error);
    return;
  }
  MessageDlg(repaired == found ? res::sRepairAllRepaired : res::sRepairSomeNotRepaired,
             MsgKind::Information);
}
