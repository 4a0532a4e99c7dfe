#!/usr/bin/env bash
# Checks the Debian package as a user's system and Debian's tools see it,
# without installing it: lintian (no error, no warning), desktop-file-validate,
# appstreamcli, the shared MIME database built from its file types, the
# files it holds against tests/package/deb-contents.txt, its control fields,
# manual pages and icons.
#   tests/package/check-deb.sh dist/ombrel_VERSION_amd64.deb
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
deb=$1

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
root=$work/root

# What it holds: exactly the listed files (folders aside), nothing more.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort >"$work/contents"
if ! diff -u <(sort "$here/deb-contents.txt") "$work/contents" >"$work/diff"; then
  fail "the package's files differ from tests/package/deb-contents.txt:"
  cat "$work/diff" >&2
fi
# Programs are executables, everything else plain files, all root's.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { p = $6; sub(/^\./, "", p)
    want = (p ~ /^\/usr\/bin\//) ? "-rwxr-xr-x" : "-rw-r--r--"
    if ($1 != want || $2 != "root/root") print p " is " $1 " " $2 ", not " want " root/root" }' \
  >"$work/modes"
[[ ! -s $work/modes ]] || fail "owners and modes: $(cat "$work/modes")"

# Control fields: the version built, and dependencies read off the programs.
version=$(sed -n 's/^project(Ombrel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[[ $(dpkg-deb -f "$deb" Package) == ombrel ]] || fail "Package is not ombrel"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version is not $version"
[[ $(dpkg-deb -f "$deb" Architecture) == amd64 ]] || fail "Architecture is not amd64"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
  [[ ,$depends, == *", $library ("* || ,$depends, == *",$library ("* ]] ||
    fail "Depends has no $library with a version: $depends"
done

# Debian's own checks: no error and no warning (its information tags are shown).
lintian --fail-on error,warning --display-info "$deb" ||
  fail "lintian found errors or warnings"

# The desktop entry: valid, starting the installed window, listing every
# type the MIME file declares.
entry=$root/usr/share/applications/ombrel.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate: ombrel.desktop"
grep -qx 'Exec=/usr/bin/ombrel %f' "$entry" || fail "ombrel.desktop does not start /usr/bin/ombrel %f"
grep -qx 'Icon=ombrel' "$entry" || fail "ombrel.desktop has no Icon=ombrel"
mime_xml=$root/usr/share/mime/packages/ombrel.xml
declared=$(grep -o '<mime-type type="[^"]*"' "$mime_xml" | cut -d'"' -f2 | sort | tr '\n' ' ')
listed=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | sed '/^$/d' | sort | tr '\n' ' ')
[[ -n $declared && $declared == "$listed" ]] ||
  fail "MimeType lists '$listed' but ombrel.xml declares '$declared'"

# The MIME file, built into a database as the system's trigger does: the
# globs land under the types they belong to, and .xxe is not xxencode.
mime=$work/share/mime
mkdir -p "$mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$mime_xml" "$mime/packages/"
if XDG_DATA_DIRS=$work/share update-mime-database "$mime" >"$work/mime.out" 2>&1 &&
  [[ ! -s $work/mime.out ]]; then
  # globs2 lines: weight:type:glob
  owners() { awk -F: -v glob="$1" '$3 == glob { print $2 }' "$mime/globs2" | sort -u | xargs; }
  for pair in text/x-uuencode:*.uue text/x-uuencode:*.uu text/x-ombrel-base64:*.xxe \
    text/x-yenc:*.yenc text/x-yenc:*.ntx; do
    type=${pair%%:*} glob=${pair#*:}
    [[ $(owners "$glob") == "$type" ]] || fail "$glob is '$(owners "$glob")' in the MIME database, not $type"
  done
  grep -qx 'text/x-ombrel-base64' "$mime/types" || fail "text/x-ombrel-base64 is not a type"
else
  fail "update-mime-database refused ombrel.xml: $(cat "$work/mime.out")"
fi

# The AppStream data: valid, naming the desktop entry, with a screenshot.
metainfo=$(echo "$root"/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo" >"$work/appstream" 2>&1 || {
  fail "appstreamcli validate:"; cat "$work/appstream" >&2; }
grep -q '<launchable type="desktop-id">ombrel.desktop</launchable>' "$metainfo" ||
  fail "the AppStream data does not launch ombrel.desktop"
grep -q '<image[^>]*>https://[^<]*\.png</image>' "$metainfo" ||
  fail "the AppStream data has no screenshot"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream data has no release $version"

# Manual pages: gzipped, formatting without a warning.
for page in ombrel ombrel-cli; do
  file=$root/usr/share/man/man1/$page.1.gz
  if ! gzip -t "$file" 2>/dev/null; then
    fail "$page.1.gz is not gzip"
  elif ! out=$(gzip -dc "$file" | groff -man -ww -z 2>&1) || [[ -n $out ]]; then
    fail "$page.1 does not format cleanly: $out"
  fi
done
# The changelog's latest entry is this version (lintian checks that only
# for source packages).
first=$(gzip -dc "$root/usr/share/doc/ombrel/changelog.gz" | head -n1)
[[ $first == "ombrel ($version) "* ]] ||
  fail "the changelog's latest entry is not version $version: $first (resources/changelog)"

# Icons: the window's pictures in every size, and as SVG.
python3 "$here/check-icons.py" "$root" "$source_dir/resources/MAINICON-16.xpm" \
  "$source_dir/resources/MAINICON-32.xpm" || fail "icons"

if ((failed)); then
  echo "Debian package: checks failed" >&2
  exit 1
fi
echo "Debian package: $deb, $(stat -c %s "$deb") bytes, checks passed"
