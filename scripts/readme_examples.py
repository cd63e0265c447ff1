#!/usr/bin/env python3
"""Runs the shell examples of the READMEs as a user would, and compares what they print.

    scripts/readme_examples.py ROOT BUILD_DIR [README...] [--list] [--keep]

Without READMEs it takes every *.md file below ROOT (not in folders whose names begin with
"build" or ".") that has a runnable block.

Each README's examples run in order, in one bash session, from a scratch copy of the clone's top
(a temporary folder: its `examples/` copied, `build` a link to BUILD_DIR), never in the clone
itself. How a README writes its examples (README.md, "Examples and their test"):

- A fenced block whose info string is `sh` holds shell examples; `sh norun` marks a block that is
  not run (build and CI commands, synopses of a command's forms).
- A line beginning with "$ " is a command (a line ending in "\\" goes on in the next line); the
  lines after it, up to the next command or the block's end, are what it prints (standard output
  and error, as a terminal shows them). A command with no lines after it is run and its output
  not compared. In a block without "$ " lines every line is a command whose output is not compared.
- In what a command prints, a line "..." stands for any number of lines (none too), "..." inside
  a line for any text within it; trailing blanks do not count.
- A command must exit 0 unless it prints its status itself (`; echo $?`).
- The examples write their files under /tmp/pw, which they make; the test runs them with /tmp/pw
  standing for a folder of its scratch (in the commands and, back, in what they print), with HOME,
  XDG_CONFIG_HOME and TMPDIR in its scratch (the user's settings are not touched), and writes the
  clone's top in what they print as /home/me/pwOpenApps2.
- After the examples the scratch clone holds no file that was not there before (what the
  examples write goes to /tmp/pw).

Exit 0 when every example ran and printed what its README shows; 1 otherwise, with each mismatch.
"""

import argparse
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SHOWN_CLONE = "/home/me/pwOpenApps2"
SHOWN_WORK = "/tmp/pw"
MARK = "@@readme-example"


class Command:
    def __init__(self, readme, line, text):
        self.readme = readme
        self.line = line  # where the command begins in its README
        self.text = text  # the command as the shell reads it (continuation lines kept)
        self.expected = None  # lines it prints, or None: not compared


def parse_blocks(path):
    """The runnable commands of a README, in order."""
    commands = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        fence = re.match(r"^(```+)\s*(.*)$", lines[i])
        if not fence:
            i += 1
            continue
        ticks, info = fence.group(1), fence.group(2).split()
        body_start = i + 1
        j = body_start
        while j < len(lines) and lines[j].strip() != ticks:
            j += 1
        body = lines[body_start:j]
        i = j + 1
        if not info or info[0] != "sh" or "norun" in info[1:]:
            continue
        prompted = any(l.startswith("$ ") for l in body)
        k = 0
        current = None
        while k < len(body):
            line = body[k]
            if prompted and not line.startswith("$ "):
                if current is None:
                    raise SystemExit("%s:%d: output before the first command" % (path, body_start + k + 1))
                if current.expected is None:
                    current.expected = []
                current.expected.append(line)
                k += 1
                continue
            if not prompted and not line.strip():
                k += 1
                continue
            start = k
            text = line[2:] if prompted else line
            while text.endswith("\\") and k + 1 < len(body):
                k += 1
                text += "\n" + body[k]
            current = Command(path, body_start + start + 1, text)
            commands.append(current)
            k += 1
    return commands


def line_pattern(line):
    parts = line.rstrip().split("...")
    return ".*".join(re.escape(p) for p in parts)


def matches(expected, actual):
    """Whether the actual lines are what the expected ones show ("..." elisions)."""
    pattern = ""
    for line in expected:
        if line.strip() == "...":
            pattern += r"(?:[^\n]*\n)*?"
        else:
            pattern += line_pattern(line) + r"\n"
    text = "".join(l.rstrip() + "\n" for l in actual)
    return re.fullmatch(pattern, text) is not None


