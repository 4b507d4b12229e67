#!/usr/bin/env bash
# Fetches Debian's arm64 OpenGL stack (glvnd, Mesa's EGL and llvmpipe, LLVM and the libraries they
# load) into a folder of the build, for the Mach-O test host that runs the bundle's arm64 slice
# under qemu-aarch64. Nothing of the machine changes: apt runs with a state of its own inside the
# folder (its own package lists and cache, arm64 as its only architecture), so neither dpkg's
# architectures nor the machine's lists or packages are touched. apt checks every download against
# the archive's signed index; the packages are only unpacked (dpkg -x), never installed.
# libc, libgcc and libstdc++ come from the cross toolchain (g++-aarch64-linux-gnu) instead.
# Usage: scripts/fetch-arm64-mesa.sh [folder, default build/arm64-mesa]
# The GL libraries are then in FOLDER/root/usr/lib/aarch64-linux-gnu.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/arm64-mesa}

# The same versions as the amd64 Mesa the Linux module draws with, so that two pictures differ
# only by the machine they were drawn on. A pin the archive no longer has fails the download.
pins=(
  libegl1=1.6.0-1 libglvnd0=1.6.0-1 libopengl0=1.6.0-1 libegl-dev=1.6.0-1 libgl-dev=1.6.0-1
  libegl-mesa0=22.3.6-1+deb12u2 libgl1-mesa-dri=22.3.6-1+deb12u2 libglapi-mesa=22.3.6-1+deb12u2
  libgbm1=22.3.6-1+deb12u2 libllvm15=1:15.0.6-4+b1
  libdrm2=2.4.114-1+b1 libdrm-amdgpu1=2.4.114-1+b1 libdrm-nouveau2=2.4.114-1+b1
  libdrm-radeon1=2.4.114-1+b1
  libbsd0=0.11.7-2 libmd0=1.0.4-2 libedit2=3.1-20221030-2 libelf1=0.188-2.1 libexpat1=2.5.0-1+deb12u5
  libffi8=3.4.4-1 libicu72=72.1-3+deb12u1 liblzma5=5.4.1-1+deb12u2 libsensors5=1:3.6.0-7.1
  libtinfo6=6.4-4 libwayland-client0=1.21.0-1 libwayland-server0=1.21.0-1
  libx11-6=2:1.8.4-2+deb12u2 libx11-xcb1=2:1.8.4-2+deb12u2 libxau6=1:1.0.9-1 libxdmcp6=1:1.1.2-3
  libxcb1=1.15-1 libxcb-dri2-0=1.15-1 libxcb-dri3-0=1.15-1 libxcb-present0=1.15-1 libxcb-randr0=1.15-1
  libxcb-sync1=1.15-1 libxcb-xfixes0=1.15-1 libxshmfence1=1.3-1
  libxml2=2.9.14+dfsg-1.3~deb12u6 libz3-4=4.8.12-3.1 libzstd1=1.5.4+dfsg2-5+deb12u1
  zlib1g=1:1.2.13.dfsg-1+deb12u1
)
stamp=$(printf '%s\n' "${pins[@]}" | sha256sum | cut -c1-16)
if [ -f "$dir/root/.pins-$stamp" ]; then
  exit 0
fi

rm -rf "$dir"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/debs" "$dir/root"
dir=$(cd "$dir" && pwd)
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  echo "deb [arch=arm64 signed-by=$keyring] http://deb.debian.org/debian bookworm main"
  echo "deb [arch=arm64 signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main"
  echo "deb [arch=arm64 signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
} > "$dir/apt/sources.list"
apt_private=(-q -o APT::Architecture=arm64 -o APT::Architectures=arm64
  -o Dir::State::Lists="$dir/apt/lists" -o Dir::State::status=/dev/null -o Dir::Cache="$dir/apt/cache"
  -o Dir::Etc::SourceList="$dir/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent -o APT::Sandbox::User=root)
apt-get "${apt_private[@]}" update >/dev/null
(cd "$dir/debs" && apt-get "${apt_private[@]}" download "${pins[@]}" >/dev/null)
for deb in "$dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$dir/root"
done
rm -rf "$dir/apt" "$dir/debs"
touch "$dir/root/.pins-$stamp"
echo "arm64 GL stack: ${#pins[@]} packages in $dir/root ($(du -sh "$dir/root" | cut -f1))"
