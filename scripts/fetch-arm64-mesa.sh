#!/usr/bin/env bash
# Fetches Debian's arm64 OpenGL stack (glvnd, Mesa's EGL and llvmpipe, LLVM and the libraries they
# load) into a folder of the build, for the Mach-O test host that runs the bundle's arm64 slice
# under qemu-aarch64. Nothing of the machine changes: apt runs with a state of its own inside the
# folder (its own package lists and cache, arm64 as its only architecture), so neither dpkg's
# architectures nor the machine's lists or packages are touched. apt checks every download against
# the archive's signed index; the packages are only unpacked (dpkg -x), never installed.
# libc, libgcc and libstdc++ come from the cross toolchain (g++-aarch64-linux-gnu) instead.
# The archive is the machine's own: its apt sources for its Debian release (scripts/apt_sources.py),
# so a mirror the machine uses serves this too.
# Usage: scripts/fetch-arm64-mesa.sh [folder, default build/arm64-mesa]
# The GL libraries are then in FOLDER/root/usr/lib/aarch64-linux-gnu.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/arm64-mesa}

# Mesa draws the pictures, so its arm64 packages take the version of the machine's own amd64 Mesa,
# and two pictures then differ only by the machine they were drawn on. They are one build of one
# source and require each other's exact version, so each follows its amd64 twin.
same_as_machine=(libegl-mesa0 libgl1-mesa-dri libglapi-mesa libgbm1)
# Everything else takes the archive's current version: glvnd only hands the calls on to Mesa (any
# bookworm glvnd serves any bookworm Mesa), and the libraries below are what Mesa and LLVM load.
current=(
  libegl1 libglvnd0 libopengl0 libegl-dev libgl-dev
  libllvm15 libdrm2 libdrm-amdgpu1 libdrm-nouveau2 libdrm-radeon1
  libbsd0 libmd0 libedit2 libelf1 libexpat1 libffi8 libicu72 liblzma5 libsensors5 libtinfo6
  libwayland-client0 libwayland-server0 libx11-6 libx11-xcb1 libxau6 libxdmcp6
  libxcb1 libxcb-dri2-0 libxcb-dri3-0 libxcb-present0 libxcb-randr0 libxcb-sync1 libxcb-xfixes0
  libxshmfence1 libxml2 libz3-4 libzstd1 zlib1g
)

mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/sources.list.d" \
  "$dir/apt/preferences.d"
dir=$(cd "$dir" && pwd)
python3 "$root/scripts/apt_sources.py" --arch arm64 >"$dir/apt/sources.list.d/machine.sources"
# The lists stay between runs, so that a run after the first fetches only what changed.
apt_private=(-q -o APT::Architecture=arm64 -o APT::Architectures=arm64
  -o Dir::State::Lists="$dir/apt/lists" -o Dir::State::status=/dev/null -o Dir::Cache="$dir/apt/cache"
  -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/apt/sources.list.d"
  -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts="$dir/apt/preferences.d"
  -o APT::Sandbox::User=root)
# --error-on=any: a source that could not be read fails the update, not only a warning.
if ! apt-get "${apt_private[@]}" update --error-on=any >"$dir/apt/update.log" 2>&1; then
  cat "$dir/apt/update.log" >&2
  echo "fetch-arm64-mesa: apt could not read the arm64 package lists from the machine's sources" \
       "($dir/apt/sources.list.d/machine.sources, above)" >&2
  exit 1
fi

# The archive's current version of each package asked for, as PACKAGE=VERSION lines; a package
# it does not have is left out.
candidates() {
  apt-cache "${apt_private[@]}" policy "$@" 2>/dev/null |
    awk '/^[^ ]/ { name = $1; sub(/:$/, "", name) } /^  Candidate: / && $2 != "(none)" { print name "=" $2 }'
}
declare -A now
while IFS='=' read -r package version; do
  now[$package]=$version
done < <(candidates "${same_as_machine[@]}" "${current[@]}")
for package in "${same_as_machine[@]}" "${current[@]}"; do
  [ -n "${now[$package]:-}" ] || { echo "fetch-arm64-mesa: the archive has no arm64 $package" >&2; exit 1; }
done

packages=()
machine_arch=$(dpkg --print-architecture)
for package in "${same_as_machine[@]}"; do
  want=$(dpkg-query -W -f='${Version}' "$package:$machine_arch" 2>/dev/null || true)
  if [ -n "$want" ] && apt-cache "${apt_private[@]}" madison "$package" 2>/dev/null |
       awk -F ' [|] ' -v want="$want" '$2 == want { found = 1 } END { exit !found }'; then
    packages+=("$package=$want")
  elif [ -n "$want" ]; then
    echo "fetch-arm64-mesa: the archive no longer has $package $want (the machine's); taking ${now[$package]}"
    packages+=("$package=${now[$package]}")
  else
    echo "fetch-arm64-mesa: $package is not installed here; taking the archive's ${now[$package]}"
    packages+=("$package=${now[$package]}")
  fi
done
for package in "${current[@]}"; do
  packages+=("$package=${now[$package]}")
done

# The stamp is the list of what was fetched: a package the archive replaced fetches the stack again.
fetched=$(printf '%s\n' "${packages[@]}")
if [ -f "$dir/root/.fetched" ] && [ "$(cat "$dir/root/.fetched")" = "$fetched" ]; then
  exit 0
fi
# Unpacked beside the old stack and then put in its place, so the folder holds one whole stack.
rm -rf "$dir/debs" "$dir/root.new"
mkdir -p "$dir/debs" "$dir/root.new"
(cd "$dir/debs" && apt-get "${apt_private[@]}" download "${packages[@]}" >/dev/null)
for deb in "$dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$dir/root.new"
done
printf '%s\n' "$fetched" >"$dir/root.new/.fetched"
rm -rf "$dir/root" "$dir/debs" "$dir/apt/cache/archives"/*.deb
mv "$dir/root.new" "$dir/root"
echo "arm64 GL stack: ${#packages[@]} packages in $dir/root ($(du -sh "$dir/root" | cut -f1))"
