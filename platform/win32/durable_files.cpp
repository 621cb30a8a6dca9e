// Flushing and replacing files so that a backup or a restore is never left
// half-written on the disk.
#include <windows.h>

#include <string>

// windows.h maps these names to their "A" functions; ours are plain names.
#undef CopyFile
#undef MoveFile
#undef DeleteFile
#undef ReplaceFile

#include "platform/files.h"

namespace plat::fs {

namespace {

// Owns a file handle for the length of one call.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

bool FlushFile(const std::string& path) {
  // FlushFileBuffers writes out all the file's cached data, whichever handle wrote it.
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.get() != INVALID_HANDLE_VALUE && FlushFileBuffers(file.get()) != 0;
}

bool ReplaceFile(const std::string& replacement, const std::string& target) {
  // A rename in one folder is one step of the file system; with write-through
  // it returns only once the new name is on the disk. A read-only target is
  // refused.
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return false;
  return MoveFileExA(replacement.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace plat::fs
