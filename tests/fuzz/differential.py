#!/usr/bin/env python3
"""The differential runner: C programs built with cc and with `lorc -optimize` under option sets, run,
and compared on standard output and exit status.

The programs come from the loop generator (tests/fuzz/gen_loops.py, by seed range or time budget),
from files (tests/fuzz/found/*.c; a file may add lorc options to every set with a line
"/* lorc flags: ... */" among its first five), from the GCC C torture execute files or from csmith. Each program is
built first with `cc -O0 -w -fwrapv` (the reference: a program that cc does not build, or whose run
does not end within the limit, is skipped), then once per option set with `lorc -optimize -nocleanup`
(the kernel's C and listing kept in the set's directory) and run; a -kconc build runs on one and four
processors and in liblmp's two test orders. Its printed C is also compiled with gcc's uninitialised-
use warnings: a warning that names a kernel temporary (`_L...`) is a failure.

Every failing (program, set) is kept in WORK/failures/ as NAME.SET.c (the program) and NAME.SET.txt,
one line of tab-separated fields: set=, kind=, run=, want=, got=, ccflags=, lorcflags=, origin=. `--reduce` takes
such a .txt file (tests/fuzz/reduce.py). Run through scripts/differential.sh; --help lists the
options.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = os.path.join(SOURCE_DIR, "tests", "fuzz", "gen_loops.py")
CORPUS_LISTS = os.path.join(SOURCE_DIR, "tests", "corpus")
TORTURE_TARBALL = "/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz"
CSMITH_FLAGS = ["-DUNSAFE_FLOAT", "-I/usr/include/csmith"]

# The option sets, in the summary's order: lorc options, and whether the build is concurrentized
# (then it runs in every processor count and test order, and its printed C is checked for
# uninitialised temporaries). `inline` adds -kinline_from_files= the program's own preprocessed copy.
SETS = {
    "default": ([], False),
    "conc": (["-kconc"], True),
    "fuse": (["-kconc", "-kfuse"], True),
    "unroll8": (["-kunroll=8"], False),
    "ar0": (["-kconc", "-kaddressresolution=0"], True),
    "ar4": (["-kaddressresolution=4"], False),
    "inline": ([], False),
    "ipa": ([], False),
}
# Sets run only when named in --sets (not in "all"): `ipa` adds -kipa_from_files= the program's own
# preprocessed copy, as `inline` does for inlining.
OPT_IN_SETS = {"ipa"}

# The runs of a concurrentized build: label and environment.
CONC_RUNS = [
    ("threads1", {"OMP_NUM_THREADS": "1"}),
    ("threads4", {"OMP_NUM_THREADS": "4"}),
    ("reverse", {"OMP_NUM_THREADS": "4", "LMP_TEST_ORDER": "reverse"}),
    ("shuffle", {"OMP_NUM_THREADS": "4", "LMP_TEST_ORDER": "shuffle", "LMP_TEST_SEED": "7"}),
]
PLAIN_RUNS = [("plain", {})]


def add_thread_runs(counts):
    """More processor counts for a concurrentized build (--threads): chunk starts and interleaved
    steps that pass an index's type show only at some team sizes."""
    for n in counts:
        if ("threads%d" % n) not in [label for label, _ in CONC_RUNS]:
            CONC_RUNS.append(("threads%d" % n, {"OMP_NUM_THREADS": str(n)}))


def parse_counts(text):
    counts = [int(x) for x in text.split(",") if x]
    if any(n < 1 for n in counts):
        raise argparse.ArgumentTypeError("processor counts are positive")
    return counts

# Outcomes of one (program, set); every one but agree and skipped is a failure.
FAILING = ("wrong", "kernel", "hang")
SANITIZER = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|UndefinedBehaviorSanitizer")
# lorc's warning for a unit the kernel refused with its errors and the host compiler took: built
# without the kernel, so the kernel failed on it.
NOT_TAKEN = re.compile(r"^Warning: .* is not taken by the kernel \(", re.M)
INTERNAL_ERROR = re.compile(r"Internal Error[^\n]*")
UNINITIALISED = re.compile(r"warning: '[*&]?(_L[A-Za-z0-9_]*)[^']*' (?:is|may be) used uninitialized")
STOP_STATUS = 125  # liblmp's watchdog: nothing moved for LMP_TEST_TIMEOUT seconds


class Limits:
    """The time limits, in seconds: of a program's run, of a lorc build."""

    def __init__(self, run=10, kernel=300):
        self.run = run
        self.kernel = kernel


def run_command(argv, cwd, timeout, env=None, stdin=subprocess.DEVNULL):
    """Runs argv in its own process group; returns (status, stdout, stderr, timed_out). A run past
    the timeout has its whole group killed. Status is negative for a signal, as subprocess gives it."""
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err, False
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        out, err = proc.communicate()
        return proc.returncode, out, err, True


def base_env(extra=None):
    env = dict(os.environ)
    env["LC_ALL"] = "C"
    for name in ("OMP_NUM_THREADS", "LMP_TEST_ORDER", "LMP_TEST_SEED"):
        env.pop(name, None)
    # Waiting threads sleep instead of spinning: with many programs running at once on few cores,
    # spinning threads of a 4-thread run starve each other and the run looks like a hang.
    env["OMP_WAIT_POLICY"] = "passive"
    if extra:
        env.update(extra)
    return env


