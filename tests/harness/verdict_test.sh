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
exit $((failures > 0))
