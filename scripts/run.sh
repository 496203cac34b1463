#!/usr/bin/env bash
# Builds and runs the Quillo shell, installing what is missing first.
#
# Usage: scripts/run.sh [APP_URL]
#   Without APP_URL: builds the `demo` preset and serves the bundled demo app on
#   http://127.0.0.1:47800/app/ while the shell runs.
#   With APP_URL: builds the shell pointed at that address in build/custom.
# Without any display ($DISPLAY and $WAYLAND_DISPLAY unset) the shell runs under a virtual X
# server, where nothing is visible. The exit status is the shell's.
set -euo pipefail

usage() { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; }
case "${1:-}" in -h | --help) usage; exit 0 ;; esac
if [ $# -gt 1 ]; then
  usage >&2
  exit 2
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
source scripts/xvfb.sh

scripts/install-deps.sh --run

server_pid=""
log_dir="$(mktemp -d "${TMPDIR:-/tmp}/quillo-run.XXXXXX")"
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  stop_xvfb
  rm -rf "$log_dir"
}
trap cleanup EXIT

if [ $# -eq 0 ]; then
  build=build/demo
  cmake --preset demo
  cmake --build --preset demo --parallel "$(nproc)" --target quillo-desktop quillo-demo-server

  "$build/demo/quillo-demo-server" --port 47800 >"$log_dir/server.log" 2>&1 &
  server_pid=$!
  # Wait until the server answers, or has given up (such as when the port is taken).
  for _ in $(seq 100); do
    if ! kill -0 "$server_pid" 2>/dev/null; then
      cat "$log_dir/server.log" >&2
      echo "The demo server did not start." >&2
      server_pid=""
      exit 1
    fi
    (exec 3<>/dev/tcp/127.0.0.1/47800) 2>/dev/null && break
    sleep 0.1
  done
  echo "Serving the demo app at http://127.0.0.1:47800/app/"
else
  build=build/custom
  cmake --preset default -B "$build" "-DQUILLO_APP_URL=$1"
  cmake --build "$build" --parallel "$(nproc)" --target quillo-desktop
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  start_xvfb 99 "$log_dir/xvfb.log"
  export DISPLAY="$XVFB_DISPLAY"
  echo "No display found: running under a virtual X server (Xvfb) on $DISPLAY; nothing will be visible."
fi

status=0
"$build/quillo-desktop" || status=$?
exit "$status"
