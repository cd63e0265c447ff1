#!/usr/bin/env python3
"""Runs the shell examples of the READMEs as a user would, and compares what they print.

    scripts/readme_examples.py ROOT BUILD_DIR [README...] [--list] [--keep] [--save FILE | --replay FILE]
    scripts/readme_examples.py ROOT BUILD_DIR --help-covers

Without READMEs it takes every *.md file below ROOT (not in folders whose names begin with
"build" or ".") that has a runnable block.

Each README's examples run in order, in one bash session, from a scratch copy of the clone's top
(a temporary folder: its `examples/` copied, `build` a link to BUILD_DIR), never in the clone
itself. How a README writes its examples (README.md, "The examples and their test"):

- A fenced block whose info string is `sh` holds shell examples; `sh norun` marks a block that is
  not run (build and CI commands, synopses of a command's forms); `sh anyorder` a block whose
  commands print lines in an order that may change from run to run (events delivered on workers
  of their own): each line it shows must match one line printed, in any order, and nothing more.
- A line beginning with "$ " is a command (a line ending in "\\" goes on in the next line); the
  lines after it, up to the next command or the block's end, are what it prints (standard output
  and error, as a terminal shows them). A command with no lines after it is run and its output
  not compared. In a block without "$ " lines every line is a command whose output is not compared.
- In what a command prints, a line "..." stands for any number of lines (none too), "..." inside
  a line for any text within it; trailing spaces do not count, trailing tabs do (a line that ends
  in an empty field shows its tab).
- A command must exit 0 unless it prints its status itself (`; echo $?`).
- The examples write their files under /tmp/pw, which they make; the test runs them with /tmp/pw
  standing for a folder of its scratch (in the commands and, back, in what they print), with HOME,
  XDG_CONFIG_HOME and TMPDIR in its scratch (the user's settings are not touched), and writes the
  clone's top in what they print as /home/me/pwOpenApps2.
- The build tree (BUILD_DIR, of any name and anywhere) shows in what they print as the clone's
  `build/`, as the commands name it.
- After the examples the scratch clone holds no file that was not there before (what the
  examples write goes to /tmp/pw).

Exit 0 when every example ran and printed what its README shows; 1 otherwise, with each mismatch.
"""

import argparse
import json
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
        self.any_order = False  # whether the lines it prints may come in any order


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
            current.any_order = "anyorder" in info[1:]
            commands.append(current)
            k += 1
    return commands


def shown(line):
    """A line as the comparison takes it: without its trailing spaces (a tab counts)."""
    return line.rstrip(" ")


def line_pattern(line):
    parts = shown(line).split("...")
    return ".*".join(re.escape(p) for p in parts)


def matches(expected, actual):
    """Whether the actual lines are what the expected ones show ("..." elisions)."""
    pattern = ""
    for line in expected:
        if line.strip() == "...":
            pattern += r"(?:[^\n]*\n)*?"
        else:
            pattern += line_pattern(line) + r"\n"
    text = "".join(shown(l) + "\n" for l in actual)
    return re.fullmatch(pattern, text) is not None


def matches_in_any_order(expected, actual):
    """Whether each actual line is one expected line (in-line "..." elisions), each used once."""
    if len(expected) != len(actual):
        return False
    left = [shown(line) for line in actual]
    for line in expected:
        pattern = re.compile(line_pattern(line))
        found = next((k for k, a in enumerate(left) if pattern.fullmatch(a)), None)
        if found is None:
            return False
        del left[found]
    return True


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
    text = read_terminal(master, process, timeout, "the examples")
    results = {}
    for m in re.finditer(r"\n?%s (\d+)@@\n(.*?)\n?%s status \1 (\d+)@@\n" % (MARK, MARK), text, re.S):
        results[int(m.group(1))] = (m.group(2), int(m.group(3)))
    return results, text


def read_terminal(master, process, timeout, what):
    """What PROCESS (started in a session of its own) wrote to the terminal whose master side is
    MASTER, up to its end or TIMEOUT seconds (then it is killed, and the text says so). A terminal
    ends a line at "\\n" (it writes "\\r\\n" for it) and takes a "\\r" before it as no break."""
    chunks = []
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            os.killpg(process.pid, 9)
            chunks.append(b"\n[%s did not finish in %d s]\n" % (what.encode(), timeout))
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
    return re.sub(r"\r+\n", "\n", b"".join(chunks).decode("utf-8", "replace")).replace("\r", "\n")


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


