#!/usr/bin/env bash
# Installs the Debian package as a user does, never on this machine: in a
# clean Debian 12 root made by mmdebstrap from this machine's own apt
# sources, `apt-get install ./ombrel_VERSION_amd64.deb`, then the checks of
# tests/package/deb-in-root.sh, `apt-get remove` and that nothing is left.
# Needs root (chroot, mounts in a namespace of its own) and
# dist/ombrel_*_amd64.deb (scripts/package.sh, which scripts/test.sh runs).
#
# The root is kept as a tarball in $OMBREL_ROOT_CACHE (default
# /var/cache/ombrel), under a name made from what goes into it, and made
# again when missing; each run unpacks a fresh copy and throws it away. The
# packages apt downloads there are kept beside it for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

bash scripts/install-deps.sh
debs=(dist/ombrel_*_amd64.deb)
if [[ ${#debs[@]} != 1 || ! -f ${debs[0]} ]]; then
  echo "test-packages: want exactly one dist/ombrel_*_amd64.deb (bash scripts/package.sh)" >&2
  exit 1
fi
deb=${debs[0]}
version_text=$(sed -n 's/^set(OMBREL_VERSION_TEXT "${PROJECT_VERSION}\(.*\)")$/\1/p' CMakeLists.txt)
version_text="$(sed -n 's/^project(Ombrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)$version_text"

# This machine's Debian 12 sources, as apt here has them (other
# repositories are left out: the root is plain Debian).
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -s $file ]] && grep -Eq '^[^#]*\bbookworm\b' "$file" && sources+=("$file")
done
if ((${#sources[@]} == 0)); then
  echo "test-packages: no Debian 12 (bookworm) apt source on this machine" >&2
  exit 1
fi

# What the root holds besides apt: the desktop's tools the checks ask.
tools=xdg-utils,shared-mime-info,desktop-file-utils,libfile-mimeinfo-perl
cache=${OMBREL_ROOT_CACHE:-/var/cache/ombrel}
key=$( (echo "$tools"; cat "${sources[@]}") | sha256sum | cut -c1-12)
tarball=$cache/debian12-root-$key.tar
mkdir -p "$cache/archives/partial"
if [[ ! -f $tarball ]]; then
  echo "test-packages: making the clean root $tarball (once)"
  rm -f "$cache"/debian12-root-*.tar "$tarball.tmp"
  mmdebstrap --quiet --variant=apt --format=tar --include="$tools" bookworm "$tarball.tmp" "${sources[@]}"
  mv "$tarball.tmp" "$tarball"
fi

root=$(mktemp -d /var/tmp/ombrel-root.XXXXXX)
# Everything mounted in the root lives in the namespace below, gone when it
# ends, so the root is removed with nothing of this machine mounted in it.
cleanup() {
  if findmnt -rno TARGET | grep -q "^$root"; then
    echo "test-packages: $root still has mounts; left in place" >&2
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
tar -C "$root" -xf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
cp tests/package/deb-in-root.sh "$root/tmp/"

status=0
unshare --mount --pid --fork --mount-proc="$root/proc" bash -c '
  set -e
  mount --make-rprivate /
  mount --bind "$1/archives" "$2/var/cache/apt/archives"
  exec chroot "$2" /bin/bash /tmp/deb-in-root.sh "/tmp/$3" "$4"
' test-packages "$cache" "$root" "$(basename "$deb")" "$version_text" || status=$?
echo "test-packages: $((SECONDS - start)) s"
exit $status
