// Korvel Desktop Tools: the program body. It reads no command line.
#include "maintenance/KorvelDesktopTools.h"

int main() { return RunProgram(); }
