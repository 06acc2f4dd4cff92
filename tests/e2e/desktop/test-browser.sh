#!/usr/bin/env bash
# The test desktop's default web browser: logs every address it is given,
# then opens it in headless Chromium with a fresh profile (a headless one does
# not take addresses handed over by a later start on the same profile), in a
# process group of its own whose id it leaves in FOLDER/pids for the desktop
# to end.
#   test-browser.sh FOLDER ADDRESS...
set -u
folder=$1
shift
for address in "$@"; do printf '%s\n' "$address" >>"$folder/addresses.log"; done
profile=$(mktemp -d "$folder/profile.XXXXXX")
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync "--user-data-dir=$profile"
  # Not the session's keyring: it would wait for an unlock prompt nobody answers.
  --password-store=basic)
# Chromium's sandbox refuses to run as root.
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
setsid /usr/bin/chromium "${flags[@]}" "$@" </dev/null >>"$folder/chromium.log" 2>&1 &
echo $! >>"$folder/pids"
