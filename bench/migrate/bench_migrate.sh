#!/bin/sh
# bench_migrate.sh LUMIVUE MAKE_EXPORT_SHOW [CORES...]
# Throughput of `lumivue migrate` with 1080p access copies and lossless masters: shows per hour
# on each CPU list given to taskset (default "0-1" and all cores), the peak resident memory of
# the largest single process (one job's export), and the cost of one show against its length
# (shows of 5, 10 and 20 slides of 2.5 s, migrated alone on the first list).
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 LUMIVUE MAKE_EXPORT_SHOW [CORES...]" >&2
    exit 2
fi
lumivue=$(realpath "$1")
make_show=$(realpath "$2")
shift 2
[ $# -gt 0 ] || set -- 0-1 "0-$(($(nproc) - 1))"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export LUMIVUE_PROMPT=stderr
calc() { awk "BEGIN { print $1 }"; }
work=${BENCH_WORK:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_WORK:-}" ] || trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

# 6-megapixel photographs and a music track, then shows of 5, 10 and 20 slides; the batch is
# eight shows of 10 slides, each in a folder of its own with its pictures (bare show files).
if [ ! -f p9.jpg ]; then
    i=0
    while [ $i -lt 10 ]; do
        convert -size 750x500 -seed $((i + 1)) plasma:fractal -resize 3000x2000! \
            -attenuate 0.3 +noise Gaussian -quality 90 "p$i.jpg" &
        i=$((i + 1))
    done
    wait
fi
[ -f music.wav ] || sox -n -r 44100 -c 2 music.wav synth 60 sine 220 sine 330 remix 1 2 gain -6
pics() { i=0; while [ $i -lt "$1" ]; do printf 'p%d.jpg ' $((i % 10)); i=$((i + 1)); done; }
make_set() { # FOLDER SLIDES SALT
    mkdir -p "$1"
    cp p?.jpg music.wav "$1/"
    # shellcheck disable=SC2046
    (cd "$1" && "$make_show" show.sho --music music.wav --slide-ms $((2500 + $3)) \
        --transition-ms 500 $(pics "$2"))
}
for n in 5 10 20; do [ -d "len$n" ] || make_set "len$n/show" "$n" "$n"; done
s=0
while [ $s -lt 8 ]; do [ -d "batch/s$s" ] || make_set "batch/s$s" 10 $((s + 100)); s=$((s + 1)); done

run() { # CORES JOBS INPUT OUT -> "seconds maxrss_kib"
    rm -rf "$4"
    /usr/bin/time -f '%e %M' -o time.txt taskset -c "$1" "$lumivue" migrate "$3" -o "$4" \
        --jobs "$2" > "$4.jsonl"
    if grep -q '"status":"failed"' "$4.jsonl"; then cat "$4.jsonl" >&2; exit 1; fi
    cat time.txt
}

echo "== cost per show against its length (alone, cores $1)"
for n in 5 10 20; do
    length=$(calc "($n * 2500 + $n + 500) / 1000")
    set -- "$@"
    r=$(run "$1" 1 "len$n" "out-len$n")
    secs=${r% *}
    echo "slides $n  show ${length} s  migrated in ${secs} s  ($(calc "$secs / $length") s per second of show)  peak ${r#* } KiB"
done

for cores in "$@"; do
    ncores=$(taskset -c "$cores" nproc)
    jobs=$((ncores > 8 ? 8 : ncores))
    r=$(run "$cores" "$jobs" batch "out-batch")
    secs=${r% *}
    echo "== cores $cores ($ncores), --jobs $jobs: 8 shows of 10 slides in $secs s:" \
        "$(calc "8 * 3600 / $secs") shows per hour; peak ${r#* } KiB in one process"
done
