// The replacement of a file from the system's answers: the replacement that
// keeps the target's security where the system can carry it, the rename
// where it cannot, and every half-done outcome taken back to whole files
// under their own names.
#include "platform/files.h"

namespace plat::fs {
namespace {

// ReplaceFile moved the replaced file to the aside name and could not move
// the replacement to the target's name, or moved nothing. The documentation
// promises the replaced file back under its name for
// ERROR_UNABLE_TO_MOVE_REPLACEMENT when a backup name was given, and under the
// backup name for ERROR_UNABLE_TO_MOVE_REPLACEMENT_2; either way it is put
// back here, and the try counts as one held (the replacement or the target
// was in use). Should even that rename fail, the new content takes the
// target's name: a database or backup is never left without a file.
FileStep AfterNotMoved(const std::string& replacement, const std::string& target,
                       const std::string& aside) {
  if (FileExists(target) || TryRenameOver(aside, target) == FileStep::Done) return FileStep::Held;
  if (TryRenameOver(replacement, target) != FileStep::Done) return FileStep::Failed;
  DeleteFile(aside);  // a failure leaves it for the next replacement to remove
  return FileStep::Done;
}

}  // namespace

std::string AsideName(const std::string& target) { return target + ".old"; }

FileStep TryReplaceFile(const std::string& replacement, const std::string& target) {
  const std::string aside = AsideName(target);
  // An aside file beside a whole target is what an earlier replacement could
  // not remove (held for a moment then); the system's call needs the name.
  if (FileExists(target)) DeleteFile(aside);  // mostly nothing there; a failure shows below
  switch (TrySystemReplace(replacement, target)) {
    case SystemReplace::Done:
      DeleteFile(aside);  // a failure leaves it for the next replacement to remove
      return FileStep::Done;
    case SystemReplace::Held:
      return FileStep::Held;
    case SystemReplace::Failed:
      return FileStep::Failed;
    case SystemReplace::NoSecurity:
      // As before ReplaceFile came in: a file in use still fails this rename,
      // and is waited for.
      return TryRenameOver(replacement, target);
    case SystemReplace::NotMoved:
      return AfterNotMoved(replacement, target, aside);
  }
  return FileStep::Failed;
}

}  // namespace plat::fs
