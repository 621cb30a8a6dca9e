#pragma once
// File services, with Windows path rules (backslashes, case-insensitive names).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plat::fs {

// The path's attributes can be read and carry the directory attribute.
bool IsExistingFolder(const std::string& path);
// A search for the path finds an entry that is not a folder.
bool FindsFile(const std::string& path);
// An existing file (not a folder).
bool FileExists(const std::string& path);
// Open the existing file for writing with no sharing, and close it again at once.
bool CanOpenExclusive(const std::string& path);
// The size of an existing file (not a folder), also while another process
// holds it open with no sharing.
std::optional<std::uint64_t> FileSize(const std::string& path);

// The room on the volume that holds the path (the volume's root by
// GetVolumePathName): the bytes free for this user (quotas counted) and the
// file system's name as the system gives it ("NTFS", "FAT32", "exFAT"...;
// empty when the system does not say).
struct VolumeRoom {
  std::uint64_t freeBytes = 0;
  std::string fileSystem;
};
// nullopt when the volume cannot be queried.
std::optional<VolumeRoom> RoomOf(const std::string& path);

// The copy's progress routine: total file size, total bytes transferred,
// stream size, stream bytes transferred, stream number, callback reason,
// source file, destination file, routine data. Returns one of the answers below.
using CopyProgressRoutine = std::uint32_t (*)(std::int64_t totalFileSize,
                                              std::int64_t totalBytesTransferred,
                                              std::int64_t streamSize,
                                              std::int64_t streamBytesTransferred,
                                              std::uint32_t streamNumber,
                                              std::uint32_t callbackReason, void* sourceFile,
                                              void* destinationFile, void* data);

// Why the routine is called (CopyFileEx's values).
constexpr std::uint32_t kCallbackChunkFinished = 0;  // after a chunk
constexpr std::uint32_t kCallbackStreamSwitch = 1;   // before a stream's first chunk
// What the routine answers (CopyFileEx's values).
constexpr std::uint32_t kProgressContinue = 0;
constexpr std::uint32_t kProgressCancel = 1;  // the copy fails, the destination is deleted
constexpr std::uint32_t kProgressStop = 2;    // the copy fails, the destination is kept as it is
constexpr std::uint32_t kProgressQuiet = 3;   // the copy goes on without further calls
// Copy flags (CopyFileEx's values).
constexpr std::uint32_t kCopyFailIfExists = 0x1;

// CopyFileEx's contract, on Windows CopyFileExA itself: the routine is called
// with kCallbackStreamSwitch when the file's data stream starts, then with
// kCallbackChunkFinished after chunks (how much a chunk holds, and so how
// often the routine runs, is the copy's choice), on the calling thread. The
// copy tests *cancel before each chunk, not after the last one: non-zero fails
// the copy and deletes the destination. A failure returns false with the
// thread's last error telling why: ERROR_REQUEST_ABORTED for kProgressCancel,
// kProgressStop and the cancel flag; ERROR_FILE_EXISTS for an existing
// destination with kCopyFailIfExists; ERROR_ACCESS_DENIED for an existing
// read-only or hidden destination, which is left as it was. Without
// kCopyFailIfExists another existing destination is overwritten. The copy
// takes the source's attributes, read-only among them. What is left of the
// destination after a failure other than those above is not promised.
bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          CopyProgressRoutine progress, void* data, const std::int32_t* cancel,
                          std::uint32_t flags);

// The plain copy; an existing destination is overwritten unless failIfExists.
bool CopyFilePlain(const std::string& source, const std::string& destination, bool failIfExists);
// Renames; fails when the new name exists.
bool MoveFile(const std::string& source, const std::string& destination);
bool DeleteFile(const std::string& path);

// Makes the file an ordinary one: clears the read-only, hidden and system
// attributes, any of which makes a copy refuse to overwrite it (CopyFileEx
// and CreateFile's CREATE_ALWAYS answer access denied). True when none is
// left afterwards or the file does not exist.
bool MakeOrdinary(const std::string& path);

// What one try of a rename or a removal met. Held: the system answered access
// denied, a sharing or a lock violation for a file that is not read-only, as
// it does while another process (a virus scanner, an indexer, a backup
// program) has the file open for a moment; not when the path is a folder, nor
// access denied in a folder the user may not add files to (a missing right
// does not pass).
enum class FileStep { Done, Held, Failed };

