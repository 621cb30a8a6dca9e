# shellcheck shell=bash
# Sourced by the archive checks: notepad_text FILE WHAT fails, saying why,
# unless every line of FILE ends in CRLF and is under 80 columns (plain
# text for Notepad and a console window). WHAT names the file in messages.
notepad_text() {
  local file=$1 what=$2
  if grep -q -e $'[^\r]$' -e '^$' "$file" || [[ -n $(tail -c1 "$file") ]]; then
    echo "$what has a line that does not end in CRLF" >&2
    return 1
  fi
  if ! awk '{ if (length($0) > 80) exit 1 }' "$file"; then
    echo "$what has a line of 80 columns or more" >&2
    return 1
  fi
}
