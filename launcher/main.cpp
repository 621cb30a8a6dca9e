// RunKorvel STORAGEKEY: opens the Korvel storage folder registered for the key.
//
// The C runtime splits the command line by the system's rule (blanks separate
// arguments, double quotes group and are removed), which is the rule the
// launcher's callers quote for; the raw line would need a Windows call here,
// outside platform/.
#include <string>
#include <vector>

#include "launcher/storage_folder.h"

// The C runtime's wildcard expansion, pinned off whatever the toolchain's
// default: `RunKorvel *` looks up the key "*", never the names of the files
// in the current folder.
extern "C" {
int _dowildcard = 0;
}

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return launcher::Run(arguments);
}
