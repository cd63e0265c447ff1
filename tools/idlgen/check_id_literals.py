#!/usr/bin/env python3
"""Fails when a GUID or a declared DISPID is written in more than one place of the tree.

GUIDs. A definition is a GUID spelt in the code the build makes (.h and .cpp files outside tests/,
bench/, fuzz/ and build trees; comments do not count) in any of its spellings: MakeGuid("{...}"),
a text that holds one ("{...}" in any string literal) or a brace initialiser
{0x..., 0x..., 0x..., {0x.., ...}}; and in an interface description (uuid(...) and
service(..., ...) in resources/*.idl). A GUID that two places define is one thing written twice:
one place declares it (an interface description, whose generated ids header the others include,
or the lowest header that both users see) and the others use that, GuidText() where they need
its text.

DISPIDs. The interface descriptions declare DISPIDs ([id(0x...)]); the generator writes them
as pw::dispids::<Interface>::k<Member>. In the code, a hex literal on a dispatch line (one that
declares or names a DISPID, or calls Invoke or a Call... helper, SafeCall aside) fails when a
description declares its value (the code writes the generated name instead), and so does a hex
literal on any line that names, in a string, a member the descriptions give that number (a
table row of members and their numbers). A hex literal that is the first or second argument of
such a call is a bare DISPID and fails whatever its value, and one value given to named
constants in two places fails: the number is named once, in a description or by one constant.
ALLOWED lists, each with its reason, the numbers that are an object's own and only share their
value with another interface's member or another object's number.

usage: check_id_literals.py SOURCE_ROOT
It prints every finding with its places and exits 1 when there is one.
"""
import os
import re
import sys

GUID = r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
TEXT = re.compile(GUID)
BYTE = r"\s*0x([0-9A-Fa-f]{1,2})[uU]?\s*"
BRACES = re.compile(r"\{\s*0x([0-9A-Fa-f]{1,8})[uUlL]*\s*,\s*0x([0-9A-Fa-f]{1,4})[uU]?\s*,\s*0x([0-9A-Fa-f]{1,4})[uU]?\s*,"
                    r"\s*\{" + ",".join([BYTE] * 8) + r"\}\s*\}")
IDL_GUID = re.compile(r"\b(?:uuid|service)\(\s*(?:\w+\s*,\s*)?(" + GUID + r")\s*\)")
IDL_ID = re.compile(r"\bid\(\s*0x([0-9A-Fa-f]+)\s*\)")
IDL_SCOPE = re.compile(r"\binterface\s+(\w+)|\bHRESULT\s+(\w+)\s*\(|\b(?:void|long|VARIANT_BOOL)\s+(\w+)\s*\(")
HEX = re.compile(r"(?<![\w.])0x([0-9A-Fa-f]+)[uUlL]*\b")
CALL = re.compile(r"\b(?!Safe)\w*(?:Invoke|Call)\w*\s*\(")
DISPATCH = re.compile(r"\bDISPID\b|[Dd]isp_?[Ii][Dd]|" + CALL.pattern)
CONSTANT = re.compile(r"\b\w+\s*=\s*$")
SKIPPED = {"tests", "bench", "fuzz", ".git"}

# (file, value): why the constant is not the declared member of the same number.
ALLOWED = {
    **{("openapps/extensions/control_window.h", v): "the host's control objects' own members (IpwIE7Settings "
       "of pwWebTesting.idl uses the numbers for its settings)" for v in (0x02000001, 0x02000004, 0x02000005,
                                                                           0x02000006, 0x02000007, 0x02000008,
                                                                           0x02000009)},
    ("web/settings/options_runtime_object.h", 0x10000): "the options object's own numbering block",
    ("checkpoints/webtesting_collection.h", 0x10000): "the collection's own numbering block",
    ("web/settings/options_runtime_object.cpp", 0x7FFFFFFF): "the highest DISPID, the end of the blocks",
    ("checkpoints/webtesting_collection.cpp", 0x7FFFFFFF): "the highest DISPID, the end of the blocks",
    ("host/browsers/shell_windows.h", 0x60020000): "the host's shell windows collection's Count (the number is "
    "also the first that a description gives a member without an id)",
}


