#!/bin/sh
# compare.sh BENCH_EXTRACT ARCHIVE [RUNS]
# Times bench_extract against "unzip -o -q" on ARCHIVE, alternating the two, RUNS times each
# (default 9), with emptied output folders before every run, and prints the medians of the
# wall-clock times and their ratio.
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 BENCH_EXTRACT ARCHIVE [RUNS]" >&2
    exit 2
fi
bench=$1
archive=$2
runs=${3:-9}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Wall-clock seconds of one command, from GNU time.
seconds() {
    /usr/bin/time -f %e -o "$work/t" "$@" >/dev/null 2>&1
    cat "$work/t"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One untimed run of each warms the page cache for both alike.
"$bench" "$archive" "$work/ours" >/dev/null 2>&1
unzip -o -q "$archive" -d "$work/theirs"

i=0
: > "$work/ours.txt"
: > "$work/unzip.txt"
while [ "$i" -lt "$runs" ]; do
    rm -rf "$work/ours" "$work/theirs"
    mkdir "$work/ours" "$work/theirs"
    sync
    seconds "$bench" "$archive" "$work/ours" >> "$work/ours.txt"
    sync
    seconds unzip -o -q "$archive" -d "$work/theirs" >> "$work/unzip.txt"
    i=$((i + 1))
done
diff -r "$work/ours" "$work/theirs" >/dev/null || { echo "outputs differ" >&2; exit 1; }

ours=$(median < "$work/ours.txt")
theirs=$(median < "$work/unzip.txt")
echo "bench_extract: $(tr '\n' ' ' < "$work/ours.txt")-> median $ours s"
echo "unzip -o -q:   $(tr '\n' ' ' < "$work/unzip.txt")-> median $theirs s"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio bench_extract / unzip: %.2f\n", a / b }'
