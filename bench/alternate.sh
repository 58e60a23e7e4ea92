#!/bin/bash
# alternate.sh RUNS NAME_A 'COMMAND A' NAME_B 'COMMAND B'
# Runs the two commands in turn (A B A B ...), RUNS times each after one untimed run of each,
# as whole processes with their output thrown away, and prints every wall-clock time, the
# medians and the median of the pair-by-pair ratios A/B. The commands are split into words as
# the shell splits them (no quoting inside). Pin it with taskset to time on given cores:
#   taskset -c 0,1 bench/alternate.sh 21 ours 'build/app/lumivue --version' qt build/bench/startup/minimal_qt
set -eu

if [ $# -ne 5 ]; then
    echo "usage: $0 RUNS NAME_A 'COMMAND A' NAME_B 'COMMAND B'" >&2
    exit 2
fi
runs=$1
name_a=$2
read -r -a command_a <<< "$3"
name_b=$4
read -r -a command_b <<< "$5"

# Milliseconds of one run, from bash's own clock (no process is started to read it).
elapsed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    local end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f\n", (b - a) * 1000 }'
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

"${command_a[@]}" >/dev/null 2>&1 || true
"${command_b[@]}" >/dev/null 2>&1 || true
times_a=()
times_b=()
ratios=()
for ((i = 0; i < runs; i++)); do
    a=$(elapsed "${command_a[@]}")
    b=$(elapsed "${command_b[@]}")
    times_a+=("$a")
    times_b+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
done
median_a=$(printf '%s\n' "${times_a[@]}" | median)
median_b=$(printf '%s\n' "${times_b[@]}" | median)
echo "cores: $(nproc) usable"
echo "$name_a: ${times_a[*]} ms -> median $median_a ms"
echo "$name_b: ${times_b[*]} ms -> median $median_b ms"
echo "ratio $name_a / $name_b: median of pairs $(printf '%s\n' "${ratios[@]}" | median), of medians $(awk -v a="$median_a" -v b="$median_b" 'BEGIN { printf "%.3f", a / b }')"
