#!/usr/bin/env bash
# The front end's bundle size and asset lookup, then start-up, memory, idle
# activity and the bridge of the app beside the bare WebKitGTK reference, on
# the end-to-end desktop with a user signed in against the stand-in; then push to
# notification on a desktop of its own. RUNS, IDLE_SECONDS and PUSHES shorten
# the runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/bench}
bash "$root/bench/bundle-size.sh" "$build"
"$root/$build/bench/asset_lookup"
runner=(python3 "$root/bench/startup_memory.py" --app "$root/$build/talvexia"
        --bare "$root/$build/bench/bare_webview" --dist "$root/$build/web-dist" --runs "${RUNS:-5}"
        --idle "${IDLE_SECONDS:-10}" --same-rendering --signed-in "$root/tests/e2e")
# The desktop brings its own X server and bus; these serve only when it cannot start.
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "${runner[@]}"
else
  dbus-run-session -- "${runner[@]}"
fi
# After the start-up part: its desktop holds the stand-in's ports until it ends.
(cd "$root/tests/e2e" && TALVEXIA_APP="$root/$build/talvexia" node --import tsx "$root/bench/push-latency.mts")
