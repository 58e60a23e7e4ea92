#!/usr/bin/env python3
"""Checks that the libraries keep to their levels.

Usage: check_levels.py SOURCE_DIR LINKS_FILE

The levels are those of the table in SOURCE_DIR/ARCHITECTURE.md (a row "| 2 | `render/` | ...",
"—" for the level below every other). LINKS_FILE, written by CMake, has a line
"folder: linked folders..." for each folder of the program, naming the project's folders whose
libraries it links directly. The check fails when
  - a folder links one of its own level or above (a sideways or upward link), or
  - a source file of a folder includes a header of a project folder (#include "render/...")
    that the folder does not link, directly or through the libraries it links.
Folders without a level (tools/) are only held to their links.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h")
LEVEL_ROW = re.compile(r"^\|\s*(\S+)\s*\|\s*`([A-Za-z_]\w*)/`\s*\|")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z_]\w*)/[^"]+"', re.M)


def read_levels(root):
    levels = {}
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as text:
        for line in text:
            match = LEVEL_ROW.match(line)
            if not match:
                continue
            level, folder = match.groups()
            if level.isdigit():
                levels[folder] = int(level)
            elif level in ("—", "-"):
                levels[folder] = -1
    return levels


def read_links(path):
    links = {}
    with open(path, encoding="utf-8") as text:
        for line in text:
            if ":" not in line:
                continue
            folder, linked = line.split(":", 1)
            links[folder.strip()] = set(linked.split()) - {folder.strip()}
    return links


def closure(links, folder):
    seen = set()
    todo = list(links.get(folder, ()))
    while todo:
        linked = todo.pop()
        if linked not in seen:
            seen.add(linked)
            todo += links.get(linked, ())
    return seen


def check(root, links, levels):
    problems = []
    for folder in sorted(links):
        if folder not in levels:
            continue
        for linked in sorted(links[folder]):
            if linked not in levels:
                problems.append(f"{folder}/ links {linked}/, which has no level in ARCHITECTURE.md")
            elif levels[linked] >= levels[folder]:
                problems.append(f"{folder}/ (level {levels[folder]}) links {linked}/ "
                                f"(level {levels[linked]}): a level links only the levels below it")
    for folder in sorted(links):
        allowed = closure(links, folder) | {folder}
        base = os.path.join(root, folder)
        for directory, _, files in sorted(os.walk(base)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for match in INCLUDE.finditer(text):
                    included = match.group(1)
                    if included in links and included not in allowed:
                        line = text.count("\n", 0, match.start()) + 1
                        problems.append(f"{os.path.relpath(path, root)}:{line}: includes "
                                        f"{included}/, which {folder}/ does not link")
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, links_file = sys.argv[1], sys.argv[2]
    links = read_links(links_file)
    levels = read_levels(root)
    missing = sorted(folder for folder in links if folder not in levels and folder != "tools")
    problems = [f"{folder}/ has no level in ARCHITECTURE.md" for folder in missing]
    problems += check(root, links, levels)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        sys.exit(1)
    print(f"levels: {len(links)} folders keep to their levels")


main()
