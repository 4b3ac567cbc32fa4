#!/usr/bin/env bash
# Installs the application alone into a scratch prefix, as a user would with
#   cmake --install <build> --component kinoro --prefix <folder>
# and checks that the program and its desktop entry are where the desktop looks, the entry
# naming the installed program and the picture and video types it opens.
#   bash desktop_entry.sh <build folder> <scratch folder>
set -euo pipefail
build=$1
prefix=$2
rm -rf "$prefix"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --component kinoro --prefix "$prefix" >/dev/null
fail() { echo "$*" >&2; exit 1; }
[ -x "$prefix/bin/kinoro" ] || fail "no $prefix/bin/kinoro"
entry="$prefix/share/applications/kinoro.desktop"
[ -f "$entry" ] || fail "no $entry"
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the entry does not begin with its group"
for wanted in \
    "Type=Application" \
    "Name=Kinoro" \
    "Exec=$prefix/bin/kinoro %F" \
    "TryExec=$prefix/bin/kinoro" \
    "MimeType=image/png;image/jpeg;video/mp4;video/quicktime;"; do
  grep -qxF -- "$wanted" "$entry" || fail "the entry lacks the line: $wanted"
done
# Every other line is a comment or a key=value pair, no key appears twice, and the text is
# UTF-8.
iconv -f UTF-8 -t UTF-8 "$entry" >/dev/null || fail "the entry is not UTF-8"
bad=$(tail -n +2 "$entry" | grep -vE '^(#.*|[A-Za-z0-9-]+(\[[A-Za-z_@]+\])?=.*|)$' || true)
[ -z "$bad" ] || fail "not a key=value line: $bad"
twice=$(tail -n +2 "$entry" | grep -vE '^(#|$)' | cut -d= -f1 | sort | uniq -d)
[ -z "$twice" ] || fail "keys twice: $twice"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
