#include "resources/layouts.h"

#include "resources/ids.h"

namespace layout {

using namespace plat;

namespace {
const FontLayout kFont{"MS Sans Serif", -11, false};
}

const FormLayout FrmMain{"FrmMain", {0, 0, 522, 283}, false, FormStyle::Sizeable,
                       FormPosition::ScreenCenter, kFont, "FrmMain", IDI_KORVELTOOLS};

const ControlLayout PgMain{"PgMain", {0, 0, 514, 256}, "", kAlignClient};
const ControlLayout TabSheetBackup{"TabSheetBackup", {}, "TabSheetBackup"};
const ControlLayout TabSheetCompact{"TabSheetCompact", {}, "TabSheetCompact"};
const ControlLayout TabSheetConsistency{"TabSheetConsistency", {}, "TabSheetConsistency"};

// Backup/Restore
const ControlLayout GroupBoxBackupSettings{"GroupBoxBackupSettings", {8, 5, 489, 169}};
const ControlLayout Image1{"Image1", {18, 23, 39, 34}, "", kTransparent, IDB_BACKUP};
const ControlLayout LbBackupDescription{"LbBackupDescription", {88, 24, 313, 57},
                                      "LbBackupDescription", kWordWrap};
const ControlLayout LbFolder{"LbFolder", {16, 88, 0, 13}, "LbFolder", kAutoSize};
const ControlLayout EditBackupDir{"EditBackupDir", {16, 108, 385, 21}};
const ControlLayout BtnBrowse{"BtnBrowse", {405, 107, 76, 24}, "BtnBrowse"};
const ControlLayout BtnBackup{"BtnBackup", {64, 192, 169, 25}, "BtnBackup"};
const ControlLayout BtnRestore{"BtnRestore", {280, 192, 177, 25}, "BtnRestore"};

// Clean
const ControlLayout GroupBox1{"GroupBox1", {8, 5, 489, 169}};
const ControlLayout Image2{"Image2", {16, 20, 41, 41}, "", kTransparent, IDB_CLEAN};
const ControlLayout LbCleanDescription{"LbCleanDescription", {88, 24, 313, 57},
                                     "LbCleanDescription", kWordWrap};
const ControlLayout LbFilReservedCaption{"LbFilReservedCaption", {16, 88, 0, 13},
                                       "LbFilReservedCaption", kAutoSize};
const ControlLayout LbFilSize{"LbFilSize", {136, 88, 0, 13}, "FilSize", kAutoSize};
const ControlLayout Label5{"Label5", {196, 88, 0, 13}, "kB", kAutoSize};
const ControlLayout LbFilUsedSpaceCaption{"LbFilUsedSpaceCaption", {16, 108, 0, 13},
                                        "LbFilUsedSpaceCaption", kAutoSize};
const ControlLayout LbUsedFilSize{"LbUsedFilSize", {136, 109, 0, 13}, "UsedFilSize", kAutoSize};
const ControlLayout Label6{"Label6", {196, 109, 0, 13}, "kB", kAutoSize};
const ControlLayout ProgressBarFilSize{"ProgressBarFilSize", {16, 128, 457, 25}};
const ControlLayout BtnClean{"BtnClean", {360, 184, 137, 25}, "BtnClean"};

// Repair
const ControlLayout GroupBox2{"GroupBox2", {8, 5, 489, 108}};
const ControlLayout Image3{"Image3", {16, 20, 41, 41}, "", kTransparent, IDB_REPAIR};
const ControlLayout LbRepairDescription{"LbRepairDescription", {88, 24, 313, 41},
                                      "LbRepairDescription", kWordWrap};
const ControlLayout BtnRepair{"BtnRepair", {296, 64, 105, 25}, "BtnRepair"};

// Copy dialog: placed at its layout position on the screen, not scaled.
const FormLayout FrmProgress{"FrmProgress", {306, 268, 411, 132}, true, FormStyle::Dialog,
                           FormPosition::Designed, kFont, "FrmProgress"};
const ControlLayout Animate1{"Animate1", {16, 8, 272, 60}};
const ControlLayout ProgressBar1{"ProgressBar1", {16, 78, 385, 17}, "", kSmooth};
const ControlLayout Button1{"Button1", {168, 104, 75, 25}, "Cancel"};

// Wait window
const FormLayout ProgressForm{"ProgressForm", {0, 0, 283, 30}, true, FormStyle::Dialog,
                            FormPosition::OwnerFormCenter, kFont, "ProgressForm"};
const ControlLayout ProgressText{"Text", {8, 8, 273, 13}, "", kCentered | kBold};

}  // namespace layout
