#!/usr/bin/env bash
# End-to-end test of the Debian package: builds a Release shell pointed at the demo app on
# loopback, packages it with cpack, validates the desktop entry and AppStream metainfo, installs
# the .deb with apt-get, starts the installed program on a private virtual X server (with HOME and
# the XDG folders in a temporary folder), checks its window and window class, ends it with SIGTERM
# and removes the package again. Needs root (or sudo) for apt-get.
#
# Usage: scripts/package-test.sh
# Environment: QUILLO_PACKAGE_BUILD_DIR (default build/package, reused when present),
#              QUILLO_PACKAGE_TEST_PORT (loopback port of the demo server, default 47830).
# shellcheck disable=SC2317 # the checks are functions run through check()
set -uo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo" || exit 1
source scripts/xvfb.sh

build="$(realpath -m "${QUILLO_PACKAGE_BUILD_DIR:-$repo/build/package}")"
port="${QUILLO_PACKAGE_TEST_PORT:-47830}"
app_id="com.example.Quillo"
app_url="http://127.0.0.1:$port/app/"
package=quillo-desktop

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

passed=0 failed=0
work="" server_pid="" bus_pid="" app_pid="" installed_here="" version=""

finish() {
  echo
  echo "package-test: $passed passed, $failed failed"
  [ "$failed" -eq 0 ] && exit 0
  exit 1
}

# check NAME COMMAND...: runs COMMAND, counts and prints the outcome; returns its status.
check() {
  local name=$1 status=0
  shift
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "PASS: $name"
  else
    failed=$((failed + 1))
    echo "FAIL: $name" >&2
  fi
  return "$status"
}

fail() {
  echo "  $*" >&2
  return 1
}

stop_pid() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

