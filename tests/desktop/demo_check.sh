#!/bin/bash
# Makes the demo show as `make demo` does and plays it on the virtual clock: every slide shown,
# one transition of each family, captions with tokens, the music looping to the last slide, a
# slide that waits for its sound, all within a minute.
# Usage: demo_check.sh SOURCE_DIR LUMIVUE MAKE_DEMO_SHOW
set -u
source_dir=$1
lumivue=$2
make_demo_show=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$source_dir/demo/make_demo.sh" "$make_demo_show" "$scratch/demo" >"$scratch/make.log" 2>&1 \
    || { cat "$scratch/make.log"; echo "FAIL: make_demo.sh"; exit 1; }
"$lumivue" info "$scratch/demo/Demo.sho" --json >"$scratch/info.json" 2>/dev/null \
    || { echo "FAIL: info"; exit 1; }
"$lumivue" play "$scratch/demo/Demo.sho" --simulate --no-loop >"$scratch/events" 2>/dev/null \
    || { echo "FAIL: play --simulate"; exit 1; }
python3 - "$scratch/info.json" "$scratch/events" <<'PY'
import json, sys

show = json.load(open(sys.argv[1]))
events = [json.loads(line) for line in open(sys.argv[2]) if line.strip()]
slides = show["Slides"]
failures = []

def check(ok, what):
    if not ok:
        failures.append(what)

# The effect's family is the first word of its name ("Circle 2.3", "Wipe").
families = [s["Transition"]["Effect"].split(" ")[0] for s in slides]
check(len(set(families)) == 14 and len(families) == 14,
      "one transition of each of the 14 families: %s" % families)
check(all("\u00ab" in s["Caption"]["Lines"][0] for s in slides), "every caption holds a token")
check(any(s["Duration"] == "sdForeSoundEnded" and s["ForeSound"]["Play_Sound"] for s in slides),
      "a slide waits for its sound")

shown = [e["file"] for e in events if e["event"] == "slide"]
names = [s["FileName"].replace("\\", "/").split("/")[-1].lower() for s in slides]
check(shown == names, "slides shown in order: %s" % shown)
close = [e["t"] for e in events if e["event"] == "close"]
check(len(close) == 1 and close[0] < 60000, "closes within a minute: %s" % close)
music = [e for e in events if e.get("channel") == "back" and e["event"] != "sound-fade"]
check([e["event"] for e in music] == ["sound-start"] and music[0]["loop"],
      "the music starts once and loops until the show closes: %s" % music)
fore = [e["event"] for e in events
        if e.get("channel") == "fore" and e["event"] != "sound-fade"]
check(fore == ["sound-start", "sound-end"], "the chime plays to its end: %s" % fore)

for f in failures:
    print("FAIL:", f)
if not failures:
    print("demo: %d slides, closes at %d ms" % (len(shown), close[0]))
sys.exit(1 if failures else 0)
PY
