#!/usr/bin/env python3
"""Tests of scripts/check_includes.py: scripts/check_includes_test.py [SOURCE ROOT]

Small trees planted in a temporary folder, each with one fault (an upward arrow, a unit cycle, a
room cycle at some depth), must give that finding and no other; allowances beside the folder let
exactly what they list pass. The source tree itself, copied with an arrow planted, must fail the
same way (CTest runs this as the test "include_layers_planted").
"""

import importlib.util
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, ".."))
spec = importlib.util.spec_from_file_location("check_includes", os.path.join(HERE, "check_includes.py"))
check_includes = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_includes)

# A tree without a fault: the graphics lowest, the platform over it, the host over the platform,
# a module folder over the host, each with a sub-folder or two.
CLEAN = {
    "graphics/bitmap.h": [],
    "graphics/bitmap.cpp": ["graphics/bitmap.h"],
    "platform/ui/gdi.h": ["graphics/bitmap.h"],
    "platform/ui/gdi.cpp": ["platform/ui/gdi.h", "platform/rtl/strings.h"],
    "platform/rtl/strings.h": [],
    "host/test_host.h": ["platform/ui/gdi.h"],
    "host/tree/nodes.h": ["host/test_host.h"],
    "web/plugin/plugin.h": ["host/test_host.h", "web/lookups/lookups.h"],
    "web/lookups/lookups.h": ["platform/rtl/strings.h"],
    "web/lookups/lookups.cpp": ["lookups.h"],
}


def plant(root, files, allowances=None):
    for rel, targets in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
        with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
            f.write("// planted\n#pragma once\n")
            for target in targets:
                f.write(f'#include "{target}"\n')
    for folder, lines in (allowances or {}).items():
        with open(os.path.join(root, folder, check_includes.ALLOWANCE_FILE), "w", encoding="utf-8") as f:
            f.write("# planted\n" + "".join(line + "\n" for line in lines))


def with_arrows(extra):
    files = {rel: list(targets) for rel, targets in CLEAN.items()}
    for rel, targets in extra.items():
        files.setdefault(rel, []).extend(targets)
    return files


