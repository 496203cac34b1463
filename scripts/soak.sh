#!/usr/bin/env bash
# Runs the long soak: 100000 calls from one page to the shell, half over the ipc scheme and half
# over the message channel, with the shell's resident memory watched. Builds what is missing
# first (Debug, tests on, in its own build folder), then runs the soak test alone on a private
# virtual X server and D-Bus session bus, with HOME and the XDG folders in a temporary folder
# that is removed at the end. The exit status is the test's.
#
# Usage: scripts/soak.sh [extra arguments for the test program, such as --gtest_repeat=2]
# Environment: QUILLO_SOAK_CALLS (number of calls, default 100000), QUILLO_SOAK_BUILD (build
# folder, default build/soak), QUILLO_SOAK_PORT (loopback port compiled into the shell, default
# 47831).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
source scripts/xvfb.sh

build="${QUILLO_SOAK_BUILD:-$repo/build/soak}"
port="${QUILLO_SOAK_PORT:-47831}"
export QUILLO_SOAK_CALLS="${QUILLO_SOAK_CALLS:-100000}"

scripts/install-deps.sh
cmake --preset soak -B "$build" "-DQUILLO_APP_URL=http://127.0.0.1:$port/app/" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quillo_soak_tests

enter_private_session quillo-soak 180
echo "Soaking with $QUILLO_SOAK_CALLS calls on the virtual X server $DISPLAY"

status=0
dbus-run-session -- "$build/tests/e2e/quillo_soak_tests" "$@" || status=$?
exit "$status"
