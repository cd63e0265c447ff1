#!/usr/bin/env python3
"""Lists the speed and memory goals declared in bench/*.cpp without building anything.

    scripts/bench_goals.py [REGEX]

Each goal is one line, as the programs' own `--pw_goals` prints it: the program, the rows (a
counter's name in brackets; " (cpu)" after a CPU-time ratio; a growth's floor rows after "over")
and the bound. REGEX keeps the goals whose line (without the bound) it finds something in, as
bench-check.sh's -f does. The declarations are read from the
PW_GOAL_* macros (bench/support/bench_goals.h), whose arguments are string literals and a number;
scripts/bench-check.sh compares this listing with the built programs' own before it measures, so
the two cannot drift apart unseen.
"""
import glob
import os
import re
import sys

MACRO = re.compile(r"^\s*PW_GOAL_(RATIO_CPU|RATIO|COUNTER|GROWTH)\s*\((.*?)\)\s*;", re.S | re.M)
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def goals(root):
    for path in sorted(glob.glob(os.path.join(root, "bench", "*.cpp"))):
        program = os.path.splitext(os.path.basename(path))[0]
        with open(path, encoding="utf-8") as source:
            text = source.read()
        for match in MACRO.finditer(text):
            kind, args = match.groups()
            rows = STRING.findall(args)
            most = float(args.rsplit(",", 1)[1])
            if kind == "COUNTER":
                line, bound = f"{rows[0]} [{rows[1]}]", f"<= {most:g}"
            elif kind == "GROWTH":
                line, bound = f"{rows[0]} / {rows[1]} over {rows[2]} / {rows[3]}", f"<= {most:g}x"
            else:
                line = f"{rows[0]} / {rows[1]}" + (" (cpu)" if kind == "RATIO_CPU" else "")
                bound = f"<= {most:g}x"
            yield f"{program} {line}", bound


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    select = re.compile(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] else None
    for goal, bound in goals(root):
        if select is None or select.search(goal):
            print(goal, bound)


if __name__ == "__main__":
    main()
