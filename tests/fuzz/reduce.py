#!/usr/bin/env python3
"""The reducer of the differential runner: a failing program made small while it still shows the same
failure kind under the same option set.

    python3 tests/fuzz/reduce.py WORK/failures/NAME.SET.txt [--bin DIR] [--jobs N] [--seconds S]
    (or scripts/differential.sh --reduce WORK/failures/NAME.SET.txt)

It reads the failure line (set=, kind=, ccflags=, lorcflags=, signature=) and the program beside it (NAME.SET.c),
and writes the smallest program found to NAME.SET.reduced.c (rewritten after every step, so a run
stopped early leaves its best so far). A candidate counts when cc builds it, the lorc build under the
set fails in the same way (a wrong result, a hang, an uninitialised _L temporary, or a kernel failure
of the same kind and first error line), and its reference is free of undefined behaviour as far as a
cheap check sees: the build with -fsanitize=undefined,address reports nothing and prints what the
-O0 build prints, and so does the -O2 build (a read of an uninitialised variable usually shows as a
difference there), and gcc -O1 warns of no uninitialised variable of its own, nor of a function
that may return no value, that the original program did not have. Delta debugging over lines, then over statements (pieces ending in ; { or }, with their line's end),
then brace blocks removed, emptied or unwrapped, then integer constants made smaller; repeated until
nothing more goes.
"""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import differential as d  # noqa: E402


def read_failure(path):
    with open(path) as f:
        line = f.readline().rstrip("\n")
    fields = {}
    for field in line.split("\t"):
        key, _, value = field.partition("=")
        fields[key] = value
    return fields


def balanced(text):
    """Whether braces, parentheses and brackets pair up (a cheap filter before cc)."""
    depth = {"{": 0, "(": 0, "[": 0}
    close = {"}": "{", ")": "(", "]": "["}
    for ch in re.sub(r'"(\\.|[^"\\\n])*"|\'(\\.|[^\'\\\n])*\'', "", text):
        if ch in depth:
            depth[ch] += 1
        elif ch in close:
            depth[close[ch]] -= 1
            if depth[close[ch]] < 0:
                return False
    return all(v == 0 for v in depth.values())


class Oracle:
    """Whether a candidate program still shows the failure."""

    def __init__(self, fields, program_name, bin_dir, limits):
        self.set = fields["set"]
        self.kind = fields["kind"]
        self.signature = fields.get("signature", "")
        self.ccflags = fields.get("ccflags", "").split()
        self.lorc_flags = fields.get("lorcflags", "").split()  # the run's --lorc-flags, replayed
        self.program = program_name
        self.bin = bin_dir
        self.limits = limits
        self.cache = {}
        self.tests = 0
        self.allowed_warnings = None  # the original's own, set by its test

    def source_warnings(self, work):
        """The variables gcc -O1 warns may be used uninitialised in the program itself, and the
        functions it warns may return no value (a caller may read it: undefined as well)."""
        argv = ["gcc", "-O1", "-Wuninitialized", "-Wmaybe-uninitialized", "-Wreturn-type", "-fwrapv", "-c"] + \
            self.ccflags + [self.program, "-o", os.devnull]
        status, out, err, timed_out = d.run_command(argv, work, 120, d.base_env())
        found, function = set(), ""
        for line in err.decode("utf-8", "replace").splitlines():
            m = re.search(r"In function '([^']*)'", line)
            if m:
                function = m.group(1)
            m = re.search(r"warning: '([^']*)' (?:is|may be) used uninitialized", line)
            if m:
                found.add(m.group(1))
            if "control reaches end of non-void function" in line or "no return statement in function" in line:
                found.add("return of " + function)
        return found

    def shows(self, result):
        if self.kind in ("wrong", "hang"):
            return result["outcome"] == self.kind
        if self.kind == "uninit":
            return bool(result["uninit"])
        if self.kind == "sanitizer":
            return result["sanitizer"] > 0 and result["signature"] == self.signature
        return (result["outcome"] == "kernel" and result["kind"] == self.kind
                and result["signature"] == self.signature)

    def __call__(self, text):
        key = hashlib.sha1(text.encode()).hexdigest()
        if key in self.cache:
            return self.cache[key]
        verdict = balanced(text) and self.test(text)
        self.cache[key] = verdict
        return verdict

    def test(self, text):
        self.tests += 1
        work = tempfile.mkdtemp(prefix="reduce.")
        try:
            with open(os.path.join(work, self.program), "w") as f:
                f.write(text)
            ref = d.build_reference(work, self.program, self.ccflags, self.limits)
            if isinstance(ref, str):
                return False
            setdir = os.path.join(work, self.set)
            os.makedirs(setdir)
            shutil.copy(os.path.join(work, self.program), setdir)
            result = d.run_set(setdir, self.program, self.set, ref, self.ccflags, self.bin, self.limits,
                               self.lorc_flags)
            if not self.shows(result):
                return False
            # The reference free of what the sanitizers see, and the same at -O2.
            checked = d.build_reference(work, self.program, self.ccflags, self.limits,
                                        ["-fsanitize=undefined,address", "-fno-sanitize-recover=all"],
                                        "sanitized")
            if isinstance(checked, str) or (checked.status, checked.out) != (ref.status, ref.out):
                return False
            # No read of a variable that the program leaves unset, nor of a value a function does not
            # return, beyond those of the original (the sanitizers see neither, and code that never
            # runs is not checked at all).
            warned = self.source_warnings(work)
            if self.allowed_warnings is None:
                self.allowed_warnings = warned
            elif not warned <= self.allowed_warnings:
                return False
            optimized = d.build_reference(work, self.program, self.ccflags, self.limits, ["-O2"], "optimized")
            return not isinstance(optimized, str) and (optimized.status, optimized.out) == (ref.status, ref.out)
        finally:
            shutil.rmtree(work, ignore_errors=True)


