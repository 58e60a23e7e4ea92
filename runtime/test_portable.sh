#!/bin/bash
# make test-portable: plays a portable free-standing show in minimal Debian roots (11, 12, 13,
# made by debootstrap --variant=minbase and kept under BUILD/portable-roots, so that reruns are
# quick) and on the host.
#
#   test_portable.sh BUILD SHOW PROGRAM
#
# SHOW is the portable show, PROGRAM the host's lumivue (for the reference timeline and the
# rendering of the first slide). In each root, as root, with nothing of Lumivue installed:
#  1. the show plays offscreen on the real clock (LUMIVUE_PROMPT=stderr) from a cold cache: exit
#     0, "no sound device: playing silently" said once (a minimal root has no sound server), the
#     video playback that libmpv would give named once as left out, nothing left in TMPDIR;
#  2. the bundled player, from the cache the first run left, simulates the show: the slides come
#     at the times the host's player gives;
#  3. on the host's Xvfb display, through the bound X socket: a screenshot matches the host's
#     rendering of the first slide, and the show ends on SIGTERM leaving nothing in TMPDIR.
set -euo pipefail

build=$(realpath "$1")
show=$(realpath "$2")
program=$(realpath "$3")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
suites=${PORTABLE_SUITES:-bullseye bookworm trixie}
roots=$build/portable-roots
work=$build/portable-test
size=1280x720
mkdir -p "$roots"
rm -rf "$work"
mkdir -p "$work"

if [ "$(id -u)" -ne 0 ]; then
  echo "test-portable: needs root (debootstrap, chroot)" >&2
  exit 1
fi

fail() {
  echo "test-portable: FAIL: $*" >&2
  exit 1
}

# The roots, made once.
pids=()
for suite in $suites; do
  if [ ! -d "$roots/$suite" ]; then
    echo "test-portable: making the $suite root from $mirror"
    rm -rf "$roots/$suite.new"
    (debootstrap --variant=minbase "$suite" "$roots/$suite.new" "$mirror" \
       >"$roots/$suite.log" 2>&1 && mv "$roots/$suite.new" "$roots/$suite") &
    pids+=($!)
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || fail "debootstrap failed (see $roots/*.log)"
done

# Runs a command in a root as a desktop session would: /proc and /dev mounted, a runtime folder,
# a private TMPDIR; the X socket bound in when BIND_X is set. Mounts end with the command.
in_root() {
  local root=$1
  shift
  rm -rf "$root/tmp/t" "$root/run/user/0"
  mkdir -p "$root/tmp/t" "$root/run/user/0"
  chmod 700 "$root/run/user/0"
  local x=""
  if [ -n "${BIND_X:-}" ]; then
    mkdir -p "$root/tmp/.X11-unix"
    x="mount --bind /tmp/.X11-unix $root/tmp/.X11-unix &&"
  fi
  unshare -m sh -c "mount -t proc proc $root/proc && mount --rbind /dev $root/dev && $x
    exec chroot $root /usr/bin/env -i HOME=/root TMPDIR=/tmp/t XDG_RUNTIME_DIR=/run/user/0 \
      PATH=/usr/bin:/bin LUMIVUE_PROMPT=stderr \"\$@\"" sh "$@"
}

left_in_tmp() {
  ls -A "$1/tmp/t"
}

# The host's timeline of the show: one line per slide shown.
slides() {
  grep '"event":"slide"' || true
}
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$program" play "$show" --simulate \
  | slides >"$work/host.timeline"
[ -s "$work/host.timeline" ] || fail "the host's simulation shows no slide"
QT_QPA_PLATFORM=offscreen "$program" render "$show" --slide 1 --size $size -o "$work/first.png"

