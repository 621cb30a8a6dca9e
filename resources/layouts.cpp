#include "resources/layouts.h"

#include "resources/ids.h"

namespace layout {

using namespace plat;

namespace {
const FontSpec kFont{"MS Sans Serif", -11, false};
}

const FormSpec FrmMain{"FrmMain", {0, 0, 522, 283}, false, FormStyle::Sizeable,
                       FormPosition::ScreenCenter, kFont, "FrmMain"};

const ControlSpec PgMain{"PgMain", {0, 0, 514, 256}, "", kAlignClient};
const ControlSpec TabSheetBackup{"TabSheetBackup", {}, "TabSheetBackup"};
const ControlSpec TabSheetCompact{"TabSheetCompact", {}, "TabSheetCompact"};
const ControlSpec TabSheetConsistency{"TabSheetConsistency", {}, "TabSheetConsistency"};

// Backup/Restore
const ControlSpec GroupBoxBackupSettings{"GroupBoxBackupSettings", {8, 5, 489, 169}};
const ControlSpec Image1{"Image1", {18, 23, 39, 34}, "", kTransparent, IDB_BACKUP};
const ControlSpec LbBackupDescription{"LbBackupDescription", {88, 24, 313, 57},
                                      "LbBackupDescription", kWordWrap};
const ControlSpec LbFolder{"LbFolder", {16, 88, 0, 13}, "LbFolder", kAutoSize};
const ControlSpec EditBackupDir{"EditBackupDir", {16, 108, 385, 21}};
const ControlSpec BtnBrowse{"BtnBrowse", {405, 107, 76, 24}, "BtnBrowse"};
const ControlSpec BtnBackup{"BtnBackup", {64, 192, 169, 25}, "BtnBackup"};
const ControlSpec BtnRestore{"BtnRestore", {280, 192, 177, 25}, "BtnRestore"};

// Clean
const ControlSpec GroupBox1{"GroupBox1", {8, 5, 489, 169}};
const ControlSpec Image2{"Image2", {16, 20, 41, 41}, "", kTransparent, IDB_CLEAN};
const ControlSpec LbCleanDescription{"LbCleanDescription", {88, 24, 313, 57},
                                     "LbCleanDescription", kWordWrap};
const ControlSpec LbFilReservedCaption{"LbFilReservedCaption", {16, 88, 0, 13},
                                       "LbFilReservedCaption", kAutoSize};
const ControlSpec LbFilSize{"LbFilSize", {136, 88, 0, 13}, "FilSize", kAutoSize};
const ControlSpec Label5{"Label5", {196, 88, 0, 13}, "kB", kAutoSize};
const ControlSpec LbFilUsedSpaceCaption{"LbFilUsedSpaceCaption", {16, 108, 0, 13},
                                        "LbFilUsedSpaceCaption", kAutoSize};
const ControlSpec LbUsedFilSize{"LbUsedFilSize", {136, 109, 0, 13}, "UsedFilSize", kAutoSize};
const ControlSpec Label6{"Label6", {196, 109, 0, 13}, "kB", kAutoSize};
const ControlSpec ProgressBarFilSize{"ProgressBarFilSize", {16, 128, 457, 25}};
const ControlSpec BtnClean{"BtnClean", {360, 184, 137, 25}, "BtnClean"};

// Repair
const ControlSpec GroupBox2{"GroupBox2", {8, 5, 489, 108}};
const ControlSpec Image3{"Image3", {16, 20, 41, 41}, "", kTransparent, IDB_REPAIR};
const ControlSpec LbRepairDescription{"LbRepairDescription", {88, 24, 313, 41},
                                      "LbRepairDescription", kWordWrap};
const ControlSpec BtnRepair{"BtnRepair", {296, 64, 105, 25}, "BtnRepair"};

// Copy dialog: placed at its layout position on the screen, not scaled.
const FormSpec FrmProgress{"FrmProgress", {306, 268, 411, 132}, true, FormStyle::Dialog,
                           FormPosition::Designed, kFont, "FrmProgress"};
const ControlSpec Animate1{"Animate1", {16, 8, 272, 60}};
const ControlSpec ProgressBar1{"ProgressBar1", {16, 78, 385, 17}, "", kSmooth};
const ControlSpec Button1{"Button1", {168, 104, 75, 25}, "Cancel"};

// Wait window
const FormSpec ProgressForm{"ProgressForm", {0, 0, 283, 30}, true, FormStyle::Dialog,
                            FormPosition::OwnerFormCenter, kFont, "ProgressForm"};
const ControlSpec ProgressText{"Text", {8, 8, 273, 13}, "", kCentered | kBold};

}  // namespace layout
