#!/usr/bin/env bash
# The run command: builds the 64-bit programs and the stand-ins of the
# components around them, prepares a demo document storage and runs
# korveltools.exe on it under Wine.
#
#   bash scripts/run-demo.sh [BUILD_DIR]     (default build/win64)
#
# On the current X display the program stays until you close it. Without a
# display it runs on Xvfb: each tab is shown in turn and saved as a picture
# (paths printed), then the program is closed; the run fails when a tab is
# missing, that is when the program did not connect.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$PWD
build=$(realpath -m "${1:-build/win64}")

bash scripts/setup.sh
cmake --preset win64 -B "$build" >/dev/null
# Everything the connected window needs: the kernel and its error box (which
# korveltools links), the server it starts, the desktop server it closes, the
# credential library and the set-up tool that installs it with the storage.
cmake --build "$build" --target korveltools tarnsql8 tarndesk korvelcli korvelsetup korvel_demo_shot

bin=$build/bin
run=$build/demo-run
artifacts=$build/demo-artifacts
root='C:\KorvelDemo'
database="$root\\Database\\zq8.fil"
backups="$root\\Backups"
# The prefix, and the demo storage in it, is kept from one demo to the next.
bash tests/e2e/wine-prefix.sh start "$run" --keep
trap 'bash "$repo/tests/e2e/wine-prefix.sh" stop "$run"' EXIT
export KORVEL_E2E_RUN=$run
# shellcheck source=tests/e2e/wine-env.sh
source tests/e2e/wine-env.sh

if [[ ! -f $run/demo-prepared ]]; then
  korvel_wine "$bin/korvelsetup.exe" prepare "$root" /docs:40 /deleted:12 "/backup:$backups" </dev/null
  touch "$run/demo-prepared"
fi
documents=$(korvel_wine "$bin/korvelsetup.exe" verify "$database" </dev/null | grep -c . || true)
echo "run-demo: demo storage $database with $documents documents, backup folder $backups" \
  "(drive C: is $run/prefix/drive_c)"

cd "$bin"
if [[ ! -f $run/xvfb.pid ]]; then
  echo "run-demo: korveltools.exe on display $DISPLAY; close its window to end" >&2
  korvel_wine "$bin/korveltools.exe" </dev/null
  exit
fi

rm -rf "$artifacts"
mkdir -p "$artifacts"
KORVEL_E2E_ARTIFACTS=$(winepath -w "$artifacts" 2>/dev/null)
export KORVEL_E2E_ARTIFACTS
status=0
korvel_wine "$bin/korvel_demo_shot.exe" korveltools.exe "Korvel Desktop Tools" \
  Backup/Restore Clean Repair </dev/null >"$artifacts/shots.log" || status=$?
convert=/usr/bin/convert
[[ -x $convert ]] || convert=convert
while IFS= read -r line; do
  line=${line%$'\r'}
  if [[ $line =~ ^tab\ (.*):\ .*\\([^\\]*)\.bmp$ ]]; then
    picture=$artifacts/${BASH_REMATCH[2]}
    "$convert" "$picture.bmp" -trim +repage "$picture.png"
    rm -f "$picture.bmp"
    echo "run-demo: ${BASH_REMATCH[1]} tab: $picture.png"
  else
    echo "run-demo: $line"
  fi
done <"$artifacts/shots.log"
exit "$status"
