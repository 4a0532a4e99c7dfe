#!/usr/bin/env bash
# Times build/ombrel-cli against the common encoders and decoders on one
# random file, in the same run, and prints Markdown tables of medians.
#
#   bash bench/compare.sh [SIZE_MIB] [RUNS] [--small-runs N | --no-small]
#       [--many N | --no-many] [--mail-1g | --mail-mib MIB] [--rss-1g]
#
# SIZE_MIB (default 256) is the size of the random source, RUNS (default 5)
# the rounds; each round runs every command once, each round starting at
# another command. Every command reads a file and writes a file (on the disk
# of the temporary folder: TMPDIR, else /tmp), then again to /dev/null, which
# leaves the CPU's cost. Every timed run starts with its input just read
# (page cache warm) and the output of the runs before it on the disk. "dd bs=1M" copying as many bytes as a command writes
# is the disk's own cost of that output. Then, from the same medians, "as
# fast as a copy": each ombrel-cli job to a file beside dd writing as many
# bytes (dd's time over ombrel-cli's; target 0.8 decoding UU, Base64 and
# yEnc, 0.9 encoding), and to /dev/null beside the fastest peer (its time
# over ombrel-cli's; target 8). Then a mailbox of 256 messages with 1 MiB
# Base64 attachments, decoded by ombrel-cli, uudeview and munpack.
#
# Then, each left out by its --no- flag:
# - a 1,000-byte file encoded and decoded by ombrel-cli and by uuencode and
#   uudecode, each run writing a new file, timed by hyperfine without a
#   shell (-N): 5 warm-up runs, --small-runs N timed ones (default 100);
# - --many N (default 10000) small UU texts of 1 to 4 KiB decoded by one
#   ombrel-cli run, and as one text of N blocks by one ombrel-cli --all run,
#   beside a shell loop of uudecode, one run a text (target 5 times as
#   fast, ombrel-cli under 16 MiB), RUNS rounds.
# --mail-1g adds a 1 GiB mailbox of mixed messages (Base64, quoted-printable
# and x-uuencode attachments, multipart/mixed inside multipart/alternative,
# forwarded messages) made by bench/make-mail.py, decoded RUNS times by each
# of ombrel-cli, uudeview and munpack (the messages as .eml files, in a loop;
# target 20 times as fast): about a minute and a half a round, and 3 GiB of
# disk.
# --mail-mib MIB makes it MIB MiB instead (8 for a quick check).
# --rss-1g adds the peak memory of ombrel-cli on a 1 GiB file (needs about
# 3.5 GiB of free disk).
# Needs GNU time (/usr/bin/time); python3 for the small texts and the mixed
# mail, hyperfine for the 1,000-byte file. Peers and sections whose tools
# are not installed are left out.
set -euo pipefail
export LC_ALL=C

sizeMib=256 runs=5 rss1g=0 smallRuns=100 many=10000 mixedMib=0 positional=()
count() { # option value: a whole number
  [[ $2 =~ ^[0-9]+$ ]] || { echo "compare.sh: $1 takes a whole number" >&2; exit 2; }
  echo "$2"
}
while (($#)); do
  case $1 in
    --rss-1g) rss1g=1 ;;
    --mail-1g) mixedMib=1024 ;;
    --mail-mib=*) mixedMib=$(count --mail-mib "${1#*=}") ;;
    --mail-mib) mixedMib=$(count "$1" "${2:-}"); shift ;;
    --small-runs=*) smallRuns=$(count --small-runs "${1#*=}") ;;
    --small-runs) smallRuns=$(count "$1" "${2:-}"); shift ;;
    --no-small) smallRuns=0 ;;
    --many=*) many=$(count --many "${1#*=}") ;;
    --many) many=$(count "$1" "${2:-}"); shift ;;
    --no-many) many=0 ;;
    -h | --help) awk 'NR > 1 && /^#/ { print substr($0, 3); next } NR > 1 { exit }' "$0"; exit 0 ;;
    -*) echo "compare.sh: unknown option $1 (-h lists them)" >&2; exit 2 ;;
    *) positional+=("$1") ;;
  esac
  shift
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
  inputs[k]=$ddSource
  commands[k]="dd if=$ddSource of=out.bin bs=1M iflag=count_bytes count=$size status=none"
