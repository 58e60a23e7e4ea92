#!/bin/bash
# Installs the build into a scratch root (DESTDIR, prefix /usr) and checks it as the desktop
# reads it: the files in place, the menu entry, the manual page, the MIME types, the completion.
# Usage: install_check.sh BUILD_DIR README
set -u
build=$1
readme=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 \
    || { cat "$scratch/install.log"; fail "cmake --install"; }
usr=$scratch/root/usr
share=$usr/share

# --- the files, the icons at their sizes --------------------------------------------------
for file in bin/lumivue share/applications/lumivue.desktop share/mime/packages/lumivue.xml \
    share/man/man1/lumivue.1.gz share/bash-completion/completions/lumivue \
    share/icons/hicolor/scalable/apps/lumivue.svg share/lumivue/show.schema.json; do
    [ -s "$usr/$file" ] || fail "not installed: $file"
done
[ -x "$usr/bin/lumivue" ] || fail "bin/lumivue is not executable"
for size in 48 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/lumivue.png
    # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
    dims=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${size}x${size}" ] || fail "icon $png is '$dims', not ${size}x${size}"
done
python3 -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' \
    "$share/icons/hicolor/scalable/apps/lumivue.svg" || fail "the SVG icon is not well-formed"

# --- the menu entry ---------------------------------------------------------------------------
desktop=$share/applications/lumivue.desktop
out=$(desktop-file-validate "$desktop" 2>&1)
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Exec=lumivue %f' "$desktop" || fail "Exec does not take a file"
for type in $(sed -n 's/^MimeType=//p' "$desktop" | tr ';' ' '); do
    grep -q "mime-type type=\"$type\"" "$share/mime/packages/lumivue.xml" \
        || fail "MimeType $type is not defined"
done

# --- the manual page: no groff warnings, every command of the README and of --help --------------
man1=$share/man/man1/lumivue.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l warnings: $warnings"
commands=$( (sed -n '/^## Command line/,/^## /p' "$readme"; "$usr/bin/lumivue" --help) \
    | grep -oE '^ *lumivue [a-z]+' | awk '{print $2}' | sort -u)
[ -n "$commands" ] || fail "no commands found in the README and --help"
completion=$share/bash-completion/completions/lumivue
for command in $commands; do
    zgrep -q "^\.B lumivue $command" "$man1" || fail "the manual page lacks the command $command"
    grep -qE "^_lumivue_commands=\".*\\b$command\\b" "$completion" \
        || fail "the completion lacks the command $command"
done

