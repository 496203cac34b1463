#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer; the `fuzz`
# preset, in build/fuzz) and runs each for SECONDS (default 20) on a temporary copy of its seed
# corpus in fuzz/corpus/, so the repository is never written to. An input that crashes a target
# or breaks one of its checks is kept in build/fuzz/crashes/; the exit status is then 1.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   TARGET is a name such as scheme_request; without one, every target runs.
# Replay a kept input with: build/fuzz/fuzz/fuzz_<target> build/fuzz/crashes/<target>-crash-...
set -euo pipefail

usage() { sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; }
case "${1:-}" in -h | --help) usage; exit 0 ;; esac

seconds="${1:-20}"
# libFuzzer reads 0 as "no limit", which would never end in CI.
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  usage >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

all_targets=(scheme_request posted_message media_type numeric_string classify_origin semver label
             callback_script)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$target" ]; then
    echo "Unknown fuzz target: $target (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

# Installs clang and its fuzzer runtime (libclang-rt-14-dev) with the other build dependencies.
scripts/install-deps.sh

build=build/fuzz
cmake --preset fuzz
cmake --build --preset fuzz --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"

work="$(mktemp -d "${TMPDIR:-/tmp}/quillo-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/crashes"

export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

failed=()
summary=()
for target in "${targets[@]}"; do
  echo "== fuzz_$target for ${seconds}s"
  mkdir -p "$work/$target"
  cp -R "fuzz/corpus/$target/." "$work/$target/"
  log="$work/$target.log"
  status=0
  # -timeout: one input that takes this long counts as a hang and fails the run. The
  # dispatcher's line for each call with a wrong invoke key is normal here and left out.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$target-" "$work/$target" 2>&1 |
    grep -v '^quillo: dropped a page call' >"$log" || status=${PIPESTATUS[0]}
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)"
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    summary+=("fuzz_$target: FAILED (exit $status)")
    grep -m 40 -E 'ERROR|SUMMARY|property|#[0-9]+ 0x|Test unit written' "$log" >&2 || true
  else
    summary+=("fuzz_$target: ${runs:-?} runs (${speed:-?}/s), ${cov:-cov: ?}")
  fi
  echo "${summary[-1]}"
done

echo
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