done
total=${#commands[@]}
for ((i = base; i < 2 * base; i++)); do inputs[i]=${inputs[i - base]}; done

# Every run starts with the page cache warm: its input read just before
# (a machine that drops cached pages would time the disk otherwise), the
# last run's output on the disk.
warm() { cat "$@" >/dev/null && sync; }
# timed KEY LABEL COMMAND: one run of COMMAND, its time added to times.KEY
# and its peak RSS to rss.KEY; the script ends, naming LABEL, if it fails.
timed() {
  local t0 t1
  t0=${EPOCHREALTIME/./}
  eval "/usr/bin/time -f %M -o rss.txt $3" || { echo "compare.sh: failed: $2" >&2; exit 1; }
  t1=${EPOCHREALTIME/./}
  echo $((t1 - t0)) >>"times.$1"
  cat rss.txt >>"rss.$1"
}

for ((r = 0; r < runs; r++)); do
  echo "Round $((r + 1)) of $runs ..." >&2
  for ((n = 0; n < total; n++)); do
    k=$(((n + r * total / runs) % total))
    [[ -n ${commands[k]} ]] || continue
    rm -f out.bin
    warm "${inputs[k]}"
    timed "$k" "${commands[k]}" "${commands[k]}"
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

# As fast as a copy, from the same medians: each ombrel-cli job to a file
# beside dd bs=1M writing as many bytes (dd's time over ombrel-cli's), and
# to /dev/null beside the fastest peer of its group that has a /dev/null
# row (the peer's time over ombrel-cli's). yEnc and xxencode have no such
# peer; xxencode has no target beside dd.
meets() { awk -v r="$1" -v t="$2" 'BEGIN { print (r >= t ? "yes" : "no") }'; }
# How many files of a sha256sum list (LIST DIR) are in DIR, whole.
countWhole() { (cd "$2" && sha256sum -c "$work/$1" 2>/dev/null) | grep -c ': OK$' || true; }
echo
echo "### As fast as a copy: ombrel-cli beside dd and beside the best peer (the medians above)"
echo
echo "| job | command | to | beside | its seconds | ombrel-cli's seconds | its time ÷ ombrel-cli's | target | met |"
echo "|---|---|---|---|--:|--:|--:|--:|---|"
for dest in file null; do
  for ((i = 0; i < base; i++)); do
    [[ ${names[i]} == ombrel-cli* ]] || continue
    case $dest:${groups[i]} in
      file:decode\ UU | file:decode\ Base64* | file:decode\ yEnc) target=0.8 ;;
      file:encode\ UU | file:encode\ Base64) target=0.9 ;;
      null:encode\ UU | null:encode\ Base64 | null:decode\ UU | null:decode\ Base64*) target=8 ;;
      *) continue ;;
    esac
    if [[ $dest == file ]]; then
      t=$(median "$i") other=$(median "${ddJob[${outSizes[i]}]}")
      beside="dd bs=1M, as many bytes"
    else
      t=$(median $((i + base))) other="" beside=""
      for ((j = 0; j < base; j++)); do
        [[ ${groups[j]} == "${groups[i]}" && ${names[j]} != ombrel-cli* && -n ${commands[j + base]} ]] || continue
        tj=$(median $((j + base)))
        if [[ -z $other ]] || awk -v a="$tj" -v b="$other" 'BEGIN { exit !(a < b) }'; then
          other=$tj beside="best peer: ${names[j]}"
        fi
      done
      [[ -n $other ]] || continue
    fi
    ratio=$(div "$other" "$t")
    echo "| ${groups[i]} | ${names[i]} | ${dest/null//dev/null} | $beside | $(fmt "$other" 3) | $(fmt "$t" 3) | $ratio | ≥ $target | $(meets "$ratio" "$target") |"
  done