# 1. Offscreen, cold cache, in every root at once (the show runs on the real clock).
pids=()
for suite in $suites; do
  root=$roots/$suite
  mkdir -p "$root/show"
  cp "$show" "$root/show/Show"
  rm -rf "$root/root/.cache/lumivue"
  (
    status=0
    in_root "$root" QT_QPA_PLATFORM=offscreen timeout 300 /show/Show \
      >"$work/$suite.out" 2>"$work/$suite.err" || status=$?
    echo $status >"$work/$suite.status"
    left_in_tmp "$root" >"$work/$suite.left"
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for suite in $suites; do
  [ "$(cat "$work/$suite.status")" = 0 ] \
    || fail "$suite: exit $(cat "$work/$suite.status"): $(cat "$work/$suite.err")"
  [ ! -s "$work/$suite.left" ] || fail "$suite: left in TMPDIR: $(cat "$work/$suite.left")"
  [ "$(grep -c 'no sound device: playing silently' "$work/$suite.err")" = 1 ] \
    || fail "$suite: not said once that it plays silently: $(cat "$work/$suite.err")"
  # libmpv is not carried: the show says once that video playback is left out.
  [ "$(grep -c 'cannot load libmpv' "$work/$suite.err")" = 1 ] \
    || fail "$suite: not said once what is left out: $(cat "$work/$suite.err")"
  echo "test-portable: $suite: played offscreen"
done

# 2. The bundled player's timeline, from the runtime the first run left in the cache.
for suite in $suites; do
  root=$roots/$suite
  cache=$(ls -d "$root"/root/.cache/lumivue/runtime/*/)
  rt=/root/.cache/lumivue/runtime/$(basename "$cache")
  in_root "$root" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
    QT_PLUGIN_PATH=$rt/plugins FONTCONFIG_FILE=$rt/fontconfig/fonts.conf \
    "$rt/lib/ld-linux-x86-64.so.2" --library-path "$rt/lib" --inhibit-cache \
    --audit "$rt/lib/lumivue-audit.so" "$rt/bin/lumivue" play /show/Show --simulate \
    2>"$work/$suite.simulate.err" | slides >"$work/$suite.timeline"
  diff -u "$work/host.timeline" "$work/$suite.timeline" \
    || fail "$suite: the bundled player's timeline differs from the host's"
  echo "test-portable: $suite: every slide at the host's time"
done

# 3. On the host's Xvfb, through the bound X socket (warm cache).
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 ${size}x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -S "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
for suite in $suites; do
  root=$roots/$suite
  BIND_X=1 in_root "$root" DISPLAY=$display /show/Show >"$work/$suite.x.out" \
    2>"$work/$suite.x.err" &
  player=$!
  matched=""
  # The first slide stands after the launcher and the transition: up to 15 s on a busy machine.
  for _ in $(seq 30); do
    sleep 0.5
    DISPLAY=$display import -window root "$work/$suite.png" 2>/dev/null || continue
    differ=$(compare -metric AE -fuzz 8% "$work/$suite.png" "$work/first.png" null: 2>&1 || true)
    if [ "${differ%%.*}" -lt 9216 ] 2>/dev/null; then # under 1 % of the pixels
      matched=1
      break
    fi
  done
  # One stop signal, to the show itself (the child of the subshell that started it).
  pkill -TERM -P "$player" 2>/dev/null || kill -TERM "$player" 2>/dev/null || true
  status=0
  wait "$player" || status=$?
  [ -n "$matched" ] || fail "$suite: the screen never showed the first slide ($differ pixels differ)"
  [ -z "$(left_in_tmp "$root")" ] || fail "$suite: left in TMPDIR: $(left_in_tmp "$root")"
  echo "test-portable: $suite: first slide on Xvfb ($differ pixels differ), exit $status"
done

# The same show on the host, from its own cache.
cache=$work/host-cache
tmp=$work/host-tmp
mkdir -p "$cache" "$tmp" "$work/host-run"
chmod 700 "$work/host-run"
XDG_CACHE_HOME=$cache TMPDIR=$tmp XDG_RUNTIME_DIR=$work/host-run QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
  LUMIVUE_PROMPT=stderr timeout 300 "$show" 2>"$work/host.err" || fail "host: $(cat "$work/host.err")"
[ -z "$(ls -A "$tmp")" ] || fail "host: left in TMPDIR: $(ls -A "$tmp")"
echo "test-portable: host: played offscreen"
echo "test-portable: passed"
