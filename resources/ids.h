#pragma once
// Numbers of the program's resources other than strings; shared by the
// resource script and the layouts.
#define IDI_KORVELTOOLS 1
#define IDB_BACKUP 101
#define IDB_CLEAN 102
#define IDB_REPAIR 103
// The copy dialog's clip, made at build time by pictures/filecopy.py.
#define IDAVI_FILECOPY 201
