// Reading a file back from its medium, the system's SHA-256 and small whole files.
#include <windows.h>
#include <bcrypt.h>

#include <string>

#include "platform/files.h"
#include "platform/win32/internal.h"

namespace plat::fs {
namespace {

using FileHandle = win::KernelHandle;

// The chunk buffer. Unbuffered reads need memory aligned to the volume's
// sector size and lengths that are multiples of it: VirtualAlloc gives memory
// on the allocation granularity (64 KiB), and 1 MiB is a multiple of every
// sector size a volume has (512 or 4096 bytes).
class ChunkBuffer {
 public:
  ChunkBuffer()
      : data_(static_cast<char*>(
            VirtualAlloc(nullptr, kReadChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
  ~ChunkBuffer() {
    if (data_) VirtualFree(data_, 0, MEM_RELEASE);
  }
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;
  char* Get() const { return data_; }

 private:
  char* data_;
};

HANDLE OpenForReading(const std::string& path, DWORD flags) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr);
}

// Unbuffered when the volume allows it. A volume that does not support
// unbuffered reads fails the open with ERROR_INVALID_PARAMETER or
// ERROR_NOT_SUPPORTED; it is read through the cache then, which still reads
// what the file system holds, if not always from the medium.
HANDLE OpenFrom(const std::string& path, FileReader::From from) {
  if (from == FileReader::From::Cache) return OpenForReading(path, 0);
  HANDLE file = OpenForReading(path, FILE_FLAG_NO_BUFFERING);
  const DWORD error = GetLastError();
  if (file == INVALID_HANDLE_VALUE &&
      (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED))
    return OpenForReading(path, 0);
  return file;
}

}  // namespace

struct FileReader::State {
  explicit State(const std::string& path, From from) : file(OpenFrom(path, from)) {}
  FileHandle file;
  ChunkBuffer buffer;
  std::uint64_t size = 0;
};

FileReader::FileReader(const std::string& path, From from)
    : state_(std::make_unique<State>(path, from)) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (state_->file.Valid() && GetFileInformationByHandle(state_->file.Get(), &info))
    state_->size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

FileReader::~FileReader() = default;

bool FileReader::Valid() const { return state_->file.Valid() && state_->buffer.Get(); }

std::uint64_t FileReader::Size() const { return state_->size; }

bool FileReader::Next(std::string_view& chunk) {
  DWORD read = 0;
  // A whole chunk is asked for every time, the last one too: the end of the
  // file ends the read short, which unbuffered reads allow.
  if (!ReadFile(state_->file.Get(), state_->buffer.Get(), static_cast<DWORD>(kReadChunk), &read,
                nullptr))
    return false;
  chunk = std::string_view(state_->buffer.Get(), read);
  return true;
}

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // With no buffer given the hash object's memory is the system's (Windows 7 and later).
  if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
      BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) < 0)
    state_->hash = nullptr;
}

Sha256::~Sha256() = default;

bool Sha256::Valid() const { return state_->hash != nullptr; }

bool Sha256::Add(std::string_view bytes) {
  // BCryptHashData takes a non-const pointer, but does not write through it.
  auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  return Valid() &&
         BCryptHashData(state_->hash, data, static_cast<ULONG>(bytes.size()), 0) >= 0;
}

bool Sha256::Finish(Digest& digest) {
  return Valid() && BCryptFinishHash(state_->hash, digest.data(),
                                     static_cast<ULONG>(digest.size()), 0) >= 0;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
  DWORD written = 0;
  return file.Valid() &&
         WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written,
                   nullptr) &&
         written == content.size() && FlushFileBuffers(file.Get());
}

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& content) {
  FileHandle file(OpenForReading(path, 0));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &info) || info.nFileSizeHigh ||
      info.nFileSizeLow > maxBytes)
    return false;
  content.assign(info.nFileSizeLow, '\0');
  DWORD read = 0;
  return content.empty() || (ReadFile(file.Get(), content.data(), static_cast<DWORD>(content.size()),
                                      &read, nullptr) &&
                             read == content.size());
}

}  // namespace plat::fs
