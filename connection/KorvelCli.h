#pragma once
// TKorvelCli: the product's credential library, loaded only while the
// password is fetched.
#include <stdexcept>

#include "connection/kernel.h"
#include "platform/types.h"

class EkorvelCliLoad : public std::runtime_error {
 public:
  EkorvelCliLoad() : std::runtime_error("") {}
};

class EkorvelCliFncNotFoundCreate : public std::runtime_error {
 public:
  EkorvelCliFncNotFoundCreate() : std::runtime_error("Function GetDesktopInfo not found.") {}
};

class TKorvelCli {
 public:
  // Loads korvelcli.dll from the maker's common files folder and resolves
  // GetDesktopInfo, or raises; a library already loaded is freed again then.
  TKorvelCli();
  virtual ~TKorvelCli();
  TKorvelCli(const TKorvelCli&) = delete;
  TKorvelCli& operator=(const TKorvelCli&) = delete;

  GetDesktopInfoFn GetDesktopInfo() const { return FGetDesktopInfo; }

 private:
  // Frees the module on every way out, also out of a constructor that raised.
  struct LibHandle {
    plat::ModuleRef module = 0;
    ~LibHandle();
  };
  LibHandle FLibHandle;
  GetDesktopInfoFn FGetDesktopInfo = nullptr;
};
