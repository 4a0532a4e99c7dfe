#!/usr/bin/env bash
# The Windows setup as a user meets it, under Wine in a fresh prefix: a
# silent install, the files, the Start menu shortcut and the registry values
# it leaves, ombrel-cli.exe run from where it was installed, then a silent
# uninstall that leaves none of them, and keeps what the user or another
# program wrote beside them. Wine's menu and association builder is off, so
# nothing lands in the desktop folders of the machine running the tests.
#   tests/package/windows-setup.sh build-win64/ombrel-VERSION-win64-setup.exe VERSION_TEXT
set -euo pipefail
setup=$(realpath "$1")
version_text=$2

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$scratch"' EXIT

passed=0 failed=0
check() { # check WHAT COMMAND...: one named check
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what" >&2; fi
}
# The registry as reg.exe exports it (one start of Wine for all the
# values), flattened to lines KEY<TAB>NAME<TAB>DATA, NAME "@" for a key's
# default value; a key without values is a line KEY<TAB><TAB>.
export_registry() {
  "$wine" reg export HKCU "$scratch/hkcu.reg" /y >/dev/null 2>&1
  python3 - "$scratch/hkcu.reg" >"$scratch/hkcu.txt" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16")
key = None
for line in text.splitlines():
    if line.startswith("[") and line.endswith("]"):
        key = line[1:-1].replace("HKEY_CURRENT_USER", "HKCU", 1)
        print(f"{key}\t\t")
        continue
    m = re.match(r'^(@|"((?:[^"\\]|\\.)*)")=(.*)$', line)
    if key is None or not m:
        continue
    name = "@" if m.group(1) == "@" else re.sub(r"\\(.)", r"\1", m.group(2))
    data = m.group(3)
    if data.startswith('"'):
        data = re.sub(r"\\(.)", r"\1", data[1:-1])
    elif data.startswith("dword:"):
        data = str(int(data[6:], 16))
    print(f"{key}\t{name}\t{data}")
PY
}
# The data of a value in the last export ("" for a key's default value),
# or nothing when there is no such value.
regval() {
  awk -F'\t' -v key="$1" -v name="${2:-@}" \
    'tolower($1) == tolower(key) && $2 == name { print $3; exit }' "$scratch/hkcu.txt"
}
key_gone() {
  ! awk -F'\t' -v key="$1" 'tolower($1) == tolower(key) { found = 1 } END { exit !found }' \
    "$scratch/hkcu.txt"
}
is() { [[ $1 == "$2" ]] || { echo "  got '$1', wanted '$2'" >&2; return 1; }; }
# C:\... as a path of this machine (Wine's drive C is drive_c in the prefix).
unix_path() { local p=${1#[Cc]:\\}; echo "$WINEPREFIX/drive_c/${p//\\//}"; }

"$wine" wineboot -i >/dev/null 2>&1
read -r localappdata appdata < <("$wine" cmd /c 'echo %LOCALAPPDATA% %APPDATA%' 2>/dev/null | tr -d '\r')
instdir_win="$localappdata\\Programs\\Ombrel"
instdir=$(unix_path "$instdir_win")
shortcut=$(unix_path "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Ombrel.lnk")
classes='HKCU\Software\Classes'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel'
exe="$instdir_win\\ombrel.exe"

# Beside the association: a value another program keeps under .uue, and a
# class of another program; both must outlive the uninstall.
printf '%s\r\n' 'REGEDIT4' '' \
  '[HKEY_CURRENT_USER\Software\Classes\.uue]' '"PerceivedType"="text"' '' \
  '[HKEY_CURRENT_USER\Software\Classes\Other.UUE\shell\open\command]' '@="notepad.exe \"%1\""' \
  >"$scratch/seed.reg"
"$wine" reg import "$scratch/seed.reg" >/dev/null 2>&1

# The setup ends when it is done; the uninstaller starts a copy of itself
# from the temporary folder (so that it can remove its own file) and returns
# at once: its end is the end of the Wine session.
install() { "$wine" "$setup" /S; }
uninstall() { "$wine" "$instdir_win\\uninstall.exe" /S; "$wineserver" -w; }

install
for file in ombrel.exe ombrel-cli.exe README.md uninstall.exe; do
  check "installed $file" test -f "$instdir/$file"
done
# (the link holds the target's path in ANSI and in UTF-16: without the
# zero bytes, both read as text)
export_registry
check "Start menu shortcut to ombrel.exe" grep -qa 'Ombrel\\ombrel\.exe' <(tr -d '\0' <"$shortcut")
check ".uue (default)" is "$(regval "$classes\\.uue" "")" "Ombrel.UUE.1"
check ".uue Content Type" is "$(regval "$classes\\.uue" "Content Type")" "text/plain"
check "Ombrel.UUE.1 (default)" is "$(regval "$classes\\Ombrel.UUE.1" "")" "UU Encoded File"
check "Ombrel.UUE.1 DefaultIcon" is "$(regval "$classes\\Ombrel.UUE.1\\DefaultIcon" "")" "$exe,0"
check "Ombrel.UUE.1 open command" \
  is "$(regval "$classes\\Ombrel.UUE.1\\shell\\open\\command" "")" "\"$exe\" \"%1\""
check "Apps & features: DisplayName" is "$(regval "$uninstall_key" DisplayName)" "Ombrel"
check "Apps & features: DisplayVersion" is "$(regval "$uninstall_key" DisplayVersion)" "${version_text%% *}"
check "Apps & features: Publisher" is "$(regval "$uninstall_key" Publisher)" "The Ombrel developers"
check "Apps & features: DisplayIcon" is "$(regval "$uninstall_key" DisplayIcon)" "$exe,0"
check "Apps & features: UninstallString" \
  is "$(regval "$uninstall_key" UninstallString)" "\"$instdir_win\\uninstall.exe\""
size=$(regval "$uninstall_key" EstimatedSize)
check "Apps & features: EstimatedSize in KiB ($size)" test "${size:-0}" -gt 100
cli_version=$(cd "$instdir" && "$wine" "$instdir_win\\ombrel-cli.exe" --version 2>&1 | tr -d '\r' || true)
check "installed ombrel-cli.exe --version" grep -q "$version_text" <<<"$cli_version"

uninstall
export_registry
check "the folder is removed" test ! -e "$instdir"
check "the shortcut is removed" test ! -e "$shortcut"
check "the Apps & features entry is removed" key_gone "$uninstall_key"
check "the class Ombrel.UUE.1 is removed" key_gone "$classes\\Ombrel.UUE.1"
check ".uue (default) is removed" is "$(regval "$classes\\.uue" "")" ""
check ".uue Content Type is removed" is "$(regval "$classes\\.uue" "Content Type")" ""
check "another value under .uue stays" is "$(regval "$classes\\.uue" PerceivedType)" "text"
check "another program's class stays" \
  is "$(regval "$classes\\Other.UUE\\shell\\open\\command" "")" 'notepad.exe "%1"'

# The user gives .uue to another program after the install: the uninstall
# removes Ombrel's class and leaves the user's choice alone.
install
"$wine" reg add "$classes\\.uue" /ve /d Other.UUE /f >/dev/null 2>&1
uninstall
export_registry
check "the class Ombrel.UUE.1 is removed again" key_gone "$classes\\Ombrel.UUE.1"
check "the user's .uue association stays" is "$(regval "$classes\\.uue" "")" "Other.UUE"
check ".uue Content Type stays with it" is "$(regval "$classes\\.uue" "Content Type")" "text/plain"

echo "Windows setup: $passed passed, $failed failed"
((failed == 0))
