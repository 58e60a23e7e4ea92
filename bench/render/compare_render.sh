#!/bin/sh
# compare_render.sh BUILD [PHOTO.jpg] [RUNS]
# "lumivue render" of one slide (a 24-megapixel JPEG centred in 1920 x 1080) to PNG as a whole
# process, alternated with ImageMagick's "convert PHOTO -filter Hermite -resize 1920x1080 OUT.png"
# (goal: at least 2 times faster) and with "vipsthumbnail PHOTO -s 1920x1080 -o OUT.png" (goal:
# at least 1.5 times faster); medians. Without PHOTO, the photo of bench_render is made.
# Pin it to time on two cores: taskset -c 0,1 bench/render/compare_render.sh build
set -eu

if [ $# -lt 1 ] || [ $# -gt 3 ]; then
    echo "usage: $0 BUILD [PHOTO.jpg] [RUNS]" >&2
    exit 2
fi
build=$1
runs=${3:-9}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

photo=${2:-}
if [ -z "$photo" ]; then
    photo=$work/photo.jpg
    convert -seed 7 -size 1200x800 plasma:fractal -blur 0x1 -resize 6000x4000! \
        \( -size 6000x4000 xc:gray50 -attenuate 0.5 +noise Gaussian -colorspace gray \) \
        -compose overlay -composite -sampling-factor 2x2 -quality 90 "$photo"
fi
cp "$photo" "$work/Photo.jpg"
"$build/tools/make_demo_show" "$work/Photo.sho" "$work/Photo.jpg" >/dev/null 2>&1
render="$build/app/lumivue render $work/Photo.sho --slide 1 --size 1920x1080 -o $work/ours.png"
"$here/../alternate.sh" "$runs" lumivue-render "$render" \
    convert "convert $work/Photo.jpg -filter Hermite -resize 1920x1080 $work/convert.png"
"$here/../alternate.sh" "$runs" lumivue-render "$render" \
    vipsthumbnail "vipsthumbnail $work/Photo.jpg -s 1920x1080 -o $work/vips.png"
for f in ours convert vips; do
    echo "$f.png: $(wc -c < "$work/$f.png") bytes"
done
