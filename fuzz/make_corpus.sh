#!/usr/bin/env bash
# make_corpus.sh BUILD: writes the seed corpora of the fuzz targets into BUILD/corpus/<target>/
# from the tests' own pictures and show files, archives and containers that make_seeds writes
# (generated: never committed). A corpus that libFuzzer has already grown keeps its inputs.
set -euo pipefail
build=$(cd "${1:?usage: make_corpus.sh BUILD}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
seeds="$build/corpus/.seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
mapfile -t pictures < <(find "$root/tests/data/render" -maxdepth 1 -type f ! -name '*.conf' | sort)
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "$build/fuzz/make_seeds" "$seeds" "${pictures[@]}"

# Archives of the kinds careful readers must handle: traditional encryption with the show's
# password and with another, folders and names that try to leave the extraction folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sub"
printf 'show' > "$work/Show.sho"
printf 'sound' > "$work/Bell.wav"
printf 'inside' > "$work/sub/Deep.jpg"
(cd "$work" && zip -q -P KQWZ "$seeds/fuzz_archive/encrypted.zip" Show.sho Bell.wav \
  && zip -q -P OTHER "$seeds/fuzz_archive/other-password.zip" Show.sho \
  && zip -q -r "$seeds/fuzz_archive/folders.zip" Show.sho sub)
python3 - "$seeds/fuzz_archive/escape.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Show.sho", b"show")
    z.writestr("../outside.txt", b"escape")
    z.writestr("/abs/root.txt", b"absolute")
    z.writestr("..\\back.txt", b"backslash")
    z.writestr(".hidden", b"dot file")
PY
cp "$seeds"/fuzz_archive/{encrypted,folders,escape}.zip "$seeds/fuzz_launcher/"

# Show documents: the smallest, one in the written form, one in the older form.
mkdir -p "$seeds/fuzz_document"
printf '{"Slides": [{}]}' > "$seeds/fuzz_document/smallest.json"
cat > "$seeds/fuzz_document/written.json" <<'JSON'
{"LoopShow": true, "DesignWidth": 1280, "DesignHeight": 720,
 "StyleSheet": {"RandomPool": ["Wipe", 3], "Transition": {"Effect": "Random"},
                "FixedCaptions": [{"Lines": ["«s» / «e»"], "VertPosition": "TopEdge"}]},
 "Slides": [{"FileName": "Beach.jpg", "Rotation": "r90", "Duration": "sdEnterPressed",
             "Transition": {"Effect": "Circle 2.3", "Milliseconds": 1000, "Direction": "tedUp"},
             "Background": {"Color": "#FF8000", "Brush_Style": "bsCross", "Texture": "Wood.bmp"},
             "Caption": {"Lines": ["Hello¶there"], "Font": {"Color": "#00ff00", "Style": ["fsBold"]},
                         "Alignment": "Centre", "HorzPosition": "Centred"},
             "ForeSound": {"FileName": "Song.mp3", "Play_Sound": true, "FadeOption": "foFadeUp"},
             "Schedule": {"StartDateTime": "2024-05-06", "EndDateTime": "2024-05-06T13:30:00.250",
                          "DlyStartTime": "08:00", "DayMask": ["Mon", "Fri", 7]},
             "ThumbnailIndex": 0, "ThumbnailPicture": ""}]}
JSON
cat > "$seeds/fuzz_document/older.json" <<'JSON'
{"FileName": "old.sho", "FilePathPart": "", "FileNamePart": "old.sho", "ShowFolder": "",
 "RelocateFiles": true,
 "Slides": [{"FileName": "Dog.BMP", "FilePathPart": "", "FileNamePart": "dog.bmp",
             "Rotation": 1, "Duration": 9, "SlideNumber": 0,
             "Transition": {"TransitionNumber": 255, "TransitionType": "ttBlend"},
             "Background": {"Color": 16744448}, "Caption": {"Font": {"Style": 3}},
             "ForeSound": {"SoundKind": 0}, "BackSound": {"SoundKind": 1},
             "Schedule": {"StartDateTime": 45000.25, "DlyEndTime": 0.875}}]}
JSON

for dir in "$seeds"/*/; do
  target=$(basename "$dir")
  mkdir -p "$build/corpus/$target"
  cp "$dir"* "$build/corpus/$target/"
done
rm -rf "$seeds"
echo "make_corpus: $(find "$build/corpus" -type f | wc -l) inputs in $build/corpus"