cleanup() {
  stop_pid "$app_pid"
  stop_pid "$server_pid"
  stop_pid "$bus_pid"
  stop_xvfb
  if [ -n "$installed_here" ] && dpkg-query -W "$package" >/dev/null 2>&1; then
    $sudo apt-get remove -y -qq "$package" >/dev/null 2>&1 || true
  fi
  [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# wait_for SECONDS COMMAND...: retries COMMAND every 0.2 s until it succeeds or time runs out.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# ended PID: true once the child PID has exited (a zombie not yet waited for counts as ended).
ended() {
  local state
  state=$(ps -o stat= -p "$1") || return 0
  [[ "$state" == Z* ]]
}

install_needs() {
  scripts/install-deps.sh || return 1
  local p missing=()
  for p in dpkg-dev desktop-file-utils appstream xvfb xauth xdotool x11-utils dbus; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_package() {
  cmake --preset package -B "$build" "-DQUILLO_APP_URL=$app_url" "-DQUILLO_APP_ID=$app_id" \
    >/dev/null || return 1
  cmake --build "$build" --parallel "$(nproc)" --target quillo-desktop quillo-demo-server || return 1
  rm -f "$build"/*.deb
  (cd "$build" && cpack -G DEB) || return 1
  # The version the build was configured with, from the project's CMakeLists.txt.
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  [ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
  deb="$build/${package}_${version}_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || fail "no $deb"
}

check_control() {
  local name package_version depends
  name=$(dpkg-deb -f "$deb" Package) package_version=$(dpkg-deb -f "$deb" Version)
  depends=$(dpkg-deb -f "$deb" Depends)
  [ "$name" = "$package" ] || fail "Package is '$name'"
  [ "$package_version" = "$version" ] || fail "Version is '$package_version', not '$version'"
  # Filled in by dpkg-shlibdeps from the libraries the program links.
  if grep -q '^QUILLO_GTK_VERSION:INTERNAL=4' "$build/CMakeCache.txt"; then
    [[ "$depends" == *libwebkitgtk-6.0-* && "$depends" == *libgtk-4-* ]] || fail "Depends is '$depends'"
  else
    [[ "$depends" == *libwebkit2gtk-4.1-* && "$depends" == *libgtk-3-* ]] || fail "Depends is '$depends'"
  fi
}

check_contents() {
  local f absent=0
  dpkg-deb -x "$deb" "$work/root" || return 1
  for f in usr/bin/quillo-desktop "usr/share/applications/$app_id.desktop" \
    "usr/share/metainfo/$app_id.metainfo.xml" "usr/share/icons/hicolor/32x32/apps/$app_id.png" \
    "usr/share/icons/hicolor/128x128/apps/$app_id.png" "usr/share/icons/hicolor/256x256/apps/$app_id.png"; do
    [ -f "$work/root/$f" ] || { echo "  missing /$f" >&2; absent=1; }
  done
  [ "$absent" -eq 0 ]
}

check_desktop_entry() {
  local entry="$work/root/usr/share/applications/$app_id.desktop"
  desktop-file-validate "$entry" || return 1
  grep -qx "StartupWMClass=$app_id" "$entry" || fail "StartupWMClass is not $app_id"
}

install_package() {
  if dpkg-query -W "$package" >/dev/null 2>&1; then
    echo "Removing the $package already installed first"
    $sudo apt-get remove -y -qq "$package" >/dev/null || return 1
  fi
  installed_here=1
  $sudo apt-get install -y -qq "$deb" || return 1
  [ -x /usr/bin/quillo-desktop ] || fail "/usr/bin/quillo-desktop is missing"
}

start_program() {
  mkdir -p "$work/home" "$work/data" "$work/cache" "$work/config" "$work/runtime"
  chmod 0700 "$work/runtime"
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
  unset WAYLAND_DISPLAY

  start_xvfb 180 "$work/xvfb.log" || return 1
  export DISPLAY="$XVFB_DISPLAY"
  dbus-daemon --session --nofork --address="unix:path=$work/bus" >"$work/bus.log" 2>&1 &
  bus_pid=$!
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  wait_for 10 test -S "$work/bus" || fail "the D-Bus session bus did not start" || return 1

  "$build/demo/quillo-demo-server" --port "$port" --root "$repo/demo/app" >"$work/server.log" 2>&1 &
  server_pid=$!
  # The server says so once it listens; a taken port makes it exit with a message instead.
  wait_for 10 grep -q '^Serving' "$work/server.log" ||
    { cat "$work/server.log" >&2; fail "the demo server did not answer on port $port"; } || return 1

  /usr/bin/quillo-desktop >"$work/app.log" 2>&1 &
  app_pid=$!
}

find_window() {
  wid=$(xdotool search --onlyvisible --name '^Quillo$' 2>/dev/null | head -n 1)
  [ -n "$wid" ]
}

check_window() {
  wait_for 60 find_window && return 0
  ! ended "$app_pid" || echo "  the program has ended" >&2
  tail -n 20 "$work/app.log" >&2
  return 1
}

check_window_class() {
  local seen
  seen=$(xprop -id "$wid" WM_CLASS)
  echo "  $seen"
  [ "$seen" = "WM_CLASS(STRING) = \"$app_id\", \"$app_id\"" ] || fail "expected \"$app_id\", \"$app_id\""
}

check_data_folders() {
  wait_for 20 test -d "$XDG_DATA_HOME/$app_id" -a -d "$XDG_CACHE_HOME/$app_id" ||
    fail "no $XDG_DATA_HOME/$app_id or $XDG_CACHE_HOME/$app_id"
}

check_sigterm() {
  local status=0
  kill -TERM "$app_pid"
  if ! wait_for 20 ended "$app_pid"; then
    stop_pid "$app_pid"
    app_pid=""
    fail "the program did not end within 20 s of SIGTERM"
    return 1
  fi
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
}

remove_package() {
  $sudo apt-get remove -y -qq "$package" || return 1
  installed_here=""
  [ ! -e /usr/bin/quillo-desktop ] || fail "/usr/bin/quillo-desktop is still there"
  [ ! -e "/usr/share/applications/$app_id.desktop" ] || fail "the desktop entry is still there"
}

work="$(mktemp -d "${TMPDIR:-/tmp}/quillo-package-test.XXXXXX")"
check "installing what the test needs" install_needs || finish
check "Release build and cpack .deb" build_package || finish
check "package name, version and shared-library dependencies" check_control
check "package contents (program, desktop entry, metainfo, icons)" check_contents || finish
check "desktop entry validates" check_desktop_entry
check "metainfo validates" appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml"
check "apt-get install of the .deb" install_package || finish
check "installed program, demo server and display start" start_program || finish
check "window titled Quillo appears" check_window || finish
check "window class is $app_id" check_window_class
check "website data folders named after $app_id" check_data_folders
check "SIGTERM ends the program with status 0" check_sigterm
check "apt-get remove removes the program" remove_package
finish
