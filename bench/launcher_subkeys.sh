#!/usr/bin/env bash
# bench/launcher_subkeys.sh [COUNT...]: how long RunKorvel.exe takes under Wine
# when HKEY_CLASSES_ROOT\CLSID holds COUNT subkeys (default: 10 and 10000) and
# none of them matches the key it is given.
#
# Runs in a throwaway prefix of its own whose CLSID key is emptied first, so
# COUNT is the whole of it. Two layouts per count: names that are no storage
# folder (enumeration only), and storage folder names whose Settings hold
# another KorvelKey (each one opened and read). Each figure is the median of
# seven runs, beside the run without an argument (which reads nothing): the
# difference is the search.
#
# Measured 2026-12-15 (Wine 8.0): Wine alone 0.23 s; 10 subkeys 0.20-0.25 s;
# 10000 plain 0.59 s; 10000 storage folders 2.03 s.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$PWD
counts=("$@")
((${#counts[@]})) || counts=(10 10000)

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target RunKorvel >/dev/null
exe=$repo/build/win64/bin/RunKorvel.exe

run=$(mktemp -d "$repo/build/bench-run.XXXXXX")
trap 'bash "$repo/tests/e2e/wine-prefix.sh" stop "$run"; rm -rf "$run"' EXIT
bash tests/e2e/wine-prefix.sh start "$run"
export KORVEL_E2E_RUN=$run
# shellcheck source=tests/e2e/wine-env.sh
source tests/e2e/wine-env.sh

classes='HKEY_LOCAL_MACHINE\Software\Classes\CLSID'

# Median wall time, in seconds, of seven runs of RunKorvel with the arguments
# (after one unmeasured run, which loads what the others find cached).
median_time() {
  local times=() i start
  korvel_wine "$exe" "$@" </dev/null >/dev/null 2>&1
  for i in 1 2 3 4 5 6 7; do
    start=$(date +%s%N)
    korvel_wine "$exe" "$@" </dev/null >/dev/null 2>&1
    times+=($(($(date +%s%N) - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 4p | awk '{ printf "%.2f", $1 / 1e9 }'
}

# How many subkeys CLSID has now.
subkeys() {
  korvel_wine reg query "$classes" </dev/null 2>/dev/null | grep -cF "$classes\\" || true
}

# A .reg file with COUNT subkeys of CLSID; "folders" gives each a storage
# folder name and a KorvelKey that is not the one looked for.
write_keys() {
  local count=$1 layout=$2 file=$3 i
  {
    echo 'REGEDIT4'
    echo
    echo "[$classes]"
    for ((i = 0; i < count; i++)); do
      if [[ $layout == folders ]]; then
        printf '[%s\\{3C00B69%05d-51F9-4C2B-A88F-2DC8FDFD16B5}\\Settings]\n"KorvelKey"="other%d"\n' \
          "$classes" "$i" "$i"
      else
        printf '[%s\\{%08X-0000-0000-0000-000000000000}]\n' "$classes" "$i"
      fi
    done
  } >"$file"
}

printf 'Wine start and end alone (no argument): %s s\n' "$(median_time)"
for count in "${counts[@]}"; do
  for layout in plain folders; do
    korvel_wine reg delete "$classes" /f </dev/null >/dev/null 2>&1 || true
    write_keys "$count" "$layout" "$run/keys.reg"
    korvel_wine reg import "$(winepath -w "$run/keys.reg")" </dev/null >/dev/null 2>&1
    printf '%6d subkeys (%d found), %-7s: %s s\n' "$count" "$(subkeys)" "$layout" \
      "$(median_time nomatch)"
  done
done
