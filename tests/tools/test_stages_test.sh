#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/test-all's stage code (tools/test-stages.sh, tools/test-summary) on a
# small fake build folder: tests that pass, fail, and skip through the
# project's skip rule. A stage must list each skip with its reason as it
# ends, and the summary must give every stage's counts, the failures, the
# reasons and how to run what was skipped; a stage named with also_stage,
# whose results the next stage's command writes, is summarised as well; and
# --all-ran names each test of a label that no stage ran; autopkgtest's
# verdicts (test-summary --verdict) count as ctest's results do; a test ctest did
# not run is never counted as passed, and a stage whose command skipped for
# want of root says so; and the summary comes however the run ends, as
# tools/test-all sets it up (run_on_exit summarise_stages): after a run
# that passed, and after HUP, INT or TERM arrives while a stage runs, with
# the status those signals give. Runs as a normal user (as
# nobody when started by root) with CI unset, as a developer's run does,
# so that the skip rule skips; the code under test is copied into the work
# folder, where that user can read it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-stages-test.XXXXXX")
# shellcheck source=tests/support/exit_traps.sh
source "$here/../support/exit_traps.sh"
remove_on_exit "$work"
mkdir -p "$work/fake-build" "$work/code/tools" "$work/code/tests/support"
cp "$repo/tools/test-stages.sh" "$repo/tools/test-summary" "$work/code/tools/"
cp "$repo/tools/skip.sh" "$repo/tools/exit_traps.sh" "$work/code/tools/"
cp "$repo/tests/support/skip.sh" "$work/code/tests/support/"
skip_rule=$work/code/tests/support/skip.sh
cat >"$work/fake-build/CTestTestfile.cmake" <<CMAKE
add_test(passes sh -c "echo fine")
add_test(fails sh -c "echo broken; exit 1")
add_test(needs_root bash -c "source '$skip_rule'; require_root network namespaces")
add_test(needs_tool bash -c "source '$skip_rule'; skip_test 'tcpdump is not installed (tcpdump; tools/install-deps --test)'")
add_test(silent_skip sh -c "exit 77")
# Two that ctest does not run: never to be counted as passed.
add_test(turned_off sh -c "echo fine")
add_test(lost_program /nonexistent/quorvale-test-program)
set_tests_properties(turned_off PROPERTIES DISABLED TRUE)
set_tests_properties(needs_root needs_tool silent_skip PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(passes needs_root PROPERTIES LABELS system)
set_tests_properties(fails PROPERTIES LABELS "unit;system")
CMAKE
# The further stage: one test that passes, one that skips.
mkdir -p "$work/second-build"
cat >"$work/second-build/CTestTestfile.cmake" <<CMAKE
add_test(also_passes sh -c "echo fine")
add_test(also_needs_root bash -c "source '$skip_rule'; require_root a Debian root")
set_tests_properties(also_needs_root PROPERTIES SKIP_RETURN_CODE 77)
CMAKE

as_normal_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_normal_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chown -R nobody:nogroup "$work"
fi
chmod -R a+rX "$work"

cd "$work"
status=0
"${as_normal_user[@]}" env -u CI HOME="$work" bash -c "
  set -euo pipefail
  source '$work/code/tools/exit_traps.sh'
  source '$work/code/tools/test-stages.sh'
  run_on_exit summarise_stages
  first=0
  test_stage 'Fake stage' fake-build -j2 || first=\$?
  also_stage 'Second stage' second-build/results.xml
  run_test_stage 'First of two' second-build sh -c 'ctest --test-dir second-build -R also_passes \"\$@\" &&
    ctest --test-dir second-build --output-junit \"\$PWD/second-build/results.xml\"' sh
  run_test_stage 'Root stage' root-build sh -c 'echo \"SKIP: needs root (a Debian root)\"; exit 77' sh || true
  exit \$first
" >output 2>&1 || status=$?
# Which tests labelled system ran in a stage: needs_root skipped.
all_ran_status=0
"${as_normal_user[@]}" "$work/code/tools/test-summary" --all-ran system fake-build "Fake stage=fake-build/test-results.xml" \
  "First of two=second-build/test-results.xml" >all-ran 2>&1 || all_ran_status=$?

# Autopkgtest's verdicts, written as JUnit (test-summary --verdict), in a
# summary of their own: a reason with XML's special characters in it.
stages=()
mkdir verdicts
for verdict in PASS FAIL SKIP FLAKY; do
  "$work/code/tools/test-summary" --verdict "trixie machine" "machine-$verdict" "$verdict" 'needs <kvm> & "a disk"' \
    >"verdicts/$verdict.xml"
  stages+=("Verdict $verdict=verdicts/$verdict.xml")
done
"$work/code/tools/test-summary" "${stages[@]}" >verdict-output

failures=0
# name|a line the output must hold (fixed text, whole line)
while IFS='|' read -r case expected; do
  if ! grep -qxF -- "$expected" output; then
    echo "FAIL: $case: no line '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
counts per stage|Fake stage: 7 tests: 2 run (1 passed, 1 failed), 3 skipped, 2 not run
the failed test by name|  FAILED fails
a disabled test is not run, not passed|  NOT RUN turned_off: Disabled
a missing program is not run, not skipped|  NOT RUN lost_program: Unable to find executable
a root skip's reason|  skipped needs_root: needs root (network namespaces)
a missing tool's reason|  skipped needs_tool: tcpdump is not installed (tcpdump; tools/install-deps --test)
a skip that printed nothing|  skipped silent_skip: no reason printed (SKIP_RETURN_CODE=77)
one command for every skip of the stage|    sudo ctest --test-dir fake-build -R '^(needs_root|needs_tool|silent_skip)$' --output-on-failure; sudo chown -R "$(id -u):$(id -g)" fake-build
the missing tools' command|  first the missing tools: tools/install-deps --test installs them
a stage skipped for want of root, as it ends|  skipped: needs root
a stage skipped for want of root, in the summary|Root stage: skipped: needs root
how to run the skipped stage|  Root stage: tools/test-all as root (sudo tools/test-all where you may use sudo)
what CI=true does|  CI=true turns every skip into a failure, so that nothing is left out unseen;
the further stage's counts|Second stage: 2 tests: 1 run (1 passed, 0 failed), 1 skipped
the further stage's skip|  skipped also_needs_root: needs root (a Debian root)
CASES
while IFS='|' read -r case expected; do
  if ! grep -qxF -- "$expected" verdict-output; then
    echo "FAIL: $case: no line '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
an autopkgtest test that passed|Verdict PASS: 1 tests: 1 run (1 passed, 0 failed), 0 skipped
an autopkgtest test that failed|Verdict FAIL: 1 tests: 1 run (0 passed, 1 failed), 0 skipped
its name|  FAILED machine-FAIL
an autopkgtest skip, its reason kept whole|  skipped machine-SKIP: needs <kvm> & "a disk"
any other verdict fails|Verdict FLAKY: 1 tests: 1 run (0 passed, 1 failed), 0 skipped
CASES
# The further stage's skip is listed as its command ends, and in the summary.
count=$(grep -cxF "  skipped also_needs_root: needs root (a Debian root)" output || true)
[[ $count -eq 2 ]] || { echo "FAIL: the further stage's skip printed $count times, not twice"; failures=$((failures + 1)); }
# --all-ran: the skipped one is named, the one that ran and the one that
# failed are not, and it fails.
grep -qxF "  NOT RUN needs_root (label system): in none of Fake stage, First of two" all-ran ||
  { echo "FAIL: --all-ran did not name needs_root"; failures=$((failures + 1)); }
! grep -qE 'NOT RUN (passes|fails|needs_tool|turned_off)' all-ran ||
  { echo "FAIL: --all-ran named a test that ran, or one without the label"; failures=$((failures + 1)); }
[[ $all_ran_status -eq 1 ]] || { echo "FAIL: --all-ran exited $all_ran_status with a test not run"; failures=$((failures + 1)); }

# A test not run is named as its stage ends, and in the summary.
count=$(grep -cxF "  NOT RUN lost_program: Unable to find executable" output || true)
[[ $count -eq 2 ]] || { echo "FAIL: the test not run was named $count times, not twice"; failures=$((failures + 1)); }
# Each reason is printed twice: when its stage ends, and in the summary.
count=$(grep -cxF "  skipped needs_root: needs root (network namespaces)" output || true)
[[ $count -eq 2 ]] || { echo "FAIL: the root skip's reason printed $count times, not at the stage's end and in the summary"; failures=$((failures + 1)); }
# The summary comes last, after the stage's own ctest output.
summary_line=$(grep -nxF '== Summary' output | cut -d: -f1)
last_ctest_line=$(grep -n '^Total Test time' output | tail -n 1 | cut -d: -f1)
[[ -n $summary_line && $summary_line -gt $last_ctest_line ]] || { echo "FAIL: the summary is not at the end"; failures=$((failures + 1)); }
# The stage fails as its ctest did.
[[ $status -ne 0 ]] || { echo "FAIL: the stage with a failed test exited 0"; failures=$((failures + 1)); }

# Runs that end otherwise, each as tools/test-all sets up its summary: one
# stage that passes, then one whose command waits until the signal comes
# (at most 30 s). The signal goes to the run's process group, as a
# terminal's Ctrl-C does; env --default-signal undoes the SIGINT that a
# background job starts with ignored, which no trap could catch.
# ends_with SIGNAL: the run's output in ended-SIGNAL, its status printed.
ends_with() {
  local signal=$1 started=$work/started-$1 pid status=0 _
  rm -f "$started"
  # shellcheck disable=SC2016  # expanded by the run's shell
  setsid env --default-signal=INT "${as_normal_user[@]}" env -u CI HOME="$work" bash -c '
    set -euo pipefail
    source "$0/code/tools/exit_traps.sh"
    source "$0/code/tools/test-stages.sh"
    run_on_exit summarise_stages
    test_stage "Passing stage" second-build -R also_passes
    [[ $1 == none ]] || run_test_stage "Waiting stage" waiting-build sh -c "touch \"$2\"; exec sleep 30"
  ' "$work" "$signal" "$started" >"ended-$signal" 2>&1 &
  pid=$!
  if [[ $signal != none ]]; then
    for _ in $(seq 100); do [[ -e $started ]] && break; sleep 0.1; done
    kill -s "$signal" -- "-$pid" 2>/dev/null || true
  fi
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -s KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  echo "$status"
}
# name|signal (none: the run ends by itself)|its status
while IFS='|' read -r case signal expected; do
  status=$(ends_with "$signal")
  if [[ $status != "$expected" ]]; then
    echo "FAIL: $case: the run exited $status, not $expected"
    failures=$((failures + 1))
  fi
  if [[ $(grep -cxF '== Summary' "ended-$signal") -ne 1 ]] ||
    ! grep -qxF "Passing stage: 1 tests: 1 run (1 passed, 0 failed), 0 skipped" "ended-$signal" ||
    [[ $(grep -nxF '== Summary' "ended-$signal" | cut -d: -f1) -lt $(grep -n '^Total Test time' "ended-$signal" | cut -d: -f1) ]]; then
    echo "FAIL: $case: not one summary of the stage that ran, after it"
    sed 's/^/  | /' "ended-$signal"
    failures=$((failures + 1))
  fi
done <<'CASES'
a run that passed|none|0
hang-up|HUP|129
Ctrl-C|INT|130
terminated|TERM|143
CASES
grep -qxF 'run_on_exit summarise_stages' "$repo/tools/test-all" ||
  { echo "FAIL: tools/test-all does not set up its summary as these runs do"; failures=$((failures + 1)); }

if [[ $failures -ne 0 ]]; then
  echo "--- output"
  cat output
  echo "--- --all-ran"
  cat all-ran
  echo "--- the verdicts"
  cat verdict-output
  exit 1
fi
echo "PASS: the stages list their skips with reasons, the summary covers them, and --all-ran names what no stage ran"
