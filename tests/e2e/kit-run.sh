#!/usr/bin/env bash
# kit-run.sh KIT RUN [TEST...]: the Windows kit of the end-to-end tests
# (packaging/pack.sh's NAME-tests.zip) run as a tester runs it: unpacked into
# a throwaway folder and started through its run-tests.cmd, with Wine's cmd,
# in a fresh prefix with Wine's 32-bit side (RUN holds the prefix, the kit's
# output in RUN/kit.log and its results folder in RUN/results). TEST... are
# passed on (the kit runs every test program without them). Exits with the
# kit's exit code; where this machine cannot run 32-bit programs it writes
# the reason into RUN/skip, prints it and exits 0 (1 in strict mode).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
kit=$(realpath "${1:?kit archive}")
mkdir -p "${2:?run folder}"
run=$(cd "$2" && pwd)
shift 2

export KORVEL_E2E_RUN=$run
# shellcheck source=tests/e2e/wine-env.sh
source "$here/wine-env.sh"
bash "$here/wine-prefix.sh" stop "$run"
rm -rf "$run/skip" "$run/results" "$run/kit.log"
reason=$(korvel_i686_unable)
if [[ -n $reason ]]; then
  # shellcheck source=tests/e2e/verdict.sh
  source "$here/verdict.sh"
  korvel_machine_cannot "the Windows kit's run: $reason" || exit 1
  echo "$reason" | tee "$run/skip"
  exit 0
fi

folder=$(mktemp -d "$run/kit.XXXXXX")
cleanup() {
  bash "$here/wine-prefix.sh" stop "$run"
  rm -rf "$folder"
}
trap cleanup EXIT
(cd "$folder" && cmake -E tar xf "$kit")
# The archive's one top folder, whatever the archive is called.
top=$(find "$folder" -mindepth 1 -maxdepth 1 -type d)
[[ -f $top/run-tests.cmd ]] || { echo "kit-run.sh: no run-tests.cmd in $kit" >&2; exit 1; }
bash "$here/wine-prefix.sh" start "$run" --wow64
# shellcheck source=tests/e2e/wine-env.sh
source "$here/wine-env.sh"
korvel_ensure_server

# No pause at the end: nobody is there to press a key.
export KORVEL_KIT_UNATTENDED=1
set +e
korvel_wine cmd /c "$(winepath -w "$top/run-tests.cmd")" "$@" </dev/null 2>&1 |
  sed -u 's/\r$//' | tee "$run/kit.log"
status=${PIPESTATUS[0]}
set -e
cp -r "$top/results" "$run/results" 2>/dev/null || true
exit "$status"
