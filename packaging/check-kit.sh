#!/usr/bin/env bash
# check-kit.sh KIT RELEASE: the Windows kit of the end-to-end tests holds
# run-tests.cmd and README.txt (CRLF, for cmd and Notepad) and in programs\
# the runner, the stand-ins, the explorer stub and test programs, every one
# a 32-bit Windows program or library; its korveltools.exe and RunKorvel.exe
# are the very files of the release archive. Exits non-zero, saying why.
set -euo pipefail

kit=$(realpath "${1:?kit archive}")
release=$(realpath "${2:?release archive}")
top=$(basename "$kit" .zip)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
mkdir "$unpacked/kit" "$unpacked/release"
(cd "$unpacked/kit" && cmake -E tar xf "$kit")
(cd "$unpacked/release" && cmake -E tar xf "$release")
here=$unpacked/kit/$top

# shellcheck source=packaging/notepad-text.sh
source "$(dirname "${BASH_SOURCE[0]}")/notepad-text.sh"
for text in run-tests.cmd README.txt; do
  [[ -f $here/$text ]] || { echo "$kit has no $text" >&2; exit 1; }
  notepad_text "$here/$text" "$text in $kit"
done

needed=(korvel_kit_runner.exe korveltools.exe RunKorvel.exe TARNKRNL8.DLL TARNPREZ8.DLL korvelcli.dll
        tarnsql8.exe tarndesk.exe korvelsetup.exe explorer_stub.exe)
for file in "${needed[@]}"; do
  [[ -f $here/programs/$file ]] || { echo "$kit has no programs/$file" >&2; exit 1; }
done
tests=$(cd "$here/programs" && ls ./*_test.exe 2>/dev/null | wc -l)
((tests > 0)) || { echo "$kit has no test program" >&2; exit 1; }

for file in "$here"/programs/*; do
  description=$(file -b "$file")
  if [[ $description != "PE32 executable"*"Intel 80386"* ]]; then
    echo "programs/$(basename "$file") in $kit is not a 32-bit Windows program: $description" >&2
    exit 1
  fi
done
release_top=$(basename "$release" .zip)
for program in korveltools.exe RunKorvel.exe; do
  if ! cmp -s "$here/programs/$program" "$unpacked/release/$release_top/$program"; then
    echo "programs/$program in $kit is not the release's" >&2
    exit 1
  fi
done
echo "$kit: $tests test programs, the release's two programs, the stand-ins and run-tests.cmd"
