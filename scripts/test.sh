#!/usr/bin/env bash
# The test command: installs what is missing, builds the three presets, runs
# the unit tests and the fuzz targets, checks the shipped programs are 32-bit
# GUI executables, packs the release and builds it once more elsewhere to
# compare (it must be reproducible), and runs the end-to-end tests under Wine on the 64-bit programs and again on the
# shipped 32-bit ones, and then the Windows kit of those tests (packed beside
# the release) through its run-tests.cmd. Exits non-zero on any failure.
#
# With --strict (CI's mode) a test that this machine cannot run (no qemu 10,
# no binfmt_misc, no mount for a test's small file system) fails the run
# instead of skipping, and so does any test skipped as a whole.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [[ ${1:-} == --strict ]]; then
  export KORVEL_STRICT=1
fi

bash scripts/setup.sh
# The programs carry the commit's time, as the release's do.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

for preset in host win32 win64; do
  echo "== build $preset"
  options=()
  # The win32 build also makes the end-to-end tests as a kit for Windows.
  if [[ $preset == win32 ]]; then options=(-DKORVEL_KIT=ON); fi
  cmake --preset "$preset" "${options[@]}" >/dev/null
  cmake --build --preset "$preset"
done

echo "== unit tests"
ctest --preset host

echo "== static analysis"
bash scripts/tidy.sh

echo "== fuzzing (20 s a target)"
bash tests/fuzz/run.sh 20

echo "== shipped programs"
for program in korveltools RunKorvel; do
  exe=build/win32/bin/$program.exe
  if [[ $program == RunKorvel && ! -e $exe ]]; then continue; fi
  description=$(file -b "$exe")
  echo "$exe: $description"
  if [[ $description != "PE32 executable (GUI) Intel 80386"* ]]; then
    echo "$exe is not a 32-bit Windows GUI program" >&2
    exit 1
  fi
done

echo "== release archives"
bash packaging/pack.sh build/win32 >/dev/null
echo "== the release again, built elsewhere"
bash scripts/check-reproducible.sh

