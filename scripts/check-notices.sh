#!/usr/bin/env bash
# THIRD-PARTY-NOTICES against this machine: every component taken from a Debian package names the
# upstream version installed here, every npm package the version cmake/macos/package-lock.json
# pins. Given archives, each must carry LICENSE and THIRD-PARTY-NOTICES as the repository has them.
# Usage: scripts/check-notices.sh [archive.zip|archive.tar.gz ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
notices=$root/THIRD-PARTY-NOTICES
lock=$root/cmake/macos/package-lock.json
fail() { echo "notices: $*" >&2; exit 1; }
[ -s "$root/LICENSE" ] || fail "the repository has no LICENSE"
[ -s "$notices" ] || fail "the repository has no THIRD-PARTY-NOTICES"

# "Source: Debian package NAME VERSION" or "Source: npm package NAME VERSION", VERSION upstream's.
sources=$(sed -n 's/^Source: *\(Debian\|npm\) package \([^ ]*\) \([^ ]*\)\( .*\)\{0,1\}$/\1 \2 \3/p' "$notices")
[ -n "$sources" ] || fail "THIRD-PARTY-NOTICES names no source package"
while read -r kind name listed; do
  case "$kind" in
    Debian)
      installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "$name is not installed"
      installed=${installed#*:}   # no epoch
      installed=${installed%-*}   # no Debian revision
      ;;
    npm)
      installed=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["packages"]["node_modules/" + sys.argv[2]]["version"])' \
                  "$lock" "$name" 2>/dev/null) || fail "$lock does not pin $name"
      ;;
  esac
  [ "$installed" = "$listed" ] || fail "THIRD-PARTY-NOTICES lists $name $listed, the build uses $installed"
done <<<"$sources"

# member ARCHIVE NAME: the contents of the one member called NAME, at the top or in a folder.
member() {
  local archive=$1 name=$2 list path
  case "$archive" in
    *.zip) list=$(unzip -Z1 "$archive") ;;
    *.tar.gz) list=$(tar -tzf "$archive") ;;
    *) fail "$archive: not a .zip or .tar.gz" ;;
  esac
  path=$(grep -E "(^|/)$name\$" <<<"$list" || true)
  [ -n "$path" ] || fail "$archive has no $name"
  [ "$(wc -l <<<"$path")" -eq 1 ] || fail "$archive has more than one $name"
  case "$archive" in
    *.zip) unzip -p "$archive" "$path" ;;
    *.tar.gz) tar -xzOf "$archive" "$path" ;;
  esac
}
for archive in "$@"; do
  for name in LICENSE THIRD-PARTY-NOTICES; do
    content=$(member "$archive" "$name") || exit 1
    [ "$content" = "$(cat "$root/$name")" ] || fail "$archive: its $name differs from the repository's"
  done
done
echo "notices: $(wc -l <<<"$sources") source packages at the listed versions${1:+; $# archives carry LICENSE and THIRD-PARTY-NOTICES}"
