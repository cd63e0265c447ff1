#!/usr/bin/env python3
"""Fails when a GUID literal is defined in more than one place of the tree.

A definition is a GUID written in the code the build makes (MakeGuid("{...}") in a .h or .cpp
file outside tests/, bench/, fuzz/ and build trees) or in an interface description (uuid(...) and
service(..., ...) in resources/*.idl). A GUID that two places define is one thing written twice:
one place declares it (an interface description, whose generated header the others include, or
the lowest header that both users see) and the others use that.

usage: check_guid_literals.py SOURCE_ROOT [KNOWN_FILE]
KNOWN_FILE lists, one per line, GUIDs still defined in more than one place that are known and
to go; the check fails on a repeated GUID that is not listed, and on a listed GUID that is no
longer repeated (so the list only shrinks). Blank lines and text after '#' are ignored.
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


def known(path):
    if not path:
        return set()
    out = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            text = line.split("#", 1)[0].strip()
            if text:
                out.add(text.strip("{}").upper())
    return out


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    found = definitions(argv[1])
    listed = known(argv[2] if len(argv) == 3 else None)
    repeated = {g: places for g, places in found.items() if len(places) > 1}
    failed = False
    for guid in sorted(set(repeated) - listed):
        failed = True
        print(f"{{{guid}}} is defined in {len(repeated[guid])} places:")
        for place in repeated[guid]:
            print(f"  {place}")
    for guid in sorted(listed - set(repeated)):
        failed = True
        print(f"{{{guid}}} is listed as repeated but is defined "
              f"{'once' if guid in found else 'nowhere'}: remove it from the list")
    if not failed:
        print(f"{len(found)} GUIDs, {len(repeated)} still repeated (listed)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
