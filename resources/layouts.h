#pragma once
// The layouts of the main window, the copy dialog and the wait window.
#include "platform/layout.h"

namespace layout {

using plat::ControlSpec;
using plat::FormSpec;

// Main window
extern const FormSpec FrmMain;
extern const ControlSpec PgMain, TabSheetBackup, TabSheetCompact, TabSheetConsistency;
extern const ControlSpec BtnBackup, BtnRestore, GroupBoxBackupSettings, EditBackupDir,
    LbBackupDescription, LbFolder, BtnBrowse, Image1;
extern const ControlSpec BtnClean, GroupBox1, Image2, LbFilReservedCaption, LbFilUsedSpaceCaption,
    ProgressBarFilSize, LbCleanDescription, LbFilSize, LbUsedFilSize, Label5, Label6;
extern const ControlSpec GroupBox2, Image3, LbRepairDescription, BtnRepair;

// Copy dialog
extern const FormSpec FrmProgress;
extern const ControlSpec Animate1, ProgressBar1, Button1;
constexpr int kAnimateStopFrame = 26;

// Wait window
extern const FormSpec ProgressForm;
extern const ControlSpec ProgressText;

}  // namespace layout
