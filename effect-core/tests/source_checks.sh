# What the source checks (isa_names_outside_lanes.sh, public_headers_no_detail.sh) and
# their tables of cases share; they source it.

# check_folders <root> <folder...> sets `folders` to those of the folders <root> holds,
# and exits with status 2 when it holds none.
check_folders() {
  local root=$1 d
  shift
  folders=()
  for d in "$@"; do
    if [ -d "$root/$d" ]; then folders+=("$root/$d"); fi
  done
  if [ "${#folders[@]}" -eq 0 ]; then
    echo "none of $* under $root" >&2
    exit 2
  fi
}

# fail_on_lines <advice> <grep argument...> prints the lines `grep -rEn` finds with those
# arguments and exits with status 1 and the advice when it finds one, 0 when it finds
# none, 2 when grep fails.
fail_on_lines() {
  local advice=$1 status
  shift
  grep -rEn "$@"
  status=$?
  case $status in
    0)
      echo "$advice" >&2
      exit 1 ;;
    1) exit 0 ;;
    *)
      echo "grep failed ($status)" >&2
      exit 2 ;;
  esac
}

# expect_check <status> <check> <scratch> <file> <line> runs the check on a tree in the
# scratch folder that holds <line> alone, in <file> (a path under the tree), and counts in
# `failures` a status other than <status>.
failures=0
expect_check() {
  local want=$1 check=$2 tree="$3/tree" file=$4 line=$5 status
  rm -rf "$tree"
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$line" >"$tree/$file"
  bash "$check" "$tree" >/dev/null 2>&1
  status=$?
  if [ "$status" -ne "$want" ]; then
    echo "check gave $status, not $want, for $file: $line" >&2
    failures=$((failures + 1))
  fi
}
