#!/usr/bin/env python3
"""Runs every command of a compile_commands.json with -fsyntax-only in place of its output.

usage: syntax_check.py COMPILE_COMMANDS.json JOBS
Prints the diagnostics of each file that fails and ends with status 1 when any did.

Each source is still checked on its own, but the heavy standard headers it reaches are read from a
precompiled header: the standard headers a C++ source reaches through its own includes and those of
the project headers it includes (the unconditional #include lines, followed through the command's
-I folders) are its set; a set that two or more sources share is precompiled once, and a source
takes the largest precompiled set that holds only headers of its own set. A source thus sees no
standard header it does not include, and one that uses a header it does not include still fails.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

# Options that name or shape an output file: dropped, with their argument where they take one.
WITH_ARGUMENT = {"-o", "-MT", "-MF", "-MQ"}
ALONE = {"-c", "-MD", "-MMD"}

# The standard headers worth precompiling, with the front end's time for each alone (seconds, clang
# 14): a source's best precompiled set is the one of the largest sum. Cheaper headers are read as
# they come.
HEADER_COST = {
    "algorithm": 0.24, "cmath": 0.26, "deque": 0.17, "fstream": 0.53, "functional": 0.37,
    "iostream": 0.47, "map": 0.18, "memory": 0.59, "random": 0.73, "set": 0.16, "sstream": 0.51,
    "string": 0.38, "string_view": 0.22, "unordered_map": 0.25, "unordered_set": 0.25, "vector": 0.23,
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CONDITIONAL_START = re.compile(r"^\s*#\s*if")
CONDITIONAL_END = re.compile(r"^\s*#\s*endif")
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.DOTALL)


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def syntax_command(entry):
    out = []
    skip = False
    for a in arguments(entry):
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


class Includes:
    """The standard headers a source reaches through its project headers, read once per file."""

    def __init__(self):
        self.lines = {}  # real path -> the (bracket, name) of its unconditional includes

    def directives(self, path):
        real = os.path.realpath(path)
        if real not in self.lines:
            found = []
            try:
                with open(real, errors="replace") as f:
                    text = BLOCK_COMMENT.sub("", f.read())
            except OSError:
                text = ""
            depth = 0
            for line in text.splitlines():
                if CONDITIONAL_START.match(line):
                    depth += 1
                elif CONDITIONAL_END.match(line):
                    depth = max(0, depth - 1)
                elif depth == 0:
                    match = INCLUDE.match(line)
                    if match:
                        found.append((match.group(1), match.group(2)))
            self.lines[real] = found
        return self.lines[real]

    def standard_headers(self, source, folders):
        """The headers named in <...> that no -I folder holds, over the source and the project
        headers it reaches."""
        seen = set()
        standard = set()
        stack = [os.path.abspath(source)]
        while stack:
            path = stack.pop()
            real = os.path.realpath(path)
            if real in seen:
                continue
            seen.add(real)
            here = os.path.dirname(path)
            for bracket, name in self.directives(path):
                places = ([here] if bracket == '"' else []) + folders
                target = next((os.path.join(p, name) for p in places if os.path.isfile(os.path.join(p, name))), None)
                if target is not None:
                    stack.append(target)
                elif bracket == "<":
                    standard.add(name)
        return standard


def include_folders(args, directory):
    folders = []
    for i, a in enumerate(args):
        if a == "-I" and i + 1 < len(args):
            folders.append(args[i + 1])
        elif a.startswith("-I") and len(a) > 2:
            folders.append(a[2:])
    return [os.path.normpath(os.path.join(directory, f)) for f in folders]


def flag_key(command, source):
    """The options a precompiled header must share with the sources that use it: all but the
    include folders, the source and -fsyntax-only."""
    key = []
    skip = False
    for a in command[1:]:
        if skip:
            skip = False
            continue
        if a == "-I":
            skip = True
            continue
        if a.startswith("-I") or a == source or a == "-fsyntax-only":
            continue
        key.append(a)
    return (command[0],) + tuple(key)


def cost(headers):
    return sum(HEADER_COST[h] for h in headers)


def plan(entries, commands):
    """For each entry, the precompiled set it uses (a sorted tuple, with its flag key) or None."""
    includes = Includes()
    wanted = []
    for entry, command in zip(entries, commands):
        source = os.path.join(entry["directory"], entry["file"])
        if not source.endswith((".cpp", ".cc", ".cxx")) or "-x" in command:
            wanted.append(None)
            continue
        standard = includes.standard_headers(source, include_folders(command, entry["directory"]))
        heavy = tuple(sorted(h for h in standard if h in HEADER_COST))
        wanted.append((flag_key(command, entry["file"]), heavy) if heavy else None)
    counts = {}
    for w in wanted:
        if w is not None:
            counts[w] = counts.get(w, 0) + 1
    shared = [w for w, n in counts.items() if n >= 2]
    chosen = []
    for w in wanted:
        best = None
        if w is not None:
            for s in shared:
                if s[0] == w[0] and set(s[1]) <= set(w[1]) and (best is None or cost(s[1]) > cost(best[1])):
                    best = s
        chosen.append(best)
    return chosen


def build_header(key, headers, directory, index):
    """The precompiled header of the standard headers, or None when it cannot be made: its sources
    are then checked without it."""
    text = os.path.join(directory, "std%d.hpp" % index)
    with open(text, "w") as f:
        f.write("".join("#include <%s>\n" % h for h in headers))
    pch = text + ".pch"
    command = list(key) + ["-x", "c++-header", text, "-o", pch]
    r = subprocess.run(command, capture_output=True, text=True)
    return pch if r.returncode == 0 and not (r.stdout + r.stderr).strip() else None


def check(command, directory, source, pch):
    if pch is not None:
        command = command + ["-include-pch", pch]
    r = subprocess.run(command, cwd=directory, capture_output=True, text=True)
    return source, r.returncode, r.stdout + r.stderr


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1]) as f:
        entries = json.load(f)
    jobs = max(1, int(sys.argv[2]))
    commands = [syntax_command(e) for e in entries]
    chosen = plan(entries, commands)
    sets = sorted({c for c in chosen if c is not None})
    failed = 0
    with tempfile.TemporaryDirectory(prefix="syntax_check.") as scratch, ThreadPoolExecutor(max_workers=jobs) as pool:
        built = dict(zip(sets, pool.map(lambda s: build_header(s[0], s[1], scratch, sets.index(s)), sets)))
        work = [(c, e["directory"], e["file"], built.get(s) if s is not None else None)
                for c, e, s in zip(commands, entries, chosen)]
        for name, rc, text in pool.map(lambda w: check(*w), work):
            if rc != 0 or text.strip():
                print(f"--- {name}")
                print(text, end="")
            if rc != 0:
                failed += 1
    print(f"{len(entries)} files checked, {failed} failed ({sum(1 for p in built.values() if p)} precompiled "
          f"sets of standard headers)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
