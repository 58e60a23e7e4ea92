#!/usr/bin/env bash
# The magic(5) fragment and the signature file name each kind of show the program writes, by
# content (an archive named .bin too), and claim no other file.
# Usage: signatures_check.sh SOURCE_DIR LUMIVUE
set -euo pipefail
src=$1
lumivue=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work

convert -size 32x24 xc:teal "$work/a.png"
convert -size 32x24 xc:navy "$work/b.png"
"$lumivue" new "$work/a.png" "$work/b.png" -o "$work/Show.zip" >/dev/null
"$lumivue" new "$work/a.png" "$work/b.png" -o "$work/Show" >/dev/null
"$lumivue" new "$work/a.png" "$work/b.png" -o "$work/Show.sho" >/dev/null
cp "$work/Show.zip" "$work/Show.bin"
printf 'not a show\n' >"$work/notes.txt"
(cd "$work" && zip -q other.zip a.png)

magic=$src/desktop/lumivue.magic
signatures=$src/desktop/lumivue-signatures.xml
fail=0
expect() { # FILE WHAT-FILE-SAYS SIGNATURE-PUID
  local got
  got=$(file -b -m "$magic" "$1")
  case "$got" in
    "$2"*) ;;
    *) echo "file -m $1: '$got', expected '$2'"; fail=1 ;;
  esac
  got=$(python3 "$src/tests/desktop/match_signatures.py" "$signatures" "$1")
  if [ "$got" != "$3" ]; then echo "signatures $1: '$got', expected '$3'"; fail=1; fi
}
expect "$work/Show.sho" 'slide show file, version text "Lumivue 7.0"' lumivue-fmt/1
expect "$work/Show.zip" 'slide show archive' lumivue-fmt/2
expect "$work/Show.bin" 'slide show archive' lumivue-fmt/2
expect "$work/Show" 'free-standing slide show (ELF player)' lumivue-fmt/3
expect "$lumivue" 'data' ''
expect "$work/notes.txt" 'ASCII text' ''
expect "$work/other.zip" 'data' ''
expect "$work/a.png" 'data' ''
exit $fail
