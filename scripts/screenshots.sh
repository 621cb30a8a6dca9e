#!/usr/bin/env bash
# Refreshes the user guide's pictures in docs/screenshots: builds the 64-bit
# programs, runs the end-to-end tests that take the pictures under Wine, and
# cuts each down to its windows (the empty desktop around them trimmed away)
# and without time stamps, so that an unchanged window leaves its picture
# unchanged. The test command leaves docs/ alone; this is the only thing that
# writes there.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64

artifacts=build/win64/e2e-artifacts
rm -rf "$artifacts"
trap 'bash tests/e2e/wine-prefix.sh stop build/win64/e2e-run' EXIT
ctest --preset win64 -R '^(main_window_test|korveltools_(connection|clean_repair|backup|guide)_test)$'

mkdir -p docs/screenshots
for shot in "$artifacts"/*.png; do
  convert "$shot" -trim +repage -strip "docs/screenshots/$(basename "$shot")"
done
missing=0
for name in $(grep -o 'screenshots/[^)]*\.png' docs/user-guide.md | sort -u); do
  if [[ ! -f docs/$name ]]; then
    echo "screenshots: the guide shows docs/$name, which no test took" >&2
    missing=1
  fi
done
git status --short docs/screenshots
exit "$missing"
