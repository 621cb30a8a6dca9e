// File services over the ANSI file functions.
#include <windows.h>

#include <cstdint>
#include <optional>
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

static_assert(kCallbackChunkFinished == CALLBACK_CHUNK_FINISHED &&
              kCallbackStreamSwitch == CALLBACK_STREAM_SWITCH);
static_assert(kProgressContinue == PROGRESS_CONTINUE && kProgressCancel == PROGRESS_CANCEL &&
              kProgressStop == PROGRESS_STOP && kProgressQuiet == PROGRESS_QUIET);
static_assert(kCopyFailIfExists == COPY_FILE_FAIL_IF_EXISTS);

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

// Whether the path exists with one of the attributes of the mask.
bool HasAttribute(const std::string& path, DWORD mask) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & mask) != 0;
}

// Opens the destination as CopyFileEx does: an existing one fails with
// ERROR_FILE_EXISTS under COPY_FILE_FAIL_IF_EXISTS, and with
// ERROR_ACCESS_DENIED when it is read-only or hidden.
HANDLE OpenDestination(const std::string& destination, std::uint32_t flags) {
  if (flags & COPY_FILE_FAIL_IF_EXISTS)
    return CreateFileA(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (HasAttribute(destination, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(destination.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Wine's CopyFileExA never calls the progress routine and ignores the cancel
// flag, so under Wine the copy is done here, to CopyFileEx's documented
// contract (platform/files.h) and no more.
class ChunkedCopy {
 public:
  ChunkedCopy(const ProgressThunkData& thunk, const std::int32_t* cancel)
      : thunk_(thunk), cancel_(cancel) {}

  bool Run(const std::string& source, const std::string& destination, std::uint32_t flags) {
    FileHandle in(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!in.Valid() || !GetFileInformationByHandle(in.Get(), &info)) return false;
    FileHandle out(OpenDestination(destination, flags));
    if (!out.Valid()) return false;  // an existing destination is left as it was
    total_.LowPart = info.nFileSizeLow;
    total_.HighPart = static_cast<LONG>(info.nFileSizeHigh);
    const DWORD error = CopyData(in.Get(), out.Get());
    if (error == ERROR_SUCCESS) {
      SetFileTime(out.Get(), &info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime);
      out.Close();
      // Failing to copy the attributes does not fail the copy, as with CopyFileEx.
      SetFileAttributesA(destination.c_str(), info.dwFileAttributes);
      return true;
    }
    out.Close();
    if (!keepDestination_) DeleteFileA(destination.c_str());
    SetLastError(error);
    return false;
  }

 private:
  static constexpr DWORD kChunk = 1u << 20;
  // The copy dialog's routine sets the bar and handles the pending messages,
  // 1.7 ms a call here (docs/benchmarks.md): after every chunk it would take
  // longer than the copy itself. How much a report covers is the copy's choice, as
  // with CopyFileEx: what was copied since the last report began 40 ms or
  // more before, and the last chunk, which keeps the bar moving and Cancel
  // answering at any disk speed.
  static constexpr ULONGLONG kReportEveryMs = 40;

  // The error that ends the copy, ERROR_SUCCESS when it is complete.
  DWORD CopyData(HANDLE in, HANDLE out) {
    in_ = in;
    out_ = out;
    ULONGLONG lastReport = GetTickCount64();
    if (!Report(CALLBACK_STREAM_SWITCH)) return ERROR_REQUEST_ABORTED;
    std::vector<char> buffer(kChunk);
    LONGLONG reported = 0;
    // Up to the size the source had when the copy began; a source that ends
    // sooner ends the copy there (nothing more is promised).
    while (done_.QuadPart < total_.QuadPart) {
      if (cancel_ && *cancel_) return ERROR_REQUEST_ABORTED;
      DWORD read = 0;
      DWORD written = 0;
      const LONGLONG left = total_.QuadPart - done_.QuadPart;
      const DWORD want = left < LONGLONG{kChunk} ? static_cast<DWORD>(left) : kChunk;
      if (!ReadFile(in, buffer.data(), want, &read, nullptr)) return GetLastError();
      if (read == 0) break;
      if (!WriteFile(out, buffer.data(), read, &written, nullptr)) return GetLastError();
      if (written != read) return ERROR_WRITE_FAULT;
      done_.QuadPart += read;
      const bool last = done_.QuadPart >= total_.QuadPart;
      if (last || GetTickCount64() - lastReport >= kReportEveryMs) {
        lastReport = GetTickCount64();  // from its start: a long report does not delay the next
        reported = done_.QuadPart;
        if (!Report(CALLBACK_CHUNK_FINISHED)) return ERROR_REQUEST_ABORTED;
      }
    }
    if (reported != done_.QuadPart && !Report(CALLBACK_CHUNK_FINISHED))
      return ERROR_REQUEST_ABORTED;
    return ERROR_SUCCESS;
  }

  // False when the routine ends the copy.
  bool Report(DWORD reason) {
    if (quiet_) return true;
    const DWORD answer =
        CallRoutine(thunk_, total_, done_, total_, done_, 1, reason, in_, out_);
    quiet_ = answer == PROGRESS_QUIET;
    keepDestination_ = answer == PROGRESS_STOP;
    return answer != PROGRESS_CANCEL && answer != PROGRESS_STOP;
  }

  const ProgressThunkData& thunk_;
  const std::int32_t* cancel_;
  HANDLE in_ = nullptr;
  HANDLE out_ = nullptr;
  LARGE_INTEGER total_{};
  LARGE_INTEGER done_{};
  bool quiet_ = false;
  bool keepDestination_ = false;
};

// The folder the path names a file in.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The user may not add files to the folder: a failure there is no holder's
// doing and does not pass. A folder that cannot be opened for another reason
// proves nothing either way.
bool FolderRefusesChanges(const std::string& folder) {
  FileHandle handle(CreateFileA(folder.c_str(), FILE_ADD_FILE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return !handle.Valid() && GetLastError() == ERROR_ACCESS_DENIED;
}

// A rename, removal or flush of the path that failed with the error: held
// when another process may have the file open for a moment (read-only files
// and folders are told apart before the try). Windows answers access denied
// for a file open without delete sharing as well as for a missing right; a
// folder the user may not change tells the latter.
FileStep StepAfterFailure(DWORD error, const std::string& path) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
      return FolderRefusesChanges(FolderOf(path)) ? FileStep::Failed : FileStep::Held;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileStep::Held;
    default:
      return FileStep::Failed;
  }
}

FileStep StepAfterFailure(const std::string& path) { return StepAfterFailure(GetLastError(), path); }

SystemReplace AsSystemReplace(FileStep step) {
  return step == FileStep::Done   ? SystemReplace::Done
         : step == FileStep::Held ? SystemReplace::Held
                                  : SystemReplace::Failed;
}

// Writes a replaced file's data and metadata through to the disk: ReplaceFile
// has no write-through of its own (REPLACEFILE_WRITE_THROUGH is documented as
// not supported). The file is in place whether or not this succeeds.
void FlushReplaced(const std::string& path) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Valid()) FlushFileBuffers(file.Get());  // best effort, see above
}

}  // namespace

bool IsExistingFolder(const std::string& path) {
  return HasAttribute(path, FILE_ATTRIBUTE_DIRECTORY);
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

std::optional<std::uint64_t> FileSize(const std::string& path) {
  // By name, without opening the file for its data: a holder's share mode
  // does not stand in the way, and the size is the file's own, not a
  // directory entry's that may lag behind it.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::nullopt;
  return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

std::optional<VolumeRoom> RoomOf(const std::string& path) {
  // The root of the volume the path lies on, a mounted folder or a share
  // included, with the trailing backslash both queries want.
  std::vector<char> root(path.size() + MAX_PATH + 2);
  if (!GetVolumePathNameA(path.c_str(), root.data(), static_cast<DWORD>(root.size())))
    return std::nullopt;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExA(root.data(), &available, nullptr, nullptr)) return std::nullopt;
  VolumeRoom room{available.QuadPart, {}};
  char name[MAX_PATH + 1] = {};
  if (GetVolumeInformationA(root.data(), nullptr, 0, nullptr, nullptr, nullptr, name,
                            sizeof name))
    room.fileSystem = name;
  return room;
}

bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          CopyProgressRoutine progress, void* data, const std::int32_t* cancel,
                          std::uint32_t flags) {
  ProgressThunkData thunk{progress, data};
  if (RunningUnderWine()) return ChunkedCopy(thunk, cancel).Run(source, destination, flags);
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

bool MakeOrdinary(const std::string& path) {
  constexpr DWORD kRefused = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  if (!(attributes & kRefused)) return true;
  // With no attribute left the file must be given FILE_ATTRIBUTE_NORMAL.
  const DWORD ordinary = attributes & ~kRefused;
  return SetFileAttributesA(path.c_str(), ordinary ? ordinary : FILE_ATTRIBUTE_NORMAL) != FALSE;
}

FileStep TryFlushFile(const std::string& path) {
  if (HasAttribute(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
    return FileStep::Failed;
  // FlushFileBuffers writes out all the file's cached data, whichever handle wrote it.
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return StepAfterFailure(path);
  return FlushFileBuffers(file.Get()) ? FileStep::Done : FileStep::Failed;
}

SystemReplace TrySystemReplace(const std::string& replacement, const std::string& target) {
  const DWORD targetAttributes = GetFileAttributesA(target.c_str());
  const bool targetExists = targetAttributes != INVALID_FILE_ATTRIBUTES;
  // A read-only target is refused here, whatever the system would do with it.
  if (HasAttribute(replacement, FILE_ATTRIBUTE_DIRECTORY) ||
      (targetExists && (targetAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))))
    return SystemReplace::Failed;
  if (!targetExists) {
    // A rename in one folder is one step of the file system; with
    // write-through it returns only once the new name is on the disk.
    if (MoveFileExA(replacement.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
      return SystemReplace::Done;
    return AsSystemReplace(StepAfterFailure(replacement));
  }
  // ReplaceFile keeps the replaced file's security (owner and access list),
  // attributes and creation time, which a rename would replace with what the
  // folder gives a new file: who may open the file stays as it was. With the
  // backup name the replaced file keeps a name of ours at every moment. The
  // flags let a merge the file system half refuses pass; the replacement is
  // opened with WRITE_DAC all the same (documented), which the caller's
  // rename does without.
  const std::string aside = AsideName(target);
  if (ReplaceFileA(target.c_str(), replacement.c_str(), aside.c_str(),
                   REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                   nullptr)) {
    FlushReplaced(target);
    return SystemReplace::Done;
  }
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
      // Both files keep their names: as when another process holds the target.
      return AsSystemReplace(StepAfterFailure(ERROR_ACCESS_DENIED, target));
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      return SystemReplace::NotMoved;
    case ERROR_ACCESS_DENIED:
      // No WRITE_DAC on the replacement (a share granting Change, an OWNER
      // RIGHTS entry without it), or a holder: the caller's rename tells.
      return FolderRefusesChanges(FolderOf(target)) ? SystemReplace::Failed
                                                    : SystemReplace::NoSecurity;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      // File systems and redirectors that cannot merge the metadata.
      return SystemReplace::NoSecurity;
    default:
      return AsSystemReplace(StepAfterFailure(error, target));
  }
}

FileStep TryRenameOver(const std::string& from, const std::string& to) {
  if (HasAttribute(from, FILE_ATTRIBUTE_DIRECTORY) ||
      HasAttribute(to, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
    return FileStep::Failed;
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return FileStep::Done;
  return StepAfterFailure(to);
}

FileStep TryDeleteFile(const std::string& path) {
  if (HasAttribute(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
    return FileStep::Failed;
  return DeleteFileA(path.c_str()) ? FileStep::Done : StepAfterFailure(path);
}

}  // namespace plat::fs
