#!/usr/bin/env bash
# counts_test.sh COUNTS: feeds a CTest log and a Vitest report holding passed,
# failed, skipped (GTEST_SKIP, skip return code), disabled, todo tests and a
# file that failed to load through the counting of run-all.sh, and checks the
# last two lines it prints.
set -euo pipefail
counts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# As CTest 3.25 prints it.
printf '%s\n' \
  '1/6 Test #1: Suite.Passes .......................   Passed    0.00 sec' \
  '2/6 Test #2: Suite.CallsGtestSkip ...............***Skipped   0.00 sec' \
  '3/6 Test #3: Suite.ExitsWithSkipCode ............***Skipped   0.00 sec' \
  '4/6 Test #4: Suite.Disabled .....................***Not Run (Disabled)   0.00 sec' \
  '5/6 Test #5: Suite.Missing ......................***Not Run   0.00 sec' \
  '6/6 Test #6: Suite.Fails ........................***Failed    0.00 sec' \
  '' \
  '60% tests passed, 2 tests failed out of 5' \
  '' \
  'Total Test time (real) =   0.01 sec' \
  '' \
  'The following tests did not run:' \
  $'\t  2 - Suite.CallsGtestSkip (Skipped)' \
  $'\t  3 - Suite.ExitsWithSkipCode (Skipped)' \
  $'\t  4 - Suite.Disabled (Disabled)' \
  '' \
  'The following tests FAILED:' \
  $'\t  5 - Suite.Missing (Not Run)' \
  $'\t  6 - Suite.Fails (Failed)' \
  'Errors while running CTest' >ctest.log

# As Vitest 4's JSON reporter writes it (fields the counting reads).
cat >vitest.json <<JSON
{"numTotalTests":4,"numPassedTests":1,"numFailedTests":1,"numPendingTests":1,"numTodoTests":1,
 "testResults":[
  {"name":"$work/web/src/a.test.ts","status":"failed","assertionResults":[
    {"fullName":"suite passes","status":"passed"},{"fullName":"suite fails","status":"failed"},
    {"fullName":"suite is skipped","status":"skipped"},{"fullName":"suite is todo","status":"todo"}]},
  {"name":"$work/web/src/b.test.ts","status":"failed","assertionResults":[]}]}
JSON

passed=0
failed=0
skipped_list=$work/skipped
: >"$skipped_list"
. "$counts"
count_ctest ctest.log native
count_vitest vitest.json web
if count_ctest /dev/null native; then echo "a log without a summary was counted"; exit 1; fi
actual="$(print_skipped; echo "$passed passed, $failed failed")"

expected="5 skipped: native: Suite.CallsGtestSkip, native: Suite.ExitsWithSkipCode, native: Suite.Disabled, web: web/src/a.test.ts > suite is skipped, web: web/src/a.test.ts > suite is todo
2 passed, 4 failed"
if [ "$actual" != "$expected" ]; then
  printf 'expected:\n%s\nactual:\n%s\n' "$expected" "$actual"
  exit 1
fi

# Nothing skipped still says so.
: >"$skipped_list"
[ "$(print_skipped)" = "0 skipped" ] || { echo "no skipped line without skips: $(print_skipped)"; exit 1; }
echo "ok"