done
echo
echo "Above 1.00 beside dd, ombrel-cli took less time than the copy; 8.00 beside a peer means ombrel-cli is 8 times as fast."
# The texts are no longer needed.
rm -f own.* sh.* plain.*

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
      if [[ ${mailJobs[k]} == *mailbox* ]]; then warm box.mbox; else warm eml/*.eml; fi
      timed "mail$k" "${mailJobs[k]%%|*}" "bash -c '${mailJobs[k]#*|}'"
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

# A small file, 1,000 random bytes: each command started alone (-N: no
# shell) by hyperfine, 5 warm-up runs, then --small-runs timed ones, each
# writing a new file (--prepare removes it). uuencode writes to standard
# output, which hyperfine sends to the file.
if ((smallRuns)); then
  if have hyperfine && have uuencode && have uudecode && have python3; then
    echo "Timing a 1,000-byte file with hyperfine ..." >&2
    head -c 1000 /dev/urandom >small.bin
    uuencode small.bin small.bin >small.uue
    if ! { "$cli" encode small.bin out && uudecode -o check.out out && cmp -s check.out small.bin &&
      "$cli" decode -o out small.uue && cmp -s out small.bin; }; then
      echo "compare.sh: ombrel-cli did not give the 1,000-byte file back" >&2
      exit 1
    fi
    rm -f out check.out
    hf=(hyperfine -N --style none --warmup 5 --runs "$smallRuns" --prepare "rm -f out")
    cliWord=$(printf '%q' "$cli")
    "${hf[@]}" --export-json small-encode-own.json -n "ombrel-cli encode small.bin out" \
      "$cliWord encode small.bin out"
    "${hf[@]}" --export-json small-encode-peer.json --output ./out -n "uuencode small.bin small.bin >out" \
      "uuencode small.bin small.bin"
    "${hf[@]}" --export-json small-decode.json -n "ombrel-cli decode -o out small.uue" \
      "$cliWord decode -o out small.uue" -n "uudecode -o out small.uue" "uudecode -o out small.uue"
    cmp -s out small.bin || { echo "compare.sh: uudecode did not give the 1,000-byte file back" >&2; exit 1; }
    echo
    echo "### A 1,000-byte random file: hyperfine -N, 5 warm-up runs, mean ± σ of $smallRuns runs"
    echo
    echo "| job | command | mean ± σ, ms | peer ÷ ombrel-cli (mean) |"
    echo "|---|---|--:|--:|"
    python3 - small-encode-own.json small-encode-peer.json small-decode.json <<'PY'
import json, sys
results = [r for path in sys.argv[1:] for r in json.load(open(path))["results"]]
for job, (own, peer) in (("encode UU to a new file", results[0:2]),
                         ("decode UU to a new file", results[2:4])):
    for r in (own, peer):
        ratio = "—" if r is own else "%.2f" % (r["mean"] / own["mean"])
        print("| %s | %s | %.3f ± %.3f | %s |" % (
            job, r["command"], r["mean"] * 1e3, (r["stddev"] or 0) * 1e3, ratio))
PY
    rm -f out small.* small-*.json
  else
    echo "compare.sh: the 1,000-byte file needs hyperfine, uuencode, uudecode and python3: left out" >&2
  fi
fi

# Many small files: MANY random files of 1 to 4 KiB, each uuencoded alone,
# and the same texts one after the other in one text (bench/make-uu-texts.py).
# ombrel-cli decodes all the texts in one run, and the one text with --all;
# the peer is the loop a user would write, uudecode once per text.
if ((many)); then
  if have uudecode && have python3; then
    echo "Making $many small UU texts ..." >&2
    python3 "$root/bench/make-uu-texts.py" "$many" many
    cat >many-loop.sh <<'SH'
for f in many/texts/*.uue; do
  n=${f##*/}
  uudecode -o "manyout/${n%.uue}" "$f"