class PlantedTrees(unittest.TestCase):
    def run_check(self, files, allowances=None):
        with tempfile.TemporaryDirectory() as root:
            plant(root, files, allowances)
            return check_includes.check(root)

    def test_clean_tree_passes(self):
        self.assertEqual(self.run_check(CLEAN), ([], []))

    def test_each_fault_is_found(self):
        cases = [
            # (what is planted, the texts of its findings, one finding each)
            ({"platform/ui/gdi.h": ["web/lookups/lookups.h"]}, ["platform/ui/gdi.h:4: includes web/lookups/lookups.h: "
                                                                "platform/ may not include from web/"]),
            ({"graphics/bitmap.cpp": ["platform/rtl/strings.h"]},
             ["graphics/ may not include from platform/"]),
            ({"host/tree/nodes.h": ["web/plugin/plugin.h"]},
             ["host/ may not include from web/"]),
            ({"editor/view.h": ["web/lookups/lookups.h"], "web/lookups/lookups.cpp": ["editor/view.h"]},
             ["a cycle between the rooms editor, web of the top of the tree",
              "a cycle between the units editor/view, web/lookups/lookups"]),
            ({"graphics/bitmap.h": ["graphics/bitmap.cpp"]}, []),  # a header and its source are one unit
            ({"graphics/canvas.h": ["bitmap.h"], "graphics/bitmap.cpp": ["graphics/canvas.h"]},
             ["a cycle between the units graphics/bitmap, graphics/canvas"]),
            ({"web/lookups/lookups.cpp": ["web/plugin/plugin.h"]},
             ["a cycle between the rooms lookups, plugin of web/", "a cycle between the units web/lookups/lookups, web/plugin/plugin"]),
            ({"platform/ui/forms/form.h": ["platform/ui/gdi.h"], "platform/ui/gdi.cpp": ["platform/ui/forms/form.h"]},
             ["a cycle between the rooms ., forms of platform/ui/", "a cycle between the units platform/ui/forms/form, platform/ui/gdi"]),
        ]
        for extra, texts in cases:
            with self.subTest(extra=extra):
                findings, _ = self.run_check(with_arrows(extra))
                self.assertEqual(len(findings), len(texts), findings)
                for text in texts:
                    self.assertTrue(any(text in finding for finding in findings), (text, findings))

    def test_allowances_let_what_they_list_pass(self):
        cycle = with_arrows({"web/lookups/lookups.cpp": ["web/plugin/plugin.h"]})
        allowances = {"web": ["rooms lookups plugin: planted", "units lookups/lookups plugin/plugin: planted"]}
        self.assertEqual(self.run_check(cycle, allowances), ([], []))
        # A unit cycle's allowance counts in a folder above its deepest common one, not below it.
        inner = with_arrows({"web/lookups/paths.h": ["web/lookups/lookups.h"], "web/lookups/lookups.cpp": ["paths.h"]})
        self.assertEqual(self.run_check(inner, {"web": ["units lookups/lookups lookups/paths: planted"]}), ([], []))
        findings, _ = self.run_check(cycle, {"web/plugin": ["units lookups/lookups plugin/plugin: planted"],
                                             "web": ["rooms lookups plugin: planted"]})
        self.assertEqual(len(findings), 1, findings)
        # An allowance that lists only part of a cycle does not let it pass.
        findings, _ = self.run_check(cycle, {"web": ["rooms lookups: planted", "units plugin/plugin: planted"]})
        self.assertEqual(len(findings), 2, findings)
        # An upward arrow is allowed in its top-level folder's file; one that nothing uses is noted.
        upward = with_arrows({"platform/ui/gdi.h": ["web/lookups/lookups.h"]})
        self.assertEqual(self.run_check(upward, {"platform": ["upward web: planted"]}), ([], []))
        findings, notes = self.run_check(CLEAN, {"platform": ["upward host: planted"]})
        self.assertEqual(findings, [])
        self.assertEqual(len(notes), 1)
        self.assertIn("no longer used", notes[0])
        # "*" lets any cycle between the units at the top of its folder pass, not deeper ones.
        units = with_arrows({"graphics/canvas.h": ["bitmap.h"], "graphics/bitmap.cpp": ["graphics/canvas.h"]})
        self.assertEqual(self.run_check(units, {"graphics": ["units *: planted"]}), ([], []))
        findings, _ = self.run_check(cycle, {"web": ["units *: planted", "rooms lookups plugin: planted"]})
        self.assertEqual(len(findings), 1, findings)

    def test_malformed_allowances_are_findings(self):
        for line in ["rooms lookups plugin", "downward host: x", "upward host web: two folders"]:
            with self.subTest(line=line):
                findings, _ = self.run_check(CLEAN, {"platform": [line]})
                self.assertEqual(len(findings), 1, findings)
        findings, _ = self.run_check(CLEAN, {"platform/ui": ["upward host: not at the top"]})
        self.assertEqual(len(findings), 1, findings)

    def test_unranked_folder_is_a_finding(self):
        findings, _ = self.run_check(with_arrows({"newfolder/a.h": []}))
        self.assertEqual(len(findings), 1, findings)
        self.assertIn("newfolder/: a folder of sources without a layer", findings[0])


class PlantedInTheSourceTree(unittest.TestCase):
    """The tree as it is passes; the same tree with one arrow planted does not."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.temp.name, "tree")
        keep = check_includes.SOURCE_SUFFIXES + (check_includes.ALLOWANCE_FILE,)

        def ignore(folder, names):
            return [n for n in names if n.startswith(".") or n.startswith("build")
                    or (os.path.isfile(os.path.join(folder, n)) and not n.endswith(keep))]

        shutil.copytree(SOURCE_ROOT, cls.root, ignore=ignore)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    def append(self, rel, target):
        path = os.path.join(self.root, rel)
        with open(path, encoding="utf-8") as f:
            before = f.read()
        with open(path, "a", encoding="utf-8") as f:
            f.write(f'\n#include "{target}"\n')
        self.addCleanup(lambda: open(path, "w", encoding="utf-8").write(before))

    def new_findings(self):
        findings, _ = check_includes.check(self.root)
        return [f for f in findings if f not in self.before]

    def setUp(self):
        self.before, _ = check_includes.check(self.root)

    def test_tree_passes(self):
        self.assertEqual(self.before, [])

    def test_planted_rank_inversion(self):
        self.append("project/nodes/base_node.cpp", "checkpoints/common/checkpoint_keys.h")
        findings = self.new_findings()
        self.assertTrue(findings)
        self.assertIn("project/ may not include from checkpoints/", findings[0])  # and the cycles it closes

    def test_planted_platform_over_graphics(self):
        self.append("graphics/bitmap.h", "platform/com/types.h")
        findings = self.new_findings()
        self.assertEqual(len(findings), 1, findings)
        self.assertIn("graphics/ may not include from platform/", findings[0])

    def test_planted_cycle(self):
        self.append("graphics/png.h", "graphics/canvas.h")
        self.append("graphics/canvas.cpp", "graphics/png.h")
        findings = self.new_findings()
        self.assertEqual(len(findings), 1, findings)
        self.assertIn("a cycle between the units graphics/canvas, graphics/png", findings[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
