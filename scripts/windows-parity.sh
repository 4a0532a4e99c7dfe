#!/usr/bin/env bash
# Runs the Linux and the Windows ombrel-cli (under Wine, with the caller's
# WINEPREFIX) on the same inputs and checks that they write the same bytes,
# say the same and end with the same status.
# Usage: windows-parity.sh LINUX_PROGRAM WINDOWS_PROGRAM
set -euo pipefail

linux=$(realpath "$1")
windows=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "windows-parity: $*" >&2
  failures=$((failures + 1))
}

# Runs one program (linux or windows) with arguments, in the current folder;
# leaves its status, output and messages in $1.status, $1.out and $1.err.
run() {
  local tag=$1 program=$2
  shift 2
  local status=0
  if [[ $program == linux ]]; then
    "$linux" "$@" >"$tag.out" 2>"$tag.err" || status=$?
  else
    /usr/lib/wine/wine64 "$windows" "$@" >"$tag.out" 2>"$tag.err" || status=$?
  fi
  echo "$status" >"$tag.status"
}

# Both programs on the same arguments: same status, output and messages.
same() {
  run l linux "$@"
  run w windows "$@"
  for part in status out err; do
    cmp -s "l.$part" "w.$part" || fail "$* : the $part differs: $(cat "l.$part") | $(cat "w.$part")"
  done
}

name="data é€ 日本.bin"
head -c 100003 /dev/urandom >"$name"

for format in "" --base64; do
  run l linux encode $format "$name" linux.txt
  run w windows encode $format "$name" windows.txt
  cmp -s linux.txt windows.txt || fail "encode $format: the texts differ"
  run w windows decode -o from-linux.bin linux.txt
  cmp -s "$name" from-linux.bin || fail "decode $format: Windows does not restore Linux's text"
  run l linux decode -o from-windows.bin windows.txt
  cmp -s "$name" from-windows.bin || fail "decode $format: Linux does not restore Windows's text"
  # Without a destination: the begin line's (Unicode) name, in the current folder.
  mkdir -p named && (cd named && run w windows decode ../windows.txt)
  cmp -s "$name" "named/$name" || fail "decode $format: not written under the begin line's name"
  rm -rf named
done

# Standard input and output, both ways: binary, no line-end translation.
for format in "" --base64 "--unix --base64"; do
  "$linux" encode $format --name "$name" - <"$name" >l.pipe
  /usr/lib/wine/wine64 "$windows" encode $format --name "$name" - <"$name" >w.pipe
  cmp -s l.pipe w.pipe || fail "encode $format from standard input: the texts differ"
  /usr/lib/wine/wine64 "$windows" decode -o - - <l.pipe | cmp -s - "$name" ||
    fail "decode $format to standard output: not the bytes"
done

printf 'no marker here\r\n' >plain.txt
printf 'begin 644 cut\r\n#86)C\r\n' >cut.uue
cp "$name" keep.bin
same --help
same --version
same frobnicate
same encode missing.bin out.uue
same decode -o out.bin plain.txt
same decode -o out.bin cut.uue
same encode keep.bin keep.bin
cmp -s "$name" keep.bin || fail "encoding a file onto itself changed it"
grep -q 'I/O error 32' w.err || fail "encoding a file onto itself: $(cat w.err)"
# Every destination above was put in place whole (the texts of the second
# format replaced those of the first): nothing is left beside them.
leftover=$(find . -name '.ombrel-*')
[[ -z $leftover ]] || fail "new files left beside destinations: $leftover"

if ((failures)); then
  echo "windows-parity: $failures difference(s)" >&2
  exit 1
fi
echo "windows-parity: the Windows program writes and says the same as the Linux one"
