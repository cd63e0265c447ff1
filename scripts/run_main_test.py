#!/usr/bin/env python3
"""The first command (scripts/run-main.sh) shows its build's progress and keeps the main job's
output clean: run in a copy of the scripts with stand-ins for the installer, cmake, ninja and
pwhost, its standard output holds only what pwhost printed, and the build's status lines (what is
built, [n/N]) come before it on the terminal (standard error), as a person sees them. The steps
that print nothing for a while are said before they start: its first line comes before the
packages' check, and a line saying the configuring comes after that check and before cmake runs.
With the real set-up (scripts/setup.sh) and stand-ins for dpkg-query, which says a package is
missing, and apt-get, which prints on both its outputs as it installs it, standard output still
holds the main job's lines alone: every word of the set-up goes to standard error.

    scripts/run_main_test.py ROOT
"""

import os
import pty
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme_examples  # noqa: E402 (its reader of a terminal)

# What the stand-in ninja prints, as ninja does: its status line per step, "[n/N] what".
NINJA = """#!/bin/sh
echo "ninja: Entering directory \\`$2'"
echo "[1/3] Building CXX object tools/pwhost/CMakeFiles/pwhostcommands.dir/arguments.cpp.o"
echo "[2/3] Linking CXX static library lib/libpwhostcommands.a"
echo "[3/3] Linking CXX executable bin/pwhost"
"""
JOB = "Loaded module pwOpenApps2.so\nUnloaded module\n"
# What the stand-ins of the silent steps print on standard error when they start.
SETUP_STARTS = "stand-in setup.sh starts"
CMAKE_STARTS = "stand-in cmake starts"
# The lines run-main.sh prints before those steps.
SAYS_SETUP = "run-main.sh: checking the packages"
SAYS_CONFIGURE = "run-main.sh: configuring build/"


# The package the stand-in dpkg-query says is missing (one the main job needs), and what the
# stand-in apt-get prints on each of its outputs; it notes its arguments in the file $APT_LOG.
MISSING = "clang"
DPKG_QUERY = """#!/bin/sh
for a in "$@"; do pkg=$a; done
[ "$pkg" = %s ] && exit 1
printf 'install ok installed'
""" % MISSING
APT_OUT = "stand-in apt-get: Setting up"
APT_ERR = "stand-in apt-get: debconf"
APT_GET = """#!/bin/sh
echo "$*" >> "$APT_LOG"
echo '%s'
echo '%s' >&2
""" % (APT_OUT, APT_ERR)


def make_clone(scratch, root, real_setup=False):
    """A copy of the scripts with stand-ins; with real_setup, the set-up is scripts/setup.sh itself
    (with scripts/deps.txt) over stand-ins for dpkg-query, apt-get and sudo."""
    clone = os.path.join(scratch, "clone")
    os.makedirs(os.path.join(clone, "scripts"))
    names = ["run-main.sh", "build.sh", "ccache_env.sh"] + (["setup.sh", "deps.txt"] if real_setup else [])
    for name in names:
        shutil.copy(os.path.join(root, "scripts", name), os.path.join(clone, "scripts", name))
    tools = os.path.join(scratch, "tools")
    os.makedirs(tools)
    stand_ins = {
        os.path.join(tools, "cmake"): "#!/bin/sh\necho '%s' >&2\necho '-- Configuring done'\n" % CMAKE_STARTS,
        os.path.join(tools, "ninja"): NINJA,
        os.path.join(tools, "ccache"): "#!/bin/sh\nexit 0\n",
        os.path.join(clone, "build", "bin", "pwhost"): "#!/bin/sh\nprintf '%s'\n" % JOB.replace("\n", "\\n"),
    }
    if real_setup:
        stand_ins[os.path.join(tools, "dpkg-query")] = DPKG_QUERY
        stand_ins[os.path.join(tools, "apt-get")] = APT_GET
        stand_ins[os.path.join(tools, "sudo")] = '#!/bin/sh\nexec "$@"\n'
    else:
        stand_ins[os.path.join(clone, "scripts", "setup.sh")] = "#!/bin/sh\necho '%s' >&2\nexit 0\n" % SETUP_STARTS
    for path, text in stand_ins.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], APT_LOG=os.path.join(scratch, "apt.log"))
    return clone, env


def installs_on_standard_error(root):
    """The failures of a run whose set-up installs a package: its standard output must be the job's
    alone, the set-up's words and apt-get's on standard error."""
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        clone, env = make_clone(scratch, root, real_setup=True)
        done = subprocess.run(["bash", os.path.join(clone, "scripts", "run-main.sh")], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=env, timeout=60)
        if done.returncode != 0:
            failures.append("run-main.sh with a package to install exited %d: %s" % (done.returncode, done.stderr))
        if done.stdout != JOB:
            failures.append("with a package to install, its standard output is not the main job's alone:\n%s" %
                            done.stdout)
        for said in ("Installing: %s" % MISSING, APT_OUT, APT_ERR):
            if said not in done.stderr:
                failures.append("with a package to install, its standard error does not say %r:\n%s" %
                                (said, done.stderr))
        try:
            with open(env["APT_LOG"]) as f:
                calls = f.read().splitlines()
        except FileNotFoundError:
            calls = []
        if not any(c.startswith("install") and c.split()[-1] == MISSING for c in calls):
            failures.append("the set-up did not install %s through apt-get: %s" % (MISSING, calls))
    return failures


def main():
    root = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        clone, env = make_clone(scratch, root)
        command = ["bash", os.path.join(clone, "scripts", "run-main.sh")]
        # Output to files (a CI log, a pipe): the job's output alone on standard output, the
        # build's progress on standard error.
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                              timeout=60)
        if done.returncode != 0:
            failures.append("run-main.sh exited %d: %s" % (done.returncode, done.stderr))
        if done.stdout != JOB:
            failures.append("its standard output is not the main job's alone:\n%s" % done.stdout)
        for step in ("[1/3] Building CXX object", "[3/3] Linking CXX executable bin/pwhost"):
            if step not in done.stderr:
                failures.append("its standard error does not show the build's step %r:\n%s" % (step, done.stderr))
        # The silent steps said before they start, the first from the first line on.
        if not done.stderr.startswith(SAYS_SETUP):
            failures.append("its standard error does not begin with %r:\n%s" % (SAYS_SETUP, done.stderr))
        order = [done.stderr.find(text) for text in (SETUP_STARTS, SAYS_CONFIGURE, CMAKE_STARTS)]
        if min(order) < 0 or order != sorted(order):
            failures.append("its standard error does not say the configuring after the packages' check and before "
                            "cmake starts:\n%s" % done.stderr)
        # On a terminal: the progress first, then the job's output, each line whole.
        master, slave = pty.openpty()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave, env=env,
                                   start_new_session=True)
        os.close(slave)
        screen = readme_examples.read_terminal(master, process, 60, "run-main.sh")
        progress, job = screen.find("[3/3] Linking"), screen.find(JOB)
        if not screen.startswith(SAYS_SETUP):
            failures.append("on a terminal its first line is not %r:\n%s" % (SAYS_SETUP, screen))
        if progress < 0 or job < 0 or not progress < job:
            failures.append("on a terminal the build's progress does not come before the job's output:\n%s" % screen)
        elif not screen.endswith(JOB) or screen[job - 1] != "\n":
            failures.append("on a terminal the job's output is not on lines of its own after the build:\n%s" % screen)
    failures += installs_on_standard_error(root)
    for f in failures:
        print(f)
    print("run-main.sh: %s" % ("FAILED" if failures else "shows its build's progress, the job's output clean"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
