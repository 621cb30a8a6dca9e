#!/usr/bin/env bash
# scripts/tidy.sh: clang-tidy with the checks of .clang-tidy over the
# programs' own code (the folders of the programs and both back-ends) as the
# host build compiles it (build/host/compile_commands.json; build the host
# preset first). Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
folders='/(maintenance|progress|connection|jobs|resources|launcher|platform)/'
mapfile -t files < <(python3 -c '
import json, re, sys
for entry in json.load(open("build/host/compile_commands.json")):
    if re.search(sys.argv[1], entry["file"]): print(entry["file"])
' "$folders")
echo "clang-tidy: ${#files[@]} files"
log=build/host/clang-tidy.log
if ! run-clang-tidy-14 -p build/host -quiet -j 2 "${files[@]}" >"$log" 2>&1 ||
  grep -qE '(warning|error): ' "$log"; then
  grep -E '(warning|error): ' "$log" | sort -u >&2 || tail -20 "$log" >&2
  echo "clang-tidy: findings above (the whole output is in $log)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