def first_line(path):
    try:
        with open(path, "r", errors="replace") as f:
            return f.readline()
    except OSError:
        return ""


def is_overlap(path):
    return re.search(r"\boverlap\b", first_line(path)) is not None


def asserts_distinct_pointers(options):
    """Whether the options' alias level (the last -karl= or -kaddressresolution= given; 1 when none
    is) is 2 or more, where the kernel takes pointer formals to be distinct: a program that passes
    overlapping pointers breaks that promise, as it does -kaddressresolution=4's."""
    level = 1
    for o in options:
        m = re.fullmatch(r"-k(?:arl|addressresolution)=(\d+)", o)
        if m:
            level = int(m.group(1))
    return level >= 2


def show(data, width=70):
    """A short printable form of some output bytes."""
    text = data.decode("utf-8", "replace") if isinstance(data, bytes) else data
    text = text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
    return text if len(text) <= width else text[:width] + "..."


def describe(want_status, want_out, got_status, got_out):
    """The want and got fields of a wrong result: the statuses, and the first line that differs."""
    want = "status %d" % want_status
    got = "status %d" % got_status
    if want_out != got_out:
        a = want_out.split(b"\n")
        b = got_out.split(b"\n")
        n = 0
        while n < min(len(a), len(b)) and a[n] == b[n]:
            n += 1
        wa = a[n] if n < len(a) else b"<end of output>"
        gb = b[n] if n < len(b) else b"<end of output>"
        want += ", line %d: %s" % (n + 1, show(wa))
        got += ", line %d: %s" % (n + 1, show(gb))
    return want, got


class Reference:
    """The reference build of a program and its run."""

    def __init__(self, status, out):
        self.status = status
        self.out = out


def build_reference(workdir, source, ccflags, limits, extra_cc=(), name="reference"):
    """Builds the program with cc -O0 -w -fwrapv and runs it: a Reference, or the reason it is
    skipped (a string)."""
    argv = ["cc", "-O0", "-w", "-fwrapv"] + list(extra_cc) + list(ccflags) + [source, "-o", name, "-lm"]
    status, out, err, timed_out = run_command(argv, workdir, 120, base_env())
    if timed_out or status != 0:
        return "cc does not build it"
    env = base_env(extra_cc and {"ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0",
                                 "UBSAN_OPTIONS": "halt_on_error=1"} or None)
    status, out, err, timed_out = run_command(["./" + name], workdir, limits.run, env)
    if timed_out:
        return "its cc build does not end within %ds" % limits.run
    if extra_cc and SANITIZER.search(err.decode("utf-8", "replace")):
        return "its sanitized cc build reports undefined behaviour"
    return Reference(status, out)


def preprocessed_copy(setdir, program, ccflags, bin_dir, limits):
    """The program's own preprocessed copy for -kinline_from_files=: lorc's LPREO_ file, made with a
    kernel that does nothing; its line markers name the program, so its static routines are its own.
    Returns the copy's name, or None."""
    pre = os.path.join(setdir, "pre")
    os.makedirs(pre, exist_ok=True)
    shutil.copy(os.path.join(setdir, program), pre)
    argv = [os.path.join(bin_dir, "lorc"), "-optimize", "-nocompile", "-nocleanup", "-lor=/bin/true"]
    argv += list(ccflags) + [program]
    run_command(argv, pre, limits.kernel, base_env())
    made = os.path.join(pre, "LPREO_" + program)
    if not os.path.exists(made):
        return None
    copy = program[:-2] + ".pre.c"
    shutil.move(made, os.path.join(setdir, copy))
    shutil.rmtree(pre, ignore_errors=True)
    return copy


def uninitialised_temporaries(setdir, program, ccflags, bin_dir):
    """The warnings of gcc -O1 -Wuninitialized -Wmaybe-uninitialized over the kernel's printed C that
    name a kernel temporary (an identifier starting with _L). The compile stops at the assembly
    (-S): the warnings come from the optimizer."""
    printed = "LOPT_" + program
    if not os.path.exists(os.path.join(setdir, printed)):
        return []
    include = os.path.normpath(os.path.join(bin_dir, "..", "include"))
    argv = ["gcc", "-O1", "-Wuninitialized", "-Wmaybe-uninitialized", "-fwrapv", "-fopenmp", "-S",
            "-I" + include] + list(ccflags) + [printed, "-o", os.devnull]
    status, out, err, timed_out = run_command(argv, setdir, 300, base_env())
    found = []
    for line in err.decode("utf-8", "replace").splitlines():
        if UNINITIALISED.search(line):
            found.append(line.strip())
    return found


def kernel_failure(status, timed_out, text):
    """The kind of a failed or suspicious lorc build, or None when it built cleanly."""
    if timed_out:
        return "build-timeout"
    match = INTERNAL_ERROR.search(text)
    if match:
        return "internal-error"
    if SANITIZER.search(text):
        return "sanitizer"
    if status < 0 or status > 128:
        return "signal %d" % (-status if status < 0 else status - 128)
    if status == 3:
        return "kernel-status-3"
    if status != 0:
        return "build-failed"
    if NOT_TAKEN.search(text):
        return "refused"
    return None


