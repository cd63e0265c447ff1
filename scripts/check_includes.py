#!/usr/bin/env python3
"""The include layers of the tree: scripts/check_includes.py [SOURCE ROOT]

Every top-level folder with C or C++ sources has a layer; a file (header or source) may include
from its own layer and from the layers below it, never from one above (an upward arrow). Inside
every folder, at every depth, the rooms (its sub-folders, and the files at its top as one room)
include each other without a cycle (at the top of the tree, between the folders of one layer), and so do the units of the whole tree (a header and its
source file are one unit). Quoted includes whose first path part is a top-level folder count,
and so do quoted includes of a file beside the includer; "interfaces/..." are the headers
generated from resources/*.idl.

What cannot go yet is allowed beside the folder it concerns, in that folder's file
"INCLUDE_ALLOWANCES" (see ALLOWANCE_FILE below), one allowance a line with its reason:

    upward FOLDER: REASON          this top-level folder includes from FOLDER/, a layer above
    rooms ROOM ROOM ...: REASON    these rooms of this folder (sub-folder names, "." for the files
                                   at its top) may include each other in a cycle
    units UNIT UNIT ...: REASON    these units (paths below this folder without their suffix) may
                                   include each other in a cycle; "*" stands for every unit at the
                                   top of this folder

A cycle passes when all its members are listed in one allowance; a unit cycle's allowance lives
in a folder that holds all its members (the deepest such folder or one above it). The script prints every finding as FILE:LINE,
notes the allowances no cycle or arrow uses any more, and exits 1 when there is a finding (CTest
runs it as the test "include_layers"; tests/check_includes_test.py plants faults in a copy).
"""

import os
import re
import sys

