#!/usr/bin/env python3
"""Runs every command of a compile_commands.json with -fsyntax-only in place of its output.

usage: syntax_check.py COMPILE_COMMANDS.json JOBS
Prints the diagnostics of each file that fails and ends with status 1 when any did."""
import json
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# Options that name or shape an output file: dropped, with their argument where they take one.
WITH_ARGUMENT = {"-o", "-MT", "-MF", "-MQ"}
ALONE = {"-c", "-MD", "-MMD"}


def syntax_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in WITH_ARGUMENT:
            skip = True
            continue
        if a in ALONE:
            continue
        out.append(a)
    out.append("-fsyntax-only")
    return out


def check(entry):
    r = subprocess.run(syntax_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], r.returncode, r.stdout + r.stderr


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f:
        entries = json.load(f)
    failed = 0
    with ThreadPoolExecutor(max_workers=max(1, int(sys.argv[2]))) as pool:
        for name, rc, text in pool.map(check, entries):
            if rc != 0 or text.strip():
                print(f"--- {name}")
                print(text, end="")
            if rc != 0:
                failed += 1
    print(f"{len(entries)} files checked, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
