#!/usr/bin/env bash
# Builds the benchmarks (Release, in their own build folder) and prints one table that compares
# a bare web view (the baseline) with the shell on the rendering path it chooses, the shell held
# on the GPU path, the bare web view on the lean path and the shell on the lean path with the
# engine's compositor kept: window mapped, first paint, memory of the process tree, the round
# trip of calls, frame rates of an animation and a scroll (seen by the page and on the screen),
# key press to screen, WebGL and video; then the host side alone (Google Benchmark).
#
# Then typing in editors of the kinds hosted apps use (a code editor, CodeMirror 5 from npm when
# npm can fetch it, a contenteditable field, a textarea and a text field in a dialog over a large
# SVG drawing), with the same five programs, the shell built without its input gate (a second
# build folder beside the first) and GNOME Web (Debian's epiphany-browser, when installed, the
# same engine's GTK 3 port): key press to screen, also right after a click and pointer motion,
# where that time goes, and how fast each takes a burst of keys typed at machine speed.
#
# The shell's GTK 4 build runs beside the build's choice (GTK 3 on Debian 12), on the path it
# chooses (gtk4) and held on the GPU path (gtk4-gpu); it is built in a third folder.
#
# Usage: scripts/bench.sh [--pairs N] [--typing-pairs N] [--typing-only] [--no-host]
#   --pairs N          interleaved rounds of the five programs (default 7; a round takes about
#                      5 min)
#   --typing-pairs N   interleaved rounds of the typing figures (default 3; about 5 min a round)
#   --typing-only      only the typing figures
#   --no-host          skip the host-side benchmark
# Environment: QUILLO_BENCH_BUILD (build folder, default build/bench), QUILLO_BENCH_PORT (loopback
# port compiled into the programs, default 47821).
# The programs run one after the other on a private virtual X server (Xvfb) and D-Bus session
# bus, each with fresh HOME and XDG folders. Other work on the machine disturbs the timings: the
# load average is printed with the table.
set -euo pipefail

usage() { sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; }
pairs=7
typing_pairs=3
main=1
host=1
while [ $# -gt 0 ]; do
  case "$1" in
    --pairs) [ $# -ge 2 ] || { usage >&2; exit 2; }; pairs=$2; shift 2 ;;
    --typing-pairs) [ $# -ge 2 ] || { usage >&2; exit 2; }; typing_pairs=$2; shift 2 ;;
    --typing-only) main=0; host=0; shift ;;
    --no-host) host=0; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
source scripts/xvfb.sh

build="${QUILLO_BENCH_BUILD:-$repo/build/bench}"
port="${QUILLO_BENCH_PORT:-47821}"
video="$build/bench/clip.webm"

scripts/install-deps.sh
if [ ! -s "$video" ]; then
  mkdir -p "$(dirname "$video")"
  # Five seconds of 1280x720 at 30 frames a second, every frame moved, in a format the engine
  # plays (VP8, WebM).
  gst-launch-1.0 -q videotestsrc num-buffers=150 pattern=smpte horizontal-speed=8 \
    ! video/x-raw,width=1280,height=720,framerate=30/1 ! vp8enc deadline=1 ! webmmux \
    ! filesink "location=$video"
fi
cmake --preset bench -B "$build" "-DQUILLO_APP_URL=http://127.0.0.1:$port/app/" >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
  --target quillo-desktop quillo-bench-baseline quillo-bench-driver quillo-host-bench
# The shell without its input gate, for the typing figures: what keeping clicks behind keys costs.
ungated="$build-ungated"
cmake --preset bench -B "$ungated" "-DQUILLO_APP_URL=http://127.0.0.1:$port/app/" \
  -DQUILLO_INPUT_GATE=OFF >/dev/null
cmake --build "$ungated" --parallel "$(nproc)" --target quillo-desktop
# The shell on the other toolkit: GTK 4 beside the build's choice (GTK 3 on Debian 12).
other="$build-gtk4"
cmake --preset bench -B "$other" "-DQUILLO_APP_URL=http://127.0.0.1:$port/app/" \
  -DQUILLO_GTK=4 >/dev/null 2>&1
