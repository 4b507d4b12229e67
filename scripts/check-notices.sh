#!/usr/bin/env bash
# THIRD-PARTY-NOTICES against this machine: every component taken from a Debian package names the
# upstream version installed here, every npm package the version cmake/macos/package-lock.json
# pins, and every Debian source package built into splinterix-render.exe the version
# scripts/fetch-windows-libs.sh built (build-win/deps; without it, that of the installed binary
# packages made from the same source); each library that script builds must be listed. Given
# archives, each must carry LICENSE and THIRD-PARTY-NOTICES as the repository has them.
# Usage: scripts/check-notices.sh [archive.zip|archive.tar.gz ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
notices=$root/THIRD-PARTY-NOTICES
lock=$root/cmake/macos/package-lock.json
fail() { echo "notices: $*" >&2; exit 1; }
[ -s "$root/LICENSE" ] || fail "the repository has no LICENSE"
[ -s "$notices" ] || fail "the repository has no THIRD-PARTY-NOTICES"

# upstream VERSION: a Debian version without its epoch, revision or repacking suffix (+dfsg).
upstream() {
  local version=${1#*:}
  version=${version%-*}
  printf '%s\n' "${version%%[.+~]dfsg*}"
}
windows_built=$root/build-win/deps/root/.built
# "Source: Debian package NAME VERSION", "Source: npm package NAME VERSION" or "Source: Debian
# source package NAME VERSION", VERSION upstream's.
sources=$(sed -n 's/^Source: *\(Debian\|npm\|Debian source\) package \([^ ]*\) \([^ ]*\)\( .*\)\{0,1\}$/\1 \2 \3/p' "$notices" |
          sed 's/^Debian source /Debian-source /')
[ -n "$sources" ] || fail "THIRD-PARTY-NOTICES names no source package"
while read -r kind name listed; do
  case "$kind" in
    Debian-source)
      if [ -f "$windows_built" ]; then
        installed=$(sed -n "s/^$name=//p" "$windows_built")
        [ -n "$installed" ] || fail "THIRD-PARTY-NOTICES lists $name, which scripts/fetch-windows-libs.sh did not build"
      else
        installed=$(dpkg-query -W -f='${source:Package} ${source:Version}\n' 2>/dev/null |
                    awk -v name="$name" '$1 == name && !seen++ { print $2 }')
        [ -n "$installed" ] || fail "no installed package is built from $name"
      fi
      installed=$(upstream "$installed")
      ;;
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
# Each library built into splinterix-render.exe is listed.
if [ -f "$windows_built" ]; then
  while IFS== read -r name _; do
    grep -qxF "Debian-source $name" <<<"$(awk '{ print $1, $2 }' <<<"$sources")" ||
      fail "splinterix-render.exe is built with $name ($windows_built); THIRD-PARTY-NOTICES does not list it"
  done < <(grep -E '^[^ ]+=' "$windows_built")
fi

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
