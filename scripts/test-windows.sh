#!/usr/bin/env bash
# The Windows stage of the tests: builds both Windows targets, runs the
# 64-bit tests under Wine, the window's on a virtual display (the 32-bit
# ones are built, not run: Debian's wine64 runs 64-bit programs only), then
# checks that ombrel-cli.exe writes the same files and says the same as the
# Linux program in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
bash scripts/build-windows.sh --no-zip

# The window's tests want a display: a virtual one, on a free number, for
# the whole run.
xvfb_pid=
stop_xvfb() { [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true; }
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s $display_file ]] && break; sleep 0.1; done
[[ -s $display_file ]] || { echo "Xvfb did not start" >&2; stop_xvfb; exit 1; }
export DISPLAY=:$(head -n1 "$display_file")
rm -f "$display_file"

# One Wine prefix in the build folder and one server kept alive for the
# whole run, so that each test program starts warm; stopped on any exit so
# that nothing outlives the run. (The window's tests run in prefixes of
# their own, one for each set of fonts, which the tests make: see
# tests/window/win32/CMakeLists.txt.)
export WINEPREFIX=$PWD/build-win64/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
stop_wine() {
  for prefix in "$PWD"/build-win64/wine "$PWD"/build-win64/wine-fonts-*; do
    [[ -d $prefix ]] && WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  done
}
trap 'stop_wine; stop_xvfb' EXIT
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot -i >/dev/null 2>&1   # makes the prefix on the first run
# Windows inside one Wine desktop window: with no window manager on the
# display, each top-level window would otherwise wait for one on every
# show and hide.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1

ctest --test-dir build-win64 --output-on-failure -j 2
if [[ -x build/ombrel-cli ]]; then
  bash scripts/windows-parity.sh build/ombrel-cli build-win64/ombrel-cli.exe
else
  echo "no build/ombrel-cli (scripts/test.sh builds it): the comparison is left out"
fi

stop_wine
"$wineserver" -w

# The setup programs: the 64-bit one installed and uninstalled in a fresh
# prefix of its own; the 32-bit one is built, not run.
version=$(sed -n 's/^project(Ombrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
version_text=$version$(sed -n 's/^set(OMBREL_VERSION_TEXT "${PROJECT_VERSION}\(.*\)")$/\1/p' CMakeLists.txt)
test -s "build-win32/ombrel-$version-win32-setup.exe"
setup_start=$SECONDS
bash tests/package/windows-setup.sh "build-win64/ombrel-$version-win64-setup.exe" "$version_text"
echo "Windows setup test: $((SECONDS - setup_start)) s"
echo "Windows stage: $((SECONDS - start)) s"
