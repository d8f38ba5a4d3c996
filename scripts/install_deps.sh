#!/bin/bash
# Installs what Wayfern needs to build, run and test on Debian 12; does nothing when all is there.
# Usage: install_deps.sh [run|test|fuzz]
set -euo pipefail
what=${1:-test}

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qcoro-qt6-dev nlohmann-json3-dev
          libavahi-compat-libdnssd-dev qt6-image-formats-plugins fonts-inter fonts-material-design-icons-iconfont
          fonts-noto-color-emoji
          libgl-dev)
if [ "$what" = test ]; then
  # Real peers for tests (QtWebSockets, Python websockets, avahi-publish, curl) and the namespace tools.
  packages+=(qt6-websockets-dev googletest libgtest-dev libgmock-dev libbenchmark-dev python3 python3-websockets avahi-daemon avahi-utils
             dbus iproute2 util-linux curl)
fi
if [ "$what" = fuzz ]; then
  # libFuzzer and the sanitizer runtimes come with clang; llvm-14 has the symbolizer for reports.
  packages+=(clang libclang-rt-14-dev llvm-14)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
