#pragma once
// Numbers of the program's resources other than strings; shared by the
// resource script and the layouts.
#define IDI_KORVELTOOLS 1
#define IDB_BACKUP 101
#define IDB_CLEAN 102
#define IDB_REPAIR 103
