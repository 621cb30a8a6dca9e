// The shell's folder browser.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/dialogs.h"
#include "platform/win32/internal.h"

namespace plat {
namespace {

class ComScope {
 public:
  ComScope() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (initialized_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialized_;  // S_FALSE (already initialised) also needs its CoUninitialize
};

class ItemIdList {
 public:
  explicit ItemIdList(LPITEMIDLIST pidl) : pidl_(pidl) {}
  ~ItemIdList() { CoTaskMemFree(pidl_); }
  ItemIdList(const ItemIdList&) = delete;
  ItemIdList& operator=(const ItemIdList&) = delete;
  LPITEMIDLIST Get() const { return pidl_; }

 private:
  LPITEMIDLIST pidl_;
};

}  // namespace

bool SelectDirectory(Form* owner, const std::string& caption, std::string& directory) {
  ComScope com;
  BROWSEINFOA info{};
  info.hwndOwner = win::DialogOwner(owner);
  info.pidlRoot = nullptr;
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  ItemIdList chosen(SHBrowseForFolderA(&info));
  if (!chosen.Get()) return false;
  char path[MAX_PATH] = {};
  if (!SHGetPathFromIDListA(chosen.Get(), path)) return false;
  directory = path;
  return true;
}

}  // namespace plat