cmake --build "$other" --parallel "$(nproc)" --target quillo-desktop

work="$(mktemp -d "${TMPDIR:-/tmp}/quillo-bench.XXXXXX")"
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# One runtime folder for the session, as on a desktop; each run gets fresh data folders.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
start_xvfb 170 "$work/xvfb.log"
export DISPLAY="$XVFB_DISPLAY"
# The driver counts the X server's CPU time with the programs'.
export QUILLO_BENCH_XSERVER_PID="$XVFB_PID"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
echo "Load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

# The code editor for the typing figures: CodeMirror 5, a single script and style sheet.
codemirror="$build/bench/npm/node_modules/codemirror"
if [ ! -s "$codemirror/lib/codemirror.js" ] && command -v npm >/dev/null; then
  npm install --silent --no-audit --no-fund --prefix "$build/bench/npm" codemirror@5 >/dev/null ||
    echo "npm could not fetch CodeMirror: the typing figures leave the code editor out"
fi
[ -s "$codemirror/lib/codemirror.js" ] || codemirror=""

programs=(--env shell-gpu LIBGL_ALWAYS_SOFTWARE=1
  --env baseline-lean GSK_RENDERER=cairo --env baseline-lean WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
  --env baseline-lean WEBKIT_DISABLE_COMPOSITING_MODE=1
  --env shell-composited GSK_RENDERER=cairo
  --env shell-composited WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
  --env gtk4-gpu LIBGL_ALWAYS_SOFTWARE=1
  "baseline=$build/bench/quillo-bench-baseline" "shell=$build/quillo-desktop"
  "shell-gpu=$build/quillo-desktop" "baseline-lean=$build/bench/quillo-bench-baseline"
  "shell-composited=$build/quillo-desktop" "gtk4=$other/quillo-desktop"
  "gtk4-gpu=$other/quillo-desktop")

# LIBGL_ALWAYS_SOFTWARE is one of the variables with which the user takes the choice of rendering
# path from the shell: it holds the shell on the GPU path, the engine's and the toolkit's
# defaults, whatever GL the display has. The bare engine on the lean path shows what that path
# costs the engine itself (the bare engine has no settings of its own, so its compositing goes
# off through the engine's variable, which WebKitGTK 2.50 still reads). `shell-composited` is the
# lean path with the engine's compositor kept: the user's WEBKIT_SKIA_ENABLE_CPU_RENDERING leaves
# the engine's compositing alone.
if [ "$main" = 1 ]; then
  QUILLO_BENCH_VIDEO="$video" dbus-run-session -- "$build/bench/quillo-bench-driver" \
    --pairs "$pairs" --raw "$build/bench/last-run.tsv" "${programs[@]}"
  echo "Per-run figures: $build/bench/last-run.tsv"
fi

# GNOME Web, the same engine's GTK 3 port, as an ordinary browser window on the same page: the
# anchor of the typing figures, when Debian's epiphany-browser is installed. Every run has a fresh
# HOME, so a fresh profile.
typing_programs=("${programs[@]}" "shell-ungated=$ungated/quillo-desktop")
anchor=()
if command -v epiphany-browser >/dev/null; then
  printf '#!/bin/sh\nexec epiphany-browser "http://127.0.0.1:%s/app/"\n' "$port" >"$build/bench/gnome-web"
  chmod +x "$build/bench/gnome-web"
  typing_programs+=("gnome-web=$build/bench/gnome-web")
  anchor=(--anchor gnome-web)
else
  echo "epiphany-browser is not installed: the typing figures leave GNOME Web out"
fi

echo
echo "Typing in editors"
QUILLO_BENCH_CODEMIRROR="$codemirror" dbus-run-session -- "$build/bench/quillo-bench-driver" \
  --typing --pairs "$typing_pairs" "${anchor[@]}" "${typing_programs[@]}"

if [ "$host" = 1 ]; then
  echo
  echo "Host side alone: one request parsed, checked, dispatched and answered" \
    "(body_bytes:0 is the JSON body {})"
  "$build/bench/quillo-host-bench" --benchmark_min_time=0.5
fi
