# Sourced by the runner scripts: what one test program's run counts as.
#
#   korvel_verdict LOG STATUS [SKIP_NOTE] [PREMATURE_EXIT_FILE]
#
# LOG holds the program's output (GoogleTest's), STATUS its exit code. Returns
# 0 when it passed, 77 (the tests' SKIP_RETURN_CODE) when it exited 0 and
# every case it ran skipped itself, and non-zero otherwise: a failed case, a
# crash, any other exit code, a program that ran no case at all, and one that
# ended before its end: a case begun and never finished, or the file that
# GoogleTest makes at its start (the TEST_PREMATURE_EXIT_FILE it was run
# with) still there. A skipped case beside passed ones is no skip of the
# program. SKIP_NOTE, when given, gets the first skipped case's reason.
korvel_skip_code=77

korvel_verdict() {
  local log=$1 status=$2 note=${3:-} premature=${4:-} results passed skipped begun unfinished
  if [[ -n $premature && -e $premature ]]; then
    echo "verdict: the program ended before its end (exit code $status): failed"
    return 1
  fi
  if ((status != 0)); then
    if ((status == korvel_skip_code)); then
      echo "verdict: the program exited with $korvel_skip_code itself: failed"
      return 1
    fi
    return "$status"
  fi
  # Each case's own result line ends with its time; the lists GoogleTest
  # repeats at its end do not.
  results=$(tr -d '\r' <"$log" | grep -E '^\[ *(OK|FAILED|SKIPPED) *\] [^ ]+ \([0-9]+ ms\)$' || true)
  if [[ -z $results ]]; then
    echo "verdict: the program ran no test case: failed"
    return 1
  fi
  if grep -q '^\[ *FAILED *\]' <<<"$results"; then return 1; fi
  # Every case begun has its result.
  begun=$(tr -d '\r' <"$log" | sed -n 's/^\[ *RUN *\] \([^ ]*\)$/\1/p' | sort)
  unfinished=$(comm -23 <(echo "$begun") <(sed 's/^\[[^]]*\] \([^ ]*\) .*/\1/' <<<"$results" | sort) |
    sed '/^$/d')
  if [[ -n $unfinished ]]; then
    echo "verdict: the program ended in the middle of $(head -n 1 <<<"$unfinished"): failed"
    return 1
  fi
  passed=$(grep -c '^\[ *OK *\]' <<<"$results" || true)
  skipped=$(grep -c '^\[ *SKIPPED *\]' <<<"$results" || true)
  if ((passed > 0 || skipped == 0)); then return 0; fi
  if [[ -n $note ]]; then
    # GoogleTest prints "FILE(LINE): Skipped" and the reason on the lines after it.
    tr -d '\r' <"$log" | sed -n '/: Skipped$/{n;p;q}' >"$note"
  fi
  return "$korvel_skip_code"
}

# korvel_machine_cannot REASON: this machine cannot run a test or a fixture
# (no qemu 10, no binfmt_misc, no mount). Says so; fails (returns 1) in the
# strict mode CI runs in (KORVEL_STRICT=1), where the machine can do all of
# it and such a skip is a fault of the test bed; elsewhere the caller skips.
korvel_machine_cannot() {
  if [[ -n ${KORVEL_STRICT:-} ]]; then
    echo "this machine cannot run it: $1 (strict mode: a failure)" >&2
    return 1
  fi
  echo "this machine cannot run it: $1 (skipped)" >&2
}

# korvel_fault_of LOG TEST: whose fault the failed run of TEST (its log LOG)
# was, for the test command's reruns. Prints one line:
#   "emulator: LINE"  a documented fault of the emulated 32-bit process
#                     (tests/e2e/emulator/README.md), in a 32-bit run: the C
#                     library's abort on a heap it found corrupt, qemu's report
#                     of a fatal signal, or a program that answered nothing
#                     for the budget
#   "death: LINE"     a program that died under a test's wait otherwise, or
#                     the C library's heap abort in a 64-bit run: a crash that
#                     a second run must not hide
#   "unexplained"     anything else (a wait that ran out, an assertion)
korvel_fault_of() {
  local log=$1 test=$2 line
  line=$(grep -m 1 -E '(malloc|free|realloc)\(\): |corrupted (size|double-linked|top)|^qemu: uncaught target signal|answered no message for [0-9]+ s: it hangs' \
    "$log" 2>/dev/null || true)
  if [[ -n $line && $test == *_i686 ]]; then
    echo "emulator: $line"
    return
  fi
  if [[ -z $line || $line == *"answered no message"* ]]; then
    line=$(grep -m 1 -E "died during the test's wait" "$log" 2>/dev/null || true)
  fi
  if [[ -n $line ]]; then
    echo "death: $line"
    return
  fi
  echo unexplained
}
