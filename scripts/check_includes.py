#!/usr/bin/env python3
"""The include layers of the tree: scripts/check_includes.py [SOURCE ROOT]

Every top-level folder with C or C++ sources has a layer; a file (header or source) may include
from its own layer and from the layers below it, never from one above (an upward arrow). Inside
host/ the rooms (host/common/, host/tree/, host/browsers/, host/samples/, host/script/ and the
services at the top of host/) include each other without a cycle, and so do the units of the host
(a header and its source file are one unit), but for the folders listed below. Quoted includes
whose first path part is a top-level folder count; "interfaces/..." are the headers generated from
resources/*.idl.

The arrows and cycles that cannot go yet are listed below with their reason. The script prints
every finding as FILE:LINE and exits 1 when there is one (CTest runs it as the test
"include_layers").
"""

import os
import re
import sys

# Lowest first. Folders of one layer may include each other.
LAYERS = [
    ["platform"],
    ["interfaces", "resources"],  # the interface descriptions and the headers generated from them
    ["graphics", "core"],
    ["project", "browser", "helpers"],
    ["web", "editor", "openapps"],
    ["checkpoints"],
    ["module"],
    ["host"],
    ["tools"],
    ["tests", "bench", "fuzz", "examples"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}

# Host folders whose units may include each other in a cycle: folder -> why.
ALLOWED_UNIT_CYCLES = {
    "host/browsers": "a browser makes its window and element nodes and its browser object, and "
    "their input actions and pictures reach back to the browser they belong to",
}

# Upward arrows that stay for now: (from folder, to folder) -> why; the from folder is a top
# folder or one folder inside it.
ALLOWED_UPWARD = {
    ("platform", "graphics"): "the drawing stand-in (platform/ui/gdi.*) keeps every bitmap as the "
    "pixel library's bitmap and blits with its kernels; graphics/ includes nothing above it, so "
    "the arrow closes no cycle",
    ("checkpoints/host", "host"): "checkpoints/host/ (a library of its own, pwcheckpointshost, that the "
    "module never links) holds the entries of `pwhost checkpoint`: the web checkpoints' plug-in "
    "over the test host; the arrow goes once host/ ranks below the module's folders",
    ("module/host", "host"): "module/host/ (a library of its own, pwmodulehost, that the module never "
    "links) drives the module's plug-ins over the test host for `pwhost plugins`; the arrow goes once "
    "host/ ranks below the module's folders",
    ("web/host", "host"): "web/host/ (a library of its own, pwwebhost, that the module never links) "
    "builds the web layer's settings and dynamic identifier table on the test host for `pwhost web`; "
    "the arrow goes once host/ ranks below the module's folders",
    ("openapps/host", "host"): "openapps/host/ (a library of its own, pwopenappshost, that the module "
    "never links) holds the picks of `pwhost pick`: the sample desktop of the test host mapped with "
    "the name mapping; the arrow goes once host/ ranks below the module's folders",
}

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def source_files(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if top.startswith(".") or top.startswith("build") or not os.path.isdir(path):
            continue
        for folder, dirs, files in os.walk(path):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        text = f.read()
    for match in INCLUDE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        yield line, match.group(1)


def host_room(path):
    """The room of a path under host/: its first sub-folder, or "host" for the files at the top."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else "host"


def unit(path):
    return os.path.splitext(path)[0]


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

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return sorted(found)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    findings = []
    used_allowances = set()
    unranked = set()
    room_edges, room_examples = {}, {}
    unit_edges, unit_examples = {}, {}
    for rel in source_files(root):
        top = rel.split("/")[0]
        if top not in RANK:
            unranked.add(top)
            continue
        for line, target in includes(root, rel):
            target_top = target.split("/")[0]
            if "/" not in target or target_top not in RANK:
                continue  # a file beside it, or a system header
            if RANK[target_top] > RANK[top]:
                # An allowance names the source's top folder or one folder inside it.
                arrows = [(top, target_top), ("/".join(rel.split("/")[:2]), target_top)]
                allowed = [arrow for arrow in arrows if arrow in ALLOWED_UPWARD]
                if allowed:
                    used_allowances.add(allowed[0])
                else:
                    findings.append(f"{rel}:{line}: includes {target}: {top}/ may not include from {target_top}/ (a layer above)")
            if top == "host" and target_top == "host":
                source_room, target_room = host_room(rel), host_room(target)
                if source_room != target_room:
                    room_edges.setdefault(source_room, set()).add(target_room)
                    room_examples.setdefault((source_room, target_room), f"{rel}:{line}: {target}")
                source_unit, target_unit = unit(rel), unit(target)
                if source_unit != target_unit:
                    unit_edges.setdefault(source_unit, set()).add(target_unit)
                    unit_examples.setdefault((source_unit, target_unit), f"{rel}:{line}: {target}")
    for top in sorted(unranked):
        findings.append(f"{top}/: a folder of sources without a layer (give it one in scripts/check_includes.py)")
    for component in cycles(room_edges):
        arrows = [room_examples[(a, b)] for a in component for b in component if (a, b) in room_examples]
        findings.append("a cycle between the host rooms " + ", ".join(component) + ":\n  " + "\n  ".join(arrows))
    for component in cycles(unit_edges):
        folders = {os.path.dirname(member) for member in component}
        if len(folders) == 1 and folders <= set(ALLOWED_UNIT_CYCLES):
            continue
        arrows = [unit_examples[(a, b)] for a in component for b in component if (a, b) in unit_examples]
        findings.append("a cycle between the host units " + ", ".join(component) + ":\n  " + "\n  ".join(arrows))
    for arrow in sorted(set(ALLOWED_UPWARD) - used_allowances):
        print(f"note: the allowed arrow {arrow[0]}/ -> {arrow[1]}/ is no longer used; remove it from the list")
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} include finding(s)")
        return 1
    print("include layers: no upward arrow, no cycle between host rooms or units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
