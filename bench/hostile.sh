#!/usr/bin/env bash
# Decodes hostile texts with build/ombrel-cli and prints, for each, its
# peak RSS and its time per byte over that of an ordinary text of the same
# size decoded in the same run. Targets: RSS under 16 MiB, ratio at most 2.
#
#   bash bench/hostile.sh [SCALE]
#
# SCALE (default 1) multiplies every size: 1 makes 1 GiB of zeros, a 600 MB
# single-line Base64 body, 256 MiB lines, a 100 MB begin line, 256 MiB of
# CRs, 10^5 yEnc parts of one file, a yEnc part of 1 GiB and 10^5 small UU
# files written under a long folder path; mail with a header block of 1 GiB,
# a Content-Type line of 256 MiB, 10^5 nested multiparts and a boundary that
# never comes (about 8 GiB of disk in TMPDIR, else /tmp). Needs
# /usr/bin/time.
set -euo pipefail
export LC_ALL=C

scale=${1:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${OMBREL_CLI:-$root/build/ombrel-cli}
[[ -x $cli ]] || { echo "hostile.sh: $cli not found: build first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "hostile.sh: needs /usr/bin/time (package time)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

size() { awk -v b="$1" -v s="$scale" 'BEGIN { printf "%d", b * s }'; }
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }
mib=1048576

echo "Making the texts in $work ..." >&2
head -c "$(size $((1024 * mib)))" /dev/zero >zeros.txt
{ echo "begin-base64 644 x"; head -c "$(size 450000000)" /dev/urandom | base64 -w0; printf '\n====\n'; } >b64line.txt
{ repeat x "$(size $((256 * mib)))"; printf '\nbegin 644 x\n#86)C\n`\nend\n'; } >before.txt
{ printf 'begin 644 x\nM'; repeat a "$(size $((256 * mib)))"; printf '\n`\nend\n'; } >uuline.txt
{ printf 'begin 644 '; repeat n "$(size 100000000)"; printf '\n#86)C\n`\nend\n'; } >beginline.txt
repeat '\r' "$(size $((256 * mib)))" >crs.txt
texts=$root/build/ombrel-bench-texts
[[ -x $texts ]] || { echo "hostile.sh: $texts not found: build first" >&2; exit 1; }
parts=$(size 100000)
head -c $((parts * 2048)) /dev/urandom >parts.bin
"$texts" yenc parts.bin parts.txt x 2048
rm parts.bin
head -c "$(size $((1024 * mib)))" /dev/urandom >big.bin
"$texts" yenc big.bin bigpart.txt x "$(size $((1024 * mib)))"
rm big.bin
awk -v n="$(size 100000)" 'BEGIN { for (i = 0; i < n; i++)
  printf "begin 644 file%07d.bin\r\n#86)C\r\n`\r\nend\r\n", i }' >blocks.txt
# Mail: a header block of 1 GiB, a Content-Type line of 256 MiB, 10^5
# multiparts nested one in another, and a Base64 attachment whose boundary
# never comes.
# (yes ends on the pipe head closes: its status is not the script's.)
{ printf 'From: a@example.org\n'; head -n "$(size $((1024 * mib / 77)))" \
  < <(yes 'X-Junk: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa')
  printf 'Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\nQUJD\n'; } >mailheader.txt
{ printf 'Content-Type: application/pdf; name='; repeat a "$(size $((256 * mib)))"
  printf '\nContent-Transfer-Encoding: base64\n\nQUJD\n'; } >mailfield.txt
awk -v n="$(size 100000)" 'BEGIN { for (i = 0; i < n; i++)
  printf "Content-Type: multipart/mixed; boundary=\"b%d\"\n\n--b%d\n", i, i
  printf "Content-Type: application/pdf; name=deep.pdf\n\nx\n" }' >mailnested.txt
{ printf 'Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: application/pdf; name=a.pdf\n'
  printf 'Content-Transfer-Encoding: base64\n\n'; head -c "$(size 450000000)" /dev/urandom | base64; } >mailcut.txt
deep=$work/$(printf 'folder-with-a-long-name-%03d/' $(seq 1 12) | tr -d ' ')
mkdir -p "$deep"

# An ordinary text of each size: a UU text cut to that size.
ordinary() {
  local bytes=$1 name=ordinary-$1.txt
  if [[ ! -f $name ]]; then
    head -c $((bytes * 3 / 4 + 4096)) /dev/urandom >raw.bin
    "$cli" encode raw.bin full.uue
    head -c "$bytes" full.uue >"$name"
    rm -f raw.bin full.uue
  fi
  echo "$name"
}

# Seconds and peak RSS (KiB) of one decode: the text, then the options.
measure() {
  local file=$1; shift
  /usr/bin/time -o time.txt -f '%e %M' "$cli" decode "$@" "$file" >/dev/null 2>&1 || true
  tail -n 1 time.txt
}

printf '| input | text MB | s | ordinary s | time ratio | peak RSS MiB |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
run() {
  local label=$1 file=$2; shift 2
  local bytes; bytes=$(stat -c %s "$file")
  local plain; plain=$(ordinary "$bytes")
  read -r s rss < <(measure "$file" "$@")
  read -r s0 _ < <(measure "$plain" -o out.bin)
  awk -v l="$label" -v b="$bytes" -v s="$s" -v s0="$s0" -v r="$rss" 'BEGIN {
    printf "| %s | %.0f | %.2f | %.2f | %.2f | %.1f |\n", l, b / 1e6, s, s0,
      (s0 > 0 ? s / s0 : 0), r / 1024 }'
  rm -f out.bin x a.pdf deep.pdf
  [[ -d ${deep:-} ]] && find "$deep" -type f -delete
}
run "1 GiB of zeros" zeros.txt -o out.bin
run "600 MB single-line Base64 body" b64line.txt -o out.bin
run "256 MiB line before the begin line" before.txt -o out.bin
run "256 MiB line inside a UU body" uuline.txt -o out.bin
run "100 MB begin line, destination given" beginline.txt -o out.bin
run "100 MB begin line, no destination (refused)" beginline.txt
run "256 MiB of CRs" crs.txt -o out.bin
run "10^5 yEnc parts of one file" parts.txt -o out.bin
run "a yEnc part of 1 GiB" bigpart.txt -o out.bin
run "10^5 UU files into a long folder path" blocks.txt --all -d "$deep"
run "mail: a header block of 1 GiB" mailheader.txt --all -d .
run "mail: a Content-Type line of 256 MiB" mailfield.txt --all -d .
run "mail: 10^5 nested multiparts" mailnested.txt --all -d .
run "mail: a boundary that never comes" mailcut.txt --all -d .
