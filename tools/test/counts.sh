# Test figures for run-all.sh, sourced: each run adds to the caller's
# `passed` and `failed`; a test that did not run counts as neither and is
# written as "<run>: <test>" to the file named by `skipped_list`.

# count_ctest LOG RUN: the figures of one CTest run. False when the log has no
# CTest summary.
count_ctest() {
  local log=$1 run=$2 line total failures skipped_in_total=0 reason name
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  [ -n "$line" ] || return 1
  failures=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  # CTest counts a skipped test (GTEST_SKIP included) as passed and leaves a
  # disabled one out of its total; it lists both under "did not run".
  while IFS=$'\t' read -r reason name; do
    printf '%s: %s\n' "$run" "$name" >>"$skipped_list"
    if [ "$reason" = Skipped ]; then skipped_in_total=$((skipped_in_total + 1)); fi
  done < <(sed -n '/^The following tests did not run:/,/^[[:space:]]*$/p' "$log" |
    sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \(([A-Za-z ]+)\)$/\2\t\1/p')
  passed=$((passed + total - failures - skipped_in_total))
  failed=$((failed + failures))
}

# count_vitest REPORT RUN: the figures of one Vitest JSON report. A file that
# failed to load counts as one failure; skipped and todo tests as skipped.
count_vitest() {
  local report=$1 run=$2 p f
  read -r p f < <(node -e '
    const fs = require("fs");
    const path = require("path");
    const [report, run, list] = process.argv.slice(1);
    const r = JSON.parse(fs.readFileSync(report, "utf8"));
    const files = r.testResults || [];
    const broken = files.filter(
      (t) => t.status === "failed" && !t.assertionResults.some((a) => a.status === "failed")).length;
    const skipped = [];
    for (const file of files) {
      for (const a of file.assertionResults) {
        if (a.status !== "passed" && a.status !== "failed")
          skipped.push(`${run}: ${path.relative(process.cwd(), file.name)} > ${a.fullName}\n`);
      }
    }
    fs.appendFileSync(list, skipped.join(""));
    console.log(r.numPassedTests, r.numFailedTests + broken);' "$report" "$run" "$skipped_list")
  passed=$((passed + p))
  failed=$((failed + f))
}

# print_skipped: one line, "N skipped" and then the names.
print_skipped() {
  local count
  count=$(wc -l <"$skipped_list")
  if [ "$count" -eq 0 ]; then
    echo "0 skipped"
  else
    printf '%s skipped: ' "$count"
    awk 'NR > 1 { printf ", " } { printf "%s", $0 } END { print "" }' "$skipped_list"
  fi
}
