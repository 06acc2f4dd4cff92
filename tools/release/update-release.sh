#!/usr/bin/env bash
# Release tooling of the self-update: makes the signing key pair, signs a
# package with minisign (prehashed form) and writes the manifest "latest.json".
#
#   update-release.sh keygen --dir DIR [--no-password]
#       DIR/update.key (secret, 0600) and DIR/update.pub; never overwrites.
#       Prints the public key in the configuration's form (Base64 of update.pub).
#       Without --no-password minisign asks for a password for the secret key.
#   update-release.sh pubkey --pub FILE
#       Prints the configuration form of a public key file.
#   update-release.sh sign --key SECRET --package FILE --version V --url URL
#                          --out MANIFEST [--notes TEXT] [--date DATE] [--platform KEY]
#       Writes FILE.minisig (trusted comment "file:<name> version:<V>") and the
#       manifest naming URL as the package of KEY (default linux-x86_64);
#       DATE defaults to now (UTC, RFC 3339).
#
# The secret key never belongs in the repository.
set -euo pipefail

die() { echo "update-release: $*" >&2; exit 2; }
need() { command -v "$1" >/dev/null || die "$1 is not installed (tools/setup/setup.sh installs it)"; }

keygen() {
  local dir="" password=1
  while [ $# -gt 0 ]; do
    case $1 in
      --dir) dir=$2; shift 2 ;;
      --no-password) password=0; shift ;;
      *) die "keygen: unknown option $1" ;;
    esac
  done
  [ -n "$dir" ] || die "keygen: --dir is required"
  need minisign
  [ ! -e "$dir/update.key" ] && [ ! -e "$dir/update.pub" ] || die "keygen: $dir already holds a key pair"
  mkdir -p "$dir"
  local args=(-G -p "$dir/update.pub" -s "$dir/update.key" -c "talvexia update key")
  [ $password -eq 1 ] || args+=(-W)
  (umask 077 && minisign "${args[@]}" >/dev/null)
  chmod 600 "$dir/update.key"
  chmod 644 "$dir/update.pub"
  base64 -w0 "$dir/update.pub"
  echo
}

pubkey() {
  [ "${1:-}" = "--pub" ] && [ -n "${2:-}" ] || die "pubkey: --pub FILE is required"
  base64 -w0 "$2"
  echo
}

sign() {
  local key="" package="" version="" url="" out="" notes="" date="" platform="linux-x86_64"
  while [ $# -gt 0 ]; do
    case $1 in
      --key) key=$2; shift 2 ;;
      --package) package=$2; shift 2 ;;
      --version) version=$2; shift 2 ;;
      --url) url=$2; shift 2 ;;
      --out) out=$2; shift 2 ;;
      --notes) notes=$2; shift 2 ;;
      --date) date=$2; shift 2 ;;
      --platform) platform=$2; shift 2 ;;
      *) die "sign: unknown option $1" ;;
    esac
  done
  [ -n "$key" ] && [ -n "$package" ] && [ -n "$version" ] && [ -n "$url" ] && [ -n "$out" ] ||
    die "sign: --key, --package, --version, --url and --out are required"
  [ -f "$package" ] || die "sign: no file at $package"
  [[ $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]] ||
    die "sign: \"$version\" is not a semantic version"
  need minisign
  need jq
  [ -n "$date" ] || date=$(date -u +%Y-%m-%dT%H:%M:%SZ)
  local name signature tmp
  name=$(basename "$package")
  minisign -S -s "$key" -m "$package" -x "$package.minisig" -t "file:$name version:$version" >/dev/null
  signature=$(base64 -w0 "$package.minisig")
  tmp=$(mktemp "$out.XXXXXX")
  jq -n --arg version "$version" --arg notes "$notes" --arg date "$date" --arg platform "$platform" \
        --arg url "$url" --arg signature "$signature" \
     '{version: $version, notes: $notes, pub_date: $date,
       platforms: {($platform): {url: $url, signature: $signature}}}' >"$tmp"
  mv "$tmp" "$out"
}

command=${1:-}
[ $# -gt 0 ] && shift
case $command in
  keygen) keygen "$@" ;;
  pubkey) pubkey "$@" ;;
  sign) sign "$@" ;;
  *) die "usage: update-release.sh keygen|pubkey|sign ... (see the head of this file)" ;;
esac
