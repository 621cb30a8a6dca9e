#!/usr/bin/env bash
# loop.sh TEST RUNS [--heap-checks] [--strace] [--out DIR]: runs one end-to-end test of
# the win64 build's ctest (korveltools_backup_test_i686, say) RUNS times in a
# row, each time in a fresh run (ctest's fixture copies the prefix anew), and
# counts passes, failures and hangs. For a run that did not pass it keeps
# ctest's output, the test program's log and the run's artifacts (screenshots,
# stacks) under DIR/run-N; DIR/summary.txt gets one line a run and the count.
#
# --heap-checks turns on every heap check the emulated process can have:
# glibc's (its debugging allocator, perturbed fills) in the Unix side of each
# Wine process, and Wine's own checks of the Windows heaps in korveltools
# (KORVEL_PROGRAM_WINEDEBUG, read by the test driver).
#
# --strace has the emulator log every system call of each 32-bit process
# (QEMU_STRACE) to DIR/run-N/qemu-PID.log, kept for a run that did not pass:
# the last calls of a hung thread say what it waits for.
#
# A hang is a run that ctest ended at its time limit (--timeout, 600 s here:
# the test programs pass in about two minutes).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

test=${1:?test name, as ctest knows it}
runs=${2:?how many runs}
shift 2
out=build/win64/loop/$test
heap=
strace=
while (($# > 0)); do
  case $1 in
    --heap-checks) heap=1 ;;
    --strace) strace=1 ;;
    --out) out=$2; shift ;;
    *) echo "loop.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$out"
summary=$out/summary.txt

if [[ -n $heap ]]; then
  # glibc 2.34 and later keep MALLOC_CHECK_ in a library of its own; a
  # 64-bit process ignores the 32-bit one (and says so once).
  export LD_PRELOAD=/usr/lib/i386-linux-gnu/libc_malloc_debug.so.0
  export MALLOC_CHECK_=3 MALLOC_PERTURB_=165
  export KORVEL_PROGRAM_WINEDEBUG=-all,warn+debugstr,warn+heap,err+heap
  echo "heap checks: LD_PRELOAD=$LD_PRELOAD MALLOC_CHECK_=3 MALLOC_PERTURB_=165" \
    "korveltools WINEDEBUG=$KORVEL_PROGRAM_WINEDEBUG" >>"$summary"
fi

if [[ $test == *_i686 ]]; then
  run_dir=build/win64/e2e-run-i686 artifacts=build/win64/e2e-artifacts-i686 name=${test%_i686}
else
  run_dir=build/win64/e2e-run artifacts=build/win64/e2e-artifacts name=$test
fi

passed=0 failed=0 hung=0
for ((i = 1; i <= runs; i++)); do
  rm -rf "$artifacts"
  log=$out/ctest-$i.log
  if [[ -n $strace ]]; then
    mkdir -p "$out/strace"
    rm -f "$out"/strace/qemu-*.log
    export QEMU_STRACE=1 QEMU_LOG_FILENAME=$(realpath "$out")/strace/qemu-%d.log
  fi
  start=$(date +%s)
  ctest --preset win64 -R "^$test\$" --timeout 600 --output-on-failure >"$log" 2>&1
  status=$?
  seconds=$(($(date +%s) - start))
  if ((status == 0)); then
    verdict=passed
    ((passed++))
    rm -f "$log"
  else
    if grep -q "Timeout" "$log"; then verdict=hung; ((hung++)); else verdict=failed; ((failed++)); fi
    keep=$out/run-$i
    mkdir -p "$keep"
    mv "$log" "$keep/ctest.log"
    cp -p "$run_dir/tmp/$name.log" "$keep/" 2>/dev/null
    cp -rp "$artifacts" "$keep/artifacts" 2>/dev/null
    if [[ -n $strace ]]; then mv "$out"/strace/qemu-*.log "$keep/" 2>/dev/null; fi
  fi
  echo "run $i: $verdict in $seconds s" | tee -a "$summary"
done
echo "$test: $runs runs, $passed passed, $failed failed, $hung hung" | tee -a "$summary"
((passed == runs))
