#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need; does nothing (and
# reaches no registry) when they are all present.
set -euo pipefail

packages=(
  cmake ninja-build g++ googletest file
  # libFuzzer for tests/fuzz
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  # Only the 64-bit loader runs here: wine32 must stay out, or Debian's wine
  # commands pick the 32-bit one.
  wine wine64 fonts-wine
  xvfb xdotool imagemagick
)

missing=()
for package in "${packages[@]}"; do
  if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) != "install ok installed" ]]; then
    missing+=("$package")
  fi
done
((${#missing[@]} == 0)) && exit 0

if ((EUID != 0)); then
  echo "setup: missing packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
