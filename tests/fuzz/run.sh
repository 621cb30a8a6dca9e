#!/usr/bin/env bash
# tests/fuzz/run.sh [SECONDS]: builds the fuzz targets with clang and runs
# each for SECONDS (default 20). Exits non-zero when one finds a fault; the
# input that found it is left in build/fuzz/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
seconds=${1:-20}
build=build/fuzz

cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"
# Only what this run finds counts: inputs of an earlier run are gone.
rm -f "$build"/crash-* "$build"/timeout-*
for target in fuzz_launcher fuzz_settings; do
  mkdir -p "$build/corpus-$target"
  echo "fuzz: $target for ${seconds} s"
  (cd "$build" && "./$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -print_final_stats=1 "corpus-$target" 2>&1 | grep -E "^(stat::number_of_executed_units|==|SUMMARY|#.*DONE)" || true)
  # libFuzzer's own exit code is lost in the pipe: a crash leaves its input behind.
  if compgen -G "$build/crash-*" >/dev/null || compgen -G "$build/timeout-*" >/dev/null; then
    echo "fuzz: $target found a fault; inputs in $build" >&2
    exit 1
  fi
done
