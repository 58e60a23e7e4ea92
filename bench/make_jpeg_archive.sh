#!/bin/sh
# make_jpeg_archive.sh OUT.zip [MB]
# Builds an archive of about MB megabytes (default 200) of JPEG pictures, flat (zip -j), as a
# show archive holds them. A few distinct pictures are rendered, then copied with a unique JPEG
# comment each so every file differs while generation stays quick.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUT.zip [MB]" >&2
    exit 2
fi
out=$1
case $out in /*) ;; *) out=$PWD/$out ;; esac
megabytes=${2:-200}
distinct=6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Noise over a gradient compresses poorly, like photographs: a few MB per picture at quality 92.
i=0
while [ "$i" -lt "$distinct" ]; do
    convert -size 3000x2000 -seed "$((i + 1))" plasma:fractal \
        -attenuate 0.4 +noise Gaussian -quality 92 "$work/base$i.jpg" &
    i=$((i + 1))
done
wait

target=$((megabytes * 1000 * 1000))
total=0
n=0
mkdir "$work/pics"
while [ "$total" -lt "$target" ]; do
    src="$work/base$((n % distinct)).jpg"
    dst=$(printf '%s/pics/picture%04d.jpg' "$work" "$n")
    # A comment segment (marker FFFE, length 20 with its two length bytes) right after the
    # start-of-image marker.
    printf '\377\330\377\376\000\024copy %08d     ' "$n" > "$dst"
    tail -c +3 "$src" >> "$dst"
    total=$((total + $(stat -c %s "$dst")))
    n=$((n + 1))
done

rm -f "$out"
zip -j -q "$out" "$work"/pics/*.jpg
echo "$out: $n pictures, $total bytes" >&2
