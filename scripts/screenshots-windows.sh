#!/usr/bin/env bash
# Pictures of the Windows window (build-win64/ombrel.exe) under Wine and
# Xvfb, at 96 and at 192 dots per inch, for docs/: Wine's own desktop
# window draws the title bar, the window shows a source given on its
# command line and a destination typed with Alt+N. Needs a build
# (scripts/build-windows.sh) and xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."

exe=build-win64/ombrel.exe
[[ -x $exe ]] || { echo "no $exe: run scripts/build-windows.sh first" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 1; }

# A prefix of its own, with Wine's own fonts alone, as the tests' first set
# (scripts/wine-prefix.sh): the scale set here must not reach the tests'.
export WINEPREFIX=$PWD/build-win64/wine-screenshots WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export FONTCONFIG_FILE=$WINEPREFIX/fonts.conf
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
fb=$(mktemp -d)
xvfb_pid=
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$fb"
}
trap cleanup EXIT

display_file=$fb/display
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -fbdir "$fb" 3>"$display_file" \
  >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s $display_file ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$display_file")

# Marlett draws the title bar's buttons, Tahoma the text. (A prefix of an
# older version of this script goes.)
[[ -f $WINEPREFIX/fonts.conf ]] || rm -rf "$WINEPREFIX"
bash scripts/wine-prefix.sh "$WINEPREFIX" wine
pictures=$WINEPREFIX/drive_c/users/Public/Pictures
mkdir -p "$pictures"
head -c 300000 /dev/urandom >"$pictures/holiday.jpg"

# shot DPI WIDTH HEIGHT OUT: the window on a Wine desktop of that size.
shot() {
  local dpi=$1 width=$2 height=$3 out=$4
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$wine" explorer /desktop="shot,${width}x${height}" "$exe" \
    'C:\users\Public\Pictures\holiday.jpg' >/dev/null 2>&1 &
  local run=$!
  sleep 8
  xdotool mousemove 1270 890 key alt+n
  xdotool type --delay 20 'C:\users\Public\Pictures\holiday.uue'
  xdotool key Home
  sleep 1
  python3 scripts/xwd-to-png.py "$fb/Xvfb_screen0" "$out" 0 0 "$width" "$height"
  "$wineserver" -k 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  echo "$out"
}
shot 96 420 320 docs/windows-window-96dpi.png
shot 192 820 600 docs/windows-window-192dpi.png
