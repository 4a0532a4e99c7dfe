#!/usr/bin/env bash
# Writes a private fontconfig file that shows exactly one set of fonts, so
# that the window tests see the same fonts on every machine, whatever else is
# installed. A program run with FONTCONFIG_FILE pointing to it finds the font
# files of the set's packages and no other: their folders are named, and as
# another package may put files in the same folder (fonts-noto-core beside
# fonts-noto-mono), every file that is not one of the set's is refused. The
# machine's rendering rules (hinting, aliases) still apply.
#   scripts/font-set.sh SET FILE
# SET: none    no font at all (a Wine prefix then has only the fonts in its
#              own Fonts folder: scripts/wine-prefix.sh)
#      common  the fonts an ordinary desktop or ImageMagick brings
#      dejavu  the Qt window's font, DejaVu Sans Condensed
# FILE: the fontconfig file to write; its cache goes beside it, in
# fontconfig-cache/.
set -euo pipefail

set_name=${1:?font set}
conf=${2:?fontconfig file}
case $set_name in
  none) packages=() ;;
  common)
    packages=(fonts-liberation fonts-urw-base35 gsfonts fonts-dejavu-core fonts-dejavu-extra
              fonts-droid-fallback fonts-noto-mono xfonts-base) ;;
  dejavu) packages=(fonts-dejavu-core fonts-dejavu-extra) ;;
  *) echo "font-set.sh: no font set '$set_name' (none, common, dejavu)" >&2; exit 2 ;;
esac

files=()
for package in ${packages[@]+"${packages[@]}"}; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "font-set.sh: $package is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
  fi
  while IFS= read -r path; do
    if [[ -f $path ]]; then files+=("$path"); fi
  done < <(dpkg-query -L "$package" | grep '^/usr/share/fonts/')
done

# Escapes its input for XML, line by line.
xml() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }
mkdir -p "$(dirname "$conf")"
tmp=$(mktemp "$conf.XXXXXX")
{
  echo '<?xml version="1.0"?>'
  echo '<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">'
  echo "<!-- The font set \"$set_name\" (scripts/font-set.sh): ${packages[*]:-no package} -->"
  echo '<fontconfig>'
  echo '  <include ignore_missing="yes">/etc/fonts/conf.d</include>'
  echo '  <reset-dirs/>'
  if ((${#files[@]})); then
    printf '%s\n' "${files[@]}" | sed 's|/[^/]*$||' | sort -u | xml | sed 's|.*|  <dir>&</dir>|'
  fi
  echo "  <cachedir>$(cd "$(dirname "$conf")" && pwd | xml)/fontconfig-cache</cachedir>"
  echo '  <selectfont>'
  echo '    <rejectfont><glob>/*</glob></rejectfont>'
  if ((${#files[@]})); then
    echo '    <acceptfont>'
    printf '%s\n' "${files[@]}" | sort | xml | sed 's|.*|      <glob>&</glob>|'
    echo '    </acceptfont>'
  fi
  echo '  </selectfont>'
  echo '</fontconfig>'
} >"$tmp"
mv "$tmp" "$conf"
