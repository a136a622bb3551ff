#!/usr/bin/env python3
"""The census of the loop generator: over a seed range, what the kernel did to the generated programs
(tests/fuzz/gen_loops.py), counted from its listings, so that the generator can be seen to reach the
loop phases.

    python3 tests/fuzz/census.py --seeds 1-1000 --jobs 8 [--bin DIR] [--work DIR] [--details FILE]

Each program is built three times, with `lorc -optimize -kconc`, `-kconc -kfuse` and with no -k
option (the kernel's C is not compiled). From the listing (NAME.out), the printed C (LOPT_NAME.c)
and, where the build has bench/phase_census, the number and source line of every message the kernel
reported, a program counts for a transformation when one of its routines other than main (whose
loops only initialise the arrays and add up the checksums) shows, in the builds named:

    concurrent     a loop-table entry "N. Concurrent ..." (-kconc)
    unrolled       "Loop unrolled N times" or "Loop partially unrolled" (-kconc, default)
    interchanged   within a nest, a loop-table entry of an inner loop at a smaller nest level than an
                   entry of a loop around it (strip-mined block loops left out), or the message on
                   the bounds of interchanged triangular loops (-kconc, default)
    blocked        "Block loop for strip mining" / "Strip loop for strip mining" (-kconc, default:
                   memory management blocks serial nests of bounds it leaves alone in concurrent runs)
    fused          "Loop has been fused with others" (-kconc -kfuse)
    distributed    a loop "split into sub-loops" whose pieces (unrolling and strip-mining clean-up
                   loops left out) hold different lines, or "Loop was distributed." (-kconc, default)
    IF floated     "Invariant-IF floated from an encapsulating loop" (-kconc, default)
    two-version    "Two-version loop was created here." (message 180202; the listing does not show it
                   for an IF outside every loop, so phase_census's report lines decide) (-kconc, default)
    DOACROSS       a concurrent loop with SEND/WAIT synchronization: a __lmp_wait_seq call on an
                   iteration in the printed C (the processor-ordered last-value copy, on _mppid_,
                   does not count) (-kconc)

The table gives per transformation the programs and their percentage of the programs built.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
GENERATOR = os.path.join(HERE, "gen_loops.py")

TRANSFORMATIONS = ["concurrent", "unrolled", "interchanged", "blocked", "fused", "distributed",
                   "IF floated", "two-version", "DOACROSS"]

PAGE = re.compile(r"^\s{10,}(\w+)\s+Loop Table\s")
DEFINITION = re.compile(r"^[A-Za-z_][^;]*?\b(\w+)\(.*\)\s*$")
HEADER = re.compile(r"^(for|while|do)\s+(\S*)\s+(\d+)\s+(.*)$")
ENTRY = re.compile(r"^\s+(\d+)\.\s+(\S.*?)\s{2,}(\d+)\s+(.*)$")
WAIT_ON_ITERATION = re.compile(r"__lmp_wait_seq\(\s*\w+\s*,(?!\s*_mppid_\s*\))")


def routine_tables(listing):
    """The loop-table lines of each routine: name -> its lines (the pages' headings left out)."""
    tables = {}
    current = None
    for line in listing.splitlines():
        m = PAGE.match(line)
        if m:
            current = tables.setdefault(m.group(1), [])
            continue
        if "Options Used for this Program Unit" in line or "Abbreviations Used" in line:
            current = None
        if current is not None and not re.match(r"^\s*(LORVISTA|-{5,}|={5,}|Nest$|Loop\s+Message)", line.strip()):
            current.append(line)
    return tables


def loop_table(lines):
    """A routine's loop table: a list of nests, each a list of loops {level, entries, messages}, an
    entry {level, lines, messages}; loops in listing order, each nest starting at a level-1 loop."""
    nests = []
    loop = entry = None
    for line in lines:
        m = HEADER.match(line)
        if m:
            level = int(m.group(3))
            loop = {"level": level, "entries": [], "messages": []}
            entry = None
            if level == 1 or not nests:
                nests.append([])
            nests[-1].append(loop)
            continue
        if loop is None:
            continue
        m = ENTRY.match(line)
        if m:
            entry = {"level": int(m.group(3)), "lines": m.group(4).strip(), "messages": []}
            loop["entries"].append(entry)
            continue
        if line.startswith(" ") and line.strip():
            (entry["messages"] if entry is not None else loop["messages"]).append(line.strip())
    return nests


def is_block_loop(entry):
    return any("Block loop for strip mining" in m for m in entry["messages"])


def is_cleanup(entry):
    return any("Cleanup-loop for loop unrolling" in m or "Cleanup loop for strip-mining" in m
               for m in entry["messages"])


def interchanged(nests):
    for nest in nests:
        for a, outer in enumerate(nest):
            levels_out = [e["level"] for e in outer["entries"] if not is_block_loop(e)]
            for inner in nest[a + 1:]:
                if inner["level"] <= outer["level"]:
                    break  # past the loops inside `outer`
                levels_in = [e["level"] for e in inner["entries"] if not is_block_loop(e)]
                if levels_out and levels_in and min(levels_in) < max(levels_out):
                    return True
    return False


def distributed(nests):
    for nest in nests:
        for loop in nest:
            if not any("split into sub-loops" in m for m in loop["messages"]):
                continue
            pieces = {e["lines"] for e in loop["entries"] if not is_block_loop(e) and not is_cleanup(e)}
            if len(pieces) > 1:
                return True
    return False


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def report_lines(path):
    """(message number, source line) of each report, from a phase_census file."""
    found = []
    for line in read(path).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "at":
            found.append((parts[1], int(parts[2])))
    return found


def routine_lines(source):
    """Source line -> the routine whose definition holds it."""
    owner = {}
    current = None
    for n, line in enumerate(source.splitlines(), 1):
        m = DEFINITION.match(line)
        if m:
            current = m.group(1)
        if current is not None:
            owner[n] = current
        if line.startswith("}"):
            current = None
    return owner


def printed_routines(printed):
    """The printed C cut at each function definition: (routine, text); a microtask PLname_N belongs
    to its routine."""
    parts = []
    name, start = None, 0
    lines = printed.splitlines()
    for n, line in enumerate(lines):
        m = DEFINITION.match(line)
        if m and n + 1 < len(lines) and not line.rstrip().endswith(";"):
            if name is not None:
                parts.append((name, "\n".join(lines[start:n])))
            name, start = m.group(1), n
            micro = re.fullmatch(r"PL(\w*?)_\d*", name)
            if micro:
                name = micro.group(1)
    if name is not None:
        parts.append((name, "\n".join(lines[start:])))
    return parts


def build(bin_dir, directory, program, options, timeout):
    """One lorc build without compiling its C; returns (listing, printed C, message counts) or None."""
    env = dict(os.environ, LC_ALL="C")
    argv = [os.path.join(bin_dir, "lorc"), "-optimize", "-nocompile", "-nocleanup"] + options
    census_kernel = os.path.join(bin_dir, "phase_census")
    if os.access(census_kernel, os.X_OK):
        env["LOR_CENSUS_FILE"] = os.path.join(directory, "census")
        argv.append("-lor=" + census_kernel)
    try:
        done = subprocess.run(argv + [program], cwd=directory, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    if done.returncode != 0:
        return None
    base = program[:-2]
    return read(os.path.join(directory, base + ".out")), read(os.path.join(directory, "LOPT_" + program)), \
        report_lines(os.path.join(directory, "census"))


# The builds of each program: directory, lorc options, the transformations counted from it.
BUILDS = [
    ("conc", ["-kconc"], ["concurrent", "unrolled", "interchanged", "blocked", "distributed", "IF floated",
                          "two-version", "DOACROSS"]),
    ("fuse", ["-kconc", "-kfuse"], ["fused"]),
    ("default", [], ["unrolled", "interchanged", "blocked", "distributed", "IF floated", "two-version"]),
]


def transformations(listing, printed, reports, owner):
    """What one build shows outside main."""
    tables = {name: lines for name, lines in routine_tables(listing).items() if name != "main"}
    text = "\n".join("\n".join(lines) for lines in tables.values())
    nests = [nest for lines in tables.values() for nest in loop_table(lines)]
    reported = {number for number, line in reports if owner.get(line, "main") != "main"}
    found = set()
    if re.search(r"^\s+\d+\.\s+Concurrent", text, re.M):
        found.add("concurrent")
    if re.search(r"Loop unrolled \d+ times|Loop partially unrolled", text):
        found.add("unrolled")
    if interchanged(nests) or "because of interchanging triangular loops" in text or "100164" in reported:
        found.add("interchanged")
    if "for strip mining with block size" in text:
        found.add("blocked")
    if "Loop has been fused with others" in text:
        found.add("fused")
    if distributed(nests) or "Loop was distributed." in text or "100165" in reported:
        found.add("distributed")
    if "Invariant-IF floated from an encapsulating loop" in text:
        found.add("IF floated")
    if "Two-version loop was created here." in text or "180202" in reported:
        found.add("two-version")
    if any(name != "main" and WAIT_ON_ITERATION.search(part) for name, part in printed_routines(printed)):
        found.add("DOACROSS")
    return found


def census_of(seed, bin_dir, work, timeout):
    """The transformations the kernel made in the program of the seed: a set, or None when a build failed."""
    directory = os.path.join(work, "seed%d" % seed)
    shutil.rmtree(directory, ignore_errors=True)
    program = "gen%d.c" % seed
    text = subprocess.run([sys.executable, GENERATOR, str(seed)], check=True, stdout=subprocess.PIPE).stdout
    owner = routine_lines(text.decode())
    found = set()
    for name, options, counted in BUILDS:
        sub = os.path.join(directory, name)
        os.makedirs(sub)
        with open(os.path.join(sub, program), "wb") as f:
            f.write(text)
        made = build(bin_dir, sub, program, options, timeout)
        if made is None:
            return None
        found |= transformations(*made, owner) & set(counted)
    shutil.rmtree(directory, ignore_errors=True)
    return found


def parse_range(text):
    m = re.fullmatch(r"(\d+)-(\d+)", text)
    if not m:
        raise argparse.ArgumentTypeError("a seed range is A-B")
    return int(m.group(1)), int(m.group(2))


def main(argv=None):
    p = argparse.ArgumentParser(prog="census.py", description="What the kernel does to the generated programs.")
    p.add_argument("--seeds", type=parse_range, default=(1, 1000), help="seed range A-B (1-1000)")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--bin", default=os.path.join(SOURCE_DIR, "build", "default", "bin"))
    p.add_argument("--work", help="work directory (else a temporary one)")
    p.add_argument("--timeout", type=int, default=300, help="seconds per lorc build")
    p.add_argument("--details", help="write each seed's transformations to this JSON file")
    args = p.parse_args(argv)
    if not os.access(os.path.join(args.bin, "lorc"), os.X_OK):
        print("census: no lorc in %s" % args.bin, file=sys.stderr)
        return 2
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="census.")
    os.makedirs(work, exist_ok=True)
    first, last = args.seeds
    seeds = list(range(first, last + 1))
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            results = list(pool.map(lambda s: census_of(s, args.bin, work, args.timeout), seeds))
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    built = [r for r in results if r is not None]
    failed = [s for s, r in zip(seeds, results) if r is None]
    print("census over seeds %d-%d: %d programs built with -kconc, -kconc -kfuse and the defaults"
          % (first, last, len(built)))
    if failed:
        print("not built (lorc failed or timed out), left out: %s" % " ".join(map(str, failed)))
    print("%-14s %9s %8s" % ("transformation", "programs", "percent"))
    for t in TRANSFORMATIONS:
        n = sum(1 for r in built if t in r)
        print("%-14s %9d %7.1f%%" % (t, n, 100.0 * n / len(built) if built else 0.0))
    if args.details:
        with open(args.details, "w") as f:
            json.dump({str(s): sorted(r) if r is not None else None for s, r in zip(seeds, results)}, f, indent=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
