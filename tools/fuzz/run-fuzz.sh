#!/usr/bin/env bash
# Builds the fuzz targets (clang, sanitizers, tree build/fuzz) and runs each
# for SECONDS on its seed corpus, several at once, then prints per target:
# executions, executions per second, coverage (libFuzzer's cov/ft) and
# findings with their reproducers. New inputs go to WORK/<target>/corpus,
# never into the seeds.
#   run-fuzz.sh SECONDS WORK [SUMMARY]
# SUMMARY, when given, gets one line "<target> passed|failed" per target.
# FUZZ_BUILD_DIR, FUZZ_JOBS and FUZZ_TARGETS change the tree, how many run at
# once and which run.
# Exits non-zero when a target found something or did not run.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:?seconds per target}
work=${2:?work folder}
summary=${3:-/dev/null}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
cd "$root"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTALVEXIA_PROFILE=local \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVEXIA_FUZZ=ON -DTALVEXIA_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$jobs" || exit 1

# FUZZ_TARGETS picks some of them by name; all by default.
targets=()
for source in tests/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
if [ -n "${FUZZ_TARGETS:-}" ]; then read -r -a targets <<<"$FUZZ_TARGETS"; fi
mkdir -p "$work"

run_one() {  # target
  local t=$1 dir="$work/$1" args=()
  mkdir -p "$dir/corpus" "$dir/findings"
  [ -f "tests/fuzz/dict/$t.dict" ] && args+=("-dict=tests/fuzz/dict/$t.dict")
  "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -rss_limit_mb=4096 -artifact_prefix="$dir/findings/" "${args[@]}" \
    "$dir/corpus" "tests/fuzz/corpus/$t" >"$dir/log" 2>&1
  echo $? >"$dir/rc"
}
export -f run_one
export work build seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '\n%-18s %14s %10s %7s %7s  %s\n' target executions exec/s cov ft findings
for t in "${targets[@]}"; do
  dir="$work/$t"
  log="$dir/log"
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -n 1)
  cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  findings=$(find "$dir/findings" -type f | sort)
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  if [ -z "$findings" ] && [ "$rc" = 0 ]; then
    printf '%-18s %14s %10s %7s %7s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" none
    echo "$t passed" >>"$summary"
  else
    status=1
    printf '%-18s %14s %10s %7s %7s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" \
      "$(wc -l <<<"${findings:-x}") (exit $rc)"
    echo "$t failed" >>"$summary"
    # What it found and how to replay it.
    grep -E -m 3 'ERROR: |SUMMARY: |Test unit written' "$log" | sed 's/^/    /'
    for f in $findings; do
      echo "    reproduce: $build/tests/fuzz/fuzz_$t $f"
      echo "    input (base64): $(head -c 512 "$f" | base64 -w 0)"
    done
  fi
done
exit $status
