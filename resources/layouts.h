#pragma once
// The layouts of the main window, the copy dialog and the wait window.
#include "platform/controls.h"
#include "platform/layout.h"
#include "resources/ids.h"

namespace layout {

using plat::ControlLayout;
using plat::FormLayout;

// Main window
extern const FormLayout FrmMain;
extern const ControlLayout PgMain, TabSheetBackup, TabSheetCompact, TabSheetConsistency;
extern const ControlLayout BtnBackup, BtnRestore, GroupBoxBackupSettings, EditBackupDir,
    LbBackupDescription, LbFolder, BtnBrowse, Image1;
extern const ControlLayout BtnClean, GroupBox1, Image2, LbFilReservedCaption, LbFilUsedSpaceCaption,
    ProgressBarFilSize, LbCleanDescription, LbFilSize, LbUsedFilSize, Label5, Label6;
extern const ControlLayout GroupBox2, Image3, LbRepairDescription, BtnRepair;

// Copy dialog
extern const FormLayout FrmProgress;
extern const ControlLayout Animate1, ProgressBar1, Button1;
// The program's own file-copy clip, of 26 frames: the layout's frames 1 to 26
// are the control's 0 to 25.
constexpr plat::AnimationClip kFileCopyClip{IDAVI_FILECOPY, 0, 25};

// Wait window
extern const FormLayout ProgressForm;
extern const ControlLayout ProgressText;

}  // namespace layout
