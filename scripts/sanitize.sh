#!/usr/bin/env bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer (the `asan` preset,
# in build/asan) and runs them (ctest label `unit`). Leaks are reported and any sanitizer finding
# fails its test. Tests that cannot run under the sanitizers skip themselves and say why; they
# are listed at the end. The exit status is ctest's.
#
# Usage: scripts/sanitize.sh [extra ctest arguments, such as -R Permission]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

scripts/install-deps.sh
cmake --preset asan
cmake --build --preset asan --parallel "$(nproc)" --target quillo_core_tests \
  quillo_bridge_tests quillo_scripts_tests quillo_host_tests

export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
ctest --preset asan "$@"
