#!/usr/bin/env bash
# scripts/check-reproducible.sh: the release is reproducible. Builds the
# shipped programs once more from a copy of the work tree in a throwaway
# folder (another path, a later time, a fresh build folder), packs them, and
# compares both archives with those packaged/pack.sh left in
# build/win32/release. Exits non-zero, naming what differs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ours=build/win32/release
[[ -f $ours/SHA256SUMS ]] || { echo "no $ours/SHA256SUMS: pack build/win32 first" >&2; exit 1; }
epoch=$(sed -n 's/^KORVEL_SOURCE_DATE_EPOCH:[A-Z]*=//p' build/win32/CMakeCache.txt)

root=$(mktemp -d)
copy=$root/another/place/korvel
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
  tar -cf - --null -T - | tar -xf - -C "$copy"

# Only what ships is built (packing builds nothing).
(cd "$copy" &&
  SOURCE_DATE_EPOCH=$epoch cmake --preset win32 >/dev/null &&
  cmake --build --preset win32 --target korveltools RunKorvel user_guide >/dev/null &&
  bash packaging/pack.sh build/win32 >/dev/null 2>&1)
theirs=$copy/build/win32/release

if cmp -s "$ours/SHA256SUMS" "$theirs/SHA256SUMS"; then
  echo "reproducible: a second build at $copy gives the same archives:"
  cat "$ours/SHA256SUMS"
  rm -rf "$root"
  exit 0
fi
echo "not reproducible: a second build at $copy gives other archives" >&2
diff "$ours/SHA256SUMS" "$theirs/SHA256SUMS" >&2 || true
# The archives the sums name: a kit of the tests beside them is not rebuilt.
for zip in $(awk '{ print $2 }' "$ours/SHA256SUMS"); do
  zip=$ours/$zip
  mkdir -p "$root/ours" "$root/theirs"
  (cd "$root/ours" && cmake -E tar xf "$(realpath "$OLDPWD/$zip")")
  (cd "$root/theirs" && cmake -E tar xf "$theirs/$(basename "$zip")")
done
diff -r "$root/ours" "$root/theirs" >&2 || true
echo "(both unpacked in $root)" >&2
exit 1