def strip_comments(text, keep_strings=True):
    """The text with comments (and, unless keep_strings, the insides of string literals) blanked,
    line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text[i] == '"' or (text[i] == "'" and not (i > 0 and text[i - 1].isalnum())):
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            literal = text[i:j + 1]
            out.append(literal if keep_strings else quote + " " * (len(literal) - 2) + literal[-1:])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def is_id_argument(line, pos):
    """Whether the literal at pos is the first or second argument of the innermost call around it
    and that call is Invoke... or ...Call... (where a DISPID goes: the number, or the object and
    then the number)."""
    depth, commas = 0, 0
    for i in range(pos - 1, -1, -1):
        c = line[i]
        if c in ")]}":
            depth += 1
        elif c in "([{" and depth > 0:
            depth -= 1
        elif c in "[{":
            return False
        elif c == "(":
            name = re.search(r"(\w+)\s*$", line[:i])
            return bool(name and CALL.fullmatch(name.group(1) + "(")) and commas <= 1
        elif c == "," and depth == 0:
            commas += 1
    return False


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def braces_guid(m):
    data4 = [int(m.group(k), 16) for k in range(4, 12)]
    return "%08X-%04X-%04X-%02X%02X-%s" % (int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16), data4[0],
                                           data4[1], "".join("%02X" % b for b in data4[2:]))


def sources(root):
    for folder, dirs, files in os.walk(root):
        if os.path.relpath(folder, root) == ".":
            dirs[:] = [d for d in dirs if d not in SKIPPED and not d.startswith("build")]
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".idl")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield os.path.relpath(path, root).replace(os.sep, "/"), f.read()


def scan(root):
    """(guids, declared, literals): GUID -> places; DISPID value -> [(place, member)] of the
    descriptions; value -> [(place, kind)] of the code's hex literals: on dispatch lines kind is
    "constant" (a named constant's value), "call" (an argument of a call) or "" (anything else);
    on other lines it is the set of words the line holds in strings (a table row's names)."""
    guids, declared, literals = {}, {}, {}
    for rel, raw in sources(root):
        text = strip_comments(raw)
        if rel.endswith(".idl"):
            for m in IDL_GUID.finditer(text):
                guids.setdefault(m.group(1).upper(), []).append(f"{rel}:{line_of(text, m.start())}")
            scope, member = "", ""
            events = sorted([(m.start(), "scope", m) for m in IDL_SCOPE.finditer(text)] +
                            [(m.start(), "id", m) for m in IDL_ID.finditer(text)], key=lambda e: e[0])
            # A member's id comes before its name: name each id by the next member after it.
            pending = []
            for _, kind, m in events:
                if kind == "scope" and m.group(1):
                    scope = m.group(1)
                elif kind == "scope":
                    member = m.group(2) or m.group(3)
                    for value, place in pending:
                        declared.setdefault(value, []).append((place, f"{scope}.{member}"))
                    pending = []
                else:
                    pending.append((int(m.group(1), 16), f"{rel}:{line_of(text, m.start())}"))
            continue
        for m in TEXT.finditer(text):
            guids.setdefault(m.group(0).upper(), []).append(f"{rel}:{line_of(text, m.start())}")
        for m in BRACES.finditer(text):
            guids.setdefault(braces_guid(m), []).append(f"{rel}:{line_of(text, m.start())}")
        code = strip_comments(raw, keep_strings=False)
        for number, (line, full) in enumerate(zip(code.split("\n"), text.split("\n")), 1):
            if not DISPATCH.search(line):
                # A table row that names a member in a string beside a number: the number is the
                # member's DISPID when a description gives it that one.
                for m in HEX.finditer(line):
                    names = set(re.findall(r'"(\w+)"', full))
                    if names:
                        literals.setdefault(int(m.group(1), 16), []).append((f"{rel}:{number}", names))
                continue
            for m in HEX.finditer(line):
                value = int(m.group(1), 16)
                place = f"{rel}:{number}"
                kind = "constant" if CONSTANT.search(line[:m.start()]) else "call" if is_id_argument(line, m.start()) else ""
                literals.setdefault(value, []).append((place, kind))
    return guids, declared, literals


def findings(root):
    guids, declared, literals = scan(root)
    out = []
    for guid in sorted(g for g, places in guids.items() if len(places) > 1):
        out.append([f"{{{guid}}} is defined in {len(guids[guid])} places:"] + [f"  {p}" for p in guids[guid]])
    for value in sorted(literals):
        members = {member.rsplit(".", 1)[1] for _, member in declared.get(value, [])}
        # A row's number counts only when a string on its line names a member of that number.
        uses = [(p, kind if isinstance(kind, str) else "row") for p, kind in literals[value]
                if (p.rsplit(":", 1)[0], value) not in ALLOWED and (isinstance(kind, str) or kind & members)]
        constants = [p for p, kind in uses if kind == "constant"]
        if value in declared and uses:
            names = ", ".join(sorted({member for _, member in declared[value]}))
            out.append([f"DISPID 0x{value:X} is declared by {names} ({declared[value][0][0]}) and written again "
                        f"(use pw::dispids):"] + [f"  {p}" for p, _ in uses])
            continue
        if len(constants) > 1:
            out.append([f"DISPID 0x{value:X} is defined in {len(constants)} places (declare it once):"] +
                       [f"  {p}" for p in constants])
        for place in (p for p, kind in uses if kind == "call"):
            out.append([f"a bare DISPID 0x{value:X} in a call (name it):", f"  {place}"])
    return out, len(guids), len(declared)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found, guid_count, dispid_count = findings(argv[1])
    for lines in found:
        print("\n".join(lines))
    if not found:
        print(f"{guid_count} GUIDs, each defined once; {dispid_count} declared DISPIDs, none written again")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
