#!/bin/sh
# bench_encoder.sh LUMIVUE MAKE_EXPORT_SHOW [CORES...]
# How close the export runs to its encoder: `lumivue export` of a 20-slide show of 24-megapixel
# JPEGs (1920 x 1080, 30 fps, H.264 medium CRF 23) against x264 alone encoding the same number
# of frames of the same size from raw YUV (the export's own frames, decoded once beforehand),
# through `ffmpeg -f rawvideo ... -c:v libx264 -preset medium -crf 23`. For each CPU list given
# to taskset (default "0-1" and all cores) both run RUNS times (default 3) in turn, export first;
# the medians, their ratio and the peak resident memory (GNU time) are printed. Then seconds,
# file size and peak memory of the export at each --speed on the last CPU list, and the growth
# table: shows of 10, 50 and 200 slides exported on the last CPU list, with seconds, seconds per
# slide and peak memory. BENCH_WORK=DIR keeps the pictures for the next run; GROWTH="10 50"
# picks other slide counts.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 LUMIVUE MAKE_EXPORT_SHOW [CORES...]" >&2
    exit 2
fi
lumivue=$(realpath "$1")
make_show=$(realpath "$2")
photos=$(realpath "$(dirname "$0")/make_photos.sh")
shift 2
[ $# -gt 0 ] || set -- 0-1 "0-$(($(nproc) - 1))"
runs=${RUNS:-3}
growth=${GROWTH:-10 50 200}

slides=20
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
calc() { awk "BEGIN { print $1 }"; }
median() {
    tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 }
        END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
work=${BENCH_WORK:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_WORK:-}" ] || trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
"$photos" . "$slides"
[ -f music.wav ] || sox -n -r 44100 -c 2 music.wav synth 60 sine 220 sine 330 remix 1 2 \
    tremolo 0.5 30 gain -6

# A show of N slides of 2 s with 500 ms transitions, the 20 pictures over and over.
make_show_of() {
    list=$(i=0; while [ "$i" -lt "$2" ]; do printf 'p%d.jpg ' "$((i % slides))"; i=$((i + 1)); done)
    # shellcheck disable=SC2086
    "$make_show" "$1" --music music.wav --slide-ms 2000 --transition-ms 500 $list
}
make_show_of show.sho "$slides"

# "SECONDS PEAK_KB" of one command.
measure() {
    /usr/bin/time -f '%e %M' -o time.txt "$@" > out.txt 2>&1 || { cat out.txt >&2; exit 1; }
    cat time.txt
}

# The raw frames x264 encodes: the export's own, so that both encode the same pictures.
"$lumivue" export show.sho -o ours.mp4 --size 1920x1080 > out.txt 2>&1 || { cat out.txt >&2; exit 1; }
frames=$(sed -n 's/.* \([0-9]*\) frames at .*/\1/p' out.txt)
ffmpeg -v error -y -i ours.mp4 -f rawvideo -pix_fmt yuv420p frames.yuv

echo "$frames frames at 1920x1080, medians of $runs runs"
printf '%-10s %-8s %8s %10s\n' cores program seconds peak_MB
for cores in "$@"; do
    ours="" theirs="" ours_kb=0 theirs_kb=0
    i=0
    while [ "$i" -lt "$runs" ]; do
        # shellcheck disable=SC2046
        set -- $(measure taskset -c "$cores" "$lumivue" export show.sho -o ours.mp4 \
            --size 1920x1080)
        ours="$ours $1"
        [ "$2" -gt "$ours_kb" ] && ours_kb=$2
        # shellcheck disable=SC2046
        set -- $(measure taskset -c "$cores" ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p \
            -s 1920x1080 -r 30 -i frames.yuv -frames:v "$frames" -c:v libx264 -preset medium \
            -crf 23 x264.mp4)
        theirs="$theirs $1"
        [ "$2" -gt "$theirs_kb" ] && theirs_kb=$2
        i=$((i + 1))
    done
    ours=$(echo "$ours" | median)
    theirs=$(echo "$theirs" | median)
    printf '%-10s %-8s %8.2f %10.0f\n' "$cores" export "$ours" "$(calc "$ours_kb / 1024")"
    printf '%-10s %-8s %8.2f %10.0f\n' "$cores" x264 "$theirs" "$(calc "$theirs_kb / 1024")"
    printf '%-10s export / x264 = %.2f\n' "$cores" "$(calc "$ours / $theirs")"
done
rm -f frames.yuv

# Each speed on the last CPU list: time, file size and peak memory of the same export.
printf '\nspeeds on cores %s\n%-8s %8s %8s %10s\n' "$cores" speed seconds file_MB peak_MB
for speed in fast medium slow; do
    # shellcheck disable=SC2046
    set -- $(measure taskset -c "$cores" "$lumivue" export show.sho -o speed.mp4 \
        --size 1920x1080 --speed "$speed")
    printf '%-8s %8.2f %8.1f %10.0f\n' "$speed" "$1" "$(calc "$(stat -c %s speed.mp4) / 1048576")" \
        "$(calc "$2 / 1024")"
done
rm -f speed.mp4

# Growth with the show's length, on the last CPU list.
printf '\ngrowth on cores %s\n%-8s %9s %8s %10s %10s\n' "$cores" slides show_s seconds s_per_slide \
    peak_MB
for n in $growth; do
    make_show_of "grow$n.sho" "$n"
    # shellcheck disable=SC2046
    set -- $(measure taskset -c "$cores" "$lumivue" export "grow$n.sho" -o grow.mp4 \
        --size 1920x1080)
    show_s=$(sed -n 's/.*wrote [^:]*: \([0-9.]*\) s,.*/\1/p' out.txt)
    printf '%-8s %9.2f %8.2f %10.3f %10.0f\n' "$n" "$show_s" "$1" "$(calc "$1 / $n")" \
        "$(calc "$2 / 1024")"
done
rm -f grow.mp4