echo "== end-to-end tests (64-bit programs, then the shipped 32-bit ones)"
# The emulator the 32-bit programs run on (setup.sh: 10.0 or later).
echo "32-bit programs run on: $(/usr/bin/qemu-i386-static --version 2>/dev/null | head -n 1 || echo 'no qemu')"
rm -rf build/win64/e2e-artifacts build/win64/e2e-artifacts-i686
# The runs' fixtures stop their Wine servers and Xvfb; this catches an interrupted run.
trap 'for run in e2e-run e2e-run-i686 kit-run; do bash tests/e2e/wine-prefix.sh stop build/win64/$run; done' EXIT
# A test that fails runs once more: now and then Wine here stalls every new
# window for a minute or more (seen in two of five full runs, a different test
# each time, the same test passing on its next run). A fault of ours fails
# both runs. A test that passed only on its second run is named and counted
# in the closing line; its first failure stays in e2e-ctest.log.
e2e_log=build/win64/e2e-ctest.log
e2e_rerun_log=build/win64/e2e-ctest-rerun.log
failed_list=build/win64/Testing/Temporary/LastTestsFailed.log
rm -f "$failed_list" "$e2e_rerun_log"
# shellcheck source=tests/e2e/verdict.sh
source tests/e2e/verdict.sh
# Whose fault a test's first failure was (korvel_fault_of), from the log its
# runner kept.
first_fault() {
  local name=$1 artifacts=build/win64/e2e-artifacts
  if [[ $name == *_i686 ]]; then artifacts+=-i686; fi
  korvel_fault_of "$artifacts/failed/${name%_i686}.log" "$name"
}
rerun=()
declare -A fault=()
if ! ctest --preset win64 2>&1 | tee "$e2e_log"; then
  mapfile -t rerun < <(sed 's/^[0-9]*://' "$failed_list" 2>/dev/null)
  ((${#rerun[@]} > 0)) || { echo "the end-to-end tests failed, none by name" >&2; exit 1; }
  # A program that died is a fault a second run must not hide, unless it is
  # the emulator's, documented and recognised by its signature.
  for name in "${rerun[@]}"; do
    fault[$name]=$(first_fault "$name")
    echo "first failure of $name: ${fault[$name]}"
    if [[ ${fault[$name]} == death:* ]]; then
      echo "$name: a program died, not of a known fault of the test bed: no second run" >&2
      exit 1
    fi
  done
  echo "== end-to-end tests that failed, once more: ${rerun[*]}"
  ctest --preset win64 --rerun-failed 2>&1 | tee "$e2e_rerun_log"
fi

# The Windows kit as a tester runs it, through its run-tests.cmd, in a
# prefix of its own: everything 32-bit (its driver too), so all of it runs
# emulated here, and only the three test programs that show the kit's own
# set-up work: the shipped programs started from its folder with the 32-bit
# stand-ins beside them (connection), its registry keys in the 32-bit view
# (main window) and in both views (launcher). The whole suite ran above on
# the same shipped programs.
echo "== the Windows kit of the end-to-end tests, under Wine"
kit_tests=(main_window_test launcher_test korveltools_connection_test)
bash tests/e2e/kit-run.sh build/win32/release/korvel-desktop-tools-*-win32-tests.zip build/win64/kit-run \
  "${kit_tests[@]}"
# Its cases that passed only on their second run.
mapfile -t kit_rerun < <(sed -n 's/^passed only on their second run: //p' \
  build/win64/kit-run/kit.log 2>/dev/null | sed 's/; /\n/g' | sed '/^$/d')

# Every test above passed or skipped itself (set -e): one closing line for
# both suites and the kit, after each skipped test with its reason and the
# tests that needed their second run.
total() { ctest --preset "$1" -N | sed -n 's/^Total Tests: //p'; }
# The tests a log shows skipped, by name.
skipped_in() { sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*/\1/p' "$1"; }
# Why a test skipped as a whole: its runner kept the reason (wine-run.sh).
skip_reason() {
  local name=$1 artifacts=build/win64/e2e-artifacts
  if [[ $name == *_i686 ]]; then name=${name%_i686} artifacts+=-i686; fi
  head -n 1 "$artifacts/skips/$name.txt" 2>/dev/null || echo "(no reason recorded)"
}
# A test's last run decides whether it skipped.
mapfile -t skipped_tests < <( { skipped_in "$e2e_log" | grep -vxF -f <(printf '%s\n' "${rerun[@]}") || true
                                if ((${#rerun[@]} > 0)); then skipped_in "$e2e_rerun_log"; fi; } | sed '/^$/d')
for name in "${skipped_tests[@]}"; do
  echo "skipped $name: $(skip_reason "$name")"
done
skipped=${#skipped_tests[@]}
# The kit's run counts as one test, passed only when its own closing line
# says so: its exit status comes through Wine's cmd and is not trusted alone.
kit_line=$(tail -n 1 build/win64/kit-run/kit.log 2>/dev/null || true)
if [[ -f build/win64/kit-run/skip ]]; then
  skipped=$((skipped + 1))
  echo "skipped the Windows kit's run under Wine: $(cat build/win64/kit-run/skip)"
elif [[ $kit_line =~ ^summary:\ [1-9][0-9]*\ passed,\ 0\ failed, ]]; then
  echo "the Windows kit under Wine (${kit_tests[*]}): $kit_line"
else
  echo "the Windows kit under Wine did not pass: its last line is \"$kit_line\"" >&2
  exit 1
fi
if ((${#rerun[@]} > 0)); then
  echo "passed only on their second run (first failure in $e2e_log):"
  for name in "${rerun[@]}"; do echo "  $name: ${fault[$name]}"; done
fi
if ((${#kit_rerun[@]} > 0)); then
  echo "passed only on their second run in the kit (first failure in build/win64/kit-run/results):" \
    "$(printf '%s; ' "${kit_rerun[@]}")"
fi
if [[ -n ${KORVEL_STRICT:-} ]] && ((skipped > 0)); then
  echo "strict mode: $skipped tests skipped as a whole (named above); every test must run here" >&2
  exit 1
fi
echo "summary: $(( $(total host) + $(total win64) + 1 - skipped )) passed, 0 failed, $skipped skipped," \
  "$(( ${#rerun[@]} + ${#kit_rerun[@]} )) rerun"
