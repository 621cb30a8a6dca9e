// Reading back, hashing and small whole files in the simulated world. The
// SHA-256 is OpenSSL's, standing in for the system's.
#include <openssl/evp.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/sim/world.h"

namespace plat::fs {

using sim::FileNode;
using sim::World;

struct FileReader::State {
  std::string path;
  From from = From::Cache;
  bool opened = false;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::string chunk;
};

FileReader::FileReader(const std::string& path, From from) : state_(std::make_unique<State>()) {
  const FileNode* node = World::Get().File(path);
  state_->path = path;
  state_->from = from;
  state_->opened = node && !node->folder && !World::Get().Held(*node);
  if (state_->opened) state_->size = node->size;
}

FileReader::~FileReader() = default;

bool FileReader::Valid() const { return state_->opened; }

std::uint64_t FileReader::Size() const { return state_->size; }

bool FileReader::Next(std::string_view& chunk) {
  World& world = World::Get();
  const FileNode* node = world.File(state_->path);
  if (!state_->opened || !node) return false;
  State& s = *state_;
  const std::uint64_t length = std::min<std::uint64_t>(kReadChunk, s.size - s.offset);
  if (node->synthetic) {
    s.chunk.resize(length);
    for (std::uint64_t i = 0; i < length; ++i)
      s.chunk[i] = static_cast<char>(((s.offset + i) * 7 + 3) & 0xFF);
  } else {
    s.chunk = node->data.substr(s.offset, length);
  }
  if (s.from == From::Medium && world.onMediumRead &&
      !world.onMediumRead(s.path, s.offset, s.chunk))
    return false;
  s.offset += length;
  chunk = s.chunk;
  return true;
}

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (state_->context && !EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr)) {
    EVP_MD_CTX_free(state_->context);
    state_->context = nullptr;
  }
}

Sha256::~Sha256() = default;

bool Sha256::Valid() const { return state_->context != nullptr; }

bool Sha256::Add(std::string_view bytes) {
  return Valid() && EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

bool Sha256::Finish(Digest& digest) {
  return Valid() && EVP_DigestFinal_ex(state_->context, digest.data(), nullptr);
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
  World& world = World::Get();
  const std::string key = sim::NormalizePath(path);
  const FileNode* parent = world.File(key.substr(0, key.rfind('\\')));
  if (!parent || !parent->folder || parent->changesDenied) return false;
  if (const FileNode* existing = world.File(path))
    if (existing->folder || existing->readOnly || world.Held(*existing)) return false;
  world.AddFile(path, content);
  return true;
}

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& content) {
  const FileNode* node = World::Get().File(path);
  if (!node || node->folder || World::Get().Held(*node) || node->size > maxBytes) return false;
  content = World::Get().Content(path);
  return true;
}

}  // namespace plat::fs
