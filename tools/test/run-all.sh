#!/usr/bin/env bash
# Builds and runs every suite: the native tests (once plainly, once the unit
# suites under AddressSanitizer + UndefinedBehaviorSanitizer), a short pass of
# every fuzz target, then every Node package's Vitest suite. Ends with the skipped tests on a line of their own
# ("N skipped: ...", counted as neither passed nor failed), then one line
# "N passed, N failed" over all.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(nproc)
summary_dir=$(mktemp -d)
trap 'rm -rf "$summary_dir"' EXIT
passed=0
failed=0
status=0
skipped_list="$summary_dir/skipped"
: >"$skipped_list"
. "$root/tools/test/counts.sh"

note() { printf '\n== %s\n' "$*"; }

# Native: configure, build, run under a virtual display and a private session bus.
run_ctest() {  # dir label-regex name
  local dir=$1 labels=$2 name=$3 log="$summary_dir/$3.log"
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
      ctest --output-on-failure -j "$jobs" ${labels:+-L "$labels"} --timeout 300) 2>&1 | tee "$log"
  local failed_before=$failed
  if ! count_ctest "$log" "$name"; then
    if grep -q 'No tests were found' "$log"; then return 0; fi
    echo "$name: no CTest summary (the run broke)"; failed=$((failed + 1)); status=1; return
  fi
  [ "$failed" -eq "$failed_before" ] || status=1
}

build_tree() {  # dir extra-cmake-args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DTALVEXIA_PROFILE=local "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

export NO_AT_BRIDGE=1
note "native tests"
if build_tree build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_ctest build/test "" native
else
  echo "native build failed"; failed=$((failed + 1)); status=1
fi

note "native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
if build_tree build/asan -DCMAKE_BUILD_TYPE=Debug -DTALVEXIA_SANITIZE=ON; then
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
  LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/test/lsan.supp:print_suppressions=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    run_ctest build/asan "^unit$" asan
else
  echo "sanitizer build failed"; failed=$((failed + 1)); status=1
fi

# Fuzz targets: a short pass of each on its seeds, all at once; one pass or
# failure per target.
note "fuzz targets, 20 s each"
fuzz_summary="$summary_dir/fuzz"
: >"$fuzz_summary"
bash "$root/tools/fuzz/run-fuzz.sh" 20 "$summary_dir/fuzz-work" "$fuzz_summary" || status=1
fuzz_passed=$(grep -c ' passed$' "$fuzz_summary")
fuzz_failed=$(grep -c ' failed$' "$fuzz_summary")
passed=$((passed + fuzz_passed))
if [ "$fuzz_passed" -eq 0 ] && [ "$fuzz_failed" -eq 0 ]; then
  echo "fuzz targets: none ran (the build broke)"; fuzz_failed=1
fi
failed=$((failed + fuzz_failed))

# End to end: tests/e2e, one of the Node packages below, drives the app just
# built, each test file on a throwaway desktop of its own.
export TALVEXIA_APP="$root/build/test/talvexia"

# One Vitest run with its JSON report, counted under `name`.
run_vitest() {  # dir report name [vitest arguments...]
  local dir=$1 report=$2 name=$3 rc
  shift 3
  (cd "$dir" && npx vitest run --reporter=default --reporter=json --outputFile="$report" "$@")
  rc=$?
  if [ -f "$report" ]; then
    count_vitest "$report" "$name"
  else
    failed=$((failed + 1))
  fi
  [ $rc -eq 0 ] || status=1
}

# The end-to-end scenarios that run on Wayland too.
wayland_scenarios=(scenarios/window.test.ts scenarios/lifecycle.test.ts scenarios/focus.test.ts scenarios/harness.test.ts)
ran() { node -e 'const r = require(process.argv[1]); console.log(r.numPassedTests + r.numFailedTests)' "$1" 2>/dev/null || echo 0; }
on_x11=0
on_wayland=0

# Node packages: every folder with a package.json that has a "test" script.
while IFS= read -r pkg; do
  dir=$(dirname "$pkg")
  node -e 'process.exit(require(process.argv[1]).scripts?.test ? 0 : 1)' "$root/$pkg" || continue
  note "vitest in $dir"
  if [ "$dir" = tests/e2e ]; then
    # The scenario files side by side, a report each, the desktop scenarios
    # once more on a Wayland desktop (headless sway) in the same pool: window,
    # close to the tray and back, tray menu, toasts and their clicks, focus,
    # hand-over, the harness's own display checks. It prints its wall time.
    reports="$summary_dir/e2e-reports"
    wayland=()
    for file in "${wayland_scenarios[@]}"; do wayland+=(--wayland "$file"); done
    (cd "$dir" && node --import tsx src/run-files.ts --reports "$reports" "${wayland[@]}")
    rc=$?
    found=false
    for report in "$reports"/*.json; do
      [ -f "$report" ] || continue
      case $report in
        *.wayland.json) count_vitest "$report" "$dir on Wayland"; on_wayland=$((on_wayland + $(ran "$report"))) ;;
        *) count_vitest "$report" "$dir"; on_x11=$((on_x11 + $(ran "$report"))) ;;
      esac
      found=true
    done
    $found || failed=$((failed + 1))
    [ $rc -eq 0 ] || status=1
    echo "end-to-end scenarios run: $on_x11 on X11, $on_wayland on Wayland"
    continue
  fi
  run_vitest "$dir" "$summary_dir/$(echo "$dir" | tr '/' '_').json" "$dir"
done < <(git ls-files --cached --others --exclude-standard '*package.json' | grep -v node_modules | sort)

echo
print_skipped
echo "$passed passed, $failed failed"
exit $status
