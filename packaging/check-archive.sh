#!/usr/bin/env bash
# check-archive.sh ZIP: the release archive holds the two 32-bit GUI programs,
# the three text files, the HTML user guide and every picture it shows,
# nothing else; the text files read in Notepad (CRLF line ends, lines under
# 80 columns); both programs carry the version that VERSION.txt names.
# Exits non-zero, saying why, otherwise.
# Reads the archive with cmake, which the build needs anyway.
set -euo pipefail

zip=$(realpath "${1:?release archive}")
top=$(basename "$zip" .zip)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
guide=$unpacked/$top/USER-GUIDE.html
# Every picture the page shows, by the relative path it shows it from.
pictures=$( [[ -f $guide ]] && grep -o '<img [^>]*src="[^"]*"' "$guide" |
              sed 's/.*src="\([^"]*\)"/\1/' | sort -u || true)
expected=$(printf '%s\n' INSTALL.txt LICENSE.txt RunKorvel.exe USER-GUIDE.html VERSION.txt korveltools.exe \
             $pictures | sed "s|^|$top/|" | sort)
# Folder entries are not files of the release.
actual=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
if [[ $actual != "$expected" ]]; then
  echo "$zip holds other files than the release's:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi

# shellcheck source=packaging/notepad-text.sh
source "$(dirname "${BASH_SOURCE[0]}")/notepad-text.sh"
for text in INSTALL.txt LICENSE.txt VERSION.txt; do
  notepad_text "$unpacked/$top/$text" "$text in $zip"
done
[[ -n $pictures ]] || { echo "USER-GUIDE.html in $zip shows no picture" >&2; exit 1; }

version=$(tr -d '\r\n' <"$unpacked/$top/VERSION.txt")
[[ $top == *"-$version-"* ]] || { echo "$zip: name lacks version $version" >&2; exit 1; }
for program in korveltools RunKorvel; do
  exe=$unpacked/$top/$program.exe
  description=$(file -b "$exe")
  if [[ $description != "PE32 executable (GUI) Intel 80386"* ]]; then
    echo "$program.exe in $zip is not a 32-bit Windows GUI program: $description" >&2
    exit 1
  fi
  # The version resource's strings are UTF-16: the value follows its name.
  file_version=$(strings -el "$exe" | grep -A1 -x FileVersion | tail -n1)
  if [[ $file_version != "$version" ]]; then
    echo "$program.exe in $zip has FileVersion '$file_version', not $version" >&2
    exit 1
  fi
done
echo "$zip: ${version}, the two programs, three text files, the guide and $(wc -w <<<"$pictures") pictures"
