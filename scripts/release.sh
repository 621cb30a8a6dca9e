#!/usr/bin/env bash
# The release command: installs what is missing, builds the shipped 32-bit
# programs, packs them with their text files into the release archive,
# checks its contents and prints its path.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32
rm -f build/win32/release/*.zip
cpack --config build/win32/CPackConfig.cmake >/dev/null
zip=$(ls build/win32/release/*.zip)
bash packaging/check-archive.sh "$zip" >&2
realpath "$zip"
