#!/usr/bin/env python3
"""Mutation fuzz of lorc over C files, for runs by hand (not part of CI).

Each run takes a random input file, mutates it (a long line of 50,000 to 500,000 characters, deep
nesting, byte flips, duplicated tokens, random pragma text), runs `lorc -optimize -c` on it under
a timeout and sorts the outcome: a signal, a hang (the timeout), a sanitizer report, or an ordinary
end (status 0, or a nonzero status with a message). Every run that is not an ordinary end is kept
in OUT with its input and its output.

Usage: mutation_fuzz.py BIN_DIR OUT MINUTES FILE...
  (the sanitizer build: BIN_DIR=build/ci/bin; torture files are a good input set)
"""
import os
import random
import subprocess
import sys
import time

MUTATIONS = ["long_line", "deep_nesting", "byte_flips", "token_duplication", "pragma_text"]
SANITIZER_MARKS = (b"AddressSanitizer", b"UndefinedBehaviorSanitizer", b"runtime error:", b"LeakSanitizer")


def long_line(text, rng):
    # One statement of many terms, or a very long initializer, in main or a new function.
    length = rng.randint(50_000, 500_000)
    term = rng.choice(["+1", "+x", "*1", "-x", "|x", "+(x)", ",x", "+x++"])
    body = "x" + term * (length // len(term))
    if term == ",x":
        body = "(" + body + ")"
    kind = rng.choice(["stmt", "init", "cond"])
    if kind == "stmt":
        fn = "int fuzz_long(int x) { x = %s; return x; }\n" % body
    elif kind == "init":
        fn = "int fuzz_long(int x) { int a[] = { %s }; return a[0]; }\n" % body.replace("x", "1")
    else:
        fn = "int fuzz_long(int x) { if (%s) return 1; return x; }\n" % body
    return text + fn


def deep_nesting(text, rng):
    depth = rng.randint(1_000, 60_000)
    kind = rng.choice(["parens", "blocks", "ifs", "unary"])
    if kind == "parens":
        fn = "int fuzz_deep(int x) { return " + "(" * depth + "x" + ")" * depth + "; }\n"
    elif kind == "blocks":
        fn = "int fuzz_deep(int x) " + "{" * depth + "x++;" + "}" * depth + "\n"
    elif kind == "ifs":
        fn = "int fuzz_deep(int x) { " + "if (x) " * depth + "x++; return x; }\n"
    else:
        fn = "int fuzz_deep(int x) { return " + rng.choice(["-", "!", "~"]) * depth + "x; }\n"
    return text + fn


def byte_flips(text, rng):
    data = bytearray(text, "latin-1")
    if not data:
        return text
    for _ in range(rng.randint(1, 20)):
        i = rng.randrange(len(data))
        data[i] = rng.choice([data[i] ^ (1 << rng.randrange(8)), rng.randrange(32, 127), ord(rng.choice("{}()[];,*&"))])
    return data.decode("latin-1")


def token_duplication(text, rng):
    tokens = text.split(" ")
    if len(tokens) < 2:
        return text
    for _ in range(rng.randint(1, 10)):
        i = rng.randrange(len(tokens))
        tokens[i:i + 1] = [tokens[i]] * rng.randint(2, 2_000)
    return " ".join(tokens)


def pragma_text(text, rng):
    words = ["omp", "parallel", "for", "concurrent", "_CNX", "serial", "ivdep", "pack", "(", ")", ",", "=",
             "loop", "private", "shared", "reduction", "+", ":", "999999999999", "-1", "\"s\"", "\\", "#"]
    lines = text.split("\n")
    for _ in range(rng.randint(1, 8)):
        pragma = "#pragma " + " ".join(rng.choice(words) for _ in range(rng.randint(0, 40)))
        lines.insert(rng.randrange(len(lines) + 1), pragma)
    return "\n".join(lines)


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir, out, minutes, files = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4:]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(int(os.environ.get("FUZZ_SEED", "1")))
    lorc = os.path.join(bin_dir, "lorc")
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    deadline = time.time() + minutes * 60
    counts = {"ok": 0, "message": 0, "signal": 0, "hang": 0, "sanitizer": 0, "silent": 0}
    run = 0
    work = os.path.join(out, "work")
    os.makedirs(work, exist_ok=True)
    while time.time() < deadline:
        run += 1
        source = rng.choice(files)
        with open(source, encoding="latin-1") as f:
            text = f.read()
        mutation = rng.choice(MUTATIONS)
        text = globals()[mutation](text, rng)
        name = "fuzz.c"
        path = os.path.join(work, name)
        with open(path, "w", encoding="latin-1") as f:
            f.write(text)
        try:
            p = subprocess.run([lorc, "-optimize", "-w", "-c", name], cwd=work, env=env, capture_output=True, timeout=120)
            status, output = p.returncode, p.stdout + p.stderr
            if status < 0 or status > 128:
                kind = "signal"
            elif any(m in output for m in SANITIZER_MARKS):
                kind = "sanitizer"
            elif status == 0:
                kind = "ok"
            elif output.strip():
                kind = "message"
            else:
                kind = "silent"
        except subprocess.TimeoutExpired as e:
            status, output, kind = 124, (e.stdout or b"") + (e.stderr or b""), "hang"
        counts[kind] += 1
        if kind not in ("ok", "message"):
            keep = os.path.join(out, "%s_%05d_%s" % (kind, run, mutation))
            os.makedirs(keep, exist_ok=True)
            with open(os.path.join(keep, "input.c"), "w", encoding="latin-1") as f:
                f.write(text)
            with open(os.path.join(keep, "output.txt"), "wb") as f:
                f.write(b"source %s status %d\n" % (source.encode(), status) + output[-20000:])
        if run % 50 == 0:
            print("runs %d %s" % (run, counts), flush=True)
    print("runs %d %s" % (run, counts), flush=True)
    bad = counts["signal"] + counts["hang"] + counts["sanitizer"] + counts["silent"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
