// Korvel Desktop Tools: the program body. It reads no command line.
#include <memory>

#include "maintenance/KorvelDesktopTools.h"
#include "platform/application.h"

int main() {
  auto form = std::make_unique<TFrmMain>();
  FrmMain = form.get();
  plat::app::Run(*form);
  FrmMain = nullptr;
  return 0;
}
