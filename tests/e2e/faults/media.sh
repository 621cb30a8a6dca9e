#!/usr/bin/env bash
# media.sh EXE: runs EXE (the media test) through wine-run.sh with two media
# of the run's own mounted inside the Wine prefix's drive C:
#   C:\media-faulty  a FUSE file system of the test bed (faulty_medium.c) that
#                    stores faithfully and returns other bytes past 1 MiB of a file;
#   C:\media-exfat   an exFAT image on a loop device, as sticks come formatted.
# Mounting needs root, /dev/fuse, loop devices and the packages setup.sh
# installs (libfuse3-dev, fuse3, exfat-fuse, exfatprogs). What cannot be
# mounted is named in KORVEL_E2E_MEDIA_FAULTY_SKIP or KORVEL_E2E_MEDIA_EXFAT_SKIP,
# and its test skips itself with that reason; in strict mode (CI) it fails.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${KORVEL_E2E_RUN:?KORVEL_E2E_RUN must name the run folder}"

# A run that skips itself has no prefix to give a drive: wine-run.sh says why.
[[ ! -f $KORVEL_E2E_RUN/skip ]] || exec bash "$here/../wine-run.sh" "$@"
# Started here, not by wine-run.sh: a start makes the prefix afresh, which
# must not happen over a mounted medium.
[[ -f $KORVEL_E2E_RUN/started ]] || bash "$here/../wine-prefix.sh" start "$KORVEL_E2E_RUN"

media=$KORVEL_E2E_RUN/media
drive_c=$KORVEL_E2E_RUN/prefix/drive_c
faulty=$drive_c/media-faulty
exfat=$drive_c/media-exfat
mkdir -p "$media"
fuse_pid=
loop=
exfat_mounted=
why=  # what the mount below that failed met

cleanup() {
  # Lazily when a Wine process that has not quite ended still holds a folder.
  if mountpoint -q "$faulty"; then umount "$faulty" 2>/dev/null || umount -l "$faulty"; fi
  [[ -z $fuse_pid ]] || wait "$fuse_pid" 2>/dev/null || true
  if [[ -n $exfat_mounted ]]; then umount "$exfat" 2>/dev/null || umount -l "$exfat"; fi
  [[ -z $loop ]] || losetup -d "$loop" 2>/dev/null || true
  rmdir "$faulty" "$exfat" 2>/dev/null || true
}
trap cleanup EXIT

mount_faulty() {
  [[ -e /dev/fuse ]] || { why="no /dev/fuse"; return 1; }
  ((EUID == 0)) || { why="mounting a FUSE file system needs root"; return 1; }
  pkg-config --exists fuse3 || { why="no libfuse3-dev (scripts/setup.sh installs it)"; return 1; }
  # shellcheck disable=SC2046 # pkg-config's flags are words
  cc -O2 -o "$media/faulty_medium" "$here/faulty_medium.c" $(pkg-config --cflags --libs fuse3) \
    >"$media/build.log" 2>&1 ||
    { why="faulty_medium.c did not build"; return 1; }
  mkdir -p "$media/faulty-backing" "$faulty"
  "$media/faulty_medium" "$media/faulty-backing" "$faulty" 1048576 -f >"$media/faulty.log" 2>&1 &
  fuse_pid=$!
  for _ in $(seq 50); do
    mountpoint -q "$faulty" && return 0
    sleep 0.1
  done
  why="the FUSE file system did not mount at $faulty"
  return 1
}

mount_exfat() {
  ((EUID == 0)) || { why="mounting a loop device needs root"; return 1; }
  command -v mkfs.exfat >/dev/null || { why="no mkfs.exfat (exfatprogs)"; return 1; }
  command -v mount.exfat-fuse >/dev/null || { why="no mount.exfat-fuse (exfat-fuse)"; return 1; }
  truncate -s 64M "$media/exfat.img"
  mkfs.exfat "$media/exfat.img" >/dev/null || { why="mkfs.exfat failed"; return 1; }
  # exfat-fuse mounts block devices only.
  loop=$(losetup -f --show "$media/exfat.img") || { loop=; why="no loop device"; return 1; }
  mkdir -p "$exfat"
  mount.exfat-fuse "$loop" "$exfat" >/dev/null 2>&1 || { why="mount.exfat-fuse failed"; return 1; }
  exfat_mounted=1
}

# shellcheck source=tests/e2e/verdict.sh
source "$here/../verdict.sh"
why=
if ! mount_faulty; then
  korvel_machine_cannot "the faulty medium: $why" || exit 1
  export KORVEL_E2E_MEDIA_FAULTY_SKIP="$why"
fi
if ! mount_exfat; then
  korvel_machine_cannot "the exFAT stick: $why" || exit 1
  export KORVEL_E2E_MEDIA_EXFAT_SKIP="$why"
fi

# Its exit code is the script's: the trap keeps it.
bash "$here/../wine-run.sh" "$@"
