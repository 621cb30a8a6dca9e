#!/usr/bin/env bash
# The Wine prefix of one run, copied from a template built once per Wine version.
#
#   wine-prefix.sh start RUN_DIR [--keep] [--wow64]
#                                          stop what ran there, give it a fresh copy of the
#                                          template (--keep: reuse the prefix it has; --wow64:
#                                          the template with Wine's 32-bit side), an X
#                                          display (Xvfb when DISPLAY is unset), the server and
#                                          Wine's services
#   wine-prefix.sh stop RUN_DIR            end the run's server and its Xvfb
#   wine-prefix.sh template [--wow64]      build the template when missing; print its folder
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Bump when the template's contents change, so cached templates are rebuilt.
template_format=1

# A prefix made while Wine's 32-bit loader is installed gets its 32-bit side
# (syswow64 and the 32-bit registrations); one made before it does not. The
# 32-bit programs' runs use a template of their own, so that a 64-bit template
# cached before wine32 came never serves them.
wow64=
template_dir() {
  local wine_version
  wine_version=$(/usr/lib/wine/wine64 --version)
  echo "${KORVEL_WINE_CACHE:-$(dirname "$(dirname "$here")")/build/wine-template}/${wine_version//[^A-Za-z0-9.]/_}-$template_format${wow64:+-wow64}"
}

# Settings every test prefix needs: a virtual desktop (title bars in
# screenshots; without a window manager Wine waits 2 s for every window to be
# withdrawn) and no crash dialog (a crashing program would wait for ever).
write_settings() {
  cat >"$1" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
}

build_template() {
  local dir=$1 work
  mkdir -p "$(dirname "$dir")"
  work=$(mktemp -d "$(dirname "$dir")/new.XXXXXX")
  (
    export KORVEL_E2E_RUN=$work
    # shellcheck source=tests/e2e/wine-env.sh
    source "$here/wine-env.sh"
    # No prompt to install the .NET and HTML engines: the programs need neither.
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mscoree=d;mshtml=d"
    mkdir -p "$TMPDIR" "$HOME"
    wineboot -i </dev/null >/dev/null 2>&1
    # Without these fonts there is no "MS Sans Serif" and no Marlett (caption
    # buttons and scroll arrows vanish).
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
    write_settings "$work/settings.reg"
    korvel_wine reg import "$(winepath -w "$work/settings.reg")" </dev/null >/dev/null 2>&1
    # The registry files are written when the server ends.
    wineserver -w
    # The user folders link into this HOME; plain folders keep copies of the
    # template self-contained.
    find "$WINEPREFIX/drive_c/users" -maxdepth 2 -type l -exec sh -c 'rm "$1" && mkdir "$1"' _ {} \;
    if [[ -n $wow64 && ! -f $WINEPREFIX/drive_c/windows/syswow64/kernel32.dll ]]; then
      echo "wine-prefix: the prefix got no 32-bit side (is wine32:i386 installed?)" >&2
      exit 1
    fi
  )
  rm -rf "$dir"
  mv "$work" "$dir"
  touch "$dir/ready"
}

ensure_template() {
  local dir
  dir=$(template_dir)
  if [[ ! -f $dir/ready ]]; then
    mkdir -p "$(dirname "$dir")"
    exec 9>"$(dirname "$dir")/.lock"
    flock 9
    if [[ ! -f $dir/ready ]]; then
      local t0=$SECONDS
      build_template "$dir"
      echo "wine-prefix: template built in $((SECONDS - t0)) s: $dir" >&2
    fi
    exec 9>&-
  fi
  echo "$dir"
}

start_xvfb() {
  local run=$1 waited=0
  rm -f "$run/xvfb.display"
  # -displayfd picks a free display and writes its number once it accepts
  # clients. No -terminate: it would end Xvfb whenever no program is
  # connected, between two tests. "stop" ends it.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$run/xvfb.display" </dev/null >/dev/null 2>"$run/xvfb.log" &
  echo $! >"$run/xvfb.pid"
  until [[ -s $run/xvfb.display ]]; do
    if ((waited++ > 100)) || ! kill -0 "$(cat "$run/xvfb.pid")" 2>/dev/null; then
      echo "wine-prefix: Xvfb did not start:" >&2
      cat "$run/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo ":$(tr -d '\n' <"$run/xvfb.display")" >"$run/display"
}

stop_run() {
  local run=$1
  [[ -d $run/prefix ]] || return 0
  (
    export KORVEL_E2E_RUN=$run
    # shellcheck source=tests/e2e/wine-env.sh
    source "$here/wine-env.sh"
    # Nothing to end is fine.
    wineserver -k </dev/null >/dev/null 2>&1 || true
  )
  if [[ -f $run/xvfb.pid ]]; then
    kill "$(cat "$run/xvfb.pid")" 2>/dev/null || true
    rm -f "$run/xvfb.pid" "$run/display"
  fi
  rm -f "$run/started"
}

start_run() {
  local run=$1 keep=$2 template
  template=$(ensure_template)
  mkdir -p "$run"
  run=$(cd "$run" && pwd)
  stop_run "$run"
  if [[ $keep != --keep || ! -d $run/prefix ]]; then
    rm -rf "$run/prefix"
    cp -a "$template/prefix" "$run/prefix"
  fi
  rm -rf "$run/tmp"
  mkdir -p "$run/tmp" "$run/home"
  if [[ -n ${DISPLAY:-} ]]; then
    echo "$DISPLAY" >"$run/display"
  else
    start_xvfb "$run"
  fi
  (
    export KORVEL_E2E_RUN=$run
    # shellcheck source=tests/e2e/wine-env.sh
    source "$here/wine-env.sh"
    korvel_ensure_server
    wineboot </dev/null >/dev/null 2>&1
  )
  touch "$run/started"
}

command=${1:-}
shift || true
keep=
positional=()
for argument in "$@"; do
  case $argument in
    --keep) keep=--keep ;;
    --wow64) wow64=1 ;;
    *) positional+=("$argument") ;;
  esac
done
case $command in
  start) start_run "${positional[0]:?run folder}" "$keep" ;;
  stop) stop_run "$(cd "${positional[0]:?run folder}" 2>/dev/null && pwd || echo "${positional[0]}")" ;;
  template) ensure_template ;;
  *) sed -n '2,10p' "$0" >&2; exit 2 ;;
esac
