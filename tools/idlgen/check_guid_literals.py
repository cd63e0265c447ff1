#!/usr/bin/env python3
"""Fails when a GUID literal is defined in more than one place of the tree.

A definition is a GUID written in the code the build makes (MakeGuid("{...}") in a .h or .cpp
file outside tests/, bench/, fuzz/ and build trees) or in an interface description (uuid(...) and
service(..., ...) in resources/*.idl). A GUID that two places define is one thing written twice:
one place declares it (an interface description, whose generated header the others include, or
the lowest header that both users see) and the others use that.

usage: check_guid_literals.py SOURCE_ROOT
It prints every GUID defined in more than one place with its places and exits 1 when there is one.
"""
import os
import re
import sys

GUID = r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
CODE = re.compile(r'MakeGuid\("\{?(' + GUID + r')\}?"\)')
IDL = re.compile(r'\b(?:uuid|service)\(\s*(?:\w+\s*,\s*)?(' + GUID + r')\s*\)')
SKIPPED = {"tests", "bench", "fuzz", ".git"}


def definitions(root):
    found = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == ".":
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED and not d.startswith("build"))
        else:
            dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                pattern = CODE
            elif name.endswith(".idl"):
                pattern = IDL
            else:
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    stripped = line.split("//", 1)[0] if name.endswith(".idl") else line
                    for m in pattern.finditer(stripped):
                        place = f"{os.path.relpath(path, root)}:{number}"
                        found.setdefault(m.group(1).upper(), []).append(place)
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = definitions(argv[1])
    repeated = {g: places for g, places in found.items() if len(places) > 1}
    for guid in sorted(repeated):
        print(f"{{{guid}}} is defined in {len(repeated[guid])} places:")
        for place in repeated[guid]:
            print(f"  {place}")
    if not repeated:
        print(f"{len(found)} GUIDs, each defined once")
    return 1 if repeated else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
