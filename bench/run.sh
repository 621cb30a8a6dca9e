#!/usr/bin/env bash
# bench/run.sh [RUNS [FIGURE...]]: the benchmarks, each a ratio measured side
# by side in one run, RUNS times (default 5); prints a table of median, min
# and max. FIGUREs pick some of: copy (backup, restore and memory), start,
# cpu, subkeys (default all).
# Not part of the test command. Needs about 5 GiB free beside the build.
#
#   backup   korveltools' backup of a 2 GiB storage (temporary file created
#            until it has replaced korvel_db.bck, flushed) / cp + sync
#   restore  the same for a restore (zq8.tmp until it has replaced zq8.fil)
#   start    korveltools' start to the main window with three tabs / a
#            program that opens one window
#   cpu      processor time of korveltools (and the Wine server) during the
#            11-tick wait for a desktop server that ignores WM_CLOSE, in % of
#            one core
#   subkeys  RunKorvel with 10 000 CLSID subkeys, none matching / a program
#            that only lists them
#   memory   korveltools' peak working set, 2 GiB backup / 64 MiB backup
#   report   the copy dialog's progress routine, ms per call with the dialog
#            on screen (bar, messages, repaint), and the bar alone: what a
#            copy on Windows pays after every chunk
#   check    what the check pass adds to a backup of the 2 GiB storage
#            (read back past the cache, compared with the database, hashed),
#            by the program's own code after its copy and flush / one
#            in-memory pass of the system's SHA-256 over as many bytes
# The fault suite is part of the test command (scripts/test.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
repo=$PWD
runs=${1:-5}
figures=("${@:2}")
((${#figures[@]})) || figures=(copy start cpu subkeys report check)
wants() { [[ " ${figures[*]} " == *" $1 "* ]]; }

bash scripts/setup.sh

cmake --preset win64 >/dev/null
cmake --build --preset win64 --target korveltools RunKorvel korvelsetup tarnsql8 tarndesk \
  korvelcli tarnkrnl8 >/dev/null
bin=$repo/build/win64/bin
cxx=(x86_64-w64-mingw32-g++-posix -O2 -std=c++17 -Wall -Wextra -static)
"${cxx[@]}" -I. -Itests/e2e bench/bench_driver.cpp tests/e2e/driver.cpp -o "$bin/bench_driver.exe" \
  -lcomctl32 -lgdi32 -luser32 -ladvapi32 -lpsapi
"${cxx[@]}" -mwindows bench/one_window.cpp -o "$bin/one_window.exe"
"${cxx[@]}" -mwindows bench/list_subkeys.cpp -o "$bin/list_subkeys.exe"
# With korveltools' resources: the copy dialog's clip is one of them.
cmake --build --preset win64 --target progress korveltools_rc >/dev/null
"${cxx[@]}" -I. bench/report_cost.cpp build/win64/progress/libprogress.a \
  build/win64/resources/libresources.a build/win64/platform/libplatform.a \
  build/win64/resources/CMakeFiles/korveltools_rc.dir/korveltools.rc.res \
  -o "$bin/report_cost.exe" -lcomctl32 -lshell32 -lole32 -lgdi32 -luser32 -ladvapi32 -luuid -lbcrypt
"${cxx[@]}" -I. bench/check_cost.cpp build/win64/progress/libprogress.a \
  build/win64/platform/libplatform.a -o "$bin/check_cost.exe" -lbcrypt

run=$(mktemp -d "$repo/build/bench-run.XXXXXX")
trap 'bash "$repo/tests/e2e/wine-prefix.sh" stop "$run"; rm -rf "$run"' EXIT
bash tests/e2e/wine-prefix.sh start "$run"
export KORVEL_E2E_RUN=$run
# shellcheck source=tests/e2e/wine-env.sh
source tests/e2e/wine-env.sh
korvel_ensure_server
drive=$WINEPREFIX/drive_c
cd "$bin"

# The driver's output goes through a file: a server the program started keeps
# the standard handles it inherited open, so a pipe would never end. A run
# that fails (the stand-in server's start-up race, see tests/e2e/program)
# prints nothing and is left out.
driver() { korvel_wine bench_driver.exe "$@" </dev/null >"$run/out" || true; cat "$run/out"; }

# One result per line in $run/<name>: the ratio first, then the figures it came from.
record() { echo "$2" >>"$run/$1"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# A storage of about SIZE bytes (documents average 2198 bytes on 512-byte
# pages), registered as the machine, with its backup folder.
prepare() {
  local root=$1 bytes=$2
  # korvelsetup writes the file in one call, which fails from 2^31 bytes on: just below.
  korvel_wine korvelsetup.exe prepare "C:\\$root" "/docs:$((bytes / 2200))" /deleted:0 \
    "/backup:C:\\$root\\Backups" </dev/null >/dev/null
}

# Points the program's settings at one of the two storages.
use_machine() {
  korvel_wine reg add 'HKLM\SOFTWARE\Brennik\TarnSQL\Database\korvel_desktop8' /v Path \
    /d "C:\\$1\\Database" /f </dev/null >/dev/null 2>&1
  korvel_wine reg add 'HKLM\SOFTWARE\Brennik\Korvel Desktop' /v BackupDir \
    /d "C:\\$1\\Backups" /f </dev/null >/dev/null 2>&1
}

# This machine hands memory that stayed free for a couple of seconds back to
# its host, and writing into it afterwards is up to ten times slower (2 GiB
# into the file cache: 0.3 s right after other files were deleted, 4 s after
# a pause of 8 s). Which of the two contenders found warm memory decided the
# ratio, so both start right after 2.5 GiB of cached, never written file data
# is deleted: warm() here, the same step in bench_driver before it presses
# the button.
warm() {
  dd if=/dev/zero of="$1/warm.tmp" bs=8M count=320 2>/dev/null
  rm -f "$1/warm.tmp"
}

# The job's own time and peak memory through korveltools, then cp + sync of
# the same file, each after a sync; then the copy is renamed over the
# previous one (mv), which is what the job does to the previous backup or
# database file.
copy_pair() {
  local job=$1 root=$2 from to previous ms peak written start
  use_machine "$root"
  sync
  local out
  out=$(driver "$job" "C:\\$root\\Database" "C:\\$root\\Backups")
  read -r ms peak written <<<"$out"
  if [[ $job == backup ]]; then
    from=$drive/$root/Database/zq8.fil to=$drive/$root/Backups/cp.tmp
  else
    from=$drive/$root/Backups/korvel_db.bck to=$drive/$root/Database/cp.tmp
  fi
  previous=${to%.tmp}.old
  [[ -f $previous ]] || cp "$from" "$previous"
  sync
  warm "${to%/*}"
  start=$(now_ms)
  cp "$from" "$to"
  sync "$to"
  local cp_ms=$(($(now_ms) - start))
  mv "$to" "$previous"
  sync "${to%/*}"
  local cp_mv_ms=$(($(now_ms) - start))
  echo "$ms $cp_ms $peak $written $cp_mv_ms"
}

# The ratio, both times, the part of the job's time spent writing the data
# (the rest is the flush and the rename), and the ratio to cp + sync + mv.
copy_figures() {
  awk -v a="$1" -v b="$2" -v w="$3" -v c="$4" \
    'BEGIN { printf "%.3f %.0f %.0f %.0f %.3f %.0f", a / b, a, b, w, a / c, c }'
}

prepare small $((64 << 20))
driver backup 'C:\small\Database' 'C:\small\Backups' >/dev/null
if wants copy; then
prepare big $(((2 << 30) - 1))
# One unmeasured backup: the first start of the programs loads what the others find cached.
driver backup 'C:\big\Database' 'C:\big\Backups' >/dev/null
use_machine big
for ((i = 0; i < runs; i++)); do
  read -r ms cp_ms peak written cp_mv_ms <<<"$(copy_pair backup big)"
  record backup "$(copy_figures "$ms" "$cp_ms" "$written" "$cp_mv_ms")"
  read -r ms cp_ms _ written cp_mv_ms <<<"$(copy_pair restore big)"
  record restore "$(copy_figures "$ms" "$cp_ms" "$written" "$cp_mv_ms")"
  read -r _ _ small_peak <<<"$(copy_pair backup small)"
  record memory "$(awk -v a="$peak" -v b="$small_peak" 'BEGIN { printf "%.3f %.0f %.0f", a / b, a / 1024, b / 1024 }')"
done
fi
# The check pass of a backup of the 2 GiB storage, after its copy and flush.
if wants check; then
  [[ -f $drive/big/Database/zq8.fil ]] || prepare big $(((2 << 30) - 1))
  for ((i = 0; i < runs; i++)); do
    sync
    warm "$drive/big/Backups"
    read -r copied checked hashed reports <<<"$(korvel_wine check_cost.exe \
      'C:\big\Database\zq8.fil' 'C:\big\Backups' </dev/null)"
    [[ -n ${hashed:-} ]] && record check "$(awk -v c="$copied" -v k="$checked" -v h="$hashed" \
      -v r="$reports" 'BEGIN { printf "%.3f %.0f %.0f %.0f %.3f %d", k / h, k, h, c, (c + k) / c, r }')"
  done
fi
use_machine small

# Start-up, on the healthy small storage.
wants start && driver start one_window.exe 0 >/dev/null
wants start || runs_start=0
for ((i = 0; i < ${runs_start:-runs}; i++)); do
  read -r tools server <<<"$(driver start korveltools.exe 3)"
  read -r one _ <<<"$(driver start one_window.exe 0)"
  [[ -n ${tools:-} && -n ${one:-} ]] || continue
  record start "$(awk -v a="$tools" -v b="$one" -v s="$server" \
    'BEGIN { printf "%.3f %.0f %.0f %.0f", a / b, a, b, s }')"
done

# Processor ticks (user + system) of a Linux process.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Linux processes of this prefix whose command line matches a pgrep pattern.
prefix_pids() {
  local pid
  for pid in $(pgrep "$@"); do
    grep -qz "^WINEPREFIX=$WINEPREFIX\$" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
  done
  return 0
}
wants cpu || runs_cpu=0
for ((i = 0; i < ${runs_cpu:-runs}; i++)); do
  korvel_wine tarndesk.exe /ignoreclose </dev/null >/dev/null 2>&1 &
  desk_job=$!
  sleep 1
  korvel_wine korveltools.exe </dev/null >/dev/null 2>&1 &
  tools_job=$!
  # From the second to the tenth second of the wait: start-up's own work is over.
  sleep 2
  tools=$(prefix_pids -f 'korveltools\.exe' | head -1)
  server=$(prefix_pids -x wineserver64 | head -1)
  if [[ -n $tools && -n $server ]]; then
    t0=$(ticks "$tools") s0=$(ticks "$server") start=$(now_ms)
    sleep 8
    t1=$(ticks "$tools") s1=$(ticks "$server") elapsed=$(($(now_ms) - start))
    hz=$(getconf CLK_TCK)
    record cpu "$(awk -v t=$((t1 - t0)) -v s=$((s1 - s0)) -v e="$elapsed" -v hz="$hz" \
      'BEGIN { printf "%.2f %.2f", 100 * t / hz / (e / 1000), 100 * s / hz / (e / 1000) }')"
  fi
  # The desktop server ignores WM_CLOSE and the program waits on: end both.
  kill -9 $(prefix_pids -f 'korveltools\.exe|tarndesk\.exe') 2>/dev/null || true
  wait "$desk_job" "$tools_job" 2>/dev/null || true
done

# RunKorvel's search over 10 000 subkeys of CLSID, none a storage folder.
if wants subkeys; then
classes='HKEY_LOCAL_MACHINE\Software\Classes\CLSID'
korvel_wine reg delete "$classes" /f </dev/null >/dev/null 2>&1 || true
{
  echo 'REGEDIT4'
  echo
  echo "[$classes]"
  for ((k = 0; k < 10000; k++)); do printf '[%s\\{%08X-0000-0000-0000-000000000000}]\n' "$classes" "$k"; done
} >"$run/keys.reg"
korvel_wine reg import "$(winepath -w "$run/keys.reg")" </dev/null >/dev/null 2>&1
timed() {
  local start
  start=$(now_ms)
  korvel_wine "$@" </dev/null >/dev/null 2>&1 || true
  echo $(($(now_ms) - start))
}
timed RunKorvel.exe nomatch >/dev/null
for ((i = 0; i < runs; i++)); do
  launcher=$(timed RunKorvel.exe nomatch)
  listing=$(timed list_subkeys.exe)
  record subkeys "$(awk -v a="$launcher" -v b="$listing" 'BEGIN { printf "%.3f %.0f %.0f", a / b, a, b }')"
done
fi

# The progress routine's cost per call.
wants report || runs_report=0
for ((i = 0; i < ${runs_report:-runs}; i++)); do
  read -r routine bar calls <<<"$(korvel_wine report_cost.exe 2000 </dev/null)"
  [[ -n ${routine:-} ]] && record report "$routine $bar $calls"
done

# The table: median, min and max of the first column, and the median run's other figures.
summary() {
  [[ -s $run/$1 ]] || return 0
  sort -n "$run/$1" | awk -v name="$1" -v what="$2" -v target="$3" '
    { v[NR] = $1; line[NR] = $0 }
    END {
      m = int((NR + 1) / 2)
      split(line[m], f, " ")
      printf "| %-8s | %8s | %8s | %8s | %-8s | %s |\n", name, f[1], v[1], v[NR], target,
             sprintf(what, f[2], f[3], f[4], f[5], f[6])
    }'
}
# Every run, then the table.
for f in backup restore start cpu subkeys memory report check; do
  [[ ! -s $run/$f ]] || sed "s/^/$f /" "$run/$f"
done
echo
echo "| figure   |   median |      min |      max | target   | median run |"
echo "|----------|----------|----------|----------|----------|------------|"
copy_run="korveltools %s ms, cp+sync %s ms; data written after %s ms; / cp+sync+mv %s (%s ms)"
summary backup "$copy_run" "<= 1.15"
summary restore "$copy_run" "<= 1.15"
summary start "korveltools %s ms, one window %s ms; the server's window after %s ms" "report"
summary cpu "%% of a core; Wine server %s %%" "< 2"
summary subkeys "RunKorvel %s ms, listing %s ms" "<= 1.2"
summary memory "2 GiB backup %s MiB, 64 MiB backup %s MiB" "<= 1.2"
summary report "ms a call of the routine; the bar alone %s ms (%s calls)" "report"
summary check "check %s ms, in-memory SHA-256 %s ms; copy and flush %s ms, checked backup / unchecked %s (%s reports)" "<= 1.3"
echo
echo "$(nproc) processors, $(free -g | awk '/^Mem:/ { print $2 }') GiB memory, disk: $(df -h "$run" | awk 'NR == 2 { print $1, $2 }'), $(date -u +%Y-%m-%d)"
