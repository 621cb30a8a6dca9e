#!/usr/bin/env bash
# full-disk.sh EXE: runs EXE (the full-disk test) through wine-run.sh with a
# 2 MiB file system of the run's own as Wine's drive K:. Mounting needs root
# (the test command runs as root); where it fails there is no K: and the test
# skips itself, saying why.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${KORVEL_E2E_RUN:?KORVEL_E2E_RUN must name the run folder}"
small=$KORVEL_E2E_RUN/small-disk
drive=$KORVEL_E2E_RUN/prefix/dosdevices/k:

# A run that skips itself has no prefix to give a drive: wine-run.sh says why.
[[ ! -f $KORVEL_E2E_RUN/skip ]] || exec bash "$here/../wine-run.sh" "$@"

mkdir -p "$small"
mounted=
if mount -t tmpfs -o size=2m,mode=0755 korvel-small-disk "$small" 2>/dev/null; then
  mounted=1
  ln -sfn "$small" "$drive"
else
  echo "full-disk.sh: no small file system could be mounted at $small" >&2
fi
cleanup() {
  rm -f "$drive"
  # Lazily: a Wine process that has not quite ended may still hold the folder.
  [[ -z $mounted ]] || umount "$small" 2>/dev/null || umount -l "$small"
}
trap cleanup EXIT

# Its exit code is the script's: the trap keeps it.
bash "$here/../wine-run.sh" "$@"
