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

// The user may not change what the path's folder holds.
bool ParentDenies(const std::string& path) {
  const FileNode* parent = World::Get().File(ParentOf(sim::NormalizePath(path)));
  return parent && parent->changesDenied;
}

// The copy with CopyFileEx's contract (platform/files.h).
bool Copy(const std::string& source, const std::string& destination, std::uint32_t flags,
          CopyProgressRoutine progress, void* data, const std::int32_t* cancel) {
  World& world = World::Get();
  FileNode* from = world.File(source);
  if (!from || from->folder || world.Held(*from)) return false;
  const std::string to = sim::NormalizePath(destination);
  if (!ParentExists(to) || ParentDenies(to)) return false;
  std::string security;  // an existing destination keeps its own
  std::uint64_t overwritten = 0;  // its room is the copy's
  if (FileNode* existing = world.File(destination)) {
    // CopyFileEx refuses to overwrite a read-only or hidden file.
    if ((flags & kCopyFailIfExists) || existing->folder || existing->readOnly ||
        existing->hidden || world.Held(*existing))
      return false;
    security = existing->security;
    overwritten = existing->size;
  }
  if (world.diskFree) *world.diskFree += overwritten;
  const FileNode copy = *from;
  const std::uint64_t total = copy.size;
  // The destination exists, empty, from the first report on.
  FileNode& opened = world.disk[to];
  opened = FileNode{};
  opened.name = destination;
  opened.security = security;
  bool quiet = false;
  // False when the copy ends here; a kept destination holds what was written.
  auto report = [&](std::uint64_t done, std::uint32_t reason) {
    if (!progress || quiet) return true;
    const std::uint32_t answer = progress(static_cast<std::int64_t>(total),
                                          static_cast<std::int64_t>(done),
                                          static_cast<std::int64_t>(total),
                                          static_cast<std::int64_t>(done), 1, reason, nullptr,
                                          nullptr, data);
    quiet = answer == kProgressQuiet;
    if (answer == kProgressStop) {
      FileNode& kept = world.disk[to];
      kept.synthetic = copy.synthetic;
      if (!copy.synthetic) kept.data = copy.data.substr(0, done);
      kept.size = done;
    }
    if (answer == kProgressCancel) world.Remove(destination);
    return answer != kProgressCancel && answer != kProgressStop;
  };
  auto fail = [&] {
    world.Remove(destination);
    return false;
  };
  if (!report(0, kCallbackStreamSwitch)) return false;
  std::uint64_t done = 0;
  while (done < total) {
    if (cancel && *cancel) return fail();
    const std::uint64_t chunk = std::min<std::uint64_t>(world.copyChunk, total - done);
    if (world.failCopyAfter && done + chunk > *world.failCopyAfter) return fail();
    if (world.diskFree && done + chunk > *world.diskFree) return fail();
    done += chunk;
    if (world.onCopyChunk) world.onCopyChunk(done);
    if (!report(done, kCallbackChunkFinished)) return false;
  }
  if (world.diskFree) *world.diskFree -= total;
  FileNode& written = world.disk[to];
  written = copy;
  written.name = destination;
  written.security = security;
  written.locked = false;  // the attributes, read-only and hidden among them, go with the copy
  written.heldUntil = 0;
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
  return node && !node->folder && !World::Get().Held(*node) && !node->readOnly;
}

bool CopyFileWithProgress(const std::string& source, const std::string& destination,
                          CopyProgressRoutine progress, void* data, const std::int32_t* cancel,
                          std::uint32_t flags) {
  return Copy(source, destination, flags, progress, data, cancel);
}

bool CopyFilePlain(const std::string& source, const std::string& destination, bool failIfExists) {
  return Copy(source, destination, failIfExists ? kCopyFailIfExists : 0, nullptr, nullptr,
              nullptr);
}

