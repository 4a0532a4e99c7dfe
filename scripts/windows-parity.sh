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
# The texts files arrive in: xxencode, yEnc single and in parts (given out
# of order), the posts of a UU file, Base64 alone; each decoded by both
# programs in a folder of its own, which must hold the same files after.
python3 - "$name" <<'PY'
import base64, binascii, sys, zlib
data = open(sys.argv[1], 'rb').read()
xx = b'+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'
def uu(al):
    lines = []
    for i in range(0, len(data) + 1, 45):
        ch = data[i:i + 45]
        line = bytes([al[len(ch)]])
        for j in range(0, len(ch), 3):
            g = ch[j:j + 3] + b'\0\0'
            v = g[0] << 16 | g[1] << 8 | g[2]
            line += bytes(al[v >> s & 63] for s in (18, 12, 6, 0))
        lines.append(line)
        if not ch:
            break
    return lines
def yenc(piece):
    out, col = bytearray(), 0
    for b in piece:
        c = (b + 42) & 255
        if c in (0, 10, 13, 61):
            out += b'=' + bytes([(c + 64) & 255]); col += 2
        else:
            out.append(c); col += 1
        if col >= 128:
            out += b'\r\n'; col = 0
    return bytes(out) + (b'\r\n' if col else b'')
open('x.xx', 'wb').write(b'begin 644 x.bin\r\n' + b'\r\n'.join(uu(xx)) + b'\r\nend\r\n')
open('y.yenc', 'wb').write(b'=ybegin line=128 size=%d name=y.bin\r\n' % len(data) + yenc(data) +
                           b'=yend size=%d crc32=%08x\r\n' % (len(data), zlib.crc32(data)))
size = 40000
for k in range(3):
    piece = data[k * size:(k + 1) * size]
    open('y%d' % (k + 1), 'wb').write(
        b'=ybegin part=%d total=3 line=128 size=%d name=parts.bin\r\n' % (k + 1, len(data)) +
        b'=ypart begin=%d end=%d\r\n' % (k * size + 1, k * size + len(piece)) + yenc(piece) +
        b'=yend size=%d part=%d pcrc32=%08x\r\n' % (len(piece), k + 1, zlib.crc32(piece)))
lines = uu(b'`!"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_')
post = lambda k, body: b'Subject: posts.bin (%d/2)\r\n\r\n' % k + body + b'\r\n-- \r\nJane\r\n'
open('p2', 'wb').write(post(2, b'\r\n'.join(lines[1000:]) + b'\r\nend'))
open('p1', 'wb').write(post(1, b'begin 644 posts.bin\r\n' + b'\r\n'.join(lines[:1000])))
open('plain.b64', 'wb').write(base64.encodebytes(data))
# Mail: a forwarded message's attachment with an RFC 2231 UTF-8 name, a
# quoted-printable part, an unnamed picture, and a part whose encoding is
# not known; then the message twice in a mailbox, with LF.
mail = (b'From: a@example.org\r\nSubject: files\r\nMIME-Version: 1.0\r\n'
        b'Content-Type: multipart/mixed; boundary="outer"\r\n\r\n'
        b'--outer\r\nContent-Type: text/plain\r\n\r\nSee below.\r\n'
        b'--outer\r\nContent-Type: message/rfc822\r\n\r\n'
        b'Subject: inner\r\nContent-Type: multipart/mixed; boundary=inner\r\n\r\n'
        b'--inner\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n'
        b"Content-Disposition: attachment; filename*=UTF-8''Stra%C3%9Fe%20%E2%82%AC.pdf\r\n\r\n" +
        base64.encodebytes(data).replace(b'\n', b'\r\n') + b'--inner--\r\n'
        b'--outer\r\nContent-Type: text/plain; name="notes.txt"\r\n'
        b'Content-Transfer-Encoding: quoted-printable\r\n\r\ncaf=C3=A9 =3D=\r\nsame line\r\n'
        b'--outer\r\nContent-Type: image/jpeg\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n'
        b'--outer\r\nContent-Type: application/zip; name=z.zip\r\n'
        b'Content-Transfer-Encoding: x-gzip64\r\n\r\nabc\r\n--outer--\r\n')
open('m.eml', 'wb').write(mail)
open('m.mbox', 'wb').write((b'From a@example.org Tue Dec 15 10:00:00 2026\n' +
                            mail.replace(b'\r\n', b'\n') + b'\n') * 2)
PY
samefiles() {
  rm -rf fl fw && mkdir fl fw
  (cd fl && run ../l linux "$@")
  (cd fw && run ../w windows "$@")
  for part in status out err; do
    cmp -s "l.$part" "w.$part" || fail "$* : the $part differs: $(cat "l.$part") | $(cat "w.$part")"
  done
  diff -r fl fw >/dev/null || fail "$* : the files differ"
  [[ -n $(ls fl) ]] || fail "$* : no file written"
}
samefiles decode ../x.xx
cmp -s fl/x.bin "$name" || fail "xxencode: not the bytes"
samefiles decode ../y.yenc
cmp -s fl/y.bin "$name" || fail "yEnc: not the bytes"
samefiles decode ../y3 ../y1 ../y2
cmp -s fl/parts.bin "$name" || fail "yEnc parts: not the bytes"
samefiles decode ../y3 ../y1
samefiles decode ../p2 ../p1
samefiles decode -o from-plain.bin ../plain.b64
cmp -s fl/from-plain.bin "$name" || fail "Base64 alone: not the bytes"
same decode plain.b64
samefiles decode --all ../m.eml
cmp -s "fl/Straße €.pdf" "$name" || fail "mail: not the bytes of the forwarded attachment"
samefiles decode ../m.eml
samefiles decode --all ../m.mbox
rm -rf fl fw

# Every destination above was put in place whole (the texts of the second
# format replaced those of the first): nothing is left beside them.
leftover=$(find . -name '.ombrel-*')
[[ -z $leftover ]] || fail "new files left beside destinations: $leftover"

if ((failures)); then
  echo "windows-parity: $failures difference(s)" >&2
  exit 1
fi
echo "windows-parity: the Windows program writes and says the same as the Linux one"
