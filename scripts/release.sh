#!/usr/bin/env bash
# The release command: installs what a release needs and is missing (CMake,
# Ninja, the i686 MinGW compiler and binutils, the guide's renderer), builds
# the shipped 32-bit programs with the time of the commit checked out, packs
# them with their text files and the user guide into the release archive,
# their debug files into a second one beside it, writes SHA256SUMS of both,
# checks the release archive and prints its path. Two runs on one commit, in any folders at any time, give the same
# bytes (scripts/check-reproducible.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh release
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
cmake --preset win32 >/dev/null
cmake --build --preset win32
zip=$(bash packaging/pack.sh build/win32)
realpath "$zip"
