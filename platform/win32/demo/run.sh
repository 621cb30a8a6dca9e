#!/usr/bin/env bash
# run.sh DEMO_EXE OUT_DIR: runs the back-end's check program under Wine (own
# prefix, Xvfb) and takes a screenshot of the whole screen at each "SHOT name"
# line it prints (OUT_DIR/name.png). Exits with the program's exit code.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
e2e=$here/../../../tests/e2e
exe=$(realpath "${1:?demo program}")
mkdir -p "${2:?output folder}"
out=$(realpath "$2")
export KORVEL_E2E_RUN=$out/run
# Its own Xvfb, whatever display the caller has.
unset DISPLAY
bash "$e2e/wine-prefix.sh" start "$KORVEL_E2E_RUN"
# shellcheck source=../../../tests/e2e/wine-env.sh
source "$e2e/wine-env.sh"
korvel_ensure_server

log=$out/demo.log
rm -f "$out"/*.done "$out"/*.png
: >"$log"
status=0
korvel_wine "$exe" "$(winepath -w "$out")" >"$log" 2>&1 &
demo=$!
shots=0
while kill -0 "$demo" 2>/dev/null; do
  mapfile -t names < <(grep '^SHOT ' "$log" | cut -d' ' -f2 | tr -d '\r')
  while ((shots < ${#names[@]})); do
    sleep 0.7
    import -window root "$out/${names[shots]}.png"
    touch "$out/${names[shots]}.done"
    shots=$((shots + 1))
  done
  sleep 0.2
done
wait "$demo" || status=$?
cat "$log"
bash "$e2e/wine-prefix.sh" stop "$KORVEL_E2E_RUN"
exit "$status"
