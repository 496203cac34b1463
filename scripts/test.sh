#!/usr/bin/env bash
# Installs what is missing, builds everything with the `test` preset and runs every test (ctest).
# The end-to-end tests get a private virtual X server and D-Bus session bus, and every user folder
# (HOME and the XDG homes) points into a temporary folder that is removed at the end, so nothing
# touches the real home. Then the end-to-end tests that do not depend on X11 (label "wayland")
# run again under a private headless weston. The exit status is ctest's, non-zero when either
# run failed.
#
# Usage: scripts/test.sh [extra ctest arguments, such as -L unit or -R ShellTest]
# The shell is built on the toolkit the build chooses (GTK 3 on Debian 12, see README.md);
# QUILLO_GTK=4 builds and tests the GTK 4 one instead, in build/test-gtk4.
# QUILLO_TEST_PORT (default 47811) is the loopback port compiled into the shell under test; the
# end-to-end tests take it and a few above it, so two test sessions (say, in two work trees) run
# side by side when their ports are at least 100 apart.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
source scripts/xvfb.sh

preset=test
[ "${QUILLO_GTK:-}" = 4 ] && preset=test-gtk4

scripts/install-deps.sh
cmake --preset "$preset" "-DQUILLO_APP_URL=http://127.0.0.1:${QUILLO_TEST_PORT:-47811}/app/"
cmake --build --preset "$preset" --parallel "$(nproc)"

enter_private_session quillo-test 140
echo "Running the tests on the virtual X server $DISPLAY"

status=0
dbus-run-session -- ctest --preset "$preset" -LE wayland "$@" || status=$?

# The end-to-end tests that do not depend on X11 run once more under a headless Wayland
# compositor, each with a fresh session bus as above.
start_weston "$WORK/weston.log"
echo "Running the display-independent end-to-end tests under headless weston ($WESTON_SOCKET)"
env -u DISPLAY WAYLAND_DISPLAY="$WESTON_SOCKET" \
  dbus-run-session -- ctest --preset "$preset" -L wayland "$@" || status=$?
exit "$status"
