#!/usr/bin/env bash
# wine-run.sh EXE [ARGS...]: runs a Windows program of the build under the
# run's Wine environment, with KORVEL_E2E_ARTIFACTS naming (as a Windows path)
# the folder for its screenshots and the stacks of a hung program (printed
# afterwards, as screenshots are converted). Exits 0 when the program passed,
# 77 when it skipped as a whole, else non-zero (verdict.sh); the reason of a
# skip goes to KORVEL_E2E_ARTIFACTS_DIR/skips/NAME.txt.
#
# KORVEL_E2E_RUN names the run's folder (ctest's fixture prepares it); without
# it the program gets a run of its own, ended and removed afterwards, so runs
# by hand never disturb a ctest run. KORVEL_E2E_ARTIFACTS_DIR defaults to
# BUILD/e2e-artifacts, where BUILD is the folder above the program's bin folder.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exe=$(realpath "${1:?program to run}")
shift
build=$(dirname "$(dirname "$exe")")
artifacts=${KORVEL_E2E_ARTIFACTS_DIR:-$build/e2e-artifacts}

if [[ -z ${KORVEL_E2E_RUN:-} ]]; then
  KORVEL_E2E_RUN=$(mktemp -d "$build/e2e-solo.XXXXXX")
  trap 'bash "$here/wine-prefix.sh" stop "$KORVEL_E2E_RUN"; rm -rf "$KORVEL_E2E_RUN"' EXIT
fi
export KORVEL_E2E_RUN
# shellcheck source=tests/e2e/verdict.sh
source "$here/verdict.sh"
name=$(basename "$exe" .exe)
mkdir -p "$artifacts/skips"
note=$artifacts/skips/$name.txt
rm -f "$note"
# A run that cannot start its programs on this machine (i686-run.sh) says why.
if [[ -f $KORVEL_E2E_RUN/skip ]]; then
  echo "skipped: $(cat "$KORVEL_E2E_RUN/skip")"
  cp "$KORVEL_E2E_RUN/skip" "$note"
  exit "$korvel_skip_code"
fi
if [[ ! -f $KORVEL_E2E_RUN/started ]]; then
  bash "$here/wine-prefix.sh" start "$KORVEL_E2E_RUN"
fi
# shellcheck source=tests/e2e/wine-env.sh
source "$here/wine-env.sh"
korvel_ensure_server

mkdir -p "$artifacts"
KORVEL_E2E_ARTIFACTS=$(winepath -w "$artifacts" 2>/dev/null)
export KORVEL_E2E_ARTIFACTS
stamp="$KORVEL_E2E_RUN/tmp/run-stamp"
touch "$stamp"

log=$KORVEL_E2E_RUN/tmp/$name.log
# GoogleTest makes this file as it starts and removes it at its end: left
# behind, the program ended before its end (verdict.sh).
premature=$KORVEL_E2E_RUN/tmp/$name.premature
rm -f "$premature"
TEST_PREMATURE_EXIT_FILE=$(winepath -w "$premature" 2>/dev/null)
export TEST_PREMATURE_EXIT_FILE
# The driver quotes its last lines when a program it drives dies.
KORVEL_E2E_LOG=$(winepath -w "$log" 2>/dev/null)
export KORVEL_E2E_LOG
set +e
korvel_wine "$exe" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e

convert=/usr/bin/convert
[[ -x $convert ]] || convert=convert
while IFS= read -r -d '' bmp; do
  if "$convert" "$bmp" "${bmp%.bmp}.png"; then
    rm -f "$bmp"
    echo "screenshot: ${bmp%.bmp}.png"
  fi
done < <(find "$artifacts" -maxdepth 1 -name '*.bmp' -newer "$stamp" -print0)
# The stacks of a program that hung (driver::EndHungStart), its frames named.
while IFS= read -r -d '' stacks; do
  echo "stacks: $stacks"
  bash "$here/name-frames.sh" "$stacks" "$(dirname "$exe")" || true
done < <(find "$artifacts" -maxdepth 1 -name 'stacks-*.txt' -newer "$stamp" -print0)
verdict=0
korvel_verdict "$log" "$status" "$note" "$premature" || verdict=$?
# A failed run's log is kept (the rerun writes the run's log anew): the test
# command tells from it whose fault the failure was (verdict.sh).
if ((verdict != 0 && verdict != korvel_skip_code)); then
  mkdir -p "$artifacts/failed"
  cp "$log" "$artifacts/failed/$name.log"
fi
exit "$verdict"
