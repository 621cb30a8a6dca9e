#pragma once
// File services, with Windows path rules (backslashes, case-insensitive names).
#include <cstdint>
#include <string>

namespace plat::fs {

// The path's attributes can be read and carry the directory attribute.
bool IsExistingFolder(const std::string& path);
// A search for the path finds an entry that is not a folder.
bool FindsFile(const std::string& path);
// An existing file (not a folder).
bool FileExists(const std::string& path);
// Open the existing file for writing with no sharing, and close it again at once.
bool CanOpenExclusive(const std::string& path);

// The operating system's copy progress routine: total file size, total bytes
// transferred, stream size, stream bytes transferred, stream number, callback
// reason, source file, destination file, routine data. Returns 0 to go on.
using CopyProgressRoutine = std::uint32_t (*)(std::int64_t totalFileSize,
                                              std::int64_t totalBytesTransferred,
                                              std::int64_t streamSize,
                                              std::int64_t streamBytesTransferred,
                                              std::uint32_t streamNumber,
                                              std::uint32_t callbackReason, void* sourceFile,
                                              void* destinationFile, void* data);

// Copies with progress on the calling thread: the routine is called when the
// copy starts and after chunks as they are done, the last one always (how much
// one call covers is the copy's choice); *cancel is tested between chunks
// (non-zero cancels). An existing destination is overwritten (flags 0), unless
// it is read-only. The copy takes the source's attributes, read-only among
// them. A cancelled or failed copy, or one whose source ends before the size
// it had at the start, returns false and leaves no partial destination.
bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          CopyProgressRoutine progress, void* data, const std::int32_t* cancel,
                          std::uint32_t flags);

// The plain copy; an existing destination is overwritten unless failIfExists.
bool CopyFilePlain(const std::string& source, const std::string& destination, bool failIfExists);
// Renames; fails when the new name exists.
bool MoveFile(const std::string& source, const std::string& destination);
bool DeleteFile(const std::string& path);

// Clears the read-only attribute; true when the file is writable afterwards
// or does not exist.
bool MakeWritable(const std::string& path);

// Writes the file's data through to the disk.
bool FlushFile(const std::string& path);
// Puts the replacement in place of the target in one step, the target's old
// content or the new one and never anything between, written through to the
// disk. Fails, changing nothing, when the target is read-only or in use.
bool ReplaceFile(const std::string& replacement, const std::string& target);

}  // namespace plat::fs
