# What the test stages of scripts/test.sh and scripts/test-arm64.sh share; both source it
# from the source root.
#
# They refuse to run with KINORO_REWRITE_GOLDEN set: the golden renders would rewrite
# their file instead of comparing with it.
#
# ctest_stage <build folder> <selection...> runs a stage's tests, those of the build folder
# that the selection picks (ctest's -L and -LE; none picks every test), fails when it picks
# none, and records the folder and the selection in stage_record, where
# scripts/tests_in_no_stage.sh finds what each stage runs. stage_hosts says which machines
# run the stages recorded: "any", or "amd64" for the cross stage, which runs on x86-64
# alone. stage_launcher, when set, is the command ctest runs under.

if [ -n "${KINORO_REWRITE_GOLDEN:-}" ]; then
  echo "KINORO_REWRITE_GOLDEN is set ($KINORO_REWRITE_GOLDEN): the golden renders would" \
    "rewrite their file instead of comparing with it, and no test would check a picture." \
    "Unset it to run the tests; docs/build.md (\"Golden renders\") says how to rewrite" \
    "the file." >&2
  exit 2
fi

jobs=$(nproc)
stage_record=build/stages.list
stage_hosts=any
stage_launcher=()

ctest_stage() {
  local folder=$1
  shift
  mkdir -p "$(dirname "$stage_record")"
  (IFS=$'\t'; echo "$stage_hosts	$PWD/$folder	$*") >>"$stage_record"
  (cd "$folder" &&
    "${stage_launcher[@]}" ctest --output-on-failure --no-tests=error -j "$jobs" "$@")
}
