#!/usr/bin/env bash
# run.sh SCENARIO [SECONDS]: small Windows programs of no code of the
# project's, run under Wine (the 32-bit ones through the emulator) to tell
# Wine's and the emulator's faults from the project's (README.md here).
#
#   busy      busy_target.exe (32-bit: tabs, the clip on its thread, heap, GDI
#             and copies on the main thread) while map_reader.exe reads its
#             tabs through views mapped into it, as the driver once did
#   spawn     busy_target.exe starting a 64-bit program every ten rounds
#             while the clip's thread draws (WinExec from a threaded
#             emulated process)
#   flash     clip_flash.exe: a dialog with the clip shown and hidden over
#             and over; and again with ACS_TIMER, counting the process's
#             threads each way
#   dead-map  busy_target.exe killed (SIGKILL, as an abort ends it) while
#             map_reader.exe maps views into it
# Builds into build/emulator-probe and runs in a prefix of its own there.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
scenario=${1:?scenario: busy, spawn, flash or dead-map}
seconds=${2:-60}
out=$repo/build/emulator-probe
mkdir -p "$out"
i686-w64-mingw32-gcc -O2 -static -o "$out/busy_target.exe" "$here/busy_target.c" -lcomctl32 -lgdi32
i686-w64-mingw32-gcc -O2 -static -o "$out/clip_flash.exe" "$here/clip_flash.c" -lcomctl32 -lgdi32
x86_64-w64-mingw32-g++-posix -O2 -static -o "$out/map_reader.exe" "$here/map_reader.cpp"
echo 'int main(void) { return 0; }' >"$out/nothing.c"
x86_64-w64-mingw32-gcc -O2 -static -o "$out/nothing.exe" "$out/nothing.c"

export KORVEL_E2E_RUN=$out/run
bash "$repo/tests/e2e/wine-prefix.sh" start "$KORVEL_E2E_RUN" --wow64 >/dev/null
trap 'bash "$repo/tests/e2e/wine-prefix.sh" stop "$KORVEL_E2E_RUN"' EXIT
# shellcheck source=tests/e2e/wine-env.sh
source "$repo/tests/e2e/wine-env.sh"
cp "$out"/*.exe "$WINEPREFIX/drive_c/"

threads_of() { ls "/proc/$(pgrep -f "$1" | tail -n 1)/task" | wc -l; }
case $scenario in
  busy)
    korvel_wine 'C:\busy_target.exe' "$((seconds + 10))" &
    korvel_wine 'C:\map_reader.exe' "Probe target" "$seconds"
    wait
    ;;
  spawn)
    korvel_wine 'C:\busy_target.exe' "$seconds" thread spawn
    ;;
  flash)
    for style in thread timer; do
      korvel_wine 'C:\clip_flash.exe' "$seconds" "$style" >"$out/flash-$style.log" &
      sleep 10
      echo "clip_flash with the clip on a $style: $(threads_of "clip_flash.exe $seconds $style") host threads (the emulator's own one among them)"
      wait
      tail -n 1 "$out/flash-$style.log"
    done
    ;;
  dead-map)
    korvel_wine 'C:\busy_target.exe' 300 &
    korvel_wine 'C:\map_reader.exe' "Probe target" 200 &
    reader=$!
    sleep 15
    pkill -KILL -f 'busy_target.exe 300' || true
    wait "$reader" || true
    ;;
  *) echo "run.sh: unknown scenario $scenario" >&2; exit 2 ;;
esac
