#!/bin/bash
# Run inside a clean Debian root by scripts/test-packages.sh, as root there:
# installs the package as a user does (apt-get install ./FILE.deb, its
# dependencies from the root's own apt sources), checks what the system then
# knows of it, removes it and checks that nothing of it is left.
#   deb-in-root.sh /tmp/ombrel_VERSION_amd64.deb VERSION_TEXT
set -uo pipefail
deb=$1 version_text=$2
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin
unset XDG_CURRENT_DESKTOP XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS DISPLAY WAYLAND_DISPLAY

passed=0 failed=0
check() { # check WHAT COMMAND...
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what" >&2; fi
}
is() { [[ $1 == "$2" ]] || { echo "  got '$1', wanted '$2'" >&2; return 1; }; }
none() { [[ -z $1 ]] || { echo "  found: $1" >&2; return 1; }; }

apt-get update -qq || { echo "apt-get update failed" >&2; exit 1; }
apt-get install -y -qq --no-install-recommends "$deb" >/tmp/install.log 2>&1 ||
  { cat /tmp/install.log >&2; echo "FAIL: apt-get install $deb" >&2; exit 1; }
dpkg -L ombrel | while read -r path; do [[ -d $path ]] || echo "$path"; done >/tmp/files

# The programs, from /usr/bin, with every library they need.
check "ombrel-cli on the PATH is /usr/bin's" is "$(command -v ombrel-cli)" /usr/bin/ombrel-cli
check "ombrel-cli --version" grep -q "$version_text" <<<"$(ombrel-cli --version 2>&1)"
check "every library of the programs is there" \
  none "$(ldd /usr/bin/ombrel /usr/bin/ombrel-cli | grep 'not found')"
check "ombrel --version starts the window's program" \
  grep -q "$version_text" <<<"$(QT_QPA_PLATFORM=offscreen ombrel --version 2>&1)"

# The file types and the desktop entry, as the desktop's tools see them.
mkdir -p /tmp/files-of-types && cd /tmp/files-of-types || exit 1
printf 'Hello from the root\n' >hello.txt
ombrel-cli encode hello.txt hello.uue && cp hello.uue hello.uu &&
  ombrel-cli encode --base64 hello.txt hello.xxe && ombrel-cli decode -o back.txt hello.uue
check "a round trip through the installed ombrel-cli" cmp -s hello.txt back.txt
check "xdg-mime: *.uue is text/x-uuencode" is "$(xdg-mime query filetype hello.uue)" text/x-uuencode
check "xdg-mime: *.uu is text/x-uuencode" is "$(xdg-mime query filetype hello.uu)" text/x-uuencode
check "xdg-mime: *.xxe is Ombrel's Base64" is "$(xdg-mime query filetype hello.xxe)" text/x-ombrel-base64
for type in text/x-uuencode text/x-ombrel-base64; do
  check "xdg-mime: $type opens with Ombrel" is "$(xdg-mime query default "$type")" ombrel.desktop
  check "the desktop database lists Ombrel for $type" \
    grep -q "^$type=.*ombrel\.desktop" /usr/share/applications/mimeinfo.cache
done
cd / || exit 1

apt-get remove -y -qq ombrel >/tmp/remove.log 2>&1 ||
  { cat /tmp/remove.log >&2; echo "FAIL: apt-get remove ombrel" >&2; exit 1; }
check "dpkg has forgotten ombrel" \
  none "$(dpkg-query -W -f='${db:Status-Abbrev}' ombrel 2>/dev/null | grep -v '^un' || true)"
check "every file of the package is gone" none "$(while read -r p; do [[ -e $p ]] && echo "$p"; done </tmp/files)"
check "no file named after Ombrel is left" \
  none "$(find / -xdev \( -path /tmp -o -path /proc -o -path /var/cache/apt -o -path /var/log \) -prune \
            -o -iname '*ombrel*' -print)"
check "the MIME and desktop databases no longer name it" \
  none "$(grep -rIl -i ombrel /usr/share/mime /usr/share/applications /usr/share/icons /etc /var/lib \
            --exclude-dir=apt --exclude='*-old' 2>/dev/null)"
check "xdg-mime no longer knows *.xxe as Ombrel's" \
  is "$(cd /tmp/files-of-types && xdg-mime query filetype hello.xxe)" text/plain
check "xdg-mime opens text/x-uuencode with nothing" is "$(xdg-mime query default text/x-uuencode)" ""

echo "Debian package in a clean root: $passed passed, $failed failed"
((failed == 0))