# --- the manual page and the README against the program: events, script keys, exit statuses ----
# One line of plain text per document, so that lists broken over lines read as one.
flat() { tr -s ' \n' '  '; }
man_text=$(LC_ALL=C MANWIDTH=1000 man -E ascii -l "$man1" 2>/dev/null | col -b | flat)
readme_text=$(flat <"$readme")
help_text=$("$usr/bin/lumivue" --help | flat)
list_after() { grep -oE "$1 \([^)]*\)" | head -1; }
events=$(cat "$(dirname "$readme")"/player/*.cpp "$(dirname "$readme")"/player/*.h \
    | grep -oE 'QStringLiteral\("event"\), QStringLiteral\("[a-z-]+"\)' \
    | sed -E 's/.*"([a-z-]+)"\)$/\1/' | sort -u)
[ -n "$events" ] || fail "no event kinds found in player/"
keys=$(list_after '"MS KEY"' <<<"$help_text" | sed 's/^"MS KEY" (//; s/)$//' | tr -d ',.')
[ -n "$keys" ] || fail "--help names no script keys"
for text in man_text readme_text; do
    doc="manual page"
    [ "$text" = readme_text ] && doc=README
    event_list=$(list_after 'per event' <<<"${!text}")
    for event in $events; do
        grep -qE "[ (]$event[,:)]" <<<"$event_list" || fail "the $doc's event list lacks $event"
    done
    key_list=$(list_after '"MS KEY"' <<<"${!text}")
    for key in $keys; do
        # A key name is text, not a pattern (Shift+F10).
        pattern=$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$key")
        grep -qE "[ (]$pattern[,:)]" <<<"$key_list" || fail "the $doc's script keys lack $key"
    done
done
exit_status=$(zcat "$man1" | sed -n '/^\.SH EXIT STATUS/,/^\.SH /p')
for status in 0 1 2 130 143; do
    grep -qx "\.B $status" <<<"$exit_status" || fail "EXIT STATUS does not name $status"
done
# The README's layout names each folder once.
twice=$(sed -n '/^## Layout/,/^## /p' "$readme" | grep -oE '^\| `[a-z]+/`' | sort | uniq -d)
[ -z "$twice" ] || fail "the README's layout names twice: $twice"

# --- MIME types: by name and by content; no other zip, no executable ----------------------------
# The installed types go into a private XDG_DATA_HOME, as a user's own install would, above the
# system's; gio, and xdg-mime on a GNOME desktop (through gio) and on any other (through
# File::MimeInfo's mimetype), must agree on every file.
mime=$scratch/mime
mkdir -p "$mime/home/mime" "$mime/files/sub"
cp -r "$share/mime/packages" "$mime/home/mime/packages"
if ! XDG_DATA_HOME=$mime/home XDG_DATA_DIRS=/usr/share update-mime-database "$mime/home/mime" \
    >"$mime/update.log" 2>&1 || [ -s "$mime/update.log" ]; then
    cat "$mime/update.log"
    fail "update-mime-database"
fi
f=$mime/files
header() { printf "$1"; head -c 60 /dev/zero; }
header '\x0bLumivue 7.0' >"$f/Holiday.sho"
header '\x0bLumivue 7.0' >"$f/holiday-without-extension"
header '\x0eBrightfold 2.0' >"$f/old.dat"
header '\x0bLumivue 9.9' >"$f/unknown-version"
cp "$f/Holiday.sho" "$f/sub/LMVUFSS.BLD"
cp "$f/Holiday.sho" "$f/sub/LMVUFSS.BLDX"
echo text >"$f/sub/readme.txt"
(cd "$f/sub" && zip -q ../show-archive.zip LMVUFSS.BLD readme.txt \
    && zip -q ../plain.zip readme.txt LMVUFSS.BLD && zip -q ../near.zip LMVUFSS.BLDX)
cp "$f/show-archive.zip" "$f/show-archive.bin"
cp "$f/show-archive.zip" "$f/SHOW-ARCHIVE.ZIP"
cp "$f/plain.zip" "$f/plain.bin"
cp "$usr/bin/lumivue" "$f/program"
mime_types() {
    local env=(env XDG_DATA_HOME="$mime/home" XDG_DATA_DIRS=/usr/share)
    "${env[@]}" gio info -a standard::content-type "$1" 2>/dev/null \
        | sed -n 's/^ *standard::content-type: //p'
    "${env[@]}" XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$1" 2>/dev/null
    "${env[@]}" XDG_CURRENT_DESKTOP=X-Generic xdg-mime query filetype "$1" 2>/dev/null
}
while read -r name expected; do
    got=$(mime_types "$f/$name" | tr '\n' ' ')
    [[ $got =~ ^(($expected)\ ){3}$ ]] \
        || fail "MIME type of $name by gio, xdg-mime (GNOME), xdg-mime (other) is '$got', not '$expected'"
done <<'CASES'
Holiday.sho application/x-lumivue-show
holiday-without-extension application/x-lumivue-show
old.dat application/x-lumivue-show
unknown-version application/octet-stream
show-archive.zip application/x-lumivue-show-archive
SHOW-ARCHIVE.ZIP application/x-lumivue-show-archive
show-archive.bin application/x-lumivue-show-archive
plain.zip application/zip
plain.bin application/zip
near.zip application/zip
program application/x-(executable|sharedlib|pie-executable)
CASES

# --- the completion -----------------------------------------------------------------------------
cd "$f/.." && rm -rf comp && mkdir -p comp/sub && cd comp || exit 1
touch show.sho pack.zip pic.png photo.JPG doc.json tune.mp3 notes.txt
completion_of() {
    bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _lumivue lumivue "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sed "/^$/d" | LC_ALL=C sort | tr "\n" " "' _ "$completion" "$1"
}
while IFS='|' read -r line expected; do
    got=$(completion_of "$line")
    [ "$got" = "$expected" ] || fail "completion of '$line' is '$got', not '$expected'"
done <<'CASES'
lumivue e|export extract 
lumivue p|pack pack.zip photo.JPG pic.png play 
lumivue --v|--version 
lumivue play --w|--windowed 
lumivue play |doc.json notes.txt pack.zip photo.JPG pic.png show.sho sub tune.mp3 
lumivue play show.sho |
lumivue show.sho --n|--no-loop 
lumivue show.sho |
lumivue show.sho --input |doc.json notes.txt pack.zip photo.JPG pic.png show.sho sub tune.mp3 
lumivue pack --show |show.sho sub 
lumivue pack --archive |pack.zip sub 
lumivue render show.sho -o |photo.JPG pic.png sub 
lumivue render show.sho --all |sub 
lumivue export show.sho -o |sub 
lumivue export show.sho --f|--fps 
lumivue extract show.sho |sub 
lumivue extract show.sho sub --media-from |sub 
lumivue build |doc.json sub 
lumivue build doc.json -|--allow-missing --help -o 
lumivue new |photo.JPG pic.png sub 
lumivue new pic.png --music |sub tune.mp3 
lumivue new pic.png --transition r|random 
lumivue info show.sho --thumbnails |sub 
CASES

[ "$failures" -eq 0 ] && echo "desktop files: all checks passed"
exit $((failures > 0))
