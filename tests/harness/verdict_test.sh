#!/usr/bin/env bash
# verdict_test.sh PROBE: runs the probe program with each filter of the table
# and checks what the end-to-end runners' verdict makes of it.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
probe=${1:?probe program}
# shellcheck source=tests/e2e/verdict.sh
source "$here/../e2e/verdict.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# filter | expected verdict: pass, skip or fail
cases=(
  "Probe.Passes|pass"
  "Probe.Skips|skip"
  "Probe.Skips:Probe.Passes|pass"
  "Probe.Skips:Probe.Fails|fail"
  "Probe.Skips:Probe.Crashes|fail"
  "BrokenSetUp.*|fail"
  "BrokenSetUp.*:Probe.Skips|fail"
  "NoSuchCase|fail"
  "Probe.Passes:Probe.EndsInTheMiddle|fail"
  "Probe.Skips:Probe.EndsInTheMiddle|fail"
  "EndsAfterItsCase.*|fail"
)
failures=0
for row in "${cases[@]}"; do
  filter=${row%|*}
  expected=${row#*|}
  TEST_PREMATURE_EXIT_FILE=$work/premature "$probe" --gtest_filter="$filter" >"$work/log" 2>&1
  status=$?
  korvel_verdict "$work/log" "$status" "$work/note" "$work/premature" >/dev/null
  case $? in
    0) got=pass ;;
    "$korvel_skip_code") got=skip ;;
    *) got=fail ;;
  esac
  if [[ $got != "$expected" ]]; then
    echo "FAILED: $filter: $got, expected $expected"
    failures=$((failures + 1))
  else
    echo "ok: $filter: $got"
  fi
  if [[ $got == skip && $(cat "$work/note") != "the probe's reason" ]]; then
    echo "FAILED: $filter: the skip's reason is \"$(cat "$work/note")\""
    failures=$((failures + 1))
  fi
  rm -f "$work/note" "$work/premature"
done
# Whose fault a failed run was, from its log: log line | test | expected class
faults=(
  "malloc(): invalid size (unsorted)|x_i686|emulator"
  "malloc(): invalid size (unsorted)|x|death"
  "qemu: uncaught target signal 11 (Segmentation fault) - core dumped|x_i686|emulator"
  "korveltools.exe answered no message for 120 s: it hangs; the last lines|x_i686|emulator"
  "korveltools.exe died during the test's wait: exit code 0xc0000005; the last|x_i686|death"
  "korveltools.exe died during the test's wait: exit code 0xc0000005; the last|x|death"
  "Value of: program.Reconnected()|x_i686|unexplained"
)
for row in "${faults[@]}"; do
  IFS='|' read -r line test expected <<<"$row"
  printf '[ RUN      ] A.B\n%s\n' "$line" >"$work/failed.log"
  got=$(korvel_fault_of "$work/failed.log" "$test")
  if [[ ${got%%:*} != "$expected" ]]; then
    echo "FAILED: the fault of \"$line\" in $test: $got, expected $expected"
    failures=$((failures + 1))
  else
    echo "ok: $test: $got"
  fi
done
exit $((failures > 0))
