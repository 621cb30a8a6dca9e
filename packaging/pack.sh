#!/usr/bin/env bash
# packaging/pack.sh BUILD: packs the release of a built win32 folder into
# BUILD/release/: the release archive (CPack), beside it the archive of the
# shipped programs' debug files (NAME-debug.zip), and SHA256SUMS of both;
# checks the release archive and prints its path. A build configured with
# KORVEL_KIT also gets the Windows kit of the end-to-end tests beside them
# (NAME-tests.zip), checked too.
#
# The archives' bytes depend on the sources alone: every entry carries the
# build's SOURCE_DATE_EPOCH (cmake/reproducible.cmake) as its time, in UTC,
# and the entries come in a fixed order.
set -euo pipefail
build=$(realpath "${1:?win32 build folder}")
packaging=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
release=$build/release

epoch=$(sed -n 's/^KORVEL_SOURCE_DATE_EPOCH:[A-Z]*=//p' "$build/CMakeCache.txt")
export SOURCE_DATE_EPOCH=${epoch:?no KORVEL_SOURCE_DATE_EPOCH in $build/CMakeCache.txt} TZ=UTC

# Packs the folder NAME under $1 into $release/NAME.zip: its files only, in
# the order of their names.
pack() {
  (cd "$1" && find "$2" -type f | LC_ALL=C sort >"$1/files" &&
    cmake -E tar cf "$release/$2.zip" --format=zip --files-from="$1/files")
}

# CPack lays out the release; it is packed again from that layout, as the
# order CPack packs in is the file system's.
rm -rf "$release"
cpack --config "$build/CPackConfig.cmake" >/dev/null
zip=$(ls "$release"/*.zip)
name=$(basename "$zip" .zip)
pack "$(dirname "$(ls -d "$release"/_CPack_Packages/*/ZIP/"$name")")" "$name"

debug=$release/_debug
mkdir -p "$debug/$name-debug"
for program in korveltools RunKorvel; do
  install -m 644 "$build/bin/$program.exe.debug" "$debug/$name-debug/"
done
pack "$debug" "$name-debug"
rm -rf "$debug" "$release/_CPack_Packages"
(cd "$release" && sha256sum "$name.zip" "$name-debug.zip" >SHA256SUMS)

bash "$packaging/check-archive.sh" "$zip" >&2

# The end-to-end tests as a kit for Windows (tests/e2e/kit), when the build
# made them (KORVEL_KIT): beside the release, not one of the archives to keep.
if grep -qx 'KORVEL_KIT:BOOL=ON' "$build/CMakeCache.txt"; then
  kit=$release/_kit
  cmake --install "$build" --component kit --prefix "$kit/$name-tests" >/dev/null
  pack "$kit" "$name-tests"
  rm -rf "$kit"
  bash "$packaging/check-kit.sh" "$release/$name-tests.zip" "$zip" >&2
fi
echo "$zip"
