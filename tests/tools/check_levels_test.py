#!/usr/bin/env python3
"""check_levels.py against copies of the tree with a wrong include or link planted.

Usage: check_levels_test.py CHECK_LEVELS.py SOURCE_DIR LINKS_FILE
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT, SOURCE, LINKS = sys.argv[1:4]


def run(root, links):
    return subprocess.run([sys.executable, SCRIPT, root, links], capture_output=True, text=True)


class PlantedInTheTree(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.root = os.path.join(self.dir, "src")
        os.mkdir(self.root)
        shutil.copy(os.path.join(SOURCE, "ARCHITECTURE.md"), self.root)
        with open(LINKS) as text:
            self.links = {line.split(":")[0]: line.split(":")[1].split() for line in text}
        for folder in self.links:
            shutil.copytree(os.path.join(SOURCE, folder), os.path.join(self.root, folder),
                            ignore=shutil.ignore_patterns("*.png", "*.jpg", "*.wav", "*.mp3"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def check(self, links=None):
        path = os.path.join(self.dir, "links.txt")
        with open(path, "w") as text:
            for folder, linked in (links or self.links).items():
                text.write(f"{folder}: {' '.join(linked)}\n")
        return run(self.root, path)

    def plant(self, folder, line):
        path = os.path.join(self.root, folder, "Planted.cpp")
        with open(path, "w") as source:
            source.write(f"// planted\n{line}\n")
        return f"{folder}/Planted.cpp:2: "

    def test_the_copy_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_wrong_includes_fail(self):
        cases = [
            ("base", '#include "document/SlideShow.h"', "includes document/"),  # upward
            ("render", '#include "transitions/Effect.h"', "includes transitions/"),  # sideways
            ("launcher", '  #  include "player/SlidePrep.h"', "includes player/"),  # sibling
            ("document", '#include "app/Commands.h"', "includes app/"),  # from the top
        ]
        for folder, line, message in cases:
            with self.subTest(folder=folder, line=line):
                where = self.plant(folder, line)
                result = self.check()
                os.remove(os.path.join(self.root, folder, "Planted.cpp"))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(where + message, result.stderr)

    def test_includes_of_what_a_folder_links_pass(self):
        for folder, line in [("player", '#include "sound/Sound.h"'),  # linked
                             ("export", '#include "render/ComposeSlide.h"'),  # through player
                             ("app", '#include "lazyload/LazyLibraries.h"')]:
            with self.subTest(folder=folder):
                self.plant(folder, line)
                result = self.check()
                os.remove(os.path.join(self.root, folder, "Planted.cpp"))
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_wrong_links_fail(self):
        cases = [("document", "sound", "document/ (level 1) links sound/ (level 1)"),
                 ("base", "player", "base/ (level 0) links player/ (level 3)")]
        for folder, linked, message in cases:
            with self.subTest(folder=folder, linked=linked):
                links = {f: list(l) for f, l in self.links.items()}
                links[folder].append(linked)
                result = self.check(links)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)

    def test_a_folder_without_a_level_fails(self):
        links = dict(self.links)
        links["gallery"] = ["base"]
        os.mkdir(os.path.join(self.root, "gallery"))
        result = self.check(links)
        self.assertEqual(result.returncode, 1)
        self.assertIn("gallery/ has no level in ARCHITECTURE.md", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
