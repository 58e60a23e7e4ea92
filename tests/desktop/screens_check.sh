#!/bin/bash
# Runs the show-window screen test under a headless Weston (Qt's wayland platform) and under
# Xvfb (xcb), then compares the shots: the slide, the pause screen, the slide after it and the
# Go To Slide dialog must match pixel for pixel within a small tolerance.
# Usage: screens_check.sh SHOW_WINDOW_SCREENS [KEEP_DIR]
set -u
test_binary=$1
scratch=$(mktemp -d)
shots=${2:-$scratch/shots}
mkdir -p "$shots"
runtime=$scratch/runtime
mkdir -m 700 "$runtime"
weston_pid=
cleanup() {
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    [ -n "${KEEP_LOGS:-}" ] && cp "$scratch"/*.log "$KEEP_LOGS"/
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Wayland: a headless Weston of 1024 x 768 with the pixman renderer (it can take screen shots
# with --debug), in a private runtime folder.
# No animations: a window is shot as it is, not while it fades in.
cat >"$scratch/weston.ini" <<'INI'
[core]
idle-time=0
[shell]
animation=none
close-animation=none
startup-animation=none
focus-animation=none
background-color=0xff000000
panel-position=none
INI
XDG_RUNTIME_DIR=$runtime weston --config="$scratch/weston.ini" --backend=headless-backend.so \
    --use-pixman --width=1024 --height=768 --socket=lumivue-test --idle-time=0 --debug \
    >"$scratch/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
    [ -S "$runtime/lumivue-test" ] && break
    sleep 0.1 # waiting for the compositor's socket
done
[ -S "$runtime/lumivue-test" ] || { cat "$scratch/weston.log"; fail "weston did not start"; exit 1; }
# (In sanitizer builds the leak checker unwinds fully, so that the suppressions of the leaks
# that the Wayland platform leaves in Mesa's EGL find the library.)
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=lumivue-test QT_QPA_PLATFORM=wayland \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0 \
    LUMIVUE_SCREENS_DIR=$shots dbus-run-session -- "$test_binary" >"$scratch/wayland.log" 2>&1 \
    || { cat "$scratch/wayland.log"; fail "the test under Wayland"; }

# X11: Xvfb of the same size.
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb LUMIVUE_SCREENS_DIR=$shots \
    xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$test_binary" \
    >"$scratch/x11.log" 2>&1 || { cat "$scratch/x11.log"; fail "the test under X11"; }

# Pixels that differ by more than 2 % between the two display systems.
differing() {
    compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1 | awk '{print int($1)}'
}
for shot in slide pause resumed goto-dialog; do
    for p in wayland xcb; do
        [ -f "$shots/$p-$shot.png" ] || fail "no $p shot of the $shot"
    done
    [ -f "$shots/wayland-$shot.png" ] && [ -f "$shots/xcb-$shot.png" ] || continue
    n=$(differing "$shots/wayland-$shot.png" "$shots/xcb-$shot.png")
    [ "$n" -le 100 ] || fail "the $shot differs between Wayland and X11 in $n pixels"
done
# On X11 the dialog is on the screen over the show: the shot differs from the one before it in
# at least the dialog's area. (The headless Weston has no seat, so its desktop shell never
# activates the dialog and keeps the full-screen window above it; there the test checks that
# the dialog was mapped, and compares Qt's own picture of it.)
if [ -f "$shots/xcb-goto.png" ] && [ -f "$shots/xcb-goto.size" ]; then
    read -r w h <"$shots/xcb-goto.size"
    n=$(differing "$shots/xcb-goto.png" "$shots/xcb-resumed.png")
    [ "$n" -ge $((w * h * 8 / 10)) ] || fail "Go To Slide ($w x $h) is not on the X11 screen ($n pixels changed)"
else
    fail "no X11 shot of Go To Slide"
fi

[ "$failures" -eq 0 ] && echo "screens: Wayland and X11 agree"
exit $((failures > 0))
