#!/bin/bash
# Makes the demo show in DIR: the pictures (make_pictures.sh), a looping tune and a chime made
# with sox, and the show file Demo.sho written by MAKE_DEMO_SHOW.
# Usage: make_demo.sh MAKE_DEMO_SHOW DIR
set -eu
make_demo_show=$1
out=$2
here=$(dirname "$0")
pictures="welcome blend block circle diagonal drip fuse push radial slide wipe interlaced roll waterfall"

"$here/make_pictures.sh" "$out"
# Four plucked chords of two seconds; the show loops them.
sox -n -r 22050 -c 1 "$out/Music.wav" \
    synth 2 pluck C4 pluck E4 pluck G4 pluck C5 remix - gain -9 : \
    synth 2 pluck A3 pluck C4 pluck E4 pluck A4 remix - gain -9 : \
    synth 2 pluck F3 pluck A3 pluck C4 pluck F4 remix - gain -9 : \
    synth 2 pluck G3 pluck B3 pluck D4 pluck G4 remix - gain -9
sox -n -r 22050 -c 1 "$out/Chime.wav" synth 2.5 pluck C5 pluck E5 pluck G5 remix - gain -3
files=()
for name in $pictures; do
    files+=("$out/$name.jpg")
done
"$make_demo_show" "$out/Demo.sho" --music "$out/Music.wav" --voice "$out/Chime.wav" "${files[@]}"
