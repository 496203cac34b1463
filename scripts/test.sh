#!/usr/bin/env bash
# Installs what is missing, builds everything with the `test` preset and runs every test (ctest).
# The end-to-end tests get a private virtual X server and D-Bus session bus, and every user folder
# (HOME and the XDG homes) points into a temporary folder that is removed at the end, so nothing
# touches the real home. The exit status is ctest's.
#
# Usage: scripts/test.sh [extra ctest arguments, such as -L unit or -R ShellTest]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
source scripts/xvfb.sh

scripts/install-deps.sh
cmake --preset test
cmake --build --preset test --parallel "$(nproc)"

work="$(mktemp -d "${TMPDIR:-/tmp}/quillo-test.XXXXXX")"
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mkdir -p "$work/home" "$work/data" "$work/cache" "$work/config" "$work/runtime"
chmod 0700 "$work/runtime"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"

start_xvfb 140 "$work/xvfb.log"
export DISPLAY="$XVFB_DISPLAY"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
echo "Running the tests on the virtual X server $DISPLAY"

status=0
dbus-run-session -- ctest --preset test "$@" || status=$?
exit "$status"
