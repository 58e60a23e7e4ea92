#!/bin/bash
# The portable runtime's loader with a small stand-in runtime: its "dynamic loader" is a script
# that records how it was started, so every path of the loader runs in a moment.
# Usage: loader_check.sh LOADER COLLECT_PY
set -uo pipefail
loader=$1
collect=$2
scratch=$(mktemp -d)
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "loader: FAIL: $*" >&2
  failures=$((failures + 1))
}

# The stand-in runtime and a show file made of its head and a container-like tail: the offset
# word at byte 48 points past the footer, as in a free-standing show.
stage=$scratch/stage
mkdir -p "$stage/lib" "$stage/bin" "$stage/plugins" "$stage/fontconfig"
cat >"$stage/lib/ld-linux-x86-64.so.2" <<'SCRIPT'
#!/bin/sh
{
  echo "args: $*"
  echo "show: $LUMIVUE_ATTACHED_SHOW"
  echo "preload: ${LD_PRELOAD:-none}"
  echo "fonts: $FONTCONFIG_FILE"
} >"$RECORD"
exit "${EXIT_WITH:-0}"
SCRIPT
chmod 755 "$stage/lib/ld-linux-x86-64.so.2"
echo player >"$stage/bin/lumivue"
head -c 200000 /dev/urandom >"$stage/lib/libbig.so.1"
echo conf >"$stage/fontconfig/fonts.conf"
python3 "$collect" --pack-only --loader "$loader" --stage "$stage" --out "$scratch/head" \
  --level 3 >/dev/null || { echo "loader: cannot pack the stand-in runtime" >&2; exit 1; }
show=$scratch/Show
cp "$scratch/head" "$show"
printf 'LMVUSHOW' >>"$show"
offset=$(stat -c %s "$scratch/head")
python3 - "$show" "$offset" <<'PY'
import struct, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(48)
    f.write(struct.pack("<i", int(sys.argv[2])))
PY

home=$scratch/home
tmp=$scratch/tmp
mkdir -p "$home" "$tmp"
run() { # run ENV... : the show started with a clean environment
  env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$tmp" RECORD="$scratch/record" \
    LD_PRELOAD=libnothing.so "$@" "$show" one two
}
cache=$home/.cache/lumivue/runtime
key_of() { ls "$cache" | grep -E '^[0-9a-f]{32}$'; }

# 1. Cold: unpacked into the cache, checked, and started through the runtime's loader.
run >/dev/null 2>&1 || fail "cold start: exit $?"
key=$(key_of)
[ -n "$key" ] || fail "cold start: no runtime in the cache"
rt=$cache/$key
grep -qx "args: --library-path $rt/lib --inhibit-cache --audit $rt/lib/lumivue-audit.so --argv0 $show $rt/bin/lumivue one two" \
  "$scratch/record" || fail "cold start: started as $(head -1 "$scratch/record")"
grep -qx "show: $show" "$scratch/record" || fail "the show is not named to the player"
grep -qx "preload: none" "$scratch/record" || fail "LD_PRELOAD reaches the player"
grep -qx "fonts: $rt/fontconfig/fonts.conf" "$scratch/record" || fail "not the runtime's fonts"
cmp -s "$stage/lib/libbig.so.1" "$rt/lib/libbig.so.1" || fail "the unpacked file differs"
[ "$(stat -c %a "$cache")" = 700 ] || fail "the cache is open to others"
[ -z "$(ls -A "$tmp")" ] || fail "cold start left in TMPDIR: $(ls -A "$tmp")"

# 2. Warm: the same runtime, not unpacked again (its files keep their inodes).
inode=$(stat -c %i "$rt/lib/libbig.so.1")
run >/dev/null 2>&1 || fail "warm start: exit $?"
[ "$(stat -c %i "$rt/lib/libbig.so.1")" = "$inode" ] || fail "warm start unpacked again"

# 3. A changed file, of the same size or not, is found and the runtime unpacked afresh; so is a
#    missing one.
for change in "dd if=/dev/zero of=$rt/lib/libbig.so.1 bs=1 count=1 seek=100 conv=notrunc" \
  "truncate -s 10 $rt/lib/libbig.so.1" "rm $rt/bin/lumivue"; do
  sh -c "$change" 2>/dev/null
  rm -f "$scratch/record"
  run >/dev/null 2>&1 || fail "after '$change': exit $?"
  cmp -s "$stage/lib/libbig.so.1" "$rt/lib/libbig.so.1" && cmp -s "$stage/bin/lumivue" "$rt/bin/lumivue" \
    || fail "after '$change': the runtime was used as it was"
  [ -f "$scratch/record" ] || fail "after '$change': the player did not start"
done

# 4. The cache is bounded: of other runtimes only the one used last stays; unpackings cut short
#    (no lock held) are removed.
mkdir -p "$cache/00000000000000000000000000000001" "$cache/00000000000000000000000000000002" \
  "$cache/.new-abcdef"
touch -d '2 days ago' "$cache/00000000000000000000000000000001"
run >/dev/null 2>&1
[ "$(ls -A "$cache" | sort | tr '\n' ' ')" = "00000000000000000000000000000002 $key " ] \
  || fail "the cache holds $(ls -A "$cache" | tr '\n' ' ')"

# 5. No usable cache (no home): a private folder in TMPDIR, removed after the player, whose
#    exit status is passed on.
rm -f "$scratch/record"
env -i PATH=/usr/bin:/bin TMPDIR="$tmp" RECORD="$scratch/record" EXIT_WITH=3 "$show" >/dev/null 2>&1
status=$?
[ "$status" = 3 ] || fail "without a cache: exit $status, not the player's 3"
grep -q "args: --library-path $tmp/lumivue-runtime\." "$scratch/record" \
  || fail "without a cache: started as $(head -1 "$scratch/record" 2>/dev/null)"
[ -z "$(ls -A "$tmp")" ] || fail "without a cache: left in TMPDIR: $(ls -A "$tmp")"

# 6. A cache another user could write is not used.
chmod 777 "$cache"
rm -f "$scratch/record"
run >/dev/null 2>&1
grep -q "args: --library-path $tmp/lumivue-runtime\." "$scratch/record" \
  || fail "a cache open to others was used"
chmod 700 "$cache"

# 7. A file that carries no runtime, or a damaged one, ends with a message and status 127.
cp "$show" "$scratch/Damaged"
printf 'XXXXXXXX' | dd of="$scratch/Damaged" bs=1 seek=$((offset - 56)) conv=notrunc 2>/dev/null
cp "$show" "$scratch/Corrupt"
printf 'garbage!' | dd of="$scratch/Corrupt" bs=1 seek=$(($(stat -c %s "$loader") + 20)) conv=notrunc 2>/dev/null
rm -rf "$cache"
for file in Damaged Corrupt; do
  out=$(env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$tmp" RECORD="$scratch/record" \
    "$scratch/$file" 2>&1)
  status=$?
  [ "$status" = 127 ] || fail "$file: exit $status"
  [[ $out == "$file: "* ]] || fail "$file: said '$out'"
  [ -z "$(ls -A "$tmp")" ] || fail "$file: left in TMPDIR: $(ls -A "$tmp")"
  [ -z "$(ls -A "$cache" 2>/dev/null)" ] || fail "$file: left in the cache: $(ls -A "$cache")"
done

[ "$failures" -eq 0 ] && echo "loader: all checks passed"
exit $((failures > 0))
