#!/usr/bin/env bash
# Times build/ombrel-cli against the common encoders and decoders on one
# random file, in the same run, and prints a Markdown table of medians.
#
#   bash bench/compare.sh [SIZE_MIB] [RUNS] [--rss-1g]
#
# SIZE_MIB (default 256) is the size of the random source, RUNS (default 5)
# the rounds; each round runs every command once, each round starting at
# another command. Every command reads a file and writes a file (on the disk
# of the temporary folder: TMPDIR, else /tmp), then again to /dev/null, which
# leaves the CPU's cost. "dd bs=1M" copying as many bytes as a command writes
# is the disk's own cost of that output. --rss-1g adds the peak memory of
# ombrel-cli on a 1 GiB file (needs about 3.5 GiB of free disk).
# Needs GNU time (/usr/bin/time); peers that are not installed are left out.
set -euo pipefail
export LC_ALL=C

sizeMib=256 runs=5 rss1g=0 positional=()
for arg; do
  case $arg in
    --rss-1g) rss1g=1 ;;
    -h | --help) sed -n '2,16p' "$0" | cut -c3-; exit 0 ;;
    *) positional+=("$arg") ;;
  esac
done
sizeMib=${positional[0]:-$sizeMib}
runs=${positional[1]:-$runs}
[[ $sizeMib =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] ||
  { echo "compare.sh: SIZE_MIB and RUNS are positive whole numbers" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${OMBREL_CLI:-$root/build/ombrel-cli}
[[ -x $cli ]] || { echo "compare.sh: $cli not found: build first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "compare.sh: needs /usr/bin/time (package time)" >&2; exit 1; }
have() { command -v "$1" >/dev/null; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "Making a ${sizeMib} MiB random file and the texts to decode in $work ..." >&2
head -c $((sizeMib * 1048576)) /dev/urandom >src.bin
"$cli" encode src.bin own.uue
"$cli" encode --base64 src.bin own.xxe
have uuencode && uuencode src.bin out.bin >sh.uue && uuencode -m src.bin out.bin >sh.b64
have base64 && base64 src.bin >plain.b64
# yEnc and xxencode, by the benchmarks' own maker; uudeview writes the file
# under the name in the text, out.bin, in the current folder.
texts=$root/build/ombrel-bench-texts
if [[ -x $texts ]]; then
  "$texts" yenc src.bin own.yenc out.bin
  "$texts" xx src.bin own.xx out.bin
fi

# The jobs: group, name, input, command; @OUT@ stands for the destination.
# uudecode writes through /dev/stdout: given a device as -o it would change
# the device's mode to the begin line's. uudeview takes no destination: it
# writes out.bin (a fifth argument, "named", says so), and has no row to
# /dev/null.
groups=() names=() inputs=() commands=() named=()
job() {
  [[ -e $3 ]] && have "${4%% *}" || return 0
  groups+=("$1") names+=("$2") inputs+=("$3") commands+=("$4") named+=("${5:-}")
}
job "encode UU" "ombrel-cli encode" src.bin "$cli encode src.bin @OUT@"
job "encode UU" "uuencode" src.bin "uuencode src.bin src.bin >@OUT@"
job "encode Base64" "ombrel-cli encode --base64" src.bin "$cli encode --base64 src.bin @OUT@"
job "encode Base64" "uuencode -m" src.bin "uuencode -m src.bin src.bin >@OUT@"
job "encode Base64" "base64" src.bin "base64 src.bin >@OUT@"
job "encode Base64" "openssl base64" src.bin "openssl base64 -in src.bin -out @OUT@"
job "decode UU" "ombrel-cli decode (own text)" own.uue "$cli decode -o @OUT@ own.uue"
job "decode UU" "ombrel-cli decode (uuencode's text)" sh.uue "$cli decode -o @OUT@ sh.uue"
job "decode UU" "uudecode" sh.uue "uudecode -o /dev/stdout sh.uue >@OUT@"
job "decode UU" "uudeview" sh.uue "uudeview -i -o -q sh.uue" named
job "decode Base64" "ombrel-cli decode (own text)" own.xxe "$cli decode -o @OUT@ own.xxe"
job "decode Base64" "ombrel-cli decode (uuencode -m's text)" sh.b64 "$cli decode -o @OUT@ sh.b64"
job "decode Base64" "uudecode" sh.b64 "uudecode -o /dev/stdout sh.b64 >@OUT@"
job "decode Base64" "base64 -d" plain.b64 "base64 -d plain.b64 >@OUT@"
job "decode Base64" "openssl base64 -d" plain.b64 "openssl base64 -d -in plain.b64 -out @OUT@"
job "decode Base64 alone" "ombrel-cli decode (base64's text)" plain.b64 "$cli decode -o @OUT@ plain.b64"
job "decode Base64 alone" "base64 -d" plain.b64 "base64 -d plain.b64 >@OUT@"
job "decode yEnc" "ombrel-cli decode" own.yenc "$cli decode -o @OUT@ own.yenc"
job "decode yEnc" "uudeview" own.yenc "uudeview -i -o -q own.yenc" named
job "decode xxencode" "ombrel-cli decode" own.xx "$cli decode -o @OUT@ own.xx"
job "decode xxencode" "uudeview" own.xx "uudeview -i -o -q own.xx" named
base=${#names[@]}

# Each peer is held to the ombrel-cli job of its group that reads the same
# text, else to the group's first job (ombrel-cli on its own text).
refs=()
for ((i = 0; i < base; i++)); do
  first=-1 same=-1
  for ((j = 0; j < base; j++)); do
    [[ ${groups[j]} == "${groups[i]}" && ${names[j]} == ombrel-cli* ]] || continue
    ((first < 0)) && first=$j
    [[ ${inputs[j]} == "${inputs[i]}" ]] && { same=$j; break; }
  done
  refs[i]=$((same >= 0 ? same : first))
done

# One run to a file first: checks every decoder gives the source back and
# learns how much each command writes.
outSizes=()
for ((i = 0; i < base; i++)); do
  eval "${commands[i]//@OUT@/check.out}" ||
    { echo "compare.sh: ${names[i]} failed" >&2; exit 1; }
  [[ -n ${named[i]} ]] && mv out.bin check.out
  if [[ ${groups[i]} == decode* ]] && ! cmp -s check.out src.bin; then
    echo "compare.sh: ${names[i]} did not give the source back" >&2
    exit 1
  fi
  outSizes[i]=$(stat -c %s check.out)
  rm -f check.out
done

# Every job runs twice, to a file and to /dev/null; then one dd per size
# written.
for ((i = 0; i < base; i++)); do
  dests[i]=file dests[i + base]=null
  commands[i + base]=${commands[i]//@OUT@//dev/null}
  [[ -n ${named[i]} ]] && commands[i + base]=""
  commands[i]=${commands[i]//@OUT@/out.bin}
done
ddSource=$(ls -S own.uue sh.uue sh.b64 plain.b64 own.xxe 2>/dev/null | head -n 1)
declare -A ddJob
for ((i = 0; i < base; i++)); do
  size=${outSizes[i]}
  [[ -n ${ddJob[$size]:-} ]] && continue
  k=${#commands[@]}
  ddJob[$size]=$k
  dests[k]=file
  commands[k]="dd if=$ddSource of=out.bin bs=1M iflag=count_bytes count=$size status=none"
done
total=${#commands[@]}

for ((r = 0; r < runs; r++)); do
  echo "Round $((r + 1)) of $runs ..." >&2
  for ((n = 0; n < total; n++)); do
    k=$(((n + r * total / runs) % total))
    [[ -n ${commands[k]} ]] || continue
    rm -f out.bin
    t0=${EPOCHREALTIME/./}
    eval "/usr/bin/time -f %M -o rss.txt ${commands[k]}" ||
      { echo "compare.sh: failed: ${commands[k]}" >&2; exit 1; }
    t1=${EPOCHREALTIME/./}
    echo $((t1 - t0)) >>"times.$k"
    cat rss.txt >>"rss.$k"
  done
done
rm -f out.bin

median() { sort -n "times.$1" | awk '{ t[NR] = $1 } END {
  printf "%.6f", (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) / 1e6 }'; }
peakMib() { sort -n "rss.$1" | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'; }
fmt() { awk -v x="$1" -v d="${2:-2}" 'BEGIN { printf "%." d "f", x }'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo
echo "### ${sizeMib} MiB random file, medians of $runs runs"
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //');" \
  "load $(cut -d' ' -f1-3 /proc/loadavg); files on $(df --output=source "$work" | tail -n 1)" \
  "($(df --output=fstype "$work" | tail -n 1 | tr -d ' ')); ${OMBREL_PORTABLE:+OMBREL_PORTABLE=$OMBREL_PORTABLE; }$("$cli" --version 2>&1 | head -n 1)."
echo
echo "| job | command | to | seconds | MB/s read | MB/s written | peer ÷ ombrel-cli (time) | dd bs=1M, s | ÷ dd | peak RSS, MiB |"
echo "|---|---|---|--:|--:|--:|--:|--:|--:|--:|"
for ((k = 0; k < 2 * base; k++)); do
  i=$((k % base))
  [[ -n ${commands[k]} ]] || continue
  t=$(median "$k")
  ref=$((refs[i] + k - i))
  ratio=$([[ $ref == "$k" ]] && echo "—" || div "$t" "$(median "$ref")")
  ddCols="— | —"
  if [[ ${dests[k]} == file ]]; then
    d=${ddJob[${outSizes[i]}]}
    tdd=$(median "$d")
    ddCols="$(fmt "$tdd" 3) | $(div "$t" "$tdd")"
  fi
  read_mbs=$(div "$(stat -c %s "${inputs[i]}")" "$(fmt "$t" 6)e6")
  written_mbs=$(div "${outSizes[i]}" "$(fmt "$t" 6)e6")
  echo "| ${groups[i]} | ${names[i]} | ${dests[k]/null//dev/null} | $(fmt "$t" 3) | ${read_mbs%.*} | ${written_mbs%.*} | $ratio | $ddCols | $(peakMib "$k") |"
done
echo
echo "peer ÷ ombrel-cli: the peer's time over ombrel-cli's on the same text (or its own), so 2.00 means ombrel-cli is twice as fast. ÷ dd: the command's time over dd copying as many bytes as it writes."

# Mail: a mailbox of 256 messages, each a short text and a 1 MiB attachment
# in Base64 (slices of the random file, again from its start when it is
# smaller), and the same messages as 256 .eml files. munpack reads one
# message a file: it gets the .eml files in a loop; uudeview and ombrel-cli
# read the mailbox; ombrel-cli the .eml files too, all in one run.
if have base64; then
  echo "Making a mailbox of 256 messages with 1 MiB attachments ..." >&2
  mkdir -p eml
  for ((m = 1; m <= 256; m++)); do
    {
      printf 'From: Anna <anna@example.org>\nTo: bob@example.org\nSubject: file %d\n' "$m"
      printf 'MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary="----=_Part_%d"\n\n' "$m"
      printf -- '------=_Part_%d\nContent-Type: text/plain; charset=utf-8\n\nThe file.\n\n' "$m"
      printf -- '------=_Part_%d\nContent-Type: application/octet-stream; name="file%03d.bin"\n' "$m" "$m"
      printf 'Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename="file%03d.bin"\n\n' "$m"
      dd if=src.bin bs=1M skip=$(((m - 1) % sizeMib)) count=1 status=none | base64 -w 76
      printf -- '------=_Part_%d--\n' "$m"
    } >"eml/m$m.eml"
  done
  for ((m = 1; m <= 256; m++)); do
    printf 'From anna@example.org Tue Dec 15 10:00:00 2026\n'
    cat "eml/m$m.eml"
    printf '\n'
  done >box.mbox
  mailJobs=("ombrel-cli decode --all (mailbox)|$cli decode --all -d mailout box.mbox"
    "ombrel-cli decode --all (256 .eml files)|$cli decode --all -d mailout eml/*.eml")
  have munpack && mailJobs+=("munpack (256 .eml files, one a run)|for f in eml/*.eml; do munpack -q -C mailout \"\$PWD/\$f\" >/dev/null; done")
  have uudeview && mailJobs+=("uudeview (mailbox)|uudeview -i -o -q -p mailout/ box.mbox")
  # Every attachment comes back whole from each.
  for job in "${mailJobs[@]}"; do
    rm -rf mailout && mkdir mailout
    eval "${job#*|}" || { echo "compare.sh: failed: ${job%%|*}" >&2; exit 1; }
    for m in 1 128 256; do
      dd if=src.bin bs=1M skip=$(((m - 1) % sizeMib)) count=1 status=none |
        cmp -s - "mailout/$(printf 'file%03d.bin' "$m")" ||
        { echo "compare.sh: ${job%%|*} did not give attachment $m back" >&2; exit 1; }
    done
  done
  for ((r = 0; r < runs; r++)); do
    echo "Mail round $((r + 1)) of $runs ..." >&2
    for ((n = 0; n < ${#mailJobs[@]}; n++)); do
      k=$(((n + r) % ${#mailJobs[@]}))
      rm -rf mailout && mkdir mailout
      t0=${EPOCHREALTIME/./}
      eval "/usr/bin/time -f %M -o rss.txt bash -c '${mailJobs[k]#*|}'" ||
        { echo "compare.sh: failed: ${mailJobs[k]%%|*}" >&2; exit 1; }
      t1=${EPOCHREALTIME/./}
      echo $((t1 - t0)) >>"times.mail$k"
      cat rss.txt >>"rss.mail$k"
    done
  done
  boxBytes=$(stat -c %s box.mbox)
  echo
  echo "### A mailbox of 256 messages with 1 MiB attachments (Base64), medians of $runs runs"
  echo
  echo "| command | seconds | MB/s of mail read | peer ÷ ombrel-cli (time) | peak RSS, MiB |"
  echo "|---|--:|--:|--:|--:|"
  for ((k = 0; k < ${#mailJobs[@]}; k++)); do
    t=$(median "mail$k")
    ratio=$( ((k == 0)) && echo "—" || div "$t" "$(median mail0)")
    echo "| ${mailJobs[k]%%|*} | $(fmt "$t" 3) | $(div "$boxBytes" "$(fmt "$t" 6)e6" | cut -d. -f1) | $ratio | $(peakMib "mail$k") |"
  done
  echo
  echo "RSS of a loop is that of its largest run. The mailbox is $(div "$boxBytes" 1e6) MB."
  rm -rf eml box.mbox mailout
fi

if ((rss1g)); then
  echo "Memory check on a 1 GiB file ..." >&2
  rm -f own.* sh.* plain.* src.bin
  head -c 1073741824 /dev/urandom >big.bin
  echo
  echo "### Peak RSS of ombrel-cli on a 1 GiB file"
  echo
  echo "| command | seconds | peak RSS, MiB |"
  echo "|---|--:|--:|"
  for flag in "" "--base64"; do
    for step in encode decode; do
      if [[ $step == encode ]]; then set -- encode $flag big.bin big.txt; else set -- decode -o big.out big.txt; fi
      t0=${EPOCHREALTIME/./}
      /usr/bin/time -f %M -o rss.txt "$cli" "$@"
      t1=${EPOCHREALTIME/./}
      echo "| ombrel-cli $step${flag:+ $flag} | $(fmt "$(((t1 - t0)))e-6" 2) | $(awk '{ printf "%.1f", $1 / 1024 }' rss.txt) |"
    done
    cmp -s big.out big.bin || { echo "compare.sh: the 1 GiB file did not come back" >&2; exit 1; }
    rm -f big.txt big.out
  done
fi
