#!/bin/sh
# Shows that the roll and waterfall draw the same pixels as before a change: every direction and
# option, at 4K and two odd sizes, on one thread and two.
#
#   bench/transitions/check_frames.sh [REFERENCE_BINARY]
#
# Compares build/bench/transitions/bench_transitions --hashes with the same output of
# REFERENCE_BINARY (a bench_transitions built before the change), or without one with
# frame_hashes.txt beside this script (made on Debian 12 with its fonts: the test pictures carry
# text, so another machine's fonts give other hashes; build a reference binary there instead).
set -eu
here=$(dirname "$0")
binary=${BENCH_TRANSITIONS:-build/bench/transitions/bench_transitions}
new=$(mktemp) old=$(mktemp)
trap 'rm -f "$new" "$old"' EXIT
"$binary" --hashes >"$new" 2>/dev/null
if [ $# -ge 1 ]; then
    "$1" --hashes >"$old" 2>/dev/null
else
    cp "$here/frame_hashes.txt" "$old"
fi
if diff "$old" "$new"; then
    echo "same frames ($(wc -l <"$new") cases)"
else
    echo "frames differ" >&2
    exit 1
fi
