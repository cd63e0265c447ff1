#!/usr/bin/env python3
"""The README examples' runner (readme_examples.py) on small READMEs it writes: examples that print
what their README shows pass; a changed output, a failing command, a file left in the clone, a
block marked norun, one marked anyorder and the "..." elisions are each checked; so is its check that `pwhost help`
lists what the READMEs use (--help-covers), against a stand-in pwhost's listing (`help --list`).

    scripts/readme_examples_test.py ROOT
"""

import os
import subprocess
import sys
import tempfile

FENCE = "```"


def run(root, readme_text, tree="build"):
    """Runs the runner on a clone whose README.md is README_TEXT, its build tree named TREE;
    answers (exit code, output)."""
    with tempfile.TemporaryDirectory() as clone:
        os.makedirs(os.path.join(clone, "examples"))
        with open(os.path.join(clone, "examples", "words.txt"), "w") as f:
            f.write("alpha\nbeta\ngamma\n")
        build = os.path.join(clone, tree)
        os.makedirs(os.path.join(build, "bin"))
        tools = {"count": "wc -l < \"$1\" || exit 2\necho \"counted $1\" >&2",
                 # Where the program is, as pwhost names the module beside it.
                 "where": "readlink -f \"$0\""}
        for name, text in tools.items():
            tool = os.path.join(build, "bin", name)
            with open(tool, "w") as f:
                f.write("#!/bin/sh\n" + text + "\n")
            os.chmod(tool, 0o755)
        with open(os.path.join(clone, "README.md"), "w") as f:
            f.write(readme_text)
        done = subprocess.run([sys.executable, os.path.join(root, "scripts", "readme_examples.py"), clone, build,
                               "README.md"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        return done.returncode, done.stdout


def block(*lines, info="sh"):
    return "\n".join([FENCE + info] + list(lines) + [FENCE, ""])


CASES = [
    # (name, README, expected exit, a text the output must hold)
    ("as shown", "Intro\n\n" + block(
        "$ rm -rf /tmp/pw && mkdir /tmp/pw",
        "$ build/bin/count examples/words.txt",
        "3",
        "counted examples/words.txt",
        "$ cp examples/words.txt /tmp/pw/w.txt; pwd",
        "/home/me/pwOpenApps2",
        "$ ls /tmp/pw",
        "w.txt",
        "$ false; echo $?",
        "1",
        "$ echo \"$HOME\" | grep -c /tmp/",
        "1",
    ), 0, "all as shown"),
    ("elisions", block(
        "$ mkdir -p /tmp/pw; seq 1 10",
        "1",
        "...",
        "10",
        "$ echo 'a long line with a date 2026-12-12 in it'",
        "a long line ... in it",
        "$ seq 1 2",
        "1",
        "...",
        "2",
    ), 0, "all as shown"),
    ("a changed output", block(
        "$ build/bin/count examples/words.txt",
        "4",
        "counted examples/words.txt",
    ), 1, "the README shows (line 1 of it, \"4\", is not what it printed)"),
    ("a line more than shown", block(
        "$ seq 1 3",
        "1",
        "2",
    ), 1, "it printed:"),
    ("a failing command", block(
        "$ build/bin/count examples/missing.txt",
    ), 1, "exited 2"),
    ("a file left in the clone", block(
        "$ echo x > left.txt",
    ), 1, "left files in the clone's top: left.txt"),
    ("a block without prompts runs, unchecked", block(
        "mkdir -p /tmp/pw",
        "seq 1 3 > /tmp/pw/n.txt",
    ) + block("$ cat /tmp/pw/n.txt", "1", "2", "3"), 0, "all as shown"),
    ("norun is not run", block("exit 1", "echo x > left.txt", info="sh norun") + block("$ echo ok", "ok"), 0,
     "1 examples, all as shown"),
    ("other languages are not run", block("echo x > left.txt", info="text") + block("$ echo ok", "ok"), 0,
     "1 examples, all as shown"),
    ("anyorder takes the lines in another order", block("$ printf 'b\\na\\nc\\n'", "a", "c...", "b",
                                                           info="sh anyorder"), 0, "all as shown"),
    ("anyorder still wants every line", block("$ printf 'b\\na\\n'", "a", "a", info="sh anyorder"), 1,
     "in any order"),
    ("anyorder wants nothing more", block("$ printf 'b\\na\\nx\\n'", "a", "b", info="sh anyorder"), 1,
     "in any order"),
    ("without anyorder the order counts", block("$ printf 'b\\na\\n'", "a", "b"), 1, "is not what it printed"),
    ("a continued command", block("$ echo one \\", "    two", "one two"), 0, "all as shown"),
    ("a trailing tab counts", block("$ printf 'a\\tb\\t\\n'", "a\tb"), 1, "is not what it printed"),
    ("a trailing tab shown", block("$ printf 'a\\tb\\t\\n'", "a\tb\t"), 0, "all as shown"),
    ("a tab more than printed", block("$ printf 'a\\tb\\n'", "a\tb\t"), 1, "is not what it printed"),
    ("trailing spaces do not count", block("$ printf 'a  \\n'", "a"), 0, "all as shown"),
    ("anyorder counts a trailing tab", block("$ printf 'b\\t\\na\\n'", "a", "b", info="sh anyorder"), 1,
     "in any order"),
    ("the build tree shows as build/", block("$ build/bin/where", "/home/me/pwOpenApps2/build/bin/where"), 0,
     "all as shown"),
]

# The same READMEs over a build tree of another name: the examples show it as build/ all the same.
OTHER_TREE_CASES = [(name, text, code, needle) for name, text, code, needle in CASES
                    if name in ("as shown", "the build tree shows as build/")]


# What `pwhost help --list` prints: a line per command, its words, a tab and its options; a line
# that begins with a tab goes on with the options of the command before it.
HELP = """run\t--help --log
\t--timeout
project types\t--help
project tree\t--help
"""

HELP_CASES = [
    # (name, README, expected exit, a text the output must hold)
    ("listed", "Run `pwhost run s.js --log x.log` or `pwhost project tree P.pwp`.\n", 0, "lists every command"),
    ("listed on a line that goes on", "`pwhost run s.js --timeout 3`\n", 0, "lists every command"),
    ("an option not listed", "`pwhost run s.js --log x.log --ide`\n", 1,
     "README.md:1: pwhost run ... --ide: the help lists no option --ide of run"),
    ("a subcommand not listed", block("$ build/bin/pwhost project watch P.pwp"), 1,
     "pwhost project watch: the help lists no subcommand watch"),
    ("a command not listed", "`pwhost wizard sample`\n", 1, "the help lists no command wizard"),
    ("another command's option does not count", "`pwhost project tree P.pwp --timeout 3`\n", 1,
     "no option --timeout of project"),
]


def run_help(root, readme_text):
    with tempfile.TemporaryDirectory() as clone:
        os.makedirs(os.path.join(clone, "build", "bin"))
        tool = os.path.join(clone, "build", "bin", "pwhost")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\ncat <<'EOF'\n" + HELP + "EOF\n")
        os.chmod(tool, 0o755)
        with open(os.path.join(clone, "README.md"), "w") as f:
            f.write(readme_text)
        done = subprocess.run([sys.executable, os.path.join(root, "scripts", "readme_examples.py"), clone,
                               os.path.join(clone, "build"), "--help-covers"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=60)
        return done.returncode, done.stdout


def main():
    root = sys.argv[1]
    failed = 0
    in_tree_out = lambda root, text: run(root, text, "out")
    suites = (("help: ", run_help, HELP_CASES), ("", run, CASES), ("tree out: ", in_tree_out, OTHER_TREE_CASES))
    for lead, runner, cases in suites:
        for name, text, code, needle in cases:
            got, output = runner(root, text)
            if got != code or needle not in output:
                failed += 1
                print("FAILED: %s%s: exit %d (expected %d), output lacks %r:\n%s"
                      % (lead, name, got, code, needle, output))
            else:
                print("passed: %s%s" % (lead, name))
    print("%d passed, %d failed" % (sum(len(cases) for _, _, cases in suites) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
