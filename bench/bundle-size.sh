#!/usr/bin/env bash
# Builds the front end's release bundle into the build tree and reports the
# bytes of its JavaScript beside the budget, and what weighs most in it. The
# source maps are hidden ones: the scripts are byte for byte those the asset
# table embeds.
#   bench/bundle-size.sh [BUILD_DIR] [ROWS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/bench}
dist="$root/$build/web-dist-release"
npm --prefix "$root/web" run build --silent -- --outDir "$dist" --emptyOutDir --mode profile-release --logLevel error --sourcemap hidden
node "$root/bench/bundle-size.mjs" "$dist" "${2:-15}"
