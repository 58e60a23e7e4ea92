#!/bin/sh
# export_memory.sh LUMIVUE MAKE_EXPORT_SHOW [CORES]
# Peak resident memory (GNU time) of `lumivue export` of a one-slide show at 3840 x 2160 and of
# the 20-slide show at 1920 x 1080, once with 24-megapixel photographs and once with the same
# pictures at the output's size, on the CPU list CORES (default all): memory that follows the
# output's size shows the same figures in both columns. BENCH_WORK=DIR keeps the pictures.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 LUMIVUE MAKE_EXPORT_SHOW [CORES]" >&2
    exit 2
fi
lumivue=$(realpath "$1")
make_show=$(realpath "$2")
photos=$(realpath "$(dirname "$0")/make_photos.sh")
cores=${3:-0-$(($(nproc) - 1))}
slides=20
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=${BENCH_WORK:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${BENCH_WORK:-}" ] || trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
"$photos" . "$slides"
[ -f music.wav ] || sox -n -r 44100 -c 2 music.wav synth 60 sine 220 sine 330 remix 1 2 \
    tremolo 0.5 30 gain -6
# The same pictures at the sizes the two exports show them.
for size in 1920x1280 3840x2560; do
    mkdir -p "small$size"
    i=0
    while [ "$i" -lt "$slides" ]; do
        [ -f "small$size/p$i.jpg" ] || convert "p$i.jpg" -resize "$size!" -quality 90 \
            "small$size/p$i.jpg"
        i=$((i + 1))
    done
done
list=$(i=0; while [ "$i" -lt "$slides" ]; do printf 'p%d.jpg ' "$i"; i=$((i + 1)); done)
for dir in . small1920x1280 small3840x2560; do
    (
        cd "$dir"
        cp -f "$work/music.wav" . 2>/dev/null || true
        "$make_show" one.sho --music music.wav --slide-ms 2000 --transition-ms 500 p0.jpg
        # shellcheck disable=SC2086
        "$make_show" show.sho --music music.wav --slide-ms 2000 --transition-ms 500 $list
    ) 2>/dev/null
done

peak() {
    /usr/bin/time -f '%M' -o time.txt taskset -c "$cores" "$lumivue" export "$@" > out.txt 2>&1 \
        || { cat out.txt >&2; exit 1; }
    awk '{ printf "%.0f", $1 / 1024 }' time.txt
}
printf 'cores %s, peak resident MB\n%-28s %10s %14s\n' "$cores" export 24-MP output-size
printf '%-28s %10s %14s\n' "1 slide at 3840x2160" "$(peak one.sho -o one.mp4 --size 3840x2160)" \
    "$(cd small3840x2560 && peak one.sho -o one.mp4 --size 3840x2160)"
printf '%-28s %10s %14s\n' "20 slides at 1920x1080" "$(peak show.sho -o show.mp4 --size 1920x1080)" \
    "$(cd small1920x1280 && peak show.sho -o show.mp4 --size 1920x1080)"
