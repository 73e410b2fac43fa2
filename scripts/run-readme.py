#!/usr/bin/env python3
"""Runs the command blocks of README.md in order, as a new user would: on a
fresh clone of this checkout, in a scratch folder, with a home folder of its
own and the system's PATH and nothing else in the environment.

usage: scripts/run-readme.py [--keep] [PAGE...]

PAGE is README.md by default; several pages run in the order given, as one
session. What a page's blocks are is said by their fences:

  ```sh (or bash, shell)  run, in one bash session from the clone's root, in
                          order; the first command that fails ends the run
  ```python               run by that session's python3 (so a block before it
                          makes the environment's python3 the one on PATH)
  any other info string   shown, not run: ```text for output, ```cpp, ```c,
                          ```cmake for code
  <!-- not run: WHY -->   on the line before a sh block: not run, but every
                          program it names must be there (a file with its run
                          bit, or a command on PATH)

A fence without an info string, or an indented code block, is refused: each
block must say what it is. The clone is of this checkout as it is (tracked
files with their changes; untracked files are left out), in build/readme/,
which is removed afterwards unless the run fails or --keep is given. Prints
a line per block and "result: N passed, M failed".
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRATCH = os.path.join(ROOT, "build", "readme")
RUN = {"sh": "sh", "bash": "sh", "shell": "sh", "python": "python"}
NOT_RUN = re.compile(r"^<!--\s*not run:\s*(.+?)\s*-->$")
LIMIT = 3600  # seconds for the whole page: a build from scratch takes a few minutes


class Block:
    def __init__(self, page, line, kind, text, not_run):
        self.page, self.line, self.kind, self.text, self.not_run = page, line, kind, text, not_run

    @property
    def place(self):
        return f"{os.path.relpath(self.page, ROOT)}:{self.line}"


def blocks_of(page):
    """The fenced blocks of a page that are run or checked, in order; SystemExit for a block that does not
    say what it is."""
    with open(page, encoding="utf-8") as file:
        lines = file.read().splitlines()
    found, previous, fence, blank, in_list = [], "", None, True, False
    for number, line in enumerate(lines, 1):
        if fence is not None:
            if re.match(r"^ {0,3}```\s*$", line):
                kind, start, body, not_run = fence
                if kind in RUN:
                    found.append(Block(page, start, RUN[kind], "\n".join(body) + "\n", not_run))
                fence = None
            else:
                fence[2].append(line)
            continue
        opening = re.match(r"^ {0,3}```\s*(\S*)", line)
        if opening:
            kind = opening.group(1).lower()
            if not kind:
                sys.exit(f"{page}:{number}: a fence without an info string: say what the block is "
                         "(```sh to run it, ```text to show output)")
            marker = NOT_RUN.match(previous.strip())
            if marker and RUN.get(kind) != "sh":
                sys.exit(f"{page}:{number}: 'not run' marks sh blocks only")
            fence = (kind, number, [], marker.group(1) if marker else None)
        elif blank and not in_list and re.match(r"^(    |\t)\S", line):
            sys.exit(f"{page}:{number}: an indented code block: fence it, ```sh to run it or ```text to show it")
        # A list goes on through indented lines and blank ones, up to the next line that starts at the margin.
        if re.match(r"^\s{0,3}([-*+]|\d+\.)\s", line):
            in_list = True
        elif line.strip() and not line[0].isspace():
            in_list = False
        blank = not line.strip()
        if line.strip():
            previous = line
    if fence is not None:
        sys.exit(f"{page}:{fence[1]}: a fence that is never closed")
    return found


def programs(text):
    """The program of every command of a shell block: the first word of each command, after any
    NAME=value assignments."""
    joined = re.sub(r"\\\n", " ", text)
    named = []
    for line in joined.splitlines():
        line = re.sub(r"(^|\s)#.*$", "", line)
        for command in re.split(r"&&|\|\||;|\|", line):
            words = [w for w in shlex.split(command, comments=False) if not re.match(r"^\w+=", w)] \
                if command.strip() else []
            if words:
                named.append(words[0])
    return named


def script(blocks):
    """One bash session that runs the blocks in order and marks the end of each on standard output."""
    parts = ["set -eo pipefail",
             "readme_programs_exist() {",
             "  local program",
             "  for program; do",
             "    case $program in",
             "      */*) [ -f \"$program\" ] && [ -x \"$program\" ] ||",
             "        { echo \"$program is not a file with its run bit\" >&2; return 1; } ;;",
             "      *) command -v \"$program\" >/dev/null || { echo \"$program is not on PATH\" >&2; return 1; } ;;",
             "    esac",
             "  done",
             "}"]
    for index, block in enumerate(blocks):
        parts.append(f"echo '::readme block {index} start'")
        if block.not_run is not None:
            parts.append("readme_programs_exist " + " ".join(shlex.quote(p) for p in programs(block.text)))
        elif block.kind == "python":
            end = f"README_PYTHON_BLOCK_{index}"
            parts.append(f"python3 - <<'{end}'\n{block.text}{end}")
        else:
            parts.append(block.text)
        parts.append(f"echo '::readme block {index} end'")
    return "\n".join(parts) + "\n"


def fresh_clone(into):
    """A clone of this checkout as it is: its tracked files with their changes."""
    changed = subprocess.run(["git", "stash", "create"], cwd=ROOT, check=True, capture_output=True,
                             text=True).stdout.strip()
    subprocess.run(["git", "clone", "--quiet", "--shared", "--no-checkout", ROOT, into], check=True)
    subprocess.run(["git", "-C", into, "checkout", "--quiet", "--detach", changed or "HEAD"], check=True)
    untracked = subprocess.run(["git", "ls-files", "--others", "--exclude-standard"], cwd=ROOT, check=True,
                               capture_output=True, text=True).stdout.split()
    if untracked:
        print(f"not in the clone (untracked): {' '.join(untracked)}")


def environment(scratch):
    home, temporary = os.path.join(scratch, "home"), os.path.join(scratch, "tmp")
    os.makedirs(home)
    os.makedirs(temporary)
    return {"HOME": home, "TMPDIR": temporary, "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8", "TERM": "dumb", "USER": os.environ.get("USER", "user"),
            "LOGNAME": os.environ.get("LOGNAME", "user")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pages", nargs="*", default=[os.path.join(ROOT, "README.md")])
    parser.add_argument("--keep", action="store_true", help="keep build/readme/ after a run that passes")
    args = parser.parse_args()
    blocks = [block for page in args.pages for block in blocks_of(os.path.abspath(page))]

    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    clone = os.path.join(SCRATCH, "sorvane")
    fresh_clone(clone)
    print(f"{len(blocks)} blocks, run in {clone} with HOME={os.path.join(SCRATCH, 'home')}", flush=True)
    started, ended, start = {}, set(), time.monotonic()
    session = subprocess.Popen(["bash", "-c", script(blocks)], cwd=clone, env=environment(SCRATCH),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True)
    try:
        for line in session.stdout:
            marker = re.match(r"^::readme block (\d+) (start|end)$", line.rstrip("\n"))
            if not marker:
                print(f"    {line}", end="", flush=True)
                continue
            index = int(marker.group(1))
            if marker.group(2) == "start":
                started[index] = time.monotonic()
                print(f"{blocks[index].place}: {blocks[index].kind} block", flush=True)
            else:
                ended.add(index)
                done = "checked, not run: " + blocks[index].not_run if blocks[index].not_run else "ok"
                print(f"{blocks[index].place}: {done} ({time.monotonic() - started[index]:.0f} s)", flush=True)
        status = session.wait(timeout=max(1, LIMIT - (time.monotonic() - start)))
    except subprocess.TimeoutExpired:
        session.kill()
        status = -1
    failed = [b for i, b in enumerate(blocks) if i in started and i not in ended]
    for block in failed:
        print(f"{block.place}: FAILED (exit status {status})")
    unreached = len(blocks) - len(started)
    if unreached:
        print(f"{unreached} blocks after it not reached")
    print(f"result: {len(ended)} passed, {len(failed) + unreached} failed")
    if failed or unreached or status != 0:
        print(f"the scratch folder is kept: {SCRATCH}")
        return 1
    if not args.keep:
        shutil.rmtree(SCRATCH)
    return 0


if __name__ == "__main__":
    sys.exit(main())