// Puts the replacement in place of the target in one step, the target's old
// content or the new one and never anything between, written through to the
// disk. An existing target keeps its own security (who may open it),
// attributes and creation time, as with ReplaceFile, wherever the system can
// carry them; where it cannot (a share granting Change gives no WRITE_DAC, a
// file system refuses the merge) the replacement is a rename over the target,
// as MoveFileEx does it, and the file has the replacement's own security. A
// missing target is a rename. Fails, changing nothing, when the target is
// read-only, a folder or in use. Whatever the system's replacement leaves
// half done, the target stands whole under its name afterwards, the old
// content or the new (platform/replace_file.cpp); only when no rename at all
// succeeds is it missing (Failed), its old content then under AsideName.
FileStep TryReplaceFile(const std::string& replacement, const std::string& target);

// The name beside the target under which the system's replacement keeps the
// replaced file until the new one stands in its place (ReplaceFile's backup
// name): the target's name and ".old". Removed once the replacement is done.
std::string AsideName(const std::string& target);

// What one call of the system's replacement answered, given AsideName(target)
// as its backup name (one back-end step of TryReplaceFile).
enum class SystemReplace {
  Done,        // the replacement stands under the target's name
  Held,        // nothing changed, as for FileStep::Held
  Failed,      // nothing changed, and waiting cannot help
  NoSecurity,  // nothing changed: the system cannot carry the security here
               // (access denied in a folder that accepts new files;
               // ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER)
  NotMoved,    // ERROR_UNABLE_TO_MOVE_REPLACEMENT(_2): the replacement under its
               // own name, the replaced file under its own or the aside name
};
// A missing target is a rename (Done, Held or Failed).
SystemReplace TrySystemReplace(const std::string& replacement, const std::string& target);
// The rename over an existing file (MoveFileEx with MOVEFILE_REPLACE_EXISTING
// and MOVEFILE_WRITE_THROUGH): the file keeps its own security.
FileStep TryRenameOver(const std::string& from, const std::string& to);
// Removes the file; a missing file or a folder is a failure.
FileStep TryDeleteFile(const std::string& path);
// Writes the file's data through to the disk (it opens the file for writing);
// a folder is a failure.
FileStep TryFlushFile(const std::string& path);

// How long a held file is waited for: the holders named above let go within
// a second or two; a file still held after this is held by a program that
// works with it, and the job fails as it would have at once.
constexpr unsigned kHeldFileWaitMs = 5000;
// The pause after the given number of held tries (from 1): 50 ms, doubling,
// at most 1 s; the last pause ends at kHeldFileWaitMs.
constexpr unsigned HeldFilePause(unsigned tries) {
  return tries >= 6 ? 1000u : 50u << (tries - 1);
}

// The same, tried again while the file is held, for kHeldFileWaitMs in all;
// messages are handled between the tries, so the windows stay alive.
bool ReplaceFileWhenFree(const std::string& replacement, const std::string& target);
bool DeleteFileWhenFree(const std::string& path);
bool FlushFileWhenFree(const std::string& path);

// Reads a file from its start in chunks of up to kReadChunk bytes.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;
class FileReader {
 public:
  enum class From {
    Cache,   // as any program reads it: what the system's cache holds
    Medium,  // past the system's cache, from the disk, stick or server itself
  };
  // Opens the file for reading, sharing reads only: nobody writes it meanwhile.
  // From the medium: on Windows unbuffered (FILE_FLAG_NO_BUFFERING, with reads
  // of sector-aligned sizes into sector-aligned memory); a volume that refuses
  // unbuffered reads is read through the cache.
  FileReader(const std::string& path, From from);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  bool Valid() const;
  std::uint64_t Size() const;
  // The next chunk, empty at the end; valid until the next call. False when
  // the system could not read it.
  bool Next(std::string_view& chunk);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// SHA-256 by the system's cryptography (on Windows CNG, Vista and later).
class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // The system gave a hash object.
  bool Valid() const;
  bool Add(std::string_view bytes);
  // The digest of everything added; the object is spent afterwards.
  bool Finish(Digest& digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Creates or overwrites a small file with the content, written through to the
// disk before it returns; fails on a read-only file or a folder.
bool WriteWholeFile(const std::string& path, const std::string& content);
// The whole content of a file of at most maxBytes bytes.
bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& content);

}  // namespace plat::fs
