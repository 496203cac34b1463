# Shell functions for the scripts in this folder (sourced, not run): a private virtual X server,
# and a private headless Wayland compositor.

# start_xvfb FIRST LOG
# Starts Xvfb (1920x1080, 24-bit) on the first display number from FIRST up whose lock file is
# not held by a live process, logging to LOG. Xvfb itself replaces a stale lock. Sets XVFB_PID
# and XVFB_DISPLAY (such as ":99"); returns non-zero when no display could be started.
start_xvfb() {
  local first=$1 log=$2 n owner
  XVFB_PID="" XVFB_DISPLAY=""
  for ((n = first; n < first + 50; n++)); do
    if [ -e "/tmp/.X$n-lock" ]; then
      owner=$(tr -dc 0-9 2>/dev/null <"/tmp/.X$n-lock" || true)
      if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then continue; fi
    fi
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >>"$log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
      kill -0 "$XVFB_PID" 2>/dev/null || break
      # Ready once our server holds the lock and answers; -noreset keeps this probe from
      # resetting it when the probe disconnects.
      if [ "$(tr -dc 0-9 <"/tmp/.X$n-lock" 2>/dev/null)" = "$XVFB_PID" ] &&
        xdpyinfo -display ":$n" >/dev/null 2>&1; then
        XVFB_DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    stop_xvfb
  done
  echo "Could not start Xvfb on any display from :$first to :$((first + 49)); see $log" >&2
  return 1
}

# stop_xvfb: ends the server started by start_xvfb, if any.
stop_xvfb() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

# enter_private_session NAME FIRST
# Points HOME and the XDG homes into a fresh temporary folder (WORK, removed on exit) and starts a
# private Xvfb from display FIRST up, so that what runs next touches neither the real home nor a
# real display. The caller starts its own D-Bus session bus if it wants one.
enter_private_session() {
  WORK="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  trap 'stop_weston; stop_xvfb; rm -rf "$WORK"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
  mkdir -p "$WORK/home" "$WORK/data" "$WORK/cache" "$WORK/config" "$WORK/runtime"
  chmod 0700 "$WORK/runtime"
  export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache"
  export XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK/runtime"
  start_xvfb "$2" "$WORK/xvfb.log"
  export DISPLAY="$XVFB_DISPLAY"
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

# start_weston LOG
# Starts weston with its headless backend (a 1920x1080 output, no input devices) on a socket in
# XDG_RUNTIME_DIR, logging to LOG. Sets WESTON_PID and WESTON_SOCKET (the socket's name, for
# WAYLAND_DISPLAY); returns non-zero when it does not come up.
start_weston() {
  local log=$1 socket="quillo-wayland-$$"
  WESTON_PID="" WESTON_SOCKET=""
  weston --backend=headless-backend.so --socket="$socket" --width=1920 --height=1080 \
    --idle-time=0 >>"$log" 2>&1 &
  WESTON_PID=$!
  for _ in $(seq 100); do
    kill -0 "$WESTON_PID" 2>/dev/null || break
    if [ -S "$XDG_RUNTIME_DIR/$socket" ]; then
      WESTON_SOCKET=$socket
      return 0
    fi
    sleep 0.1
  done
  echo "Could not start weston; see $log" >&2
  stop_weston
  return 1
}

# stop_weston: ends the compositor started by start_weston, if any.
stop_weston() {
  if [ -n "${WESTON_PID:-}" ]; then
    kill "$WESTON_PID" 2>/dev/null || true
    wait "$WESTON_PID" 2>/dev/null || true
    WESTON_PID=""
  fi
}
