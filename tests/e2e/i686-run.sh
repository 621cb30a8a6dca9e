#!/usr/bin/env bash
# i686-run.sh RUN BIN I686_BIN FOLDER: prepares the end-to-end run of the
# shipped 32-bit programs. FOLDER gets the programs of BIN (the 64-bit tests,
# stand-in servers and set-up tool) with the i686 korveltools.exe and
# RunKorvel.exe of I686_BIN, and the libraries that load into them, in their
# place, the i686 builds of the programs made for one test, and the i686
# set-up tool as korvelsetup32.exe (it makes the password blob that the
# 32-bit credential library opens); RUN gets a prefix with Wine's 32-bit
# side. Where this machine cannot run them, RUN/skip says why and every test
# of the run skips itself with that reason (wine-run.sh).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run=${1:?run folder}
bin=${2:?64-bit bin folder}
i686=${3:?i686 bin folder}
folder=${4:?folder to fill}
shipped=(korveltools.exe RunKorvel.exe TARNKRNL8.DLL TARNPREZ8.DLL korvelcli.dll)
# Builds of the programs made for one test each.
test_builds=(korveltools_clobbering_unwind.exe)

# Why 32-bit Windows programs cannot run here; nothing when they can.
unable() {
  (KORVEL_E2E_RUN=$run && source "$here/wine-env.sh" && korvel_i686_unable)
  for file in "${shipped[@]}" "${test_builds[@]}" korvelsetup.exe; do
    if [[ ! -f $i686/$file ]]; then
      echo "$i686/$file is missing: build the win32 preset first"
      return
    fi
  done
}

mkdir -p "$run"
bash "$here/wine-prefix.sh" stop "$run"
rm -f "$run/skip"
reason=$(unable)
if [[ -n $reason ]]; then
  # shellcheck source=tests/e2e/verdict.sh
  source "$here/verdict.sh"
  korvel_machine_cannot "the 32-bit end-to-end run: $reason" || exit 1
  echo "$reason" >"$run/skip"
  exit 0
fi

rm -rf "$folder"
mkdir -p "$folder"
shopt -s nullglob
programs=("$bin"/*.exe "$bin"/*.dll "$bin"/*.DLL)
cp -p "${programs[@]}" "$folder"/
for file in "${shipped[@]}" "${test_builds[@]}"; do
  cp -p "$i686/$file" "$folder/"
  # Its debug information, which names its frames in the stacks of a hang.
  if [[ -f $i686/$file.debug ]]; then cp -p "$i686/$file.debug" "$folder/"; fi
done
cp -p "$i686/korvelsetup.exe" "$folder/korvelsetup32.exe"
bash "$here/wine-prefix.sh" start "$run" --wow64