bool MoveFile(const std::string& source, const std::string& destination) {
  World& world = World::Get();
  const std::string from = sim::NormalizePath(source);
  const std::string to = sim::NormalizePath(destination);
  auto it = world.disk.find(from);
  if (it == world.disk.end() || world.Held(it->second) || world.disk.count(to) ||
      !ParentExists(to))
    return false;
  FileNode node = it->second;
  node.name = destination;
  world.disk.erase(it);
  world.disk[to] = node;
  return true;
}

FileStep TryDeleteFile(const std::string& path) {
  World& world = World::Get();
  FileNode* node = world.File(path);
  if (!node || node->folder || node->readOnly || ParentDenies(path)) return FileStep::Failed;
  if (world.Held(*node)) return FileStep::Held;
  world.Remove(path);
  return FileStep::Done;
}

bool DeleteFile(const std::string& path) { return TryDeleteFile(path) == FileStep::Done; }

bool MakeOrdinary(const std::string& path) {
  FileNode* node = World::Get().File(path);
  if (node && !node->folder) node->readOnly = node->hidden = false;
  return !node || !node->folder;
}

FileStep TryFlushFile(const std::string& path) {
  const FileNode* node = World::Get().File(path);
  if (!node || node->folder || node->readOnly || ParentDenies(path)) return FileStep::Failed;
  return World::Get().Held(*node) ? FileStep::Held : FileStep::Done;
}

SystemReplace TrySystemReplace(const std::string& replacement, const std::string& target) {
  World& world = World::Get();
  const FileNode* from = world.File(replacement);
  const FileNode* to = world.File(target);
  if (!from || from->folder) return SystemReplace::Failed;
  if (to && (to->folder || to->readOnly)) return SystemReplace::Failed;
  if (!ParentExists(sim::NormalizePath(target)) || ParentDenies(target) ||
      ParentDenies(replacement))
    return SystemReplace::Failed;
  if (world.Held(*from) || (to && world.Held(*to))) return SystemReplace::Held;
  if (!to) return world.renamesFail || !MoveFile(replacement, target) ? SystemReplace::Failed
                                                                      : SystemReplace::Done;
  const FileNode* folder = world.File(ParentOf(sim::NormalizePath(target)));
  if (folder && (folder->changeOnly || folder->refusesMerge)) return SystemReplace::NoSecurity;
  switch (world.replaceFault) {
    case sim::ReplaceFault::None:
      break;
    case sim::ReplaceFault::RemoveReplaced:
      return SystemReplace::Held;
    case sim::ReplaceFault::MoveReplacement:
      return SystemReplace::NotMoved;
    case sim::ReplaceFault::MoveReplacement2: {
      FileNode aside = *to;
      aside.name = AsideName(target);
      world.Remove(target);
      world.disk[sim::NormalizePath(aside.name)] = aside;
      return SystemReplace::NotMoved;
    }
  }
  FileNode node = *from;
  node.name = target;
  node.security = to->security;
  world.Remove(replacement);
  world.disk[sim::NormalizePath(target)] = node;
  return SystemReplace::Done;
}

FileStep TryRenameOver(const std::string& from, const std::string& to) {
  World& world = World::Get();
  const FileNode* source = world.File(from);
  const FileNode* existing = world.File(to);
  if (!source || source->folder || (existing && (existing->folder || existing->readOnly)) ||
      !ParentExists(sim::NormalizePath(to)) || ParentDenies(to) || ParentDenies(from) ||
      world.renamesFail)
    return FileStep::Failed;
  if (world.Held(*source) || (existing && world.Held(*existing))) return FileStep::Held;
  // The file keeps its own security: what its folder gave it when it was made.
  FileNode node = *source;
  node.name = to;
  world.Remove(from);
  world.disk[sim::NormalizePath(to)] = node;
  return FileStep::Done;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  const FileNode* node = World::Get().File(path);
  if (!node || node->folder) return std::nullopt;
  return node->size;
}

std::optional<VolumeRoom> RoomOf(const std::string&) {
  const World& world = World::Get();
  if (world.volumesUnknown) return std::nullopt;
  return VolumeRoom{world.diskFree.value_or(std::uint64_t{1} << 40), world.fileSystem};
}

}  // namespace plat::fs
