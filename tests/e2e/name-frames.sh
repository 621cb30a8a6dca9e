#!/usr/bin/env bash
# name-frames.sh STACKS BIN: prints the stacks winedbg wrote (driver's
# ThreadStacks) with the programs' own frames named. winedbg finds no names in
# the shipped programs, whose debug information is in a .debug file beside
# them ("in korveltools (+0x7c2d)"): the function and line of each such frame
# are looked up there, in BIN.
set -euo pipefail

stacks=${1:?stacks file}
bin=${2:?folder with the programs and their .debug files}

# The function and the source line of an address in a .debug file.
name_of() {
  local debug=$1 address=$2 function line
  { read -r function && read -r line; } < <(addr2line -f -e "$debug" "$address")
  # The i686 symbols carry a leading underscore that addr2line takes off.
  [[ $function == Z* ]] && function=_$function
  echo "$(c++filt "$function") at ${line#./}"
}

frame='^ *(=>)?[0-9]+ 0x[0-9a-f]+ in ([A-Za-z0-9_]+) \(\+0x([0-9a-f]+)\)'
while IFS= read -r text; do
  text=${text%$'\r'}
  debug=
  if [[ $text =~ $frame ]]; then
    top=${BASH_REMATCH[1]} module=${BASH_REMATCH[2]} offset=${BASH_REMATCH[3]}
    debug=$(find "$bin" -maxdepth 1 -iname "$module.*.debug" -print -quit)
  fi
  if [[ -n $debug ]]; then
    base=$(objdump -p "$debug" | awk '$1 == "ImageBase" { print $2 }')
    # A caller's frame holds the return address: the call is the byte before.
    address=$((0x$base + 0x$offset - (${#top} ? 0 : 1)))
    text+="  $(name_of "$debug" "$(printf '0x%x' "$address")")"
  fi
  echo "$text"
done <"$stacks"
