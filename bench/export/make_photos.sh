#!/bin/sh
# make_photos.sh DIR COUNT: COUNT 24-megapixel photographs p0.jpg ... in DIR (6000 x 4000, noise
# over a plasma gradient, JPEG quality 90, a few MB each). Four distinct pictures are drawn; the
# others are copies made different by a JPEG comment segment. Pictures already there are kept.
set -eu
dir=$1
count=$2
mkdir -p "$dir"
cd "$dir"
for i in 0 1 2 3; do
    [ -f "base$i.jpg" ] || convert -size 1500x1000 -seed "$((i + 1))" plasma:fractal \
        -resize 6000x4000! -attenuate 0.3 +noise Gaussian -quality 90 "base$i.jpg" &
done
wait
i=0
while [ "$i" -lt "$count" ]; do
    if [ ! -f "p$i.jpg" ]; then
        printf '\377\330\377\376\000\024copy %08d     ' "$i" > "p$i.jpg"
        tail -c +3 "base$((i % 4)).jpg" >> "p$i.jpg"
    fi
    i=$((i + 1))
done
