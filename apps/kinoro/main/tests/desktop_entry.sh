#!/usr/bin/env bash
# Installs the application alone into a scratch prefix, as a user would with
#   cmake --install <build> --component kinoro --prefix <folder>
# and checks that the program, its desktop entry and its icon are where the desktop looks,
# the entry naming the installed program, its icon and the picture and video types it
# opens, and that desktop-file-validate finds nothing wrong with it.
#   bash desktop_entry.sh <build folder> <scratch folder> <icon size>...
set -euo pipefail
build=$1
prefix=$2
shift 2
sizes=("$@")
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
    "Icon=kinoro" \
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
command -v desktop-file-validate >/dev/null ||
  fail "desktop-file-validate is missing (package desktop-file-utils, scripts/deps.sh)"
# desktop-file-validate has nothing to say: no error, no warning and no hint (two main
# categories, say, show the program twice in some menus).
report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"

# The icon in the hicolor theme: the drawing, and a PNG of each usual size that is that size.
icons="$prefix/share/icons/hicolor"
grep -q "<svg" "$icons/scalable/apps/kinoro.svg" 2>/dev/null || fail "no $icons/scalable/apps/kinoro.svg"
[ ${#sizes[@]} -gt 0 ] || fail "no icon sizes given"
for size in "${sizes[@]}"; do
  png="$icons/${size}x${size}/apps/kinoro.png"
  [ -f "$png" ] || fail "no $png"
  # The PNG signature, then the header's width and height (big-endian, from byte 16).
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(( (w0 << 24) | (w1 << 16) | (w2 << 8) | w3 ))
  height=$(( (h0 << 24) | (h1 << 16) | (h2 << 8) | h3 ))
  [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] ||
    fail "$png is ${width}x${height}, not ${size}x${size}"
done
