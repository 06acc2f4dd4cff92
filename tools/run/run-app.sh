#!/usr/bin/env bash
# Starts the local stand-in service (when present) and the app of the given
# build tree. Without a display the app runs under a virtual one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build/local}
app="$root/$build/talvexia"
[ -x "$app" ] || { echo "no app at $app: run 'make build' first" >&2; exit 1; }

pids=()
service_started=false
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if $service_started; then "$root/tools/local-service/start.sh" stop >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT INT TERM

if [ -x "$root/tools/local-service/start.sh" ]; then
  data="$root/$build/local-service-data"
  mkdir -p "$data"
  # Returns once the service is ready; it signs updates with the build's local key.
  TALVEXIA_UPDATE_KEY="$root/$build/keys/local-update.key" \
    "$root/tools/local-service/start.sh" "$data"
  service_started=true
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=:${TALVEXIA_VIRTUAL_DISPLAY:-77}
  echo "No display found: starting the app under a virtual display $display."
  echo "To look at it:  DISPLAY=$display import -window root /tmp/talvexia.png  (then open the PNG)"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi
export NO_AT_BRIDGE=1
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec_cmd=(dbus-run-session -- "$app")
else
  exec_cmd=("$app")
fi
"${exec_cmd[@]}"
