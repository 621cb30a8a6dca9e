// File services over the ANSI file functions.
#include <windows.h>

#include <string>
#include <vector>

// <windows.h> maps these names to their A/W functions; ours are plain functions.
#undef CopyFile
#undef MoveFile
#undef DeleteFile
#undef ReplaceFile

#include "platform/files.h"
#include "platform/win32/internal.h"

namespace plat::fs {
namespace {

using FileHandle = win::KernelHandle;

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// What the portable routine and its data travel in through CopyFileExA's lpData.
struct ProgressThunkData {
  CopyProgressRoutine routine;
  void* data;
};

DWORD CallRoutine(const ProgressThunkData& thunk, LARGE_INTEGER total, LARGE_INTEGER transferred,
                  LARGE_INTEGER streamSize, LARGE_INTEGER streamTransferred, DWORD stream,
                  DWORD reason, HANDLE source, HANDLE destination) {
  if (!thunk.routine) return PROGRESS_CONTINUE;
  // No exception may cross back into the system's copy: it cancels the copy instead.
  try {
    return thunk.routine(total.QuadPart, transferred.QuadPart, streamSize.QuadPart,
                         streamTransferred.QuadPart, stream, reason, source, destination,
                         thunk.data);
  } catch (...) {
    return PROGRESS_CANCEL;
  }
}

DWORD CALLBACK ProgressThunk(LARGE_INTEGER total, LARGE_INTEGER transferred,
                             LARGE_INTEGER streamSize, LARGE_INTEGER streamTransferred,
                             DWORD stream, DWORD reason, HANDLE source, HANDLE destination,
                             LPVOID data) {
  return CallRoutine(*static_cast<ProgressThunkData*>(data), total, transferred, streamSize,
                     streamTransferred, stream, reason, source, destination);
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's CopyFileExA never calls the progress routine and ignores the cancel
// flag, so there the copy is done here with CopyFileEx's contract: the routine
// at the start, after chunks and at the end, *cancel between chunks, and a
// cancelled or failed copy leaves no destination behind.
bool CopyInChunks(const std::string& source, const std::string& destination,
                  const ProgressThunkData& thunk, const std::int32_t* cancel, std::uint32_t flags) {
  constexpr DWORD kChunk = 1u << 20;
  // The routine handles the pending messages and repaints the bar, which costs
  // about a millisecond: called after every chunk it took as long as the copy
  // itself. As with CopyFileEx, how much a report covers is the copy's choice:
  // here what was copied in the last 40 ms, which keeps the bar moving and
  // Cancel answering at any disk speed.
  constexpr ULONGLONG kReportEveryMs = 40;
  FileHandle in(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(in.Get(), &info)) return false;
  const DWORD disposition = (flags & COPY_FILE_FAIL_IF_EXISTS) ? CREATE_NEW : CREATE_ALWAYS;
  FileHandle out(CreateFileA(destination.c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.Valid()) return false;  // an existing destination is left as it was

  LARGE_INTEGER total{};
  total.LowPart = info.nFileSizeLow;
  total.HighPart = static_cast<LONG>(info.nFileSizeHigh);
  LARGE_INTEGER done{};
  bool quiet = false;
  DWORD error = ERROR_SUCCESS;
  auto report = [&](DWORD reason) {
    if (quiet) return true;
    const DWORD answer =
        CallRoutine(thunk, total, done, total, done, 1, reason, in.Get(), out.Get());
    if (answer == PROGRESS_QUIET) quiet = true;
    if (answer == PROGRESS_CANCEL || answer == PROGRESS_STOP) {
      error = ERROR_REQUEST_ABORTED;
      return false;
    }
    return true;
  };

  std::vector<char> buffer(kChunk);
  bool ok = report(CALLBACK_STREAM_SWITCH);
  ULONGLONG lastReport = GetTickCount64();
  LONGLONG reported = 0;
  while (ok && done.QuadPart < total.QuadPart) {
    if (cancel && *cancel) {
      error = ERROR_REQUEST_ABORTED;
      ok = false;
      break;
    }
    DWORD read = 0;
    DWORD written = 0;
    if (!ReadFile(in.Get(), buffer.data(), kChunk, &read, nullptr) ||
        !WriteFile(out.Get(), buffer.data(), read, &written, nullptr) || written != read) {
      error = GetLastError();
      ok = false;
      break;
    }
    if (read == 0) {  // the source ended before the size it had at the start
      error = ERROR_HANDLE_EOF;
      ok = false;
      break;
    }
    done.QuadPart += read;
    if (done.QuadPart >= total.QuadPart || GetTickCount64() - lastReport >= kReportEveryMs) {
      lastReport = GetTickCount64();  // from its start: a long report does not delay the next
      ok = report(CALLBACK_CHUNK_FINISHED);
      reported = done.QuadPart;
    }
  }
  if (ok && reported != done.QuadPart) ok = report(CALLBACK_CHUNK_FINISHED);
  // A cancel the user confirmed during the last report still counts.
  if (ok && cancel && *cancel && total.QuadPart > 0) {
    error = ERROR_REQUEST_ABORTED;
    ok = false;
  }
  if (ok) {
    SetFileTime(out.Get(), &info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime);
    out.Close();
    // Failing to copy the attributes does not fail the copy, as with CopyFileEx.
    SetFileAttributesA(destination.c_str(), info.dwFileAttributes);
    return true;
  }
  out.Close();
  DeleteFileA(destination.c_str());
  SetLastError(error);
  return false;
}

}  // namespace

bool IsExistingFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FindsFile(const std::string& path) {
  WIN32_FIND_DATAA found{};
  FindHandle search(FindFirstFileA(path.c_str(), &found));
  return search.Valid() && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CanOpenExclusive(const std::string& path) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid();
}

bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          CopyProgressRoutine progress, void* data, const std::int32_t* cancel,
                          std::uint32_t flags) {
  ProgressThunkData thunk{progress, data};
  if (RunningUnderWine()) return CopyInChunks(source, destination, thunk, cancel, flags);
  // CopyFileExA reads the cancel flag as a BOOL, which has the same size as int32_t.
  return CopyFileExA(source.c_str(), destination.c_str(), ProgressThunk, &thunk,
                     reinterpret_cast<LPBOOL>(const_cast<std::int32_t*>(cancel)), flags) != FALSE;
}

bool CopyFilePlain(const std::string& source, const std::string& destination, bool failIfExists) {
  return CopyFileA(source.c_str(), destination.c_str(), failIfExists) != FALSE;
}

bool MoveFile(const std::string& source, const std::string& destination) {
  return MoveFileA(source.c_str(), destination.c_str()) != FALSE;
}

bool DeleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

bool MakeWritable(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
  // With no attribute left the file must be given FILE_ATTRIBUTE_NORMAL.
  const DWORD writable = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  return SetFileAttributesA(path.c_str(), writable ? writable : FILE_ATTRIBUTE_NORMAL) != FALSE;
}

bool FlushFile(const std::string& path) {
  // FlushFileBuffers writes out all the file's cached data, whichever handle wrote it.
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.Valid() && FlushFileBuffers(file.Get()) != 0;
}

bool ReplaceFile(const std::string& replacement, const std::string& target) {
  // A rename in one folder is one step of the file system; with write-through
  // it returns only once the new name is on the disk. A read-only target is
  // refused here as well, whatever the rename itself would do with it.
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return false;
  return MoveFileExA(replacement.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace plat::fs