done
SH
    manyJobs=("ombrel-cli decode -d DIR, one run over the $many texts|$cli decode -d manyout many/texts/*.uue"
      "ombrel-cli decode --all -d DIR, one text of $many blocks|$cli decode --all -d manyout many/all.uue"
      "uudecode -o DIR/NAME TEXT, once a text (a shell loop over the $many texts)|bash many-loop.sh")
    manyBack=()
    for ((r = 0; r < runs; r++)); do
      echo "Small texts, round $((r + 1)) of $runs ..." >&2
      for ((n = 0; n < ${#manyJobs[@]}; n++)); do
        k=$(((n + r) % ${#manyJobs[@]}))
        rm -rf manyout && mkdir manyout
        warm many/all.uue many/texts/*.uue
        timed "many$k" "${manyJobs[k]%%|*}" "${manyJobs[k]#*|}"
        # Every file comes back whole (checked once, untimed).
        if ((r == 0)); then
          manyBack[k]=$(countWhole many/files.sha256 manyout)
          if [[ ${manyJobs[k]} == ombrel-cli* ]] && ((manyBack[k] != many)); then
            echo "compare.sh: ${manyJobs[k]%%|*} gave back ${manyBack[k]} of the $many files" >&2
            exit 1
          fi
        fi
      done
    done
    loop=$(median many2)
    echo
    echo "### $many small files (1 to 4 KiB, UU), medians of $runs runs"
    echo
    echo "| command | seconds | uudecode loop ÷ ombrel-cli (time) | target | met | peak RSS, MiB | target | met | files back |"
    echo "|---|--:|--:|--:|---|--:|--:|---|--:|"
    for k in 0 1 2; do
      t=$(median "many$k") rss=$(peakMib "many$k")
      if ((k < 2)); then
        ratio=$(div "$loop" "$t")
        cols="$ratio | ≥ 5 | $(meets "$ratio" 5) | $rss | < 16 | "
        cols+="$(awk -v m="$rss" 'BEGIN { print (m < 16 ? "yes" : "no") }')"
      else
        cols="— | | | $rss | |"
      fi
      echo "| ${manyJobs[k]%%|*} | $(fmt "$t" 3) | $cols | ${manyBack[k]} of $many |"
    done
    echo
    echo "The texts are $(div "$(stat -c %s many/all.uue)" 1e6) MB together. RSS of the loop is that of its largest run."
    rm -rf many manyout many-loop.sh
  else
    echo "compare.sh: the small texts need uudecode and python3: left out" >&2
  fi
fi

# Mixed mail: a mailbox of MIB MiB of messages of five shapes (see
# bench/make-mail.py), from slices of the random file, and the same
# messages as .eml files. RUNS rounds: ombrel-cli on the mailbox and on the
# .eml files, uudeview on the mailbox, munpack on each .eml file in a loop.
# Each is told how many attachments it gave back whole (first round).
if ((mixedMib)); then
  if have python3; then
    echo "Making a ${mixedMib} MiB mailbox of mixed messages ..." >&2
    made=$(python3 "$root/bench/make-mail.py" src.bin "$mixedMib" mixed)
    wanted=$(wc -l <mixed/attachments.sha256)
    cat >mixed-munpack.sh <<'SH'
for f in mixed/eml/*.eml; do
  munpack -q -C mixedout "$PWD/$f" >/dev/null 2>&1
done
SH
    mixedJobs=("ombrel-cli decode --all -d DIR (mailbox)|$cli decode --all -d mixedout mixed/box.mbox"
      "ombrel-cli decode --all -d DIR (the .eml files, one run)|$cli decode --all -d mixedout mixed/eml/*.eml")
    have munpack && mixedJobs+=("munpack -C DIR (each .eml file, in a shell loop)|bash mixed-munpack.sh")
    have uudeview && mixedJobs+=("uudeview -i -o -q -p DIR/ (mailbox)|uudeview -i -o -q -p mixedout/ mixed/box.mbox")
    mixedBack=()
    rm -f times.mixed* rss.mixed*
    # The gigabytes just written reach the disk before any run is timed,
    # and each run's own output before the next (warm): a run never pays
    # for another's writes.
    sync
    for ((r = 0; r < runs; r++)); do
      for ((n = 0; n < ${#mixedJobs[@]}; n++)); do
        k=$(((n + r) % ${#mixedJobs[@]}))
        echo "Mixed mail, round $((r + 1)) of $runs: ${mixedJobs[k]%%|*} ..." >&2
        rm -rf mixedout && mkdir mixedout
        if [[ ${mixedJobs[k]} == *mailbox* ]]; then warm mixed/box.mbox; else warm mixed/eml/*.eml; fi
        timed "mixed$k" "${mixedJobs[k]%%|*}" "${mixedJobs[k]#*|}"
        ((r > 0)) && continue
        mixedBack[k]=$(countWhole mixed/attachments.sha256 mixedout)
        if [[ ${mixedJobs[k]} == ombrel-cli* ]] && ((mixedBack[k] != wanted)); then
          echo "compare.sh: ${mixedJobs[k]%%|*} gave back ${mixedBack[k]} of the $wanted attachments" >&2
          exit 1
        fi
      done
    done
    boxBytes=$(stat -c %s mixed/box.mbox)
    echo
    echo "### Mixed messages: a mailbox of ${mixedMib} MiB, medians of $runs runs"
    echo
    echo "| command | seconds | MB/s of mail read | peer ÷ ombrel-cli (time) | target | met | peak RSS, MiB | attachments back |"
    echo "|---|--:|--:|--:|--:|---|--:|--:|"
    for ((k = 0; k < ${#mixedJobs[@]}; k++)); do
      t=$(median "mixed$k")
      cols="— | | "
      if ((k == 1)); then
        cols="$(div "$t" "$(median mixed0)") | | "
      elif ((k > 1)); then
        ratio=$(div "$t" "$(median mixed0)")
        cols="$ratio | ≥ 20 | $(meets "$ratio" 20)"
      fi
      echo "| ${mixedJobs[k]%%|*} | $(fmt "$t" 3) | $(div "$boxBytes" "$(fmt "$t" 6)e6" | cut -d. -f1) | $cols | $(peakMib "mixed$k") | ${mixedBack[k]} of $wanted |"
    done
    echo
    echo "The mailbox is $(div "$boxBytes" 1e6) MB: $made. Peers are held to ombrel-cli on the mailbox; RSS of a loop is that of its largest run."
    rm -rf mixed mixedout mixed-munpack.sh
  else
    echo "compare.sh: the mixed mailbox needs python3: left out" >&2
  fi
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
