#!/usr/bin/env bash
# tests/fuzz/run.sh [SECONDS]: builds the fuzz targets with clang and runs
# each for SECONDS (default 20). Exits non-zero when one finds a fault: a
# crash, a leak, running out of memory or a timeout, told by libFuzzer's exit
# status and by the input it leaves in build/fuzz/artifacts-TARGET/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
seconds=${1:-20}
build=build/fuzz

# A folder of the time the fuzz targets were a project of their own is set up anew.
if grep -qs '^CMAKE_HOME_DIRECTORY:.*/tests/fuzz$' "$build/CMakeCache.txt"; then rm -rf "$build"; fi
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE=ON -DKORVEL_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_launcher fuzz_settings
failed=()
for target in fuzz_launcher fuzz_settings; do
  corpus=$build/corpus-$target
  artifacts=$build/artifacts-$target
  log=$build/$target.log
  # Only what this run finds counts: inputs of an earlier run are gone.
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzz: $target for ${seconds} s"
  status=0
  "$build/bin/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 ||
    status=$?
  grep -E "^(stat::number_of_executed_units|==|SUMMARY|#.*DONE)" "$log" || true
  # Whatever libFuzzer writes for an input that failed: crash-, leak-, oom-,
  # timeout- or slow-unit-.
  found=$(find "$artifacts" -type f | sort)
  if ((status != 0)) || [[ -n $found ]]; then
    echo "fuzz: $target found a fault (exit status $status); its log is $log" >&2
    [[ -z $found ]] || echo "$found" | sed 's/^/fuzz:   input /' >&2
    failed+=("$target")
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
