#!/bin/bash
# The portable runtime's budgets for the demo: what it adds to a show, and the time from the
# start to the first slide on screen, from an empty runtime cache (cold) and from a filled one
# (warm), against the same show with the system runtime.
#
#   bench/portable/bench_portable.sh BUILD [RUNS]
#
# Needs `make portable` and the demo's files (make test-portable or make demo makes them). Runs
# on a private Xvfb display, pinned to two cores (taskset -c 0,1); prints the medians of RUNS
# (default 5). The page cache is left alone: "cold" is a first start of this runtime.
set -euo pipefail
build=$(realpath "$1")
runs=${2:-5}
here=$(dirname "$(realpath "$0")")
demo=$build/demo
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT

files=("$demo/Demo.sho" "$demo/Music.wav" "$demo/Chime.wav")
for picture in welcome blend block circle diagonal drip fuse push radial slide wipe interlaced \
  roll waterfall; do
  files+=("$demo/$picture.jpg")
done
"$build/app/lumivue" pack --runtime portable --show "${files[@]}" -o "$work/Portable"
"$build/app/lumivue" pack --runtime system --show "${files[@]}" -o "$work/System"
QT_QPA_PLATFORM=offscreen "$build/app/lumivue" render "$work/Portable" --slide 1 \
  --size 1280x720 -o "$work/first.png"

display=:$((200 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do
  [ -S "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The yellow circle of the title slide: black before the show, yellow once it stands.
first() {
  XDG_CACHE_HOME=$work/cache taskset -c 0,1 python3 "$here/first_slide.py" "$display" \
    "$work/first.png" 224 150 -- "$@"
}

cold=() warm=() system=()
for _ in $(seq "$runs"); do
  rm -rf "$work/cache"
  cold+=("$(first "$work/Portable")")
  warm+=("$(first "$work/Portable")")
  system+=("$(first "$work/System")")
done
head=$build/runtime/lumivue-portable
echo "runtime head: $(stat -c %s "$head") bytes (the loader $(stat -c %s "$build/runtime/lumivue-loader"))"
echo "runtime unpacked: $(du -sb "$work"/cache/lumivue/runtime/*/ | cut -f1) bytes"
echo "demo, system runtime: $(stat -c %s "$work/System") bytes"
echo "demo, portable runtime: $(stat -c %s "$work/Portable") bytes"
echo "start to first slide, ms (median of $runs, 2 cores):"
echo "  portable, cold cache: $(printf '%s\n' "${cold[@]}" | median)  (${cold[*]})"
echo "  portable, warm cache: $(printf '%s\n' "${warm[@]}" | median)  (${warm[*]})"
echo "  system runtime:       $(printf '%s\n' "${system[@]}" | median)  (${system[*]})"
