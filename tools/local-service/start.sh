#!/usr/bin/env bash
# Starts the local stand-in service in the background, waits for its ready
# line, and prints where it listens. `start.sh stop` stops the one it started.
#
#   start.sh [DATA_DIR | --data DIR] [service options...]   (options: npm start -- --help)
#   start.sh stop
#
# TALVEXIA_UPDATE_KEY, when set, names the minisign secret key file to sign
# updates with (public key beside it as .pub; both made when missing).
#
# Files (default under build/local-service of the checkout, or $LOCAL_SERVICE_RUN_DIR):
#   service.log   everything the service prints, sign-in codes included
#   service.pid   its process id
#   ready.json    the ready line: every origin, the client id, the update public key
#   data/         the data folder, unless --data is given
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
run_dir=${LOCAL_SERVICE_RUN_DIR:-$root/build/local-service}
pid_file=$run_dir/service.pid
log_file=$run_dir/service.log
ready_file=$run_dir/ready.json

running_pid() {
  [ -f "$pid_file" ] || return 1
  local pid
  pid=$(cat "$pid_file")
  # Only our own process counts; a recycled pid of something else does not.
  if [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q "local-service/src/main.ts"; then
    echo "$pid"
    return 0
  fi
  return 1
}

if [ "${1:-}" = "stop" ]; then
  if pid=$(running_pid); then
    kill "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    echo "local service stopped (pid $pid)"
  else
    echo "local service is not running"
  fi
  rm -f "$pid_file"
  exit 0
fi

if pid=$(running_pid); then
  echo "local service already running (pid $pid); stop it with: $0 stop" >&2
  cat "$ready_file"
  exit 0
fi

if [ ! -x "$here/node_modules/.bin/tsx" ]; then
  echo "local service: its packages are missing; run tools/setup/setup.sh first" >&2
  exit 1
fi

args=()
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  args+=(--data "$1")
  shift
fi
args+=("$@")
[ -n "${TALVEXIA_UPDATE_KEY:-}" ] && args+=(--update-key "$TALVEXIA_UPDATE_KEY")
has_data=no
for a in "${args[@]}"; do [ "$a" = "--data" ] && has_data=yes; done
mkdir -p "$run_dir"
[ "$has_data" = yes ] || args+=(--data "$run_dir/data")

: >"$log_file"
rm -f "$ready_file"
cd "$here"
nohup node --import tsx "$here/src/main.ts" "${args[@]}" >>"$log_file" 2>&1 </dev/null &
pid=$!
echo "$pid" >"$pid_file"

for _ in $(seq 300); do
  if ready=$(grep -m1 '^{"ready":true' "$log_file"); then
    echo "$ready" >"$ready_file"
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "local service failed to start:" >&2
    cat "$log_file" >&2
    rm -f "$pid_file"
    exit 1
  fi
  sleep 0.1
done
if [ ! -f "$ready_file" ]; then
  echo "local service did not get ready in 30 s; see $log_file" >&2
  kill "$pid" 2>/dev/null || true
  rm -f "$pid_file"
  exit 1
fi

node -e '
const r = JSON.parse(process.argv[1]);
const rows = [["product API", r.api], ["notification socket", r.ws], ["identity provider API", r.idp],
  ["hosted sign-in pages", r.auth], ["logos", r.logos], ["update manifest", r.manifest],
  ["analytics", r.analytics], ["web application", r.web], ["control", r.control]];
console.log(`local service running (pid ${process.argv[2]}), data in ${r.data_dir}`);
for (const [name, url] of rows) console.log(`  ${name.padEnd(22)} ${url}`);
console.log(`Sign in with any e-mail address; the code appears in ${process.argv[3]}`);
console.log(`  or: curl -s "${r.control}/codes/last?email=you@example.test"`);
console.log(`Push a job: curl -s -X POST -H "Content-Type: application/json" -d "{}" ${r.control}/push`);
' "$ready" "$pid" "$log_file"
echo "$ready"
