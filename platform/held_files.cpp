// Renames and removals that wait a moment for a file another process holds.
#include <functional>

#include "platform/application.h"
#include "platform/files.h"
#include "platform/system.h"

namespace plat::fs {
namespace {

// Handles messages until the clock reaches `until`, sleeping between them.
void PumpUntil(std::uint64_t until) {
  for (std::uint64_t now = os::TickCount(); now < until; now = os::TickCount()) {
    app::ProcessMessages();
    app::WaitMessage(static_cast<unsigned>(until - now));
  }
  app::ProcessMessages();
}

bool TryWhileHeld(const std::function<FileStep()>& step) {
  const std::uint64_t deadline = os::TickCount() + kHeldFileWaitMs;
  for (unsigned tries = 1;; ++tries) {
    const FileStep result = step();
    if (result != FileStep::Held) return result == FileStep::Done;
    const std::uint64_t now = os::TickCount();
    if (now >= deadline) return false;
    const std::uint64_t pause = HeldFilePause(tries);
    PumpUntil(now + pause < deadline ? now + pause : deadline);
  }
}

}  // namespace

bool ReplaceFileWhenFree(const std::string& replacement, const std::string& target) {
  return TryWhileHeld([&] { return TryReplaceFile(replacement, target); });
}

bool DeleteFileWhenFree(const std::string& path) {
  return TryWhileHeld([&] { return TryDeleteFile(path); });
}

bool FlushFileWhenFree(const std::string& path) {
  return TryWhileHeld([&] { return TryFlushFile(path); });
}

}  // namespace plat::fs
