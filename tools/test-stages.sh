# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Test stages for tools/test-all, sourced: each stage's ctest run keeps its
# results as JUnit (BUILD_DIR/test-results.xml), lists its skipped tests with
# the reasons they printed as soon as it ends (ctest's console shows only
# "***Skipped"), and summarise_stages prints every stage's counts, failures
# and skips (tools/test-summary). A further stage is one more test_stage or
# run_test_stage line; a command that runs two suites (a Debian container that
# runs the Windows tests too) names its second with also_stage first.
#   test_stage NAME BUILD_DIR [CTEST_ARGUMENT...]
#   also_stage NAME JUNIT_FILE
#   run_test_stage NAME BUILD_DIR COMMAND...
#   run_on_exit summarise_stages
# BUILD_DIR is taken from the current folder.

test_summary=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/test-summary
# "NAME=JUNIT_FILE" of every stage whose tests ran, for the summary.
stage_results=()
# The same for the stages that the next run_test_stage's command runs too.
further_stages=()
# summarise_stages runs on every way out (run_on_exit, tools/exit_traps.sh),
# and the run ends with the status it was ending with.
# shellcheck disable=SC2317  # reached through the trap
summarise_stages() {
  local status=$?
  trap - EXIT HUP INT TERM
  [[ ${#stage_results[@]} -eq 0 ]] || "$test_summary" "${stage_results[@]}"
  exit "$status"
}

# test_stage NAME BUILD_DIR [CTEST_ARGUMENT...]: runs ctest on BUILD_DIR
# (its results in BUILD_DIR/test-results.xml), lists the skipped tests with
# their reasons and keeps the stage for the summary; exits as ctest does.
test_stage() {
  local name=$1 build_dir=$2
  shift 2
  run_test_stage "$name" "$build_dir" ctest --test-dir "$build_dir" "$@"
}

# also_stage NAME JUNIT_FILE: a further stage of the next run_test_stage's
# COMMAND, which writes its results to JUNIT_FILE (taken from the current
# folder) itself: in the summary, and its skips listed as COMMAND ends.
also_stage() {
  local results=$2
  [[ $results == /* ]] || results=$PWD/$results
  rm -f "$results"
  further_stages+=("$1=$results")
}

# run_test_stage NAME BUILD_DIR COMMAND...: the same for a COMMAND that runs
# ctest on BUILD_DIR itself, with --output-junit "$PWD/BUILD_DIR/test-results.xml".
run_test_stage() {
  local name=$1 build_dir=$2
  shift 2
  local results=$PWD/$build_dir/test-results.xml status=0 further=("${further_stages[@]}") stage
  rm -f "$results"
  further_stages=()
  "$@" --output-junit "$results" || status=$?
  # A command that skipped (77) without running a test skipped its stage
  # as a whole, and the stages it runs too: for want of root, where this
  # is not root.
  if [[ $status -eq 77 && ! -e $results ]]; then
    local reason="its command exited 77 (skipped; its reason is above)"
    [[ $(id -u) -eq 0 ]] || reason="needs root"
    echo "  skipped: $reason"
    stage_results+=("$name=skipped:$reason")
    for stage in "${further[@]}"; do stage_results+=("${stage%%=*}=skipped:$reason"); done
    return "$status"
  fi
  stage_results+=("$name=$results" "${further[@]}")
  "$test_summary" --skips-only "$name=$results" "${further[@]}"
  return "$status"
}
