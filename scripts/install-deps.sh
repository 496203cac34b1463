#!/usr/bin/env bash
# Installs the Debian 12 packages that Quillo needs. Idempotent: packages already present are left
# alone, and nothing runs when all are there.
#
# Usage: scripts/install-deps.sh [--run]
#   --run   only what building and running the shell needs (scripts/run.sh); without it, also
#           what the tests, benchmarks, sanitizers and fuzzers need.
set -euo pipefail

# GTK 3 and the engine's GTK 3 API: the toolkit the build chooses on Debian 12 (see README.md).
packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libepoxy-dev libsoup-3.0-dev libx11-dev
  libicu-dev libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  libgl1-mesa-dri fonts-dejavu-core
  xvfb xauth x11-utils
)
if [ "${1:-}" != "--run" ]; then
  packages+=(
    git libgtest-dev libgmock-dev libbenchmark-dev nodejs
    libxtst-dev xdotool dbus
    gstreamer1.0-tools gstreamer1.0-plugins-good
    python3-gi gir1.2-atspi-2.0 at-spi2-core weston libjs-codemirror
    clang libclang-rt-14-dev clang-format
    libgtk-4-dev libwebkitgtk-6.0-dev
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
