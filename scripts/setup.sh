#!/usr/bin/env bash
# setup.sh [release]
# Installs the Debian packages the builds and tests need and lets this machine
# run 32-bit Windows programs; does nothing (and reaches no registry) when all
# is in place. What cannot be set up for the 32-bit programs (no root for
# qemu 10 or the binfmt_misc entry, no binfmt_misc) is reported, not fatal:
# their end-to-end runs then skip themselves, saying why. With KORVEL_STRICT
# set (the test command's strict mode, which CI runs) it is fatal.
# With "release", only what building and packing the release needs.
set -euo pipefail

# The release: the i686 compiler and its binutils, the build tools, the
# user guide's renderer, what draws the copy dialog's clip (python3) and
# what checks the archive (file, strings).
release_packages=(
  cmake ninja-build g++-mingw-w64-i686 binutils-mingw-w64-i686 binutils file
  python3 python3-markdown
)
packages=(
  "${release_packages[@]}"
  g++ googletest
  # the simulated back-end's SHA-256 (OpenSSL's libcrypto)
  libssl-dev
  # the end-to-end tests' media: a FUSE file system of the test bed that
  # returns other bytes than were written, and an exFAT stick on a loop device
  libfuse3-dev fuse3 pkg-config exfat-fuse exfatprogs
  # libFuzzer for tests/fuzz
  clang libclang-rt-14-dev
  # the static analysis of the test command (scripts/tidy.sh)
  clang-tidy
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  # The test scripts call the 64-bit loader and server by their own names:
  # with wine32 in, Debian's `wine` command picks the 32-bit loader.
  wine wine64 fonts-wine
  xvfb xdotool imagemagick
  # The shipped i686 programs: qemu runs Wine's 32-bit loader (the kernel here
  # runs no 32-bit code), and the preloader keeps a 32-bit start at seconds
  # instead of a minute of emulated address-space reservation.
  # qemu-user-static comes from the backports suite, below.
  wine32:i386 wine32-preloader:i386
)

installed() {
  [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]
}

if [[ ${1:-} == release ]]; then
  packages=("${release_packages[@]}")
fi
missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

if ((${#missing[@]} > 0)); then
  if ((EUID != 0)); then
    echo "setup: missing packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[[ ${1:-} == release ]] && exit 0

# The emulator for 32-bit programs: Debian 12's own qemu 7.2 corrupts
# multi-threaded 32-bit programs under Wine (heap corruption, signal 11 in
# 16 of 16 runs of a small threaded program); the backports' 10.0 does not.
# The suite is added pinned low, so only what is asked for by name comes
# from it, and a machine with 7.2 is moved to it by the same command.
backports_list=/etc/apt/sources.list.d/bookworm-backports.sources
backports_pin=/etc/apt/preferences.d/bookworm-backports
qemu_version() { dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null; }
qemu_new_enough() {
  local version
  version=$(qemu_version) && [[ -n $version ]] &&
    dpkg --compare-versions "$version" ge 1:10.0
}
# What keeps the 32-bit programs from running here: fatal in strict mode.
cannot_run_32_bit() {
  echo "setup: 32-bit programs cannot run: $1" >&2
  if [[ -n ${KORVEL_STRICT:-} ]]; then exit 1; fi
}
if ! qemu_new_enough && ((EUID != 0)); then
  cannot_run_32_bit "qemu-user-static $(qemu_version || true): install 1:10.0 or later from bookworm-backports as root"
elif ! qemu_new_enough; then
  if [[ ! -e $backports_list ]] && ! grep -rqs bookworm-backports /etc/apt/sources.list /etc/apt/sources.list.d; then
    cat >"$backports_list" <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  fi
  if [[ ! -e $backports_pin ]]; then
    cat >"$backports_pin" <<'PIN'
# Nothing from backports unless asked for by name (apt-get -t).
Package: *
Pin: release n=bookworm-backports
Pin-Priority: 100
PIN
  fi
  echo "setup: installing qemu-user-static from bookworm-backports" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user-static >/dev/null
  # A registration made for the old binary keeps it open (flag F): renew it.
  if [[ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]]; then
    echo -1 >/proc/sys/fs/binfmt_misc/qemu-i386 || true
  fi
fi

# 32-bit ELF programs (Wine's 32-bit loader) run through qemu. The F flag opens
# the interpreter now, so it is found from any mount namespace later.
binfmt=/proc/sys/fs/binfmt_misc
if [[ ! -e $binfmt/qemu-i386 ]]; then
  if ((EUID != 0)); then
    cannot_run_32_bit "register qemu-i386 in binfmt_misc as root"
  elif ! { [[ -e $binfmt/register ]] ||
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; }; then
    cannot_run_32_bit "binfmt_misc cannot be mounted here"
  else
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:FOC' \
      >"$binfmt/register" ||
      cannot_run_32_bit "qemu-i386 could not be registered"
  fi
fi
