#!/bin/sh
# bench_export.sh LUMIVUE MAKE_EXPORT_SHOW [CORES...]
# Export speed of a 20-slide show of 24-megapixel JPEGs with transitions and music at 1920x1080,
# 30 fps, against the FFmpeg command line a user would write instead (-loop 1 -t inputs joined
# by xfade, the music mixed in), both with x264's medium preset at CRF 23 and AAC 192k. Runs both
# on each CPU list given to taskset (default: "0-1" and all cores) and prints wall-clock
# seconds, speed as a multiple of real time, the ratio, and peak resident memory; then exports
# the show with its slides twice over to show that memory does not grow with the show's length.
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

slides=20
slide_ms=2000
transition_ms=500
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
calc() { awk "BEGIN { print $1 }"; }
work=${BENCH_WORK:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_WORK:-}" ] || trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

# 24-megapixel photographs (make_photos.sh beside this script).
"$photos" . "$slides"
[ -f music.wav ] || sox -n -r 44100 -c 2 music.wav synth 60 sine 220 sine 330 remix 1 2 \
    tremolo 0.5 30 gain -6
pictures=$(i=0; while [ "$i" -lt "$slides" ]; do printf 'p%d.jpg ' "$i"; i=$((i + 1)); done)
# shellcheck disable=SC2086
"$make_show" show.sho --music music.wav --slide-ms "$slide_ms" --transition-ms "$transition_ms" \
    $pictures
# shellcheck disable=SC2086
"$make_show" long.sho --music music.wav --slide-ms "$slide_ms" --transition-ms "$transition_ms" \
    $pictures $pictures

# The same sequence as an FFmpeg command line: each picture fitted into 1920x1080 and shown for
# one slide plus the transition into the next, consecutive ones cross-faded.
clip=$(calc "($slide_ms + $transition_ms) / 1000")
fade=$(calc "$transition_ms / 1000")
length=$(calc "($slides * $slide_ms + $transition_ms) / 1000")
inputs=""
filter=""
i=0
while [ "$i" -lt "$slides" ]; do
    inputs="$inputs -loop 1 -framerate 30 -t $clip -i p$i.jpg"
    filter="$filter[$i:v]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p[v$i];"
    i=$((i + 1))
done
previous=v0
i=1
while [ "$i" -lt "$slides" ]; do
    offset=$(calc "$i * $slide_ms / 1000")
    filter="$filter[$previous][v$i]xfade=transition=fade:duration=$fade:offset=$offset[x$i];"
    previous=x$i
    i=$((i + 1))
done
filter="$filter[$previous]null[v]"

# "SECONDS PEAK_KB" of one command.
measure() {
    /usr/bin/time -f '%e %M' -o time.txt "$@" > out.txt 2>&1 || { cat out.txt >&2; exit 1; }
    cat time.txt
}

printf '%-10s %-8s %8s %8s %10s\n' cores program seconds speed peak_MB
for cores in "$@"; do
    # shellcheck disable=SC2086
    set -- $(measure taskset -c "$cores" "$lumivue" export show.sho -o ours.mp4 --size 1920x1080)
    ours=$1
    ours_kb=$2
    show_s=$(sed -n 's/.*wrote [^:]*: \([0-9.]*\) s,.*/\1/p' out.txt)
    # shellcheck disable=SC2086
    set -- $(measure taskset -c "$cores" ffmpeg -v error -y $inputs -i music.wav \
        -filter_complex "$filter" -map '[v]' -map "$slides:a" -t "$length" \
        -c:v libx264 -preset medium -crf 23 -pix_fmt yuv420p -c:a aac -b:a 192k theirs.mp4)
    theirs=$1
    theirs_kb=$2
    printf '%-10s %-8s %8.2f %7.2fx %10.0f\n' "$cores" export "$ours" \
        "$(calc "$show_s / $ours")" "$(calc "$ours_kb / 1024")"
    printf '%-10s %-8s %8.2f %7.2fx %10.0f\n' "$cores" ffmpeg "$theirs" \
        "$(calc "$length / $theirs")" "$(calc "$theirs_kb / 1024")"
    printf '%-10s export is %.2f times as fast as the FFmpeg line (show %.2f s)\n' "$cores" \
        "$(calc "$theirs / $ours")" "$show_s"
done

# Memory over the show's length: twice the slides, the same peak.
set -- $(measure "$lumivue" export show.sho -o ours.mp4 --size 1920x1080)
short_kb=$2
set -- $(measure "$lumivue" export long.sho -o long.mp4 --size 1920x1080)
printf 'peak memory: %d slides %.0f MB, %d slides %.0f MB\n' "$slides" \
    "$(calc "$short_kb / 1024")" "$((slides * 2))" "$(calc "$2 / 1024")"
