#!/usr/bin/env bash
# Pictures of the window under Xvfb, at 96 dpi and at twice that scale, for
# docs/ (after a build: bash scripts/test.sh or scripts/run.sh). Where
# openbox is installed, also a 1 GiB encode and its decode through the window
# under that window manager, each at a third and two thirds of its run.
set -euo pipefail
cd "$(dirname "$0")/.."

# The window's font alone, as its tests see it (scripts/font-set.sh).
bash scripts/font-set.sh dejavu build/fonts-dejavu/fonts.conf
export FONTCONFIG_FILE=$PWD/build/fonts-dejavu/fonts.conf
shot() { xvfb-run -a -s '-screen 0 1024x768x24' build/ombrel-screenshot "$1"; }
shot docs/window-96dpi.png
QT_SCALE_FACTOR=2 shot docs/window-2x.png

if ! command -v openbox >/dev/null; then
  echo "openbox is not installed: no pictures of runs" >&2
  exit 0
fi
work=/tmp/ombrel-screenshots # shown in the pictures' path boxes
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/camera" "$work/outbox"
head -c 1G /dev/urandom >"$work/camera/video.mkv"
sync # a run that waits for earlier writes would skip past a third
# Started with the file, as from a file manager, the destination typed;
# then started with the encoded file, whose proposed destination (video.mkv
# beside it) leaves only Decode to press.
xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
  openbox >/dev/null 2>&1 &
  sleep 1
  build/ombrel-screenshot --run encode "$0/camera/video.mkv" "$0/outbox/video.uue" \
    docs/run-encode-1gib && sync &&
    build/ombrel-screenshot --run decode "$0/outbox/video.uue" - docs/run-decode-1gib
  status=$?
  kill %1
  exit $status' "$work"