def run_session(commands, clone, work, env, timeout):
    """Runs the commands in one bash session on a terminal; answers (output, status) of each."""
    script = ["exec 2>&1", "cd " + shlex_quote(clone)]
    for n, c in enumerate(commands):
        script.append("printf '\\n%s %d@@\\n'" % (MARK, n))
        script.append(c.text.replace(SHOWN_WORK, work))
        script.append("__pw_status=$?; printf '\\n%s status %d %%d@@\\n' $__pw_status" % (MARK, n))
    script_file = os.path.join(os.path.dirname(work), "session.sh")
    with open(script_file, "w", encoding="utf-8") as f:
        f.write("\n".join(script) + "\n")
    master, slave = pty.openpty()
    process = subprocess.Popen(["bash", "--noprofile", "--norc", script_file], stdin=subprocess.DEVNULL,
                               stdout=slave, stderr=slave, env=env, cwd=clone, start_new_session=True)
    os.close(slave)
    chunks = []
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            os.killpg(process.pid, 9)
            chunks.append(b"\n[the examples did not finish in %d s]\n" % timeout)
            break
        ready, _, _ = select.select([master], [], [], min(left, 1.0))
        if not ready:
            if process.poll() is not None:
                break
            continue
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        chunks.append(data)
    process.wait()
    os.close(master)
    text = b"".join(chunks).decode("utf-8", "replace").replace("\r\n", "\n").replace("\r", "\n")
    results = {}
    for m in re.finditer(r"\n?%s (\d+)@@\n(.*?)\n?%s status \1 (\d+)@@\n" % (MARK, MARK), text, re.S):
        results[int(m.group(1))] = (m.group(2), int(m.group(3)))
    return results, text


def shlex_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def files_below(folder):
    found = set()
    for top, dirs, names in os.walk(folder):
        if os.path.samefile(top, folder) and "build" in dirs:
            dirs.remove("build")
        for n in names + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
            found.add(os.path.relpath(os.path.join(top, n), folder))
    return found


def check_readme(root, build, readme, keep, timeout):
    commands = parse_blocks(readme)
    name = os.path.relpath(readme, root)
    if not commands:
        print("%s: no examples to run" % name)
        return True
    scratch = tempfile.mkdtemp(prefix="readme-examples-")
    try:
        clone = os.path.join(scratch, "clone")
        os.makedirs(clone)
        if os.path.isdir(os.path.join(root, "examples")):
            shutil.copytree(os.path.join(root, "examples"), os.path.join(clone, "examples"), symlinks=True)
        os.symlink(os.path.abspath(build), os.path.join(clone, "build"))
        work = os.path.join(scratch, "tmp", "pw")
        home = os.path.join(scratch, "home")
        for d in (os.path.dirname(work), home):
            os.makedirs(d, exist_ok=True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("GTEST_") and k != "XDG_CONFIG_HOME"}
        env.update(HOME=home, TMPDIR=os.path.dirname(work), LC_ALL="C.UTF-8", TERM="dumb", COLUMNS="200")
        before = files_below(clone)
        results, text = run_session(commands, clone, work, env, timeout)
        ok = True
        for n, c in enumerate(commands):
            where = "%s:%d" % (name, c.line)
            if n not in results:
                print("%s: $ %s\n  did not run to its end; the session printed:\n%s" % (where, c.text, text[-4000:]))
                ok = False
                break
            output, status = results[n]
            output = (output.replace(clone, SHOWN_CLONE).replace(work, SHOWN_WORK)
                      .replace(os.path.dirname(work), "/tmp").replace(scratch, "/tmp"))
            actual = output.split("\n") if output else []
            if status != 0 and "echo $?" not in c.text:
                print("%s: $ %s\n  exited %d; the README shows no failure:\n%s" % (where, c.text, status, indent(actual)))
                ok = False
            if c.expected is not None:
                expected = list(c.expected)
                while expected and not expected[-1].strip():
                    expected.pop()
                while actual and not actual[-1].strip():
                    actual.pop()
                if not matches(expected, actual):
                    print("%s: $ %s\n  the README shows:\n%s\n  it printed:\n%s" %
                          (where, c.text, indent(expected), indent(actual)))
                    ok = False
        left = sorted(files_below(clone) - before)
        if left:
            print("%s: the examples left files in the clone's top: %s" % (name, ", ".join(left)))
            ok = False
        print("%s: %d examples, %s" % (name, len(commands), "all as shown" if ok else "FAILED"))
        return ok
    finally:
        if keep:
            print("kept " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


def find_readmes(root):
    found = []
    for top, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(("build", ".")))
        for n in sorted(names):
            if n.endswith(".md") and parse_blocks(os.path.join(top, n)):
                found.append(os.path.relpath(os.path.join(top, n), root))
    return found


def indent(lines):
    return "\n".join("    | " + l for l in lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root")
    parser.add_argument("build")
    parser.add_argument("readmes", nargs="*")
    parser.add_argument("--list", action="store_true", help="list the commands and stop")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("--timeout", type=int, default=900, help="seconds for one README's examples")
    args = parser.parse_args()
    ok = True
    for readme in args.readmes or find_readmes(args.root):
        path = os.path.join(args.root, readme)
        if args.list:
            for c in parse_blocks(path):
                print("%s:%d: $ %s%s" % (readme, c.line, c.text, "" if c.expected is None else
                                         " (%d lines shown)" % len(c.expected)))
            continue
        ok = check_readme(args.root, args.build, path, args.keep, args.timeout) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