def error_signature(text):
    """The first internal error or sanitizer line of a build's output, numbers left out: the reducer
    keeps a failure of the same signature."""
    for pattern in (INTERNAL_ERROR, SANITIZER):
        match = pattern.search(text)
        if match:
            line_start = text.rfind("\n", 0, match.start()) + 1
            line_end = text.find("\n", match.end())
            line = text[line_start:line_end if line_end >= 0 else len(text)]
            return re.sub(r"0x[0-9a-fA-F]+|\d+", "N", line.strip())[:200]
    return ""


def run_set(setdir, program, set_name, ref, ccflags, bin_dir, limits, lorc_flags=(), census=None):
    """One lorc build of the program (already copied into setdir) under the set, its runs compared
    with the reference. Returns a dict: outcome (agree, wrong, kernel, hang), kind, run, want, got,
    uninit (the warnings), sanitizer (reports in the build's output), signature, seconds."""
    start = time.time()
    options, concurrent = SETS[set_name]
    options = list(options)
    # Extra options that concurrentize make a concurrent build: it runs at one and four processors
    # rather than at as many as the machine has (busy waits on a loaded machine crawl).
    concurrent = concurrent or "-kconc" in lorc_flags
    result = {"outcome": "agree", "kind": "", "run": "", "want": "", "got": "", "uninit": [],
              "sanitizer": 0, "signature": ""}
    if set_name in ("inline", "ipa"):
        copy = preprocessed_copy(setdir, program, ccflags, bin_dir, limits)
        if copy is None:
            # lorc leaves the program unoptimized (an attribute that changes the layout, say):
            # there is nothing to inline from.
            result.update(outcome="skipped", why="lorc makes no preprocessed copy of it")
            return result
        options.append("-k%s_from_files=%s" % (set_name, copy))
    env = base_env()
    argv = [os.path.join(bin_dir, "lorc"), "-optimize", "-nocleanup"]
    if census is not None:
        env["LOR_CENSUS_FILE"] = os.path.join(setdir, "census")
        argv.append("-lor=" + os.path.join(bin_dir, "phase_census"))
    argv += options + list(lorc_flags) + list(ccflags) + ["-Fe" + set_name + ".exe", program]
    status, out, err, timed_out = run_command(argv, setdir, limits.kernel, env)
    text = (out + b"\n" + err).decode("utf-8", "replace")
    errors_file = os.path.join(setdir, "errors.txt")
    if os.path.exists(errors_file):
        with open(errors_file, "r", errors="replace") as f:
            text += "\n" + f.read()
    with open(os.path.join(setdir, "lorc.log"), "w") as f:
        f.write(" ".join(argv) + "\n" + text)
    result["sanitizer"] = len(SANITIZER.findall(text))
    kind = kernel_failure(status, timed_out, text)
    if kind is not None:
        tail = [line for line in text.splitlines() if line.strip()][-1:] or [""]
        result.update(outcome="kernel", kind=kind, want="a clean build",
                      got="status %s: %s" % ("timeout" if timed_out else status, show(tail[0], 120)),
                      signature=error_signature(text))
        if kind in ("internal-error", "sanitizer"):
            match = (INTERNAL_ERROR if kind == "internal-error" else SANITIZER).search(text)
            line_start = text.rfind("\n", 0, match.start()) + 1
            result["got"] = "status %s: %s" % (status, show(text[line_start:].split("\n")[0], 120))
        result["seconds"] = round(time.time() - start, 2)
        return result
    if not os.path.exists(os.path.join(setdir, set_name + ".exe")):
        result.update(outcome="kernel", kind="no-program", want="a program", got="lorc ended with status 0 "
                      "but made none")
        result["seconds"] = round(time.time() - start, 2)
        return result
    if concurrent:
        result["uninit"] = uninitialised_temporaries(setdir, program, ccflags, bin_dir)
    runs = CONC_RUNS if concurrent else PLAIN_RUNS
    for label, extra in runs:
        run_env = base_env(dict(extra, LMP_TEST_TIMEOUT=str(max(2, limits.run // 2))))
        status, out, err, timed_out = run_command(["./" + set_name + ".exe"], setdir, limits.run, run_env)
        if timed_out or (status == STOP_STATUS and b"liblmp:" in err and ref.status != STOP_STATUS):
            result.update(outcome="hang", kind="hang", run=label,
                          want="ends within %ds" % limits.run,
                          got="timeout" if timed_out else "liblmp stop: " + show(err, 100))
            break
        if status != ref.status or out != ref.out:
            want, got = describe(ref.status, ref.out, status, out)
            result.update(outcome="wrong", kind="wrong", run=label, want=want, got=got)
            break
    if result["outcome"] == "agree" and result["uninit"]:
        result.update(kind="uninit", want="no warning on a _L temporary", got=show(result["uninit"][0], 160))
    result["seconds"] = round(time.time() - start, 2)
    return result


def is_failure(result):
    return result["outcome"] in FAILING or bool(result["uninit"]) or result["sanitizer"] > 0


# --- The programs. ---------------------------------------------------------------------------------

class Program:
    def __init__(self, name, path, ccflags=(), origin="file", ar4=True, listed=False, seed=None, lorc_flags=()):
        self.name = name          # unique, ends in .c
        self.path = path          # the source (copied into the work directory)
        self.ccflags = list(ccflags)
        self.lorc_flags = list(lorc_flags)  # more lorc options for every set (a file's own line)
        self.origin = origin      # generated, file, torture, csmith
        self.ar4 = ar4            # whether an alias level of 2 or more may run (nothing overlaps)
        self.listed = listed      # in tests/corpus/not_handled.txt: skipped
        self.seed = seed


def listed_names(list_file):
    """The names of a tests/corpus list (the part before " : ")."""
    names = set()
    try:
        with open(os.path.join(CORPUS_LISTS, list_file)) as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                names.add(line.split(" : ")[0].strip())
    except OSError:
        pass
    return names


def generate(seed, programs_dir):
    """The generator's program of the seed (written into programs_dir), or None with a note."""
    name = "gen%d.c" % seed
    path = os.path.join(programs_dir, name)
    if not os.path.exists(path):
        status, out, err, timed_out = run_command([sys.executable, GENERATOR, str(seed)], programs_dir, 60)
        if status != 0 or timed_out:
            print("differential: gen_loops.py %d failed: %s" % (seed, show(err, 200)), file=sys.stderr)
            return None
        with open(path, "wb") as f:
            f.write(out)
    return Program(name, path, origin="generated", ar4=not is_overlap(path), seed=seed)


def torture_programs(work):
    if not os.path.exists(TORTURE_TARBALL):
        print("differential: gcc-12-source is not installed: no torture files", file=sys.stderr)
        return []
    torture = os.path.join(work, "torture")
    if not os.path.exists(os.path.join(torture, ".extracted")):
        os.makedirs(torture, exist_ok=True)
        subprocess.run(["tar", "-xJf", TORTURE_TARBALL, "-C", torture, "--wildcards",
                        "--no-wildcards-match-slash", "--strip-components=5",
                        "gcc-12.2.0/gcc/testsuite/gcc.c-torture/execute/*.c"], check=True)
        open(os.path.join(torture, ".extracted"), "w").close()
    refused = listed_names("refused.txt")
    not_handled = listed_names("not_handled.txt")
    names = sorted(n for n in os.listdir(torture) if n.endswith(".c") and n not in refused)

    def accepted(name):
        argv = ["cc", "-std=c89", "-pedantic-errors", "-Wno-long-long", "-fsyntax-only", name]
        return run_command(argv, torture, 60)[0] == 0

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        keep = list(pool.map(accepted, names))
    return [Program(n, os.path.join(torture, n), origin="torture", ar4=False, listed=n in not_handled)
            for n, k in zip(names, keep) if k]


def csmith_programs(work, seeds):
    if shutil.which("csmith") is None or not os.path.exists("/usr/include/csmith/csmith.h"):
        print("differential: csmith or libcsmith-dev is not installed: no csmith programs", file=sys.stderr)
        return []
    directory = os.path.join(work, "csmith")
    os.makedirs(directory, exist_ok=True)
    programs = []
    for seed in seeds:
        name = "csmith%d.c" % seed
        path = os.path.join(directory, name)
        if not os.path.exists(path):
            if run_command(["csmith", "-s", str(seed), "-o", path], directory, 120)[0] != 0:
                continue
        programs.append(Program(name, path, CSMITH_FLAGS, origin="csmith", ar4=False, seed=seed))
    return programs


def own_lorc_flags(path):
    """The lorc options a file asks for in a line "/* lorc flags: ... */" among its first five."""
    try:
        with open(path, errors="replace") as f:
            for _ in range(5):
                m = re.match(r"/\* lorc flags: (.*?) \*/", f.readline())
                if m:
                    return m.group(1).split()
    except OSError:
        pass
    return []


def file_programs(paths):
    programs = []
    used = set()
    for given in paths:
        if not os.path.exists(given):
            print("differential: %s does not exist" % given, file=sys.stderr)
            continue
        found = sorted(os.path.join(given, n) for n in os.listdir(given) if n.endswith(".c")) \
            if os.path.isdir(given) else [given]
        for path in found:
            name = os.path.basename(path)
            if not name.endswith(".c"):
                name += ".c"
            base, n = name[:-2], 1
            while name in used:
                n += 1
                name = "%s_%d.c" % (base, n)
            used.add(name)
            programs.append(Program(name, os.path.abspath(path), origin="file", ar4=not is_overlap(path),
                                    lorc_flags=own_lorc_flags(path)))
    return programs


def parse_seed_list(text):
    """'A-B,C,D-E' (ranges and single seeds, in the order given; the last may be open, 'F-'): a list
    of (first, last or None)."""
    ranges = [parse_range(part) for part in text.split(",")]
    if any(last is None for _, last in ranges[:-1]):
        raise argparse.ArgumentTypeError("only the last seed range may be open")
    return ranges


def parse_range(text):
    """'A-B', 'A' or 'A-' (open): (first, last or None)."""
    match = re.fullmatch(r"(\d+)(?:-(\d*))?", text)
    if not match:
        raise argparse.ArgumentTypeError("a seed range is A-B, A or A-")
    first = int(match.group(1))
    if match.group(2) is None:
        return first, first
    return first, int(match.group(2)) if match.group(2) else None


# --- The run. --------------------------------------------------------------------------------------

class Runner:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.bin = os.path.abspath(args.bin)
        self.limits = Limits(args.time_limit, args.kernel_limit)
        self.sets = args.sets
        self.lock = threading.Lock()
        self.failures_dir = os.path.join(work, "failures")
        self.results_dir = os.path.join(work, "results")
        self.runs_dir = os.path.join(work, "runs")
        if not args.resume:
            # A new run: the failures, results and run directories of an earlier one go.
            for d in (self.failures_dir, self.results_dir, self.runs_dir):
                shutil.rmtree(d, ignore_errors=True)
        for d in (self.failures_dir, self.results_dir, self.runs_dir):
            os.makedirs(d, exist_ok=True)
        self.census_set = {"phases": "default", "inlining": "inline"}.get(args.census)
        self.index = 0

    def sets_of(self, index):
        """The sets a program runs under: all of them, or a rotating share (--sets-per-program)."""
        k = self.args.sets_per_program
        if not k or k >= len(self.sets):
            return list(self.sets)
        return [self.sets[(index * k + j) % len(self.sets)] for j in range(k)]

    def run_program(self, program, index):
        """Every set of the program; writes results/NAME.json and returns the record. A fault of the
        runner itself is printed and counted (the run goes on)."""
        try:
            return self.run_program_sets(program, index)
        except Exception:  # noqa: BLE001 - any fault of the runner: reported, the other programs go on
            import traceback
            with self.lock:
                print("differential: runner error on %s:\n%s" % (program.name, traceback.format_exc()),
                      file=sys.stderr, flush=True)
            return {"name": program.name, "origin": program.origin, "sets": {}, "skipped": "runner error",
                    "error": True}

    def run_program_sets(self, program, index):
        record = {"name": program.name, "origin": program.origin, "sets": {}, "skipped": ""}
        rundir = os.path.join(self.runs_dir, program.name[:-2])
        shutil.rmtree(rundir, ignore_errors=True)
        os.makedirs(rundir)
        sets = self.sets_of(index)
        if program.listed:
            record["skipped"] = "listed in tests/corpus/not_handled.txt"
        else:
            shutil.copy(program.path, os.path.join(rundir, program.name))
            ref = build_reference(rundir, program.name, program.ccflags, self.limits)
            if isinstance(ref, str):
                record["skipped"] = ref
        if record["skipped"]:
            for s in sets:
                record["sets"][s] = {"outcome": "skipped", "why": record["skipped"]}
        else:
            for s in sets:
                flags = self.args.lorc_flags + program.lorc_flags
                if not program.ar4 and asserts_distinct_pointers(SETS[s][0] + flags):
                    why = "passes overlapping pointers" if program.origin in ("generated", "file") \
                        else "a corpus program may alias"
                    record["sets"][s] = {"outcome": "skipped", "why": why}
                    continue
                setdir = os.path.join(rundir, s)
                os.makedirs(setdir)
                shutil.copy(program.path, os.path.join(setdir, program.name))
                census = self.args.census if s == self.census_set else None
                result = run_set(setdir, program.name, s, ref, program.ccflags, self.bin, self.limits,
                                 flags, census)
                if census is not None:
                    result["census"] = self.census_lines(setdir, program.name)
                record["sets"][s] = result
                if is_failure(result):
                    self.keep_failure(program, s, result)
                elif not self.args.keep_all:
                    shutil.rmtree(setdir, ignore_errors=True)
        if not self.args.keep_all and not any(is_failure(r) for r in record["sets"].values()
                                              if r["outcome"] != "skipped"):
            shutil.rmtree(rundir, ignore_errors=True)
        with open(os.path.join(self.results_dir, program.name[:-2] + ".json"), "w") as f:
            json.dump(record, f)
        return record

    def census_lines(self, setdir, program):
        lines = []
        census = os.path.join(setdir, "census")
        if os.path.exists(census):
            with open(census) as f:
                lines += [line.split() for line in f if line.strip()]
        listing = os.path.join(setdir, program[:-2] + ".out")
        if os.path.exists(listing):
            with open(listing, errors="replace") as f:
                text = f.read()
            lines.append(["table", "160849", str(text.count("were eliminated by scalar replacement"))])
            lines.append(["table", "160885", str(text.count("Invariant-IF floated from an encapsulating loop"))])
        return lines

    def keep_failure(self, program, set_name, result):
        base = os.path.join(self.failures_dir, "%s.%s" % (program.name[:-2], set_name))
        shutil.copy(program.path, base + ".c")
        kind = result["kind"] if result["outcome"] != "agree" else ("uninit" if result["uninit"] else "sanitizer")
        fields = [("set", set_name), ("kind", kind), ("run", result["run"]), ("want", result["want"]),
                  ("got", result["got"]), ("ccflags", " ".join(program.ccflags)),
                  ("lorcflags", " ".join(self.args.lorc_flags + program.lorc_flags)), ("origin", program.origin),
                  ("signature", result.get("signature", "")),
                  ("rundir", os.path.join(self.runs_dir, program.name[:-2], set_name))]
        with open(base + ".txt", "w") as f:
            f.write("\t".join("%s=%s" % (k, v.replace("\t", " ")) for k, v in fields) + "\n")
        with self.lock:
            print("FAIL %s %s %s%s: want %s; got %s" % (program.name, set_name, kind,
                  " (" + result["run"] + ")" if result["run"] else "", result["want"], result["got"]),
                  flush=True)

    def run(self, programs, deadline):
        """Runs the programs (an iterable, read lazily) until it ends or the deadline passes; returns
        the records and the count of programs not started."""
        records = []
        jobs = max(1, self.args.jobs)
        not_started = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            pending = set()
            source = iter(programs)
            exhausted = False
            while True:
                while not exhausted and len(pending) < 2 * jobs:
                    if deadline is not None and time.time() >= deadline:
                        exhausted = True
                        break
                    try:
                        program = next(source)
                    except StopIteration:
                        exhausted = True
                        break
                    if program is None:
                        continue
                    done = os.path.join(self.results_dir, program.name[:-2] + ".json")
                    index = self.index
                    self.index += 1
                    if self.args.resume and os.path.exists(done):
                        with open(done) as f:
                            records.append(json.load(f))
                        continue
                    pending.add(pool.submit(self.run_program, program, index))
                if not pending:
                    break
                finished, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in finished:
                    records.append(future.result())
            if deadline is not None and not isinstance(programs, GeneratedSeeds):
                not_started = sum(1 for p in source if p is not None)
        return records, not_started


class GeneratedSeeds:
    """The generator's programs of a list of seed ranges (first, last), made as they are needed (an
    open last range, last None, runs until the deadline)."""

    def __init__(self, ranges, programs_dir):
        self.ranges, self.dir = ranges, programs_dir
        self.first = ranges[0][0]
        self.failed = []
        self.made = None  # the last seed made

    def __iter__(self):
        for first, last in self.ranges:
            seed = first
            while last is None or seed <= last:
                program = generate(seed, self.dir)
                self.made = seed
                if program is None:
                    self.failed.append(seed)
                yield program
                seed += 1


def summary(records, sets, not_started, generator_failures, census):
    """Prints the table; returns whether anything failed."""
    columns = ["programs", "agree", "wrong", "kernel", "hangs", "uninit", "sanitizer", "skipped"]
    table = {s: dict.fromkeys(columns, 0) for s in sets}
    for record in records:
        for s, r in record["sets"].items():
            if s not in table:
                continue
            row = table[s]
            row["programs"] += 1
            outcome = r["outcome"]
            if outcome == "skipped":
                row["skipped"] += 1
                continue
            row[{"agree": "agree", "wrong": "wrong", "kernel": "kernel", "hang": "hangs"}[outcome]] += 1
            row["uninit"] += len(r["uninit"])
            row["sanitizer"] += r["sanitizer"]
    print("%-9s" % "set" + "".join("%10s" % c for c in columns))
    total = dict.fromkeys(columns, 0)
    for s in sets:
        print("%-9s" % s + "".join("%10d" % table[s][c] for c in columns))
        for c in columns:
            total[c] += table[s][c]
    print("%-9s" % "total" + "".join("%10d" % total[c] for c in columns))
    skipped = {}
    for record in records:
        if record["skipped"]:
            skipped[record["skipped"]] = skipped.get(record["skipped"], 0) + 1
    for why, n in sorted(skipped.items()):
        print("skipped programs: %d (%s)" % (n, why))
    if not_started:
        print("not started (deadline): %d programs" % not_started)
    if generator_failures:
        print("gen_loops.py failed for seeds: %s" % " ".join(map(str, generator_failures)))
    if census:
        print_census(records, census)
    errors = sum(1 for record in records if record.get("error"))
    failed = total["wrong"] + total["kernel"] + total["hangs"] + total["uninit"] + total["sanitizer"]
    return failed > 0 or bool(generator_failures) or errors > 0


PHASE_MESSAGES = [
    ("160324", "dead assignment removed (Statement deleted because of scalar optimization.)"),
    ("160900", "pointer temporary removed (use of pointer variable removed.)"),
    ("70871", "two identical IFs merged into one IF-THEN-ENDIF"),
    ("70181", "two complementary IFs merged into one IF-THEN-ELSE"),
    ("160885", "invariant IF floated out of a loop"),
    ("160886", "ELSE of a floated invariant IF"),
    ("160887", "ENDIF of a floated invariant IF"),
    ("230402", "IF floating stopped by data structure overflow"),
    ("230901", "invariant not hoisted (-hoist_loop_invariants<3)"),
    ("160849", "loop-carried dependences eliminated by scalar replacement"),
    ("230744", "srlcd: no dependence information for the loop"),
]
INLINING_MESSAGES = {
    "280335": "Routine was inlined", "280439": "Routine analyzed interprocedurally",
    "280440": "Routine not saved for inlining/IPA",
    "280327": "not inlined: actual and formal parameter counts differ",
    "280333": "not inlined: external name has unresolvable conflict",
    "280336": "not inlined: parameter has type mismatch", "280344": "not inlined: space limitations exceeded",
    "280441": "not inlined: structure field was not saved", "280442": "not inlined: global symbol has type mismatch",
    "280446": "not inlined: empty function", "280472": "not inlined: it is a formal parameter",
    "280473": "not inlined at user's request", "280556": "failed because of the type of statement",
    "280606": "failed because too many routines were inlined", "280728": "not saved: it contains a static variable",
    "280732": "not saved: undefined struct, union or enum tag", "280735": "not saved: it contains syntax errors",
    "280737": "not saved: it contains an unoptimizable construct",
    "280749": "not saved: directives in it prevent optimization",
    "280765": "not saved: a dynamic array/character string", "280845": "not inlined: need -inline_looplevel >= n",
    "280847": "not inlined because of a structure", "280862": "not saved: it is too big",
    "280985": "not inlined: unsubscripted array in an IO statement",
    "280986": "not inlined: the address of a formal was captured",
    "280987": "not inlined: it has a variable argument list",
}


def print_census(records, census):
    """The census over the programs that lorc built (they agree or differ): per message number the
    programs that got it, its reports and (for the scalar phases) the distinct loops; the loops code
    floating changed; the loop table's own count of 160849 and 160885 as a cross-check."""
    set_name = "default" if census == "phases" else "inline"
    per_program = [r["sets"][set_name]["census"] for r in records
                   if set_name in r["sets"] and r["sets"][set_name].get("census") is not None
                   and r["sets"][set_name]["outcome"] in ("agree", "wrong")]
    print("census over the %d programs lorc built (%s set):" % (len(per_program), set_name))
    if census == "inlining":
        reports, programs = {}, {}
        for lines in per_program:
            seen = set()
            for line in lines:
                if line[0] == "msg" and 280000 <= int(line[1]) < 290000:
                    reports[line[1]] = reports.get(line[1], 0) + int(line[2])
                    seen.add(line[1])
            for m in seen:
                programs[m] = programs.get(m, 0) + 1
        print("  %-8s %-70s %9s %8s" % ("message", "text", "programs", "reports"))
        for m in sorted(reports, key=int):
            print("  %-8s %-70s %9d %8d" % (m, INLINING_MESSAGES.get(m, "")[:70], programs[m], reports[m]))
        return
    print("  %-8s %-58s %9s %8s %7s" % ("message", "text", "programs", "reports", "loops"))
    for number, text in PHASE_MESSAGES:
        programs = reports = loops = 0
        for lines in per_program:
            mine = [l for l in lines if l[0] == "msg" and l[1] == number]
            if mine:
                programs += 1
            reports += sum(int(l[2]) for l in mine)
            loops += sum(int(l[3]) for l in mine)
        print("  %-8s %-58s %9d %8d %7d" % (number, text[:58], programs, reports, loops))
    floated = [sum(int(l[1]) for l in lines if l[0] == "codefloat") for lines in per_program]
    print("  %-8s %-58s %9d %8s %7d" % ("-", "loops changed by code floating", sum(1 for f in floated if f > 0),
                                        "-", sum(floated)))
    for number in ("160849", "160885"):
        counts = [sum(int(l[2]) for l in lines if l[0] == "table" and l[1] == number) for lines in per_program]
        print("  loop table: %s on %d lines in %d programs" % (number, sum(counts), sum(1 for c in counts if c)))


def parse_deadline(text):
    """A time in `date -d` form: seconds since the epoch."""
    out = subprocess.run(["date", "-d", text, "+%s"], capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit("differential: --deadline: %s" % out.stderr.strip())
    return int(out.stdout)


def main(argv=None):
    p = argparse.ArgumentParser(
        prog="differential.sh",
        description="Builds C programs with cc and with lorc -optimize under option sets, runs both and "
                    "compares output and exit status. Ends with a table per set; status 1 if anything failed, "
                    "77 if there are no programs (no files, or the generator is missing for a generated run).")
    src = p.add_argument_group("programs (one or more sources)")
    src.add_argument("--seeds", type=parse_seed_list, help="generated programs of seeds A-B (A- runs until the "
                     "budget); a comma-separated list of ranges and seeds, A-B,C,D-E, runs them in turn")
    src.add_argument("--seconds", type=int, help="time budget: no program starts after it; alone, generated "
                     "programs from a random first seed (or --seeds A-) until it ends")
    src.add_argument("--files", nargs="+", metavar="F", help="C files or directories of them")
    src.add_argument("--torture", action="store_true", help="the GCC C torture execute files (gcc-12-source) "
                     "that cc -std=c89 -pedantic-errors accepts, less tests/corpus/refused.txt")
    src.add_argument("--csmith", type=parse_range, metavar="SEEDS", help="csmith programs of seeds A-B")
    p.add_argument("--jobs", type=int, default=4, help="programs at a time (4)")
    p.add_argument("--bin", default=os.path.join(SOURCE_DIR, "build", "default", "bin"),
                   help="the build's bin directory (build/default/bin); with the ci build's, sanitizer "
                        "reports in the kernel's output count as failures")
    p.add_argument("--sets", default="all", help="comma-separated option sets (all: %s; also %s)"
                   % (",".join(s for s in SETS if s not in OPT_IN_SETS), ",".join(sorted(OPT_IN_SETS))))
    p.add_argument("--sets-per-program", type=int, default=0, metavar="K",
                   help="each program runs K of the sets, rotating from program to program")
    p.add_argument("--work", help="the work directory, kept (else a temporary one, removed)")
    p.add_argument("--deadline", help="a time (date -d form) after which no program starts")
    p.add_argument("--time-limit", type=int, help="seconds per program run (10; the reducer's 5)")
    p.add_argument("--kernel-limit", type=int, help="seconds per lorc build (300; the reducer's 120)")
    p.add_argument("--lorc-flags", default="", help="more lorc options for every set")
    p.add_argument("--threads", type=parse_counts, default=[], metavar="N,M",
                   help="more processor counts a -kconc build runs on, beside one and four")
    p.add_argument("--census", choices=["phases", "inlining"],
                   help="phases: the census of the scalar clean-up phases over the default set (the kernel "
                        "run as bench/phase_census); inlining: that of the inlining messages over the inline set")
    p.add_argument("--keep-all", action="store_true", help="keep every set's directory, not only failing ones")
    p.add_argument("--resume", action="store_true", help="with --work: programs with a result are not run again")
    p.add_argument("--reduce", metavar="FAILURE", help="reduce WORK/failures/NAME.SET.txt (tests/fuzz/reduce.py)")
    args, rest = p.parse_known_args(argv)
    if args.reduce:
        sys.dont_write_bytecode = True  # no __pycache__ in the source tree
        import reduce as reducer  # the reducer beside this file
        forwarded = [args.reduce, "--bin", args.bin, "--jobs", str(args.jobs)]
        if args.threads:
            forwarded += ["--threads", ",".join(str(n) for n in args.threads)]
        for option, value in (("--seconds", args.seconds), ("--time-limit", args.time_limit),
                              ("--kernel-limit", args.kernel_limit)):
            if value is not None:
                forwarded += [option, str(value)]
        return reducer.main(forwarded + rest)
    if rest:
        p.error("unrecognised arguments: %s" % " ".join(rest))
    add_thread_runs(args.threads)
    args.time_limit = args.time_limit or 10
    args.kernel_limit = args.kernel_limit or 300
    args.lorc_flags = args.lorc_flags.split()
    args.sets = [s for s in SETS if s not in OPT_IN_SETS] if args.sets == "all" else [s for s in args.sets.split(",") if s]
    for s in args.sets:
        if s not in SETS:
            p.error("unknown set %s (sets: %s)" % (s, ", ".join(SETS)))
    census_set = {"phases": "default", "inlining": "inline"}.get(args.census)
    if census_set and census_set not in args.sets:
        p.error("--census %s is taken over the %s set: give it in --sets" % (args.census, census_set))
    if not (args.seeds or args.seconds or args.files or args.torture or args.csmith):
        p.error("no programs: give --seeds, --seconds, --files, --torture or --csmith")
    for tool in ("lorc", "lorckern") + (("phase_census",) if args.census else ()):
        if not os.access(os.path.join(args.bin, tool), os.X_OK):
            print("differential: no %s in %s" % (tool, args.bin), file=sys.stderr)
            return 2
    generated = args.seeds is not None or (args.seconds is not None and not (args.files or args.torture or args.csmith))
    if generated and not os.path.exists(GENERATOR):
        print("differential: %s is missing: no generated programs" % os.path.relpath(GENERATOR, SOURCE_DIR))
        if not (args.files or args.torture or args.csmith):
            return 77
        generated = False

    if args.work:
        work = os.path.abspath(args.work)
        os.makedirs(work, exist_ok=True)
        cleanup = None
    else:
        work = tempfile.mkdtemp(prefix="differential.")
        cleanup = work
    try:
        start = time.time()
        deadline = None
        if args.seconds is not None:
            deadline = start + args.seconds
        if args.deadline:
            deadline = min(deadline or float("inf"), parse_deadline(args.deadline))
        programs = []
        if args.files:
            programs += file_programs(args.files)
        if args.torture:
            programs += torture_programs(work)
        if args.csmith:
            first, last = args.csmith
            programs += csmith_programs(work, range(first, (last if last is not None else first) + 1))
        runner = Runner(args, work)
        if not programs and not generated:
            print("differential: no programs")
            return 77
        seeds = None
        if generated:
            programs_dir = os.path.join(work, "programs")
            os.makedirs(programs_dir, exist_ok=True)
            if args.seeds is not None:
                ranges = args.seeds
            else:
                ranges = [(int.from_bytes(os.urandom(3), "big") + 1, None)]
            if ranges[-1][1] is None and deadline is None:
                p.error("an open seed range needs --seconds or --deadline")
            seeds = GeneratedSeeds(ranges, programs_dir)
            first, last = ranges[0][0], ranges[-1][1]
            print("differential: generated programs from seed %d%s" % (first, "" if last is None else " to %d" % last))
        print("differential: sets %s, %d jobs, work directory %s" % (",".join(args.sets), args.jobs, work), flush=True)
        records, not_started = runner.run(programs, deadline)
        generator_failures = []
        if seeds is not None:
            more, _ = runner.run(seeds, deadline)
            records += more
            generator_failures = seeds.failed
            if more:
                print("differential: %d generated programs (seeds %d to %d)" % (len(more), seeds.first, seeds.made))
        print("differential: %d programs in %ds" % (len(records), time.time() - start))
        failed = summary(records, args.sets, not_started, generator_failures, args.census)
        if failed:
            print("failures kept in %s" % runner.failures_dir if cleanup is None else
                  "failures: rerun with --work DIR to keep them")
        return 1 if failed else 0
    finally:
        if cleanup:
            shutil.rmtree(cleanup, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
