#!/bin/sh
# compare_startup.sh BUILD [RUNS]
# Whole-process start-up against a minimal Qt Widgets program, alternated, medians:
#   "lumivue --version" against minimal_qt (goal: at most 1.5 times as long), and
#   "lumivue info" of a 1000-slide show (goal: under twice minimal_qt plus the load itself, the
#   in-process figure of bench_document_load).
# Pin it to time on two cores: taskset -c 0,1 bench/startup/compare_startup.sh build
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD [RUNS]" >&2
    exit 2
fi
build=$1
runs=${2:-21}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

"$build/bench/startup/make_bench_show" "$work/Bench.sho" 1000
"$here/../alternate.sh" "$runs" lumivue-version "$build/app/lumivue --version" \
    minimal-qt "$build/bench/startup/minimal_qt"
"$here/../alternate.sh" "$runs" lumivue-info "$build/app/lumivue info $work/Bench.sho" \
    minimal-qt "$build/bench/startup/minimal_qt"
"$build/bench/document/bench_document_load" --benchmark_format=csv 2>/dev/null \
    | awk -F, '/LoadShowFile/ { printf "load of the show in process: %.2f ms\n", $3 }'