def check_readme(root, build, readme, keep, timeout, outputs=None, replay=None):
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
        if replay is not None:  # what an earlier run printed (--replay): only the comparison runs again
            results = {int(n): tuple(r) for n, r in replay.get(name, {}).items()}
            text = ""
        else:
            results, text = run_session(commands, clone, work, env, timeout)
            # The build tree, whatever its name and wherever it is, shows as the clone's build/
            # (the module's path pwhost prints is the real one, beside the program).
            tree = os.path.realpath(build)
            for n, (output, status) in results.items():
                output = re.sub(r"%s(?=/|$)" % re.escape(tree), lambda _: os.path.join(clone, "build"), output,
                                flags=re.M)
                results[n] = ((output.replace(clone, SHOWN_CLONE).replace(work, SHOWN_WORK)
                               .replace(os.path.dirname(work), "/tmp").replace(scratch, "/tmp")), status)
        if outputs is not None:
            outputs[name] = results
        ok = True
        for n, c in enumerate(commands):
            where = "%s:%d" % (name, c.line)
            if n not in results:
                print("%s: $ %s\n  did not run to its end; the session printed:\n%s" % (where, c.text, text[-4000:]))
                ok = False
                break
            output, status = results[n]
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
                if c.any_order:
                    if not matches_in_any_order(expected, actual):
                        print("%s: $ %s\n  the README shows these lines in any order:\n%s\n  it printed:\n%s"
                              % (where, c.text, indent(expected), indent(actual)))
                        ok = False
                elif not matches(expected, actual):
                    # The first line shown that what it printed does not reach.
                    k = 0
                    while k < len(expected) and matches(expected[:k + 1] + ["..."], actual):
                        k += 1
                    print("%s: $ %s\n  the README shows (line %d of it, \"%s\", is not what it printed):\n%s\n"
                          "  it printed:\n%s" % (where, c.text, k + 1, expected[k] if k < len(expected) else "",
                                                  indent(expected), indent(actual)))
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


def help_problems(root, build):
    """What the READMEs document of pwhost that its help does not list: each `pwhost COMMAND
    [SUBCOMMAND] [--OPTION]...` written in a README (in inline code or a code block, up to the end
    of the code) must name a command, a subcommand of it where it has them, and options of it.
    pwhost's own listing says what there is (`pwhost help --list`: a line per command, its words,
    a tab and its options; options that do not fit go on in lines that begin with a tab), so no
    list of commands is kept here."""
    text = subprocess.run([os.path.join(build, "bin", "pwhost"), "help", "--list"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=60).stdout
    commands = {}
    last = None
    for line in text.split("\n"):
        if "\t" in line:
            words, options = line.split("\t", 1)
            if words:
                last = tuple(words.split())
                commands[last] = set()
            if last is not None:
                commands[last] |= set(options.split())
    problems = []
    for top, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(("build", ".")))
        for n in sorted(names):
            if not n.endswith(".md"):
                continue
            path = os.path.join(top, n)
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
            fenced = False
            for number, line in enumerate(lines, 1):
                if line.startswith("```"):
                    fenced = not fenced
                    continue
                pieces = [line] if fenced else re.findall(r"`([^`]*)`", line)
                for piece in pieces:
                    for m in re.finditer(r"(?:^|[ /])pwhost ([a-z]+)([^|;&`]*)", piece):
                        command, rest = m.group(1), m.group(2)
                        where = "%s:%d: pwhost %s" % (os.path.relpath(path, root), number, command)
                        listed = [w for w in commands if w[0] == command]
                        if not listed:
                            problems.append("%s: the help lists no command %s" % (where, command))
                            continue
                        words = rest.split()
                        if any(len(w) > 1 for w in listed) and words and re.fullmatch(r"[a-z][a-z-]*", words[0]):
                            if not any(len(w) > 1 and w[1] == words[0] for w in listed):
                                problems.append("%s %s: the help lists no subcommand %s" % (where, words[0], words[0]))
                                continue
                            listed = [w for w in listed if w[1] == words[0]]
                        options = set().union(*(commands[w] for w in listed))
                        for option in re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", rest):
                            if option not in options:
                                problems.append("%s ... %s: the help lists no option %s of %s" %
                                                (where, option, option, command))
    return sorted(set(problems))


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
    parser.add_argument("--save", metavar="FILE", help="write what each example printed to FILE (JSON)")
    parser.add_argument("--replay", metavar="FILE", help="compare what --save wrote instead of running")
    parser.add_argument("--help-covers", action="store_true",
                        help="check that `pwhost help` lists every command, subcommand and option the READMEs use")
    args = parser.parse_args()
    if args.help_covers:
        problems = help_problems(args.root, args.build)
        for p in problems:
            print(p)
        print("pwhost help: %s" % ("%d things the READMEs use are not listed" % len(problems) if problems else
                                    "lists every command, subcommand and option the READMEs use"))
        return 1 if problems else 0
    outputs = {} if args.save else None
    replay = None
    if args.replay:
        with open(args.replay, encoding="utf-8") as f:
            replay = json.load(f)
    ok = True
    for readme in args.readmes or find_readmes(args.root):
        path = os.path.join(args.root, readme)
        if args.list:
            for c in parse_blocks(path):
                print("%s:%d: $ %s%s" % (readme, c.line, c.text, "" if c.expected is None else
                                         " (%d lines shown)" % len(c.expected)))
            continue
        ok = check_readme(args.root, args.build, path, args.keep, args.timeout, outputs, replay) and ok
    if args.save:
        with open(args.save, "w", encoding="utf-8") as f:
            json.dump(outputs, f, indent=1)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
