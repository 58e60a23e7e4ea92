#!/bin/bash
# Draws the demo show's pictures with ImageMagick into DIR: one 1024 x 768 picture per
# transition family and a title picture, each a gradient with shapes and the family's name.
# Usage: make_pictures.sh DIR
set -eu
out=$1
mkdir -p "$out"
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
plain=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# picture NAME GRADIENT TITLE SUBTITLE DRAW...: the gradient, the shapes drawn over it, the title.
picture() {
    local name=$1 gradient=$2 title=$3 subtitle=$4
    shift 4
    local draw=()
    for shape in "$@"; do
        draw+=(-draw "$shape")
    done
    convert -size 1024x768 "$gradient" "${draw[@]}" \
        -fill '#00000060' -draw 'roundrectangle 152,300 872,468 24,24' \
        -font "$bold" -pointsize 84 -fill white -gravity center -annotate +0-20 "$title" \
        -font "$plain" -pointsize 30 -fill '#f0f0f0' -annotate +0+52 "$subtitle" \
        -quality 90 "$out/$name.jpg"
}

picture welcome 'gradient:#0f2027-#2c5364' 'Lumivue' 'a slide show player' \
    "fill #f29f05 circle 512,620 512,700" "fill #ffd23f circle 180,160 180,220" \
    "fill #ffffff30 circle 860,140 860,260"
picture blend 'gradient:#ff9966-#ff5e62' 'Blend' 'one picture melts into the next' \
    "fill #ffffff40 circle 200,200 200,330" "fill #ffffff30 circle 820,560 820,720"
picture block 'gradient:#1d976c-#93f9b9' 'Block' 'tiles turn over one by one' \
    "fill #ffffff50 rectangle 80,80 240,240" "fill #ffffff30 rectangle 260,80 420,240" \
    "fill #ffffff50 rectangle 780,520 940,680" "fill #ffffff30 rectangle 600,520 760,680"
picture circle 'radial-gradient:#fceabb-#f8b500' 'Circle' 'a round opening' \
    "fill none stroke #ffffff stroke-width 14 circle 512,384 512,40" \
    "fill none stroke #ffffff80 stroke-width 10 circle 512,384 512,110"
picture diagonal 'gradient:#4568dc-#b06ab3' 'Diagonal' 'from corner to corner' \
    "fill #ffffff40 polygon 0,0 300,0 0,300" "fill #ffffff40 polygon 1024,768 724,768 1024,468"
picture drip 'gradient:#2193b0-#6dd5ed' 'Drip' 'running down like paint' \
    "fill #ffffff80 ellipse 200,120 30,60 0,360" "fill #ffffff60 ellipse 820,160 24,50 0,360" \
    "fill #ffffff50 ellipse 700,640 30,60 0,360"
picture fuse 'gradient:#f12711-#f5af19' 'Fuse' 'dots of the next picture spread' \
    "fill #ffffff60 circle 120,120 120,140" "fill #ffffff60 circle 260,190 260,205" \
    "fill #ffffff60 circle 860,620 860,650" "fill #ffffff60 circle 930,520 930,540"
picture push 'gradient:#8e2de2-#4a00e0' 'Push' 'the new picture pushes the old one away' \
    "fill #ffffff50 polygon 80,600 200,680 80,760" "fill #ffffff50 polygon 220,600 340,680 220,760"
picture radial 'radial-gradient:#e0eafc-#5c7cfa' 'Radial' 'around like a clock hand' \
    "fill none stroke #ffffff stroke-width 10 circle 860,170 860,50" \
    "stroke #ffffff stroke-width 12 line 860,170 860,80" "stroke #ffffff stroke-width 12 line 860,170 930,170"
picture slide 'gradient:#134e5e-#71b280' 'Slide' 'sliding in from the side' \
    "fill #ffffff40 rectangle 60,560 420,700" "fill #ffffff60 rectangle 100,600 460,740"
picture wipe 'gradient:#614385-#516395' 'Wipe' 'a soft edge sweeps across' \
    "fill #ffffff40 rectangle 0,0 60,768" "fill #ffffff30 rectangle 80,0 120,768"
picture interlaced 'gradient:#00b09b-#96c93d' 'Interlaced' 'line by line' \
    "fill #ffffff40 rectangle 0,80 1024,100" "fill #ffffff40 rectangle 0,140 1024,160" \
    "fill #ffffff40 rectangle 0,608 1024,628" "fill #ffffff40 rectangle 0,668 1024,688"
picture roll 'gradient:#c94b4b-#4b134f' 'Roll' 'rolled up like paper' \
    "fill #ffffff50 ellipse 900,384 60,300 0,360" "fill #ffffff30 ellipse 900,384 30,280 0,360"
picture waterfall 'gradient:#3a7bd5-#00d2ff' 'Waterfall' 'falling from the top — the end' \
    "fill #ffffff40 rectangle 100,0 140,768" "fill #ffffff30 rectangle 880,0 930,768"