class Reducer:
    def __init__(self, oracle, jobs, deadline, out_path, fixed_head):
        self.oracle = oracle
        self.jobs = jobs
        self.deadline = deadline
        self.out_path = out_path
        self.head = fixed_head  # the first-line comment, kept
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)

    def out_of_time(self):
        return time.time() >= self.deadline

    def first(self, bodies):
        """The first body (in order) whose program still fails, or None; evaluated jobs at a time."""
        for start in range(0, len(bodies), self.jobs):
            if self.out_of_time():
                return None
            batch = bodies[start:start + self.jobs]
            verdicts = list(self.pool.map(lambda b: self.oracle(self.head + b), batch))
            for body, ok in zip(batch, verdicts):
                if ok:
                    self.save(body)
                    return body
        return None

    def save(self, body):
        with open(self.out_path, "w") as f:
            f.write(self.head + body)

    def ddmin(self, units):
        """Delta debugging over the units (strings joined as they are): removes chunks while the
        failure stays."""
        n = 2
        while len(units) >= 2 and not self.out_of_time():
            chunk = -(-len(units) // n)
            starts = list(range(0, len(units), chunk))
            complements = ["".join(units[:i] + units[i + chunk:]) for i in starts]
            found = self.first(complements)
            if found is not None:
                i = starts[complements.index(found)]
                units = units[:i] + units[i + chunk:]
                n = max(n - 1, 2)
                continue
            if n >= len(units):
                break
            n = min(len(units), n * 2)
        return units

    def lines(self, body):
        return "".join(self.ddmin(body.splitlines(keepends=True)))

    def statements(self, body):
        # A piece: up to a ; { or }, with the rest of its line when only blanks follow.
        return "".join(self.ddmin(re.findall(r"[^;{}]*[;{}][ \t]*\n?|[^;{}]+$", body)))

    @staticmethod
    def brace_pairs(body):
        """(open, close) positions of matching braces outside strings, comments and character
        constants, the larger blocks first."""
        masked = re.sub(r'"(\\.|[^"\\\n])*"|\'(\\.|[^\'\\\n])*\'|/\*.*?\*/|//[^\n]*',
                        lambda m: " " * len(m.group(0)), body, flags=re.S)
        stack, pairs = [], []
        for i, ch in enumerate(masked):
            if ch == "{":
                stack.append(i)
            elif ch == "}" and stack:
                pairs.append((stack.pop(), i))
        pairs.sort(key=lambda p: p[0] - p[1])
        return masked, pairs

    def blocks(self, body):
        """Each brace block removed with its header, emptied, or unwrapped (header and braces gone,
        contents kept); restarts after every success."""
        progress = True
        while progress and not self.out_of_time():
            progress = False
            masked, pairs = self.brace_pairs(body)
            for open_at, close_at in pairs:
                # The header: back to the end of the previous statement or block.
                start = open_at
                while start > 0 and masked[start - 1] not in ";{}":
                    start -= 1
                while start < open_at and masked[start] in " \t\n":
                    start += 1
                end = close_at + 1
                if end < len(body) and body[end] == ";":
                    end += 1
                candidates = [
                    body[:start] + body[end:],
                    body[:open_at + 1] + body[close_at:],
                    body[:start] + body[open_at + 1:close_at] + body[close_at + 1:],
                ]
                candidates = [c for c in candidates if c != body and len(c) < len(body)]
                found = self.first(candidates)
                if found is not None:
                    body = found
                    progress = True
                    break
        return body

    def constants(self, body):
        """Integer constants made smaller: 0, 1, 2, a tenth, a half."""
        progress = True
        while progress and not self.out_of_time():
            progress = False
            masked, _ = self.brace_pairs(body)
            for match in reversed(list(re.finditer(r"(?<![\w.])(\d+)([uUlL]*)(?![\w.])", masked))):
                line_start = masked.rfind("\n", 0, match.start()) + 1
                if masked[line_start:match.start()].lstrip().startswith("#include"):
                    continue
                value = int(body[match.start(1):match.end(1)])
                if value < 2 or body[match.start(1)] == "0":
                    continue
                smaller = []
                for v in (0, 1, 2, value // 10, value // 2):
                    if v < value and v not in smaller:
                        smaller.append(v)
                candidates = [body[:match.start(1)] + str(v) + body[match.end(1):] for v in smaller]
                found = self.first(candidates)
                if found is not None:
                    body = found
                    progress = True
        return body

    def reduce(self, body):
        while not self.out_of_time():
            before = body
            for step in (self.lines, self.statements, self.blocks, self.constants):
                body = step(body)
                print("reduce: %-10s %5d bytes, %d tests" % (step.__name__, len(self.head + body),
                                                             self.oracle.tests), flush=True)
            if body == before:
                break
        self.pool.shutdown()
        return body


def main(argv=None):
    p = argparse.ArgumentParser(prog="reduce.py", description=__doc__.split("\n\n")[0])
    p.add_argument("failure", help="WORK/failures/NAME.SET.txt")
    p.add_argument("--bin", default=os.path.join(d.SOURCE_DIR, "build", "default", "bin"))
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--seconds", type=int, default=1200, help="time budget (1200)")
    p.add_argument("--time-limit", type=int, default=5, help="seconds per program run (5)")
    p.add_argument("--kernel-limit", type=int, default=120, help="seconds per lorc build (120)")
    p.add_argument("--out", help="the reduced program (NAME.SET.reduced.c)")
    p.add_argument("--threads", type=d.parse_counts, default=[], metavar="N,M",
                   help="the processor counts the failing run added (the runner's --threads)")
    args = p.parse_args(argv)
    d.add_thread_runs(args.threads)
    fields = read_failure(args.failure)
    base = args.failure[:-4] if args.failure.endswith(".txt") else args.failure
    source = base + ".c"
    set_name = fields["set"]
    if not base.endswith("." + set_name):
        print("reduce: %s does not name the set %s" % (args.failure, set_name), file=sys.stderr)
        return 2
    program = os.path.basename(base)[:-len(set_name) - 1] + ".c"
    out_path = args.out or base + ".reduced.c"
    with open(source) as f:
        text = f.read()
    head = ""
    if text.startswith("/*") and "*/" in text.split("\n", 1)[0]:
        head, text = text.split("\n", 1)
        head += "\n"
    oracle = Oracle(fields, program, os.path.abspath(args.bin), d.Limits(args.time_limit, args.kernel_limit))
    if not oracle(head + text):
        print("reduce: %s does not show its failure (%s under %s) again" % (source, fields["kind"], set_name),
              file=sys.stderr)
        return 1
    reducer = Reducer(oracle, max(1, args.jobs), time.time() + args.seconds, out_path, head)
    reducer.save(text)
    body = reducer.reduce(text)
    print("reduce: %s: %d bytes (from %d), %d tests, %s under %s" % (out_path, len(head + body),
          len(head) + len(text), oracle.tests, fields["kind"], set_name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
