#!/usr/bin/env bash
# Makes, or brings up to date, a Wine prefix whose programs see exactly one
# set of fonts, whatever else the machine has installed: the window's tests
# run once in each set, and its pictures are taken in one.
#   scripts/wine-prefix.sh PREFIX SET [DESKTOP]
# SET: wine    Wine's own fonts (fonts-wine: Tahoma, Marlett, ...) in the
#              prefix's Fonts folder, where a Windows system has its fonts,
#              and no font of the system's
#      common  the fonts an ordinary desktop or ImageMagick brings
#              (scripts/font-set.sh common), as Debian's Wine finds them:
#              through fontconfig, without fonts of its own (it does not
#              look where fonts-wine puts them)
# DESKTOP: WIDTHxHEIGHT of one virtual desktop that holds every window, for
# a display without a window manager.
# Every Wine program run in the prefix must have FONTCONFIG_FILE set to
# PREFIX/fonts.conf: Wine notes the fonts it finds in the prefix's registry
# and loads them from there again, so a program that saw other fonts would
# leave them for the next. A prefix made for another set is made anew.
set -euo pipefail

prefix=${1:?Wine prefix}
set_name=${2:?font set}
desktop=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
case $set_name in
  wine) fonts=none own=yes ;;
  common) fonts=common own=no ;;
  *) echo "wine-prefix.sh: no font set '$set_name' (wine, common)" >&2; exit 2 ;;
esac
if [[ $own == yes ]] && ! dpkg-query -W -f='${Status}' fonts-wine 2>/dev/null |
    grep -q 'install ok installed'; then
  echo "wine-prefix.sh: fonts-wine is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
# A prefix made anew is emptied first: only one this script made.
if [[ -n $(ls -A "$prefix") && ! -f $prefix/fonts.conf && ! -f $prefix/fonts.conf.new ]]; then
  echo "wine-prefix.sh: $prefix is not a prefix this script made; not touched" >&2
  exit 1
fi
export WINEPREFIX=$prefix FONTCONFIG_FILE=$prefix/fonts.conf WINEDEBUG=-all \
  WINEDLLOVERRIDES=mscoree,mshtml=
# The set, with a mark of Wine's own fonts and the desktop: what the
# prefix was made for.
bash "$here/font-set.sh" "$fonts" "$prefix/fonts.conf.new"
echo "<!-- Wine's own fonts: $own; desktop: ${desktop:-none} -->" >>"$prefix/fonts.conf.new"
if cmp -s "$prefix/fonts.conf.new" "$prefix/fonts.conf" && [[ -f $prefix/system.reg ]]; then
  rm "$prefix/fonts.conf.new"
  exit 0
fi

"$wineserver" -k 2>/dev/null || true
find "$prefix" -mindepth 1 -maxdepth 1 ! -name fonts.conf.new ! -name fontconfig-cache \
  -exec rm -rf {} +
mv "$prefix/fonts.conf.new" "$prefix/fonts.conf"
if [[ $own == yes ]]; then
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
fi
"$wine" wineboot -i >/dev/null 2>&1
if [[ -n $desktop ]]; then
  "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$desktop" /f \
    >/dev/null 2>&1
fi
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
