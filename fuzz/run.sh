#!/usr/bin/env bash
# run.sh BUILD SECONDS JOBS TARGET...: runs each fuzz target for SECONDS on its corpus in
# BUILD/corpus/<target> (JOBS targets at once); inputs that crash, leak, trip a sanitizer or
# hang land in BUILD/findings/. Fails when any target found something.
set -uo pipefail
build=$(cd "${1:?}" && pwd) seconds=${2:?} jobs=${3:?}
shift 3
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$build/findings"
mkdir -p "$build/findings" "$build/logs"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

run_one() {
  local target=$1
  local log="$build/logs/$target.log"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
    "$build/corpus/$target" > "$log" 2>&1
  local code=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if [ $code -eq 0 ]; then
    echo "fuzz: $target clean: ${runs:-?} inputs in ${seconds} s"
  else
    echo "fuzz: $target FOUND A FAULT (exit $code), see $log and $build/findings/"
    grep -m 12 -E 'ERROR|FUZZ FINDING|SUMMARY|#[0-9]+ 0x' "$log" | sed 's/^/  /'
  fi
  return $code
}
export -f run_one
export build seconds

printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
