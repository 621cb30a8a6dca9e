#!/usr/bin/env bash
# The release command: installs what a release needs and is missing (CMake,
# Ninja, the i686 MinGW compiler and binutils, the guide's renderer), builds
# the shipped 32-bit programs, packs them with their text files and the user
# guide into the release archive, checks its contents and prints its path.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh release
cmake --preset win32 >/dev/null
cmake --build --preset win32
rm -f build/win32/release/*.zip
cpack --config build/win32/CPackConfig.cmake >/dev/null
zip=$(ls build/win32/release/*.zip)
bash packaging/check-archive.sh "$zip" >&2
realpath "$zip"