# Lowest first. Folders of one layer may include each other (without a cycle between them).
LAYERS = [
    ["graphics"],  # pixels: includes nothing of the tree
    ["platform"],
    ["interfaces", "resources"],  # the interface descriptions and the headers generated from them
    ["core"],
    ["project", "browser", "helpers"],
    ["host"],  # the test host: it stands in for the program the module lives in, below the module
    ["web", "editor", "openapps"],
    ["checkpoints"],
    ["module"],
    ["tools"],
    ["tests", "bench", "fuzz", "examples"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}

ALLOWANCE_FILE = "INCLUDE_ALLOWANCES"
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ALLOWANCE = re.compile(r"^(upward|rooms|units)\s+([^:]+?)\s*:\s*(\S.*)$")


def source_files(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if top.startswith(".") or top.startswith("build") or not os.path.isdir(path):
            continue
        for folder, dirs, files in os.walk(path):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build"))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes(root, rel, files):
    """(line, included path from the root) for each quoted include of the tree's files."""
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        text = f.read()
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        target = match.group(1)
        beside = os.path.normpath(os.path.join(os.path.dirname(rel), target)).replace(os.sep, "/")
        if "/" not in target and beside in files:
            yield line, beside
        elif "/" in target and target.split("/")[0] in RANK:
            yield line, target


def unit(path):
    return os.path.splitext(path)[0]


def folder_of(path):
    return os.path.dirname(path)


def common_folder(paths):
    """The deepest folder that holds all the paths ("" for the root)."""
    parts = [p.split("/")[:-1] for p in paths]
    common = []
    for level in zip(*parts):
        if len(set(level)) != 1:
            break
        common.append(level[0])
    return "/".join(common)


def room_edges_of(source, target):
    """(folder, source room, target room) for each folder that holds both files in different rooms."""
    a, b = source.split("/"), target.split("/")
    depth = 0
    while depth < min(len(a), len(b)) - 1 and a[depth] == b[depth]:
        depth += 1
    folder = "/".join(a[:depth])
    room_a = a[depth] if depth < len(a) - 1 else "."
    room_b = b[depth] if depth < len(b) - 1 else "."
    if room_a != room_b:
        yield folder, room_a, room_b


def cycles(edges):
    """The strongly connected components with more than one node (Tarjan), sorted."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for succ in sorted(edges.get(node, ())):
            if succ not in index:
                visit(succ)
                low[node] = min(low[node], low[succ])
            elif succ in on_stack:
                low[node] = min(low[node], index[succ])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(max(10000, sys.getrecursionlimit()))
    for node in sorted(edges):
        if node not in index:
            visit(node)
    return sorted(found)


class Allowance:
    def __init__(self, where, line, kind, names, reason):
        self.where, self.line, self.kind, self.names, self.reason = where, line, kind, names, reason
        self.used = False


def read_allowances(root, findings):
    """folder -> [Allowance] from every allowance file of the tree."""
    found = {}
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top.startswith("build") or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build"))
            if ALLOWANCE_FILE not in files:
                continue
            rel = os.path.relpath(folder, root).replace(os.sep, "/")
            path = f"{rel}/{ALLOWANCE_FILE}"
            with open(os.path.join(folder, ALLOWANCE_FILE), encoding="utf-8") as f:
                for number, text in enumerate(f, 1):
                    text = text.strip()
                    if not text or text.startswith("#"):
                        continue
                    match = ALLOWANCE.match(text)
                    if not match:
                        findings.append(f"{path}:{number}: not an allowance (KIND NAMES: REASON, KIND upward, rooms or units)")
                        continue
                    kind, names = match.group(1), match.group(2).split()
                    if kind == "upward" and (rel != top or len(names) != 1):
                        findings.append(f"{path}:{number}: an upward arrow is allowed in its top-level folder's file, one folder a line")
                        continue
                    found.setdefault(rel, []).append(Allowance(path, number, kind, set(names), match.group(3)))
    return found


def allowed(allowances, folder, kind, members):
    for allowance in allowances.get(folder, ()):
        if allowance.kind != kind:
            continue
        if members <= allowance.names or (kind == "units" and "*" in allowance.names and all("/" not in m for m in members)):
            allowance.used = True
            return True
    return False


def check(root):
    """The findings (texts) and the notes about unused allowances of the tree at root."""
    findings, notes = [], []
    allowances = read_allowances(root, findings)
    files = set(source_files(root))
    unranked = set()
    room_edges, room_examples = {}, {}
    unit_edges, unit_examples = {}, {}
    for rel in sorted(files):
        top = rel.split("/")[0]
        if top not in RANK:
            unranked.add(top)
            continue
        for line, target in includes(root, rel, files):
            target_top = target.split("/")[0]
            if RANK[target_top] > RANK[top] and not allowed(allowances, top, "upward", {target_top}):
                findings.append(f"{rel}:{line}: includes {target}: {top}/ may not include from {target_top}/ (a layer above)")
            for folder, source_room, target_room in room_edges_of(rel, target):
                if not folder and RANK[target_room] > RANK[source_room]:
                    continue  # at the top the layers rule: an upward arrow is its own finding
                room_edges.setdefault(folder, {}).setdefault(source_room, set()).add(target_room)
                room_examples.setdefault((folder, source_room, target_room), f"{rel}:{line}: {target}")
            source_unit, target_unit = unit(rel), unit(target)
            if source_unit != target_unit:
                unit_edges.setdefault(source_unit, set()).add(target_unit)
                unit_examples.setdefault((source_unit, target_unit), f"{rel}:{line}: {target}")
    for top in sorted(unranked):
        findings.append(f"{top}/: a folder of sources without a layer (give it one in scripts/check_includes.py)")
    for folder in sorted(room_edges):
        for component in cycles(room_edges[folder]):
            if allowed(allowances, folder, "rooms", set(component)):
                continue
            arrows = [room_examples[(folder, a, b)] for a in component for b in component if (folder, a, b) in room_examples]
            where = f"{folder}/" if folder else "the top of the tree"
            findings.append(f"a cycle between the rooms {', '.join(component)} of {where}:\n  " + "\n  ".join(arrows))
    for component in cycles(unit_edges):
        folder, passed = common_folder(component), False
        while not passed:
            relative = {m[len(folder) + 1:] if folder else m for m in component}
            passed = allowed(allowances, folder, "units", relative)
            if not folder:
                break
            folder = folder_of(folder)
        if passed:
            continue
        arrows = [unit_examples[(a, b)] for a in component for b in component if (a, b) in unit_examples]
        findings.append("a cycle between the units " + ", ".join(component) + ":\n  " + "\n  ".join(arrows))
    for folder in sorted(allowances):
        for allowance in allowances[folder]:
            if not allowance.used:
                notes.append(f"note: {allowance.where}:{allowance.line}: the allowance '{allowance.kind} {' '.join(sorted(allowance.names))}' is no longer used; remove it")
    return findings, notes


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    findings, notes = check(root)
    for note in notes:
        print(note)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} include finding(s)")
        return 1
    print("include layers: no upward arrow, no cycle between rooms or units but the allowed ones")
    return 0


if __name__ == "__main__":
    sys.exit(main())
