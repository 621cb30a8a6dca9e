#!/usr/bin/env bash
# The run command: builds the 64-bit programs and runs korveltools.exe under
# Wine, with a demo document storage when the stand-ins' set-up tool exists.
# On the current X display the program stays until you close it; without a
# display it runs on Xvfb, a screenshot is saved (its path printed) and the
# program is closed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$PWD

bash scripts/setup.sh
cmake --preset win64 >/dev/null
# Only what the demo runs: a test that does not build yet should not stop it.
cmake --build --preset win64 --target korveltools korvel_demo_shot
if ! cmake --build --preset win64 --target korvelsetup >/dev/null 2>&1; then
  echo "run-demo: the set-up tool does not build; starting without demo storage" >&2
fi

bin=$repo/build/win64/bin
run=$repo/build/demo-run
artifacts=$repo/build/demo-artifacts
# The prefix (and the demo storage in it) is kept from one demo to the next.
bash tests/e2e/wine-prefix.sh start "$run" --keep
trap 'bash "$repo/tests/e2e/wine-prefix.sh" stop "$run"' EXIT
export KORVEL_E2E_RUN=$run
# shellcheck source=tests/e2e/wine-env.sh
source tests/e2e/wine-env.sh

if [[ -x $bin/korvelsetup.exe && ! -f $run/demo-prepared ]]; then
  if korvel_wine "$bin/korvelsetup.exe" prepare 'C:\KorvelDemo' '/backup:C:\KorvelDemo\Backups' </dev/null; then
    touch "$run/demo-prepared"
  else
    echo "run-demo: the set-up tool failed; starting without demo storage" >&2
  fi
fi

cd "$bin"
if [[ ! -f $run/xvfb.pid ]]; then
  echo "run-demo: korveltools.exe on display $DISPLAY; close its window to end" >&2
  korvel_wine "$bin/korveltools.exe" </dev/null
  exit
fi

mkdir -p "$artifacts"
rm -f "$artifacts/korveltools.bmp"
KORVEL_E2E_ARTIFACTS=$(winepath -w "$artifacts" 2>/dev/null)
export KORVEL_E2E_ARTIFACTS
korvel_wine "$bin/korvel_demo_shot.exe" korveltools.exe "Korvel Desktop Tools" korveltools.bmp </dev/null
convert=/usr/bin/convert
[[ -x $convert ]] || convert=convert
"$convert" "$artifacts/korveltools.bmp" "$artifacts/korveltools.png"
rm -f "$artifacts/korveltools.bmp"
echo "run-demo: screenshot $artifacts/korveltools.png"
