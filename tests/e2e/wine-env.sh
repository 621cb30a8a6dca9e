# shellcheck shell=bash
# Sourced by the other wine-*.sh scripts and by scripts/*.sh: the environment
# every Wine call of one run shares.
#
# Input: KORVEL_E2E_RUN, the run's folder (prefix, temp, home, display).
# The template prefix is cached under KORVEL_WINE_CACHE (default build/ of the repo).

KORVEL_E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KORVEL_REPO=$(cd "$KORVEL_E2E_DIR/../.." && pwd)
: "${KORVEL_WINE_CACHE:=$KORVEL_REPO/build/wine-template}"
: "${KORVEL_E2E_RUN:?KORVEL_E2E_RUN must name the run folder}"

export WINEARCH=win64
export WINEPREFIX="$KORVEL_E2E_RUN/prefix"
# Debian's Wine keeps the server socket under TMPDIR: one value per run, or
# two servers end up on one prefix.
export TMPDIR="$KORVEL_E2E_RUN/tmp"
# The prefix's user folders link into HOME.
export HOME="$KORVEL_E2E_RUN/home"
# Nothing of Wine's (the tests let korveltools, alone, print what it
# writes for a debugger: tools::Tools::Launch).
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winemenubuilder.exe=d
if [[ -s "$KORVEL_E2E_RUN/display" ]]; then
  DISPLAY=$(cat "$KORVEL_E2E_RUN/display")
  export DISPLAY
fi

# Debian's `wine`, `wineboot` and `winepath` pick the 32-bit loader once
# wine32 is installed (an emulated start of a minute here): everything 64-bit
# calls the 64-bit loader and server by their own names.
KORVEL_WINE64=/usr/lib/wine/wine64
KORVEL_WINESERVER64=/usr/lib/wine/wineserver64
export WINESERVER=$KORVEL_WINESERVER64
korvel_wine() { "$KORVEL_WINE64" "$@"; }
wineboot() { "$KORVEL_WINE64" wineboot "$@"; }
winepath() { "$KORVEL_WINE64" winepath "$@"; }
wineserver() { "$KORVEL_WINESERVER64" "$@"; }

# Starts the run's Wine server unless it runs already, detached from the
# caller's pipes: a server started by `wine` itself would inherit them and
# keep a test runner waiting. -p120 (no space) is a 120 s persistence.
korvel_ensure_server() {
  wineserver -p120 </dev/null >/dev/null 2>&1 || true
}

# Why this machine cannot run 32-bit Windows programs; nothing when it can.
korvel_i686_unable() {
  local binfmt=/proc/sys/fs/binfmt_misc/qemu-i386
  if [[ ! -x /usr/bin/qemu-i386-static ]]; then
    echo "qemu-user-static is not installed (scripts/setup.sh installs it)"
  elif [[ ! -e $binfmt ]]; then
    echo "qemu-i386 is not registered in binfmt_misc (scripts/setup.sh does it as root)"
  elif [[ $(head -n1 "$binfmt") != enabled ]]; then
    echo "the binfmt_misc entry qemu-i386 is disabled"
  elif ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null)" ge 1:10.0; then
    echo "qemu-user-static is older than 10.0, which corrupts threaded 32-bit programs (scripts/setup.sh installs 10.0 as root)"
  elif [[ ! -x /usr/lib/wine/wine || ! -x /usr/lib/wine/wine-preloader ]]; then
    echo "Wine's 32-bit loader is not installed (wine32:i386, wine32-preloader:i386)"
  fi
}
