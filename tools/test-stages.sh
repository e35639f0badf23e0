# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Test stages for tools/test-all, sourced: each stage's ctest run keeps its
# results as JUnit (BUILD_DIR/test-results.xml), lists its skipped tests with
# the reasons they printed as soon as it ends (ctest's console shows only
# "***Skipped"), and summarise_stages prints every stage's counts, failures
# and skips (tools/test-summary). A further stage is one more test_stage or
# run_test_stage line.
#   test_stage NAME BUILD_DIR [CTEST_ARGUMENT...]
#   run_test_stage NAME BUILD_DIR COMMAND...
#   summarise_stages
# BUILD_DIR is taken from the current folder.

test_summary=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/test-summary
# "NAME=JUNIT_FILE" of every stage whose tests ran, for the summary.
stage_results=()
# shellcheck disable=SC2317  # reached through the trap
summarise_stages() {
  [[ ${#stage_results[@]} -eq 0 ]] || "$test_summary" "${stage_results[@]}"
}

# test_stage NAME BUILD_DIR [CTEST_ARGUMENT...]: runs ctest on BUILD_DIR
# (its results in BUILD_DIR/test-results.xml), lists the skipped tests with
# their reasons and keeps the stage for the summary; exits as ctest does.
test_stage() {
  local name=$1 build_dir=$2
  shift 2
  run_test_stage "$name" "$build_dir" ctest --test-dir "$build_dir" "$@"
}

# run_test_stage NAME BUILD_DIR COMMAND...: the same for a COMMAND that runs
# ctest on BUILD_DIR itself, with --output-junit "$PWD/BUILD_DIR/test-results.xml".
run_test_stage() {
  local name=$1 build_dir=$2
  shift 2
  local results=$PWD/$build_dir/test-results.xml status=0
  rm -f "$results"
  stage_results+=("$name=$results")
  "$@" --output-junit "$results" || status=$?
  "$test_summary" --skips-only "$name=$results"
  return "$status"
}
