#include "platform/files.h"

#include <algorithm>

#include "platform/sim/world.h"

namespace plat::fs {

using sim::FileNode;
using sim::World;

namespace {

bool IsDriveRoot(const std::string& key) { return key == "C:\\" || key == "C:"; }

std::string ParentOf(const std::string& key) {
  const auto slash = key.rfind('\\');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

bool ParentExists(const std::string& key) {
  const std::string parent = ParentOf(key);
  if (IsDriveRoot(parent)) return true;
  auto it = World::Get().disk.find(parent);
  return it != World::Get().disk.end() && it->second.folder;
}

constexpr std::uint32_t kChunkFinished = 0, kStreamSwitch = 1;
constexpr std::uint32_t kProgressCancel = 1, kProgressStop = 2;

bool Copy(const std::string& source, const std::string& destination, bool failIfExists,
          CopyProgressRoutine progress, void* data, const std::int32_t* cancel) {
  World& world = World::Get();
  FileNode* from = world.File(source);
  if (!from || from->folder || from->locked) return false;
  const std::string to = sim::NormalizePath(destination);
  if (!ParentExists(to)) return false;
  if (FileNode* existing = world.File(destination)) {
    if (failIfExists || existing->folder || existing->readOnly || existing->locked) return false;
  }
  const FileNode copy = *from;
  const std::uint64_t total = copy.size;
  auto stops = [&](std::uint64_t done, std::uint32_t reason) {
    if (!progress) return false;
    const std::uint32_t answer = progress(static_cast<std::int64_t>(total),
                                          static_cast<std::int64_t>(done),
                                          static_cast<std::int64_t>(total),
                                          static_cast<std::int64_t>(done), 1, reason, nullptr,
                                          nullptr, data);
    return answer == kProgressCancel || answer == kProgressStop;
  };
  if (stops(0, kStreamSwitch)) return false;
  std::uint64_t done = 0;
  while (done < total) {
    if (cancel && *cancel) return false;
    const std::uint64_t chunk = std::min<std::uint64_t>(world.copyChunk, total - done);
    if (world.failCopyAfter && done + chunk > *world.failCopyAfter) return false;
    if (world.diskFree && done + chunk > *world.diskFree) return false;
    done += chunk;
    if (world.onCopyChunk) world.onCopyChunk(done);
    if (stops(done, kChunkFinished)) return false;
  }
  if (cancel && *cancel && total > 0) return false;
  if (world.diskFree) *world.diskFree -= total;
  FileNode& written = world.disk[to];
  written = copy;
  written.name = destination;
  written.locked = false;  // the attributes, read-only among them, go with the copy
  return true;
}

}  // namespace

bool IsExistingFolder(const std::string& path) {
  if (World::Get().onPathTest) World::Get().onPathTest(path);
  const std::string key = sim::NormalizePath(path);
  if (IsDriveRoot(key)) return true;
  const FileNode* node = World::Get().File(path);
  return node && node->folder;
}

bool FindsFile(const std::string& path) {
  if (World::Get().onPathTest) World::Get().onPathTest(path);
  const FileNode* node = World::Get().File(path);
  return node && !node->folder;
}

bool FileExists(const std::string& path) { return FindsFile(path); }

bool CanOpenExclusive(const std::string& path) {
  const FileNode* node = World::Get().File(path);
  return node && !node->folder && !node->locked && !node->readOnly;
}

bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          CopyProgressRoutine progress, void* data, const std::int32_t* cancel,
                          std::uint32_t) {
  return Copy(source, destination, false, progress, data, cancel);
}

bool CopyFilePlain(const std::string& source, const std::string& destination, bool failIfExists) {
  return Copy(source, destination, failIfExists, nullptr, nullptr, nullptr);
}

bool MoveFile(const std::string& source, const std::string& destination) {
  World& world = World::Get();
  const std::string from = sim::NormalizePath(source);
  const std::string to = sim::NormalizePath(destination);
  auto it = world.disk.find(from);
  if (it == world.disk.end() || it->second.locked || world.disk.count(to) || !ParentExists(to))
    return false;
  FileNode node = it->second;
  node.name = destination;
  world.disk.erase(it);
  world.disk[to] = node;
  return true;
}

bool DeleteFile(const std::string& path) {
  World& world = World::Get();
  FileNode* node = world.File(path);
  if (!node || node->folder || node->readOnly || node->locked) return false;
  world.Remove(path);
  return true;
}

bool MakeWritable(const std::string& path) {
  FileNode* node = World::Get().File(path);
  if (node && !node->folder) node->readOnly = false;
  return !node || !node->folder;
}

bool FlushFile(const std::string& path) {
  const FileNode* node = World::Get().File(path);
  return node && !node->folder && !node->locked && !node->readOnly;
}

bool ReplaceFile(const std::string& replacement, const std::string& target) {
  World& world = World::Get();
  const FileNode* from = world.File(replacement);
  const FileNode* to = world.File(target);
  if (!from || from->folder || from->locked) return false;
  if (to && (to->folder || to->readOnly || to->locked)) return false;
  if (!ParentExists(sim::NormalizePath(target))) return false;
  FileNode node = *from;
  node.name = target;
  world.Remove(replacement);
  world.disk[sim::NormalizePath(target)] = node;
  return true;
}

}  // namespace plat::fs
