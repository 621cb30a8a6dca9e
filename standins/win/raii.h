/*
 * Ties Win32 handles, registry keys and LocalAlloc memory to the lifetime of C++ objects, and adds
 * small helpers for whole-file access and for finding a module's folder. The owners cannot be
 * copied, so each resource is released once; only Handle can be moved. Failures come back as false
 * or as an empty Handle, and nothing here throws an error of its own.
 */
#pragma once
// Owners for the Win32 handles the stand-ins use.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace standins {

class Handle {
 public:
  Handle() = default;
  // CreateFileA reports failure as INVALID_HANDLE_VALUE and other calls as null. Folding both into
  // null lets operator bool test for either.
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    // The handle held before passes to other and is closed when other is destroyed.
    std::swap(h_, other.h_);
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }
  HANDLE get() const { return h_; }
  // After this call the caller must close the handle, as the destructor no longer will.
  HANDLE release() { return std::exchange(h_, nullptr); }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

class RegKey {
 public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (h_) RegCloseKey(h_);
  }
  HKEY get() const { return h_; }
  bool open(HKEY root, const std::string& path, REGSAM access, REGSAM in_view = view()) {
    return RegOpenKeyExA(root, path.c_str(), 0, access | in_view, &h_) == ERROR_SUCCESS;
  }
  bool create(HKEY root, const std::string& path, REGSAM in_view = view()) {
    return RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | in_view, nullptr,
                           &h_, nullptr) == ERROR_SUCCESS;
  }
  // The stand-ins built 64-bit play the 32-bit components beside the shipped
  // 32-bit programs (KORVEL_REGISTRY_VIEW=32): they keep their settings in
  // the 32-bit view, as those components would.
  static REGSAM view() {
    const char* view = std::getenv("KORVEL_REGISTRY_VIEW");
    return view && std::string(view) == "32" ? KEY_WOW64_32KEY : 0;
  }
  bool read(const std::string& name, std::string& value) const {
    char buf[MAX_PATH * 2] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the string even if
    // the stored value has no terminator. A value over 519 bytes makes the query fail, and read
    // returns false.
    DWORD size = sizeof buf - 1, type = 0;
    if (RegQueryValueExA(h_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      return false;
    value = buf;
    return true;
  }
  bool write(const std::string& name, const std::string& value) {
    return RegSetValueExA(h_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD(value.size() + 1)) == ERROR_SUCCESS;
  }

 private:
  HKEY h_ = nullptr;
};

// Memory handed out by the system with LocalAlloc (e.g. by CryptProtectData).
class LocalMemory {
 public:
  explicit LocalMemory(void* p) : p_(p) {}
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  ~LocalMemory() {
    if (p_) LocalFree(p_);
  }

 private:
  void* p_;
};

inline bool read_whole(HANDLE file, std::vector<std::uint8_t>& bytes) {
  LARGE_INTEGER size{};
  // The limit of 1 GiB keeps the size within the DWORD that ReadFile takes.
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x40000000) return false;
  bytes.assign(std::size_t(size.QuadPart), 0);
  LARGE_INTEGER start{};
  DWORD got = 0;
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  return bytes.empty() || (ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) &&
                           got == bytes.size());
}

inline bool write_whole(HANDLE file, const std::vector<std::uint8_t>& bytes) {
  LARGE_INTEGER start{};
  DWORD put = 0;
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  if (!bytes.empty() && !(WriteFile(file, bytes.data(), DWORD(bytes.size()), &put, nullptr) &&
                          put == bytes.size()))
    return false;
  // The file pointer now stands just after the new bytes, so SetEndOfFile cuts off any longer old
  // content: 600 bytes written over 1000 leave a file of 600. An empty vector empties the file.
  return SetEndOfFile(file) && FlushFileBuffers(file);
}

inline Handle open_file(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return Handle(CreateFileA(path.c_str(), access, share, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The folder of the module (exe or DLL) that contains `address`.
inline std::string module_folder(const void* address) {
  HMODULE module = nullptr;
  // The first flag makes the name parameter an address inside the module, hence the cast. The
  // second leaves the reference count alone, so no FreeLibrary is due.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<const char*>(address), &module);
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  std::string folder(path, n);
  // The trailing separator is dropped, so C:\tools\a.exe gives C:\tools and callers add their own.
  return folder.substr(0, folder.find_last_of("\\/"));
}

}  // namespace standins
