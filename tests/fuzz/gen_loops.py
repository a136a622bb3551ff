#!/usr/bin/env python3
"""The loop-program generator of the differential runner: one random, valid, deterministic C89 program
per seed, printed on standard output.

    python3 tests/fuzz/gen_loops.py SEED

The program is a handful of routines, each a loop kernel of one kind (element-wise bodies, recurrences,
reductions, 2-D and 3-D nests, matrix products, privatizable scalars and induction variables, structure
members, IFs in loops, gotos and early exits, index arrays, routines over pointer formals, neighbouring
loops that fuse, floating dot products; and loops that distribution splits along constraint arcs (a
scalar local to the loop, an inner sum into a local, an IF/ELSE construct or an early exit beside a
recurrence), matrix products and rank updates over array formals, stencils in a time loop over pointer
formals, stores through a pointer formal while another pointer is stepped; in half the programs a
solver over array formals whose inner loops run to the outer index (a forward or backward
substitution, a Levinson-Durbin step), from random numbers of its own; in some programs a
routine over narrow elements and one of loops in C's other forms: while, do-while, for (;;), continue,
<= and != tests, an index or limit the body changes; and one of loop bodies of other statement
kinds: a switch, maximum and minimum with ?: or with their location, xor, or and and reductions, a
compaction, calls of small routines, members through a structure pointer, float elements, sqrt and
fabs, compound and comma expressions), and a main that
initialises every array, calls each routine with a few parameter values (trip counts 0, 1, small and
large; for the routine of other loop forms also a bound below a short's or char's range) and, for
kernels over formals, with distinct arrays and in overlap programs with overlapping
ones, prints each result and ends with a checksum of every global array and scalar in a fixed order.

The program is free of undefined behaviour: all arithmetic on data is unsigned (it wraps) or on small
bounded ints (loop indices: int, or in one routine of four a narrower integer type whose range holds
every value they take, see index_type), every subscript is in range by construction (arrays are
sized from the largest bound plus a margin, and a subscript form is offered only where the loop's
bounds keep it in range), divisors are made odd, shifts are by constants below 32, and every scalar and array is
initialised before it is read. Doubles hold small integers only, so that the kernel may reorder their
sums (the double inputs of the inner sums are never written, so the sums and the recurrences over them
stay far below 2**53). The first line is a comment naming the seed; it holds the word `overlap` when some routine is
called with overlapping pointer arguments (a, a+1, or the same array twice) or with a pointer to a
global it also reads by name: the runner then skips -kaddressresolution=4, which asserts that nothing
aliases.

The random numbers come from a splitmix64 generator written out here, so the program of a seed is
the same on every machine and Python version.
"""

import re
import sys

MASK64 = (1 << 64) - 1


class Rng:
    """splitmix64: the state steps by the golden-ratio constant; each output is the state mixed."""

    def __init__(self, seed):
        self.state = (seed * 0x9E3779B97F4A7C15 + 0x632BE59BD9B4E019) & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def between(self, lo, hi):
        return lo + self.below(hi - lo + 1)

    def chance(self, percent):
        return self.below(100) < percent

    def pick(self, items):
        return items[self.below(len(items))]

    def weighted(self, pairs):
        """pairs: (weight, item); an item with probability weight / total."""
        total = sum(w for w, _ in pairs)
        n = self.below(total)
        for w, item in pairs:
            if n < w:
                return item
            n -= w
        return pairs[-1][1]

    def sample(self, items, k):
        items = list(items)
        for n in range(min(k, len(items))):
            m = n + self.below(len(items) - n)
            items[n], items[m] = items[m], items[n]
        return items[:k]


# --- Arrays, loops and subscripts. -------------------------------------------------------------------
#
# Each loop index has a class: 1 (values below N1, the 1-D bound), 2 (below N2) or 3 (below N3), with
# N1 >= N2 >= N3. Each array dimension is sized for a class: S1 = 2*N1+8, S2 = N2+2, S3 = N3+2. An
# index of class c may subscript a dimension sized for class d when c >= d (a smaller bound); i+1 stays
# below the size, i-1 is offered only when the loop starts at 1 or more, 2*i+1 only in S1 dimensions,
# B-1-i only in loops i = lo .. B-1 of a plain bound B.

SIZE_CLASS = {"S1": 1, "S2": 2, "S3": 3}


class Array:
    def __init__(self, name, dims, linear=False, where="global"):
        self.name = name
        self.dims = dims          # size macro names, e.g. ["S2", "S2"]
        self.linear = linear      # a 1-D array of S2*S2 subscripted as [i*S2+j]
        self.where = where        # global, local, pointer (a formal)


class Loop:
    """One loop of a nest: its index, header text, the smallest value the index takes, its class and,
    where B-1-i stays in range, the bound text B."""

    def __init__(self, var, header, lo, cls, rev=None):
        self.var = var
        self.header = header
        self.lo = lo
        self.cls = cls
        self.rev = rev


def plain_loop(rng, var, bound, cls, lo=None, step=None):
    """A loop var = lo .. bound-1 upward by 1 or 2, or downward by 1."""
    if lo is None:
        lo = rng.weighted([(3, 0), (2, 1)])
    if step is None:
        step = rng.weighted([(6, 1), (2, 2), (2, -1)])
    if step == 1:
        header = "for (%s = %d; %s < %s; %s++)" % (var, lo, var, bound, var)
    elif step == 2:
        header = "for (%s = %d; %s < %s; %s += 2)" % (var, lo, var, bound, var)
    else:
        header = "for (%s = %s - 1; %s >= %d; %s--)" % (var, bound, var, lo, var)
    return Loop(var, header, lo, cls, rev=bound)


def triangular_loop(rng, var, outer, bound):
    """An inner loop whose bounds depend on the outer index: j <= i, j < i, j = i .. B-1, j = i+1 .. B-1."""
    form = rng.below(4)
    o = outer.var
    if form == 0:
        return Loop(var, "for (%s = 0; %s <= %s; %s++)" % (var, var, o, var), 0, outer.cls)
    if form == 1:
        return Loop(var, "for (%s = 0; %s < %s; %s++)" % (var, var, o, var), 0, outer.cls)
    if form == 2:
        return Loop(var, "for (%s = %s; %s < %s; %s++)" % (var, o, var, bound, var), outer.lo, outer.cls)
    return Loop(var, "for (%s = %s + 1; %s < %s; %s++)" % (var, o, var, bound, var), outer.lo + 1, outer.cls)


def subscript(rng, loop, size, plain=False):
    """A subscript of the loop's index for a dimension of the size (S1, S2, S3), in range."""
    v = loop.var
    if plain:
        return v
    forms = [(10, v), (3, v + " + 1")]
    if loop.lo >= 1:
        forms.append((3, v + " - 1"))
    if size == "S1":
        forms.append((1, "2 * " + v + " + 1"))
    if loop.rev is not None:
        forms.append((2, "%s - 1 - %s" % (loop.rev, v)))
    return rng.weighted(forms)


def usable(loop, size):
    return loop.cls >= SIZE_CLASS[size]


def ref(rng, array, loops, plain=False, swap=None):
    """A reference to the array from the indices of the loops (outermost first): the dimensions take
    usable indices in nest order (or reversed, swapped), a small constant where none is usable."""
    subs = []
    order = list(loops)
    if swap is None:
        swap = rng.chance(20)
    if swap:
        order.reverse()
    taken = set()
    for size in array.dims:
        choice = None
        for loop in order:
            if loop.var not in taken and usable(loop, size):
                choice = loop
                break
        if choice is None:
            subs.append(str(rng.below(2)))
        else:
            taken.add(choice.var)
            subs.append(subscript(rng, choice, size, plain))
    if array.linear:
        return "%s[(%s) * S2 + (%s)]" % (array.name, subs[0], subs[1])
    return array.name + "".join("[%s]" % s for s in subs)


def fits(array, loops):
    """Whether some loop's index may subscript the array's first dimension."""
    return any(usable(loop, array.dims[0]) for loop in loops)


class Expr:
    """Random unsigned expressions over array reads, indices and constants."""

    def __init__(self, rng, loops, reads):
        self.rng = rng
        self.loops = loops
        self.reads = [a for a in reads if fits(a, loops)] or list(reads)

    def leaf(self):
        rng = self.rng
        kinds = [(6, "read"), (2, "const")]
        if self.loops:
            kinds.append((2, "index"))
        kind = rng.weighted(kinds)
        if kind == "read" and self.reads:
            return ref(rng, rng.pick(self.reads), self.loops)
        if kind == "index":
            return "(unsigned int)%s" % rng.pick(self.loops).var
        return "%du" % rng.between(1, 19)

    def make(self, depth=2):
        rng = self.rng
        if depth == 0 or rng.chance(30):
            return self.leaf()
        op = rng.weighted([(5, "+"), (2, "-"), (3, "*"), (2, "^"), (1, "&"), (1, "|"), (1, ">>"),
                           (1, "%"), (1, "/")])
        a = self.make(depth - 1)
        if op == ">>":
            return "(%s >> %d)" % (a, rng.between(1, 5))
        if op == "%":
            return "(%s %% %du)" % (a, rng.between(3, 97))
        if op == "/":
            return "(%s / (%s | 1u))" % (a, self.make(depth - 1))
        return "(%s %s %s)" % (a, op, self.make(depth - 1))


# --- Routines. ---------------------------------------------------------------------------------------

class Routine:
    """A routine's text built up: parameters, locals (declared before the statements, each
    initialised), statements with indentation, and the calls main makes."""

    def __init__(self, gen, name, rtype="unsigned long"):
        self.gen = gen
        self.name = name
        self.rtype = rtype
        self.params = []
        self.locals = []          # declaration texts
        self.names = set()
        self.lines = []
        self.depth = 1
        self.calls = []           # argument lists (texts) for main
        self.index_names = set()  # the locals ints() declared

    def param(self, decl):
        self.params.append(decl)

    def local(self, decl, name):
        if name not in self.names:
            self.names.add(name)
            self.locals.append(decl)

    def ints(self, *names):
        """Loop indices: int, or all of the routine's one narrower type (index_type)."""
        for n in names:
            self.local("int %s;" % n, n)
            self.index_names.add(n)

    def scalar(self, name, init="0u", ctype="unsigned int"):
        self.local("%s %s = %s;" % (ctype, name, init), name)

    def emit(self, text):
        self.lines.append("    " * self.depth + text)

    def open(self, header):
        self.emit(header + " {")
        self.depth += 1

    def close(self):
        self.depth -= 1
        self.emit("}")

    def nest(self, loops):
        for loop in loops:
            self.open(loop.header)

    def unnest(self, loops):
        for _ in loops:
            self.close()

    def text(self):
        out = ["static %s %s(%s)" % (self.rtype, self.name, ", ".join(self.params) or "void"), "{"]
        index_type = self.gen.index_type(self)
        out += ["    " + (index_type + d[3:] if d.startswith("int ") and d[4:-1] in self.index_names else d)
                for d in self.locals]
        out += self.lines
        out.append("}")
        return "\n".join(out)


class Generator:
    def __init__(self, seed):
        self.rng = Rng(seed)
        self.seed = seed
        rng = self.rng
        self.N1 = rng.between(100, 400)
        self.N2 = rng.between(40, min(120, self.N1))
        self.N3 = rng.between(8, 16)
        self.overlap = rng.chance(40)
        self.uses_overlap = False
        self.g1 = [Array("ga%d" % n, ["S1"]) for n in range(rng.between(3, 5))]
        self.g2 = [Array("gb%d" % n, ["S2", "S2"]) for n in range(rng.between(2, 4))]
        self.g3 = [Array("gc%d" % n, ["S3", "S3", "S3"]) for n in range(rng.between(1, 2))]
        self.glin = Array("gl", ["S2", "S2"], linear=True)
        # globals made when a kernel over formals first needs them: unsigned S2*S2 arrays taken as
        # rows of S2, and doubles (read-only inputs, 1-D and 2-D, and 1-D results)
        self.glins = []
        self.dr1, self.d2, self.dw1, self.dw2 = [], [], [], []
        self.pools = {"1": self.g1, "2": self.g2, "L": self.glins, "dr1": self.dr1, "d2": self.d2,
                      "dw1": self.dw1, "dw2": self.dw2}
        self.routines = []
        self.rows = False         # grows() and the row pointers' storage are made
        self.families = []        # the family of each routine, in order
        self.count = 0

    def index_type(self, r):
        """The C type of a routine's loop indices: int in three routines of four, else a narrower
        one whose range holds every value the indices take (the kernel then counts such a loop in a
        type of its own or keeps the index beside its counter). Drawn from a generator of its own, so
        that the rest of a seed's program does not change with it. short always fits; unsigned short
        only where no index counts down; a char type only where the largest value an index meets
        (the sizes the routine names, the values of its parameter n, the index array's contents)
        plus the largest constant step stays in range, and no step is a variable."""
        rng = Rng(self.seed * 31 + len(r.name) * 7 + sum(ord(c) for c in r.name))
        if not r.index_names or not rng.chance(25):
            return "int"
        text = "\n".join(r.lines)
        names = "|".join(sorted(r.index_names))
        counts_down = re.search(r"\b(%s)(--| -=| = \1 -)" % names, text) or re.search(r"--(%s)\b" % names, text)
        sizes = {"N1": self.N1, "S1": 2 * self.N1 + 8, "gidx": self.N1, "N2": self.N2, "S2": self.N2 + 2,
                 "N3": self.N3, "S3": self.N3 + 2}
        top = max([v for k, v in sizes.items() if re.search(r"\b%s\b" % k, text)] + [0])
        if any(p.endswith(" n") for p in r.params):
            top = max(top, self.N1)
        steps = re.findall(r"\b(?:%s) \+= (\w+)" % names, text)
        step = max([int(x) for x in steps if x.isdigit()] + [1])
        variable_step = any(not x.isdigit() for x in steps)
        kinds = ["short"] + ([] if counts_down else ["unsigned short"])
        if not variable_step and top + step < 120:
            kinds.append("signed char")
        if not variable_step and not counts_down and top + step < 250:
            kinds.append("unsigned char")
        return rng.pick(kinds)

    def bound_of(self, cls):
        return {1: "N1", 2: "N2", 3: "N3"}[cls]

    def bound_value(self, cls):
        return {1: self.N1, 2: self.N2, 3: self.N3}[cls]

    def trips(self, cls, k=3):
        """Parameter values for a symbolic bound of the class: 0, 1, small, the largest."""
        top = self.bound_value(cls)
        values = [0, 1, self.rng.between(2, 9), top, self.rng.between(top // 2, top)]
        first = self.rng.sample(values[:3], 1)
        return first + self.rng.sample(values[3:], 1) + self.rng.sample(values, max(0, k - 2))

    def new(self, stem, rtype="unsigned long"):
        self.count += 1
        r = Routine(self, "%s%d" % (stem, self.count), rtype)
        self.routines.append(r)
        return r

    def bound(self, r, cls, sym_percent=50):
        """A loop bound of the class: the constant, or the routine's parameter n (made once)."""
        if self.rng.chance(sym_percent):
            if "n" not in r.names:
                r.param("int n")
                r.names.add("n")
            return "n"
        return self.bound_of(cls)

    def calls_for(self, r, cls, extra=lambda: []):
        """The calls of a routine whose bound parameter (if any) is of the class."""
        if "n" in r.names:
            for t in self.trips(cls, self.rng.between(2, 3)):
                r.calls.append([str(t)] + extra())
        else:
            for _ in range(self.rng.between(1, 2)):
                r.calls.append(extra())

    def finish(self, r, results):
        """The routine returns the fold of its result scalars."""
        r.scalar("r", "0ul", "unsigned long")
        for s in results:
            r.emit("r = r * 31ul + %s;" % s)
        r.emit("return r;")

    # --- Families: each makes one routine. -------------------------------------------------------

    def fam_elementwise(self):
        """A 1-D loop with 1-6 statements over global, local and pointer arrays, affine subscripts."""
        rng = self.rng
        r = self.new("ew")
        cls = rng.weighted([(3, 1), (1, 2)])
        b = self.bound(r, cls)
        loop = plain_loop(rng, "i", b, cls)
        r.ints("i")
        arrays = rng.sample(self.g1, rng.between(1, 3))
        results = []
        local = None
        if rng.chance(30):
            local = Array("t", ["S1"], where="local")
            r.local("unsigned int t[S1];", "t")
            r.open("for (i = 0; i < S1; i++)")
            r.emit("t[i] = (unsigned int)i * %du + %du;" % (rng.between(1, 9), rng.between(0, 9)))
            r.close()
            arrays.append(local)
        pointers = []
        if rng.chance(35):
            pointers = [Array("p", ["S1"], where="pointer")]
            r.param("unsigned int *p")
            arrays.append(pointers[0])
        r.open(loop.header)
        for _ in range(rng.between(1, 6)):
            target = rng.pick(arrays)
            e = Expr(rng, [loop], arrays)
            r.emit("%s = %s;" % (ref(rng, target, [loop], plain=rng.chance(60)), e.make()))
        r.close()
        if local is not None:
            r.scalar("s")
            r.open("for (i = 0; i < S1; i++)")
            r.emit("s = s * 3u + t[i];")
            r.close()
            results.append("s")
        results.append("(unsigned long)i")
        self.finish(r, results)

        def extra():
            if not pointers:
                return []
            # the pointer formal gets a global the routine does not name (disjoint), or one it names
            # (overlap programs only)
            named = [a for a in arrays if a.where == "global"]
            others = [a for a in self.g1 if a not in named]
            if self.overlap and named and rng.chance(50):
                self.uses_overlap = True
                return ["%s + %d" % (rng.pick(named).name, rng.below(3))]
            if others:
                return ["%s + %d" % (rng.pick(others).name, rng.below(3))]
            self.uses_overlap = self.uses_overlap or bool(named)
            return [named[0].name]
        self.calls_for(r, cls, extra)

    def fam_recurrence(self):
        """a[i] = a[i-1] + ... (a prefix sum, or a longer distance), with independent statements beside
        it: distribution and unrolling of recurrences."""
        rng = self.rng
        r = self.new("rec")
        a, b, c = rng.sample(self.g1, 3)
        r.ints("i")
        d = rng.weighted([(4, 1), (1, 2)])
        bnd = self.bound(r, 1, 40)
        r.open("for (i = %d; i < %s; i++)" % (d, bnd))
        stmts = ["%s[i] = %s[i - %d] + %s[i];" % (a.name, a.name, d, b.name)]
        for _ in range(rng.between(0, 3)):
            e = Expr(rng, [Loop("i", "", d, 1)], [b, c])
            stmts.append("%s[i] = %s;" % (c.name, e.make()))
        if rng.chance(30):
            stmts.append("%s[i] = %s[i] * 3u + %s[i - 1];" % (b.name, b.name, a.name))
        for s in rng.sample(stmts, len(stmts)):
            r.emit(s)
        r.close()
        if rng.chance(40):
            # a 2-D recurrence along one dimension
            x, y = rng.sample(self.g2, 2) if len(self.g2) > 1 else (self.g2[0], self.g2[0])
            r.ints("j")
            r.open("for (i = 0; i < N2; i++)")
            r.open("for (j = 1; j < N2; j++)")
            r.emit("%s[i][j] = %s[i][j - 1] + %s[j][i];" % (x.name, x.name, y.name) if x is not y else
                   "%s[i][j] = %s[i][j - 1] + %du;" % (x.name, x.name, rng.between(1, 9)))
            r.close()
            r.close()
        self.finish(r, ["%s[%s - 1]" % (a.name, bnd) if bnd != "n" else "(unsigned long)i"])
        self.calls_for(r, 1)

    def fam_reduction(self):
        """Sum, product, min, max, max with its location, logical and/or over one loop; the scalars are
        read after it."""
        rng = self.rng
        r = self.new("red")
        cls = rng.weighted([(3, 1), (1, 2)])
        b = self.bound(r, cls)
        loop = plain_loop(rng, "i", b, cls)
        r.ints("i")
        arrays = rng.sample(self.g1, 2)
        results = []
        r.open(loop.header)
        kinds = rng.sample(["sum", "prod", "min", "max", "maxloc", "and", "or", "last"], rng.between(1, 4))
        for k in kinds:
            e = Expr(rng, [loop], arrays).make(1)
            if k == "sum":
                r.scalar("sum")
                r.emit("sum = sum + %s;" % e)
                results.append("sum")
            elif k == "prod":
                r.scalar("prod", "1u")
                r.emit("prod = prod * (%s | 1u);" % e)
                results.append("prod")
            elif k == "min":
                r.scalar("mn", "4000000000u")
                r.emit("if (%s < mn) mn = %s;" % (e, e))
                results.append("mn")
            elif k == "max":
                r.scalar("mx")
                r.emit("mx = (%s > mx) ? %s : mx;" % (e, e))
                results.append("mx")
            elif k == "maxloc":
                r.scalar("best")
                r.local("int loc = -1;", "loc")
                r.open("if (%s > best)" % e)
                r.emit("best = %s;" % e)
                r.emit("loc = i;")
                r.close()
                results += ["best", "(unsigned long)(loc + 1)"]
            elif k == "and":
                r.local("int all = 1;", "all")
                r.emit("all = all && (%s %% 5u != 0u);" % e)
                results.append("(unsigned long)all")
            elif k == "or":
                r.local("int any = 0;", "any")
                r.emit("any = any || (%s %% 7u == 3u);" % e)
                results.append("(unsigned long)any")
            else:
                r.scalar("last")
                r.emit("last = %s;" % e)
                results.append("last")
        r.close()
        self.finish(r, results)
        self.calls_for(r, cls)

    def nest_loops(self, r, depth, cls, tri_percent=25):
        """A nest of the depth over indices of the class: plain loops, an inner one triangular now and
        then."""
        rng = self.rng
        names = ["i", "j", "k", "l"][:depth]
        r.ints(*names)
        loops = []
        b = self.bound(r, cls, 40)
        for n, v in enumerate(names):
            if n > 0 and rng.chance(tri_percent):
                loops.append(triangular_loop(rng, v, loops[-1], b))
            else:
                step = rng.weighted([(7, 1), (1, 2), (1, -1)])
                loops.append(plain_loop(rng, v, b if rng.chance(70) else self.bound_of(cls), cls, step=step))
        return loops

    def fam_nest2(self):
        """A 2-D nest of 40-120 trips over 2-D and linearised arrays: row or column order (interchange),
        triangular bounds, 1-4 statements."""
        rng = self.rng
        r = self.new("n2_")
        loops = self.nest_loops(r, 2, 2)
        arrays = rng.sample(self.g2, rng.between(1, len(self.g2))) + ([self.glin] if rng.chance(40) else [])
        column = rng.chance(40)
        r.nest(loops)
        for _ in range(rng.between(1, 4)):
            target = rng.pick(arrays)
            e = Expr(rng, loops, arrays + self.g1[:1])
            r.emit("%s = %s;" % (ref(rng, target, loops, plain=rng.chance(60), swap=column), e.make()))
        r.unnest(loops)
        self.finish(r, ["%s[1][2]" % arrays[0].name if not arrays[0].linear else "gl[5]"])
        self.calls_for(r, 2)

    def fam_matmul(self):
        """c[i][j] += a[i][k] * b[k][j] in one of its loop orders, over constant or symbolic bounds:
        blocking, unroll-and-jam, interchange, parallelization."""
        rng = self.rng
        r = self.new("mm")
        if len(self.g2) < 3:
            self.g2.append(Array("gb%d" % len(self.g2), ["S2", "S2"]))
        c, a, b = rng.sample(self.g2, 3)
        r.ints("i", "j", "k")
        bnd = self.bound(r, 2, 40)
        order = rng.pick(["ijk", "ikj", "jik", "jki", "kij", "ijk"])
        for v in order:
            r.open("for (%s = 0; %s < %s; %s++)" % (v, v, bnd, v))
        at = rng.pick(["%s[i][k]", "%s[k][i]"]) % a.name
        bt = rng.pick(["%s[k][j]", "%s[j][k]"]) % b.name
        r.emit("%s[i][j] = %s[i][j] + %s * %s;" % (c.name, c.name, at, bt))
        for _ in order:
            r.close()
        self.finish(r, ["%s[2][3]" % c.name])
        self.calls_for(r, 2)

    def fam_nest34(self):
        """Nests of depth 3 and 4 over 3-D arrays of small bounds."""
        rng = self.rng
        r = self.new("n3_")
        depth = rng.between(3, 4)
        loops = self.nest_loops(r, depth, 3)
        arrays = self.g3 + rng.sample(self.g2, 1)
        r.nest(loops)
        for _ in range(rng.between(1, 3)):
            target = rng.pick(self.g3)
            e = Expr(rng, loops, arrays)
            plain = rng.chance(60)
            if depth == 4 and rng.chance(50):
                r.emit("%s = %s + %s;" % (ref(rng, target, loops[1:], plain=True, swap=False),
                                          ref(rng, target, loops[1:], plain=True, swap=False), e.make(1)))
            else:
                r.emit("%s = %s;" % (ref(rng, target, loops, plain=plain), e.make()))
        r.unnest(loops)
        self.finish(r, ["%s[1][1][1]" % self.g3[0].name])
        self.calls_for(r, 3)

    def fam_scalars(self):
        """Privatizable scalars, an induction variable (k += 2), a wrap-around variable."""
        rng = self.rng
        r = self.new("sc")
        b = self.bound(r, 1)
        a, x, y = rng.sample(self.g1, 3)
        loop = plain_loop(rng, "i", b, 1, lo=0, step=1)
        r.ints("i")
        results = []
        kinds = rng.sample(["private", "induction", "wrap"], rng.between(1, 3))
        if "induction" in kinds:
            r.local("int k = 0;", "k")
            results.append("(unsigned long)k")
        if "wrap" in kinds:
            # the previous iteration's index, the last one before the first (0 for a symbolic bound)
            r.local("int w = %s;" % ("0" if b == "n" else b + " - 1"), "w")
            results.append("(unsigned long)w")
        r.open(loop.header)
        for k in kinds:
            if k == "private":
                r.scalar("t")
                r.emit("t = %s;" % Expr(rng, [loop], [x, y]).make())
                r.emit("%s[i] = t * t + %s;" % (a.name, Expr(rng, [loop], [y]).make(1)))
                if rng.chance(50):
                    r.emit("%s[i + 1] = t ^ %du;" % (y.name, rng.between(1, 9)))
                results.append("t")
            elif k == "induction":
                r.emit("%s[k] = %s[i] + %du;" % (x.name, y.name, rng.between(1, 9)))
                r.emit("k += 2;")
            else:
                r.emit("%s[i] = %s[i] + %s[w];" % (a.name, y.name, x.name if x is not a else y.name))
                r.emit("w = i;")
        r.close()
        results.append("(unsigned long)i")
        self.finish(r, results)
        self.calls_for(r, 1)

    def fam_struct(self):
        """Structure members: arrays and scalars of a global structure, an array of structures."""
        rng = self.rng
        r = self.new("st")
        b = self.bound(r, 1)
        loop = plain_loop(rng, "i", b, 1)
        r.ints("i")
        r.open(loop.header)
        forms = [
            "gs.x[%s] = gs.y[%s] + gs.k;",
            "gp[%s].a = gp[%s].b * 3u + gs.k;",
            "gp[%s].b = gp[%s].a ^ gs.x[i];",
            "gs.y[%s] = gs.y[%s] + (unsigned int)i;",
            "gs.k = gs.k + gp[%s].a + gs.x[%s];",
        ]
        for f in rng.sample(forms, rng.between(1, 3)):
            r.emit(f % (subscript(rng, loop, "S1", rng.chance(50)), subscript(rng, loop, "S1")))
        r.close()
        self.finish(r, ["gs.k"])
        self.calls_for(r, 1)

    def fam_ifs(self):
        """IFs in a loop: invariant (a parameter), variant (on the data), and a condition that a store
        through a pointer changes."""
        rng = self.rng
        r = self.new("if")
        b = self.bound(r, 1)
        loop = plain_loop(rng, "i", b, 1)
        r.ints("i")
        a, x, y = rng.sample(self.g1, 3)
        kind = rng.pick(["invariant", "variant", "pointer", "invariant2"])
        ptr_global = False
        if kind in ("invariant", "invariant2"):
            r.param("unsigned int m")
        if kind == "pointer":
            r.param("unsigned int *q")
            ptr_global = self.overlap and rng.chance(50)
        r.open(loop.header)
        e1 = Expr(rng, [loop], [x, y]).make(1)
        e2 = Expr(rng, [loop], [x, y]).make(1)
        if kind == "invariant":
            r.emit("if (m > %du) %s[i] = %s; else %s[i] = %s;" % (rng.between(1, 5), a.name, e1, a.name, e2))
        elif kind == "invariant2":
            r.open("if (m == %du)" % rng.between(0, 3))
            r.emit("%s[i] = %s;" % (a.name, e1))
            r.close()
            r.emit("%s[i + 1] = %s + m;" % (y.name, e2))
        elif kind == "variant":
            r.open("if (%s > %s)" % (ref(rng, x, [loop]), ref(rng, y, [loop])))
            r.emit("%s[i] = %s;" % (a.name, e1))
            r.close()
            r.open("else")
            r.emit("%s[i] = %s;" % (a.name, e2))
            r.close()
        else:
            cond = "gflag" if ptr_global else "*q"
            r.emit("if (%s > %du) %s[i] = %s;" % (cond, rng.between(2, 6), a.name, e1))
            r.emit("*q = %s & 7u;" % ref(rng, x, [loop]))
        r.close()
        self.finish(r, ["%s[3]" % a.name])
        if kind in ("invariant", "invariant2"):
            self.calls_for(r, 1, lambda: [str(rng.between(0, 6)) + "u"])
        elif kind == "pointer":
            def extra():
                if ptr_global:
                    self.uses_overlap = True
                    return ["&gflag"]
                return ["&gcount"]
            self.calls_for(r, 1, extra)
        else:
            self.calls_for(r, 1)

    def fam_goto(self):
        """A goto out of a nest (a search), and a goto into a loop's body."""
        rng = self.rng
        r = self.new("gt")
        a, x = rng.sample(self.g1, 2)
        b = self.bound(r, 2, 60)
        r.ints("i")
        r.scalar("found")
        if rng.chance(50):
            r.ints("j")
            g = rng.pick(self.g2)
            r.open("for (i = 0; i < %s; i++)" % b)
            r.open("for (j = 0; j < %s; j++)" % b)
            r.emit("if (%s[i][j] %% %du == %du) goto out;" % (g.name, rng.between(20, 90), rng.between(0, 9)))
            r.emit("%s[i][j] = %s[i][j] + 1u;" % (g.name, g.name))
            r.close()
            r.close()
            r.emit("found = 1000u;")
            r.emit("goto done;")
            self.label(r, "out:")
            r.emit("found = (unsigned int)(i * 1000 + j);")
            self.label(r, "done:")
        # into a loop: the index is set where the loop would start
        r.emit("i = 0;")
        r.emit("goto mid;")
        r.open("for (i = 0; i < %s; i++)" % b)
        r.emit("%s[i] = %s;" % (a.name, Expr(rng, [Loop("i", "", 0, 2)], [x]).make()))
        self.label(r, "mid:")
        r.emit("%s[i + 1] = %s[i] + %du;" % (x.name, x.name, rng.between(1, 9)))
        r.close()
        self.finish(r, ["found", "(unsigned long)i"])
        self.calls_for(r, 2)

    def label(self, r, name):
        r.lines.append("    " * max(0, r.depth - 1) + name + " ;")

    def fam_search(self):
        """Early exits: a search loop that returns, one that breaks and is read after."""
        rng = self.rng
        r = self.new("sr")
        a = rng.pick(self.g1)
        b = self.bound(r, 1)
        r.ints("i")
        r.param("unsigned int key")
        if rng.chance(50):
            r.open("for (i = 0; i < %s; i++)" % b)
            r.emit("if (%s[i] %% 64u == key) return (unsigned long)i;" % a.name)
            r.close()
            r.emit("return 999999ul;")
        else:
            r.scalar("s")
            r.open("for (i = 0; i < %s; i++)" % b)
            r.emit("s = s + %s[i];" % a.name)
            r.emit("if (%s[i] %% 64u == key) break;" % a.name)
            r.close()
            self.finish(r, ["s", "(unsigned long)i"])
        self.calls_for(r, 1, lambda: ["%du" % rng.between(0, 63)])

    def fam_pointers(self):
        """A routine over pointer formals (1-D or rows of 2-D arrays): called with disjoint arrays and,
        in overlap programs, with a and a+1 or the same array twice (two-version loops)."""
        rng = self.rng
        r = self.new("pt")
        two_d = rng.chance(30)
        b = self.bound(r, 2 if two_d else 1, 70)
        r.ints("i")
        if two_d:
            r.ints("j")
            r.param("unsigned int (*p)[S2]")
            r.param("unsigned int (*q)[S2]")
            loops = [plain_loop(rng, "i", b, 2, step=1), plain_loop(rng, "j", b, 2, step=1)]
            P, Q = Array("p", ["S2", "S2"]), Array("q", ["S2", "S2"])
        else:
            r.param("unsigned int *p")
            r.param("unsigned int *q")
            loops = [plain_loop(rng, "i", b, 1)]
            P, Q = Array("p", ["S1"]), Array("q", ["S1"])
        r.nest(loops)
        for _ in range(rng.between(1, 3)):
            e = Expr(rng, loops, [Q, Q, P])
            r.emit("%s = %s;" % (ref(rng, P, loops, plain=rng.chance(70), swap=False), e.make()))
        r.unnest(loops)
        self.finish(r, ["p[1]" if not two_d else "p[1][1]"])
        pool = self.g2 if two_d else self.g1
        top = 1 if two_d else 2

        def extra():
            if self.overlap and rng.chance(50):
                self.uses_overlap = True
                x = rng.pick(pool).name
                return rng.pick([[x, x], [x, "%s + 1" % x], ["%s + 1" % x, x], ["%s + %d" % (x, top), x]])
            x, y = rng.sample(pool, 2) if len(pool) > 1 else (pool[0], pool[0])
            if x is y:
                self.uses_overlap = True
            return ["%s + %d" % (x.name, rng.below(top + 1)), y.name]
        self.calls_for(r, 2 if two_d else 1, extra)

    def fam_fusion(self):
        """Neighbouring loops of the same bounds (fusion), the second reading what the first wrote."""
        rng = self.rng
        r = self.new("fu")
        cls = rng.weighted([(2, 1), (1, 2)])
        b = self.bound(r, cls)
        r.ints("i")
        a, x, y = rng.sample(self.g1, 3)
        lo = rng.below(2)
        loops = rng.between(2, 3)
        for n in range(loops):
            loop = plain_loop(rng, "i", b, cls, lo=lo, step=1)
            r.open(loop.header)
            if n == 0:
                r.emit("%s[i] = %s;" % (a.name, Expr(rng, [loop], [x, y]).make()))
            elif n == 1:
                r.emit("%s[i] = %s[i] * %du + %s;" % (x.name, a.name, rng.between(2, 7),
                                                       Expr(rng, [loop], [y]).make(1)))
            else:
                r.emit("%s[i] = %s[i] + %s[i];" % (y.name, a.name, x.name))
            r.close()
        self.finish(r, ["%s[%d]" % (a.name, lo + 1)])
        self.calls_for(r, cls)

    def fam_index(self):
        """Index arrays: a gather a[i] = x[idx[i]] and a scatter a[idx[i]] = ... (duplicates kept in order)."""
        rng = self.rng
        r = self.new("ix")
        b = self.bound(r, 1)
        loop = plain_loop(rng, "i", b, 1)
        r.ints("i")
        a, x = rng.sample(self.g1, 2)
        r.open(loop.header)
        if rng.chance(50):
            r.emit("%s[i] = %s[gidx[i]] + %s;" % (a.name, x.name, Expr(rng, [loop], [x]).make(1)))
        else:
            r.emit("%s[gidx[i]] = %s[gidx[i]] + %s[i];" % (a.name, a.name, x.name))
        r.close()
        self.finish(r, ["%s[7]" % a.name])
        self.calls_for(r, 1)

    def fam_double(self):
        """A floating dot product and sum over small integers (exact in any order)."""
        rng = self.rng
        r = self.new("fp")
        b = self.bound(r, 1)
        r.ints("i")
        a, x = rng.sample(self.g1, 2)
        r.local("double d[S1];", "d")
        r.local("double s = 0.0;", "s")
        r.open("for (i = 0; i < S1; i++)")
        r.emit("d[i] = (double)(%s[i] & 255u);" % a.name)
        r.close()
        r.open("for (i = 0; i < %s; i++)" % b)
        r.emit("s = s + d[i] * (double)(%s[i] & 127u);" % x.name)
        r.close()
        self.finish(r, ["(unsigned long)s"])
        self.calls_for(r, 1)

    def fam_doacross(self):
        """A loop over pointer formals whose first statement updates p[i+d] and whose last writes p[i]:
        the later iteration's write must wait for the earlier one's update (a DOACROSS candidate), with
        independent statements between."""
        rng = self.rng
        r = self.new("da")
        b = self.bound(r, 1, 60)
        r.param("unsigned int *p")
        r.param("unsigned int *q")
        r.ints("i")
        d = rng.weighted([(4, 1), (1, 2)])
        loop = plain_loop(rng, "i", b, 1, step=1)
        P, Q = Array("p", ["S1"]), Array("q", ["S1"])
        r.open(loop.header)
        r.emit("p[i + %d] = %s;" % (d, Expr(rng, [loop], [Q]).make(1) if rng.chance(30) else
                                    "(p[i + %d] * %du) ^ %s" % (d, rng.between(2, 9), ref(rng, Q, [loop]))))
        if rng.chance(40):
            r.emit("q[i] = (q[i] * %du) + (unsigned int)i;" % rng.between(2, 9))
        r.emit("p[i] = %s;" % Expr(rng, [loop], [Q]).make())
        r.close()
        self.finish(r, ["p[2]"])

        def extra():
            if self.overlap and rng.chance(30):
                self.uses_overlap = True
                x = rng.pick(self.g1).name
                return rng.pick([[x, x], [x, "%s + 1" % x], ["%s + 1" % x, x]])
            x, y = rng.sample(self.g1, 2)
            return [x.name, "%s + %d" % (y.name, rng.below(3))]
        self.calls_for(r, 1, extra)

    # --- Kernels over pointer and array formals. -----------------------------------------------------
    #
    # A kernel's arrays are named by roles. Over globals each role takes a distinct global of its kind;
    # over formals each role is a parameter, and each call passes distinct globals and, in overlap
    # programs, some calls pass two roles the same global or one a row or a few elements past the
    # other (the offsets a kernel offers keep its subscripts in range: 1-D subscripts reach at most
    # 2*N1+1 of S1 = 2*N1+8, 2-D ones row N2 of S2 = N2+2).

    POOL_DECL = {"1": ("ga", "unsigned int %s[S1];"), "2": ("gb", "unsigned int %s[S2][S2];"),
                 "L": ("gm", "unsigned int %s[S2 * S2];"), "dr1": ("gw", "double %s[S1];"),
                 "d2": ("ge", "double %s[S2][S2];"), "dw1": ("gd", "double %s[S1];"),
                 "dw2": ("gf", "double %s[S2][S2];")}
    POOL_DIMS = {"1": ["S1"], "2": ["S2", "S2"], "L": ["S2", "S2"], "dr1": ["S1"], "d2": ["S2", "S2"],
                 "dw2": ["S2", "S2"],
                 "dw1": ["S1"]}

    def pool(self, kind, count):
        """The globals of the kind, made up to count."""
        items = self.pools[kind]
        stem = self.POOL_DECL[kind][0]
        while len(items) < count:
            name = "%s%d" % (stem, len(items))
            while any(a.name == name for a in items):
                name += "x"
            items.append(Array(name, self.POOL_DIMS[kind], linear=(kind == "L")))
        return items

    def formal(self, r, name, kind, offset=False):
        """A parameter of the kind (1-D as a pointer or an array, 2-D as an array or a pointer to
        rows, "L" as a plain pointer subscripted [i * S2 + j]). One that a call may pass past the
        start of a global is a pointer (gcc checks an array parameter's size at the call)."""
        rng = self.rng
        elem = "double" if kind[0] == "d" else "unsigned int"
        if kind in ("1", "dr1", "dw1"):
            decl = rng.pick(["%s *%s"] if offset else ["%s *%s", "%s %s[S1]", "%s *%s"]) % (elem, name)
        elif kind in ("2", "d2", "dw2"):
            decl = rng.pick(["%s (*%s)[S2]"] if offset else ["%s %s[S2][S2]", "%s (*%s)[S2]"]) % (elem, name)
        else:
            decl = "%s *%s" % (elem, name)
        r.param(decl)
        return Array(name, self.POOL_DIMS[kind], linear=(kind == "L"), where="pointer")

    def operands(self, r, roles, formal, overlaps=(), named=()):
        """The arrays of the roles ((name, kind) pairs) by name: distinct globals, or formals of the
        routine but for the roles in named, which are globals the routine names. With formals, the
        second result makes the array arguments of one call: distinct globals other than the named
        ones, or (overlap=True) the pair of an entry of overlaps, (x, y, offsets), with formal y
        given x's global (named or passed) plus one of the offsets, or of the offsets that the
        entry's fourth member, a function of the call's trip count, gives (edge=True: one of those
        where there are any)."""
        rng = self.rng
        kinds = dict(roles)
        fixed = [n for n, _ in roles if not formal or n in named]
        arrays = {}
        for kind in sorted(set(kinds[n] for n in fixed)):
            names = [n for n in fixed if kinds[n] == kind]
            for n, a in zip(names, rng.sample(self.pool(kind, len(names)), len(names))):
                arrays[n] = a
        if not formal:
            return arrays, None
        passed = [(n, kind) for n, kind in roles if n not in arrays]
        moves = [o for o in overlaps if o[1] not in arrays]
        moved = set(o[1] for o in moves if len(o) > 3 or any(k not in (0, "0") for k in o[2]))
        for n, kind in passed:
            arrays[n] = self.formal(r, n, kind, n in moved)

        def args(overlap=False, trip=0, edge=False):
            chosen = dict((n, arrays[n].name) for n in fixed)
            for kind in sorted(set(kind for _, kind in passed)):
                names = [n for n, k in passed if k == kind]
                taken = [chosen[n] for n in fixed if kinds[n] == kind]
                free = [a for a in self.pool(kind, len(names) + len(taken)) if a.name not in taken]
                for n, a in zip(names, rng.sample(free, len(names))):
                    chosen[n] = a.name
            if overlap and moves:
                self.uses_overlap = True
                # an edge: an offset where the two ranges the loop touches just meet or just miss
                at_edge = [m for m in moves if len(m) > 3 and m[3](trip)]
                move = rng.pick(at_edge if edge and at_edge else moves)
                x, y, offsets = move[:3]
                edges = move[3](trip) if len(move) > 3 else []
                k = rng.pick(edges) if edges and (edge or rng.chance(60)) else rng.pick(list(offsets))
                chosen[y] = chosen[x] if k in (0, "0") else "%s + %s" % (chosen[x], k)
            return [chosen[n] for n, _ in passed]
        return arrays, args

    def kernel_calls(self, r, cls, args, scalars=lambda: []):
        """The calls of a kernel: per trip count of its bound n (if it has one) a call with distinct
        arrays and, in overlap programs, now and then one with overlapping arrays (at least one of
        the routine's calls), and one more of a trip count up to half the bound whose arrays meet
        at an edge of the ranges the loops touch."""
        rng = self.rng
        trips = self.trips(cls, rng.between(2, 3)) if "n" in r.names else [None] * rng.between(1, 2)
        lead = lambda t: ([] if t is None else [str(t)]) + scalars()
        overlapped = False
        for n, t in enumerate(trips):
            r.calls.append(lead(t) + (args() if args else []))
            if args and self.overlap and (rng.chance(50) or (n == len(trips) - 1 and not overlapped)):
                overlapped = True
                r.calls.append(lead(t) + args(True, self.bound_value(cls) if t is None else t))
        if args and self.overlap and "n" in r.names:
            t = rng.between(2, self.bound_value(cls) // 2)
            r.calls.append(lead(t) + args(True, t, True))

    def edges(self, size, reach, *near):
        """Offsets near the trip count (near: functions of it) that keep a formal whose subscripts
        reach reach(trip) inside an array of size elements (or rows)."""
        return lambda t: [k for k in (f(t) for f in near) if k >= 1 and k + reach(t) <= size]

    def elem(self, a, i, j):
        """The element [i][j] of a 2-D array or a pointer to rows of S2."""
        if a.linear:
            return "%s[(%s) * S2 + %s]" % (a.name, i, j)
        return "%s[%s][%s]" % (a.name, i, j)

    def fam_distribute(self):
        """Loops that distribution splits along constraint arcs, each beside a distance-1 recurrence
        a[i] = a[i-1] * c + ...: a scalar local to the loop set once and read by two or more
        statements; an inner reduction into a local stored to s[i] and read by the recurrence
        (through s[i] or the local); an IF/ELSE construct; an early exit (break, a goto out of the
        loop, a goto past the rest of the body). Over globals or pointer and array formals."""
        rng = self.rng
        kind = rng.pick(["local", "rowsum", "ifelse", "jump"])
        r = self.new("ds")
        formal = rng.chance(50)
        if kind == "rowsum":
            self.distribute_rowsum(r, formal)
            return
        b = self.bound(r, 1, 50)
        r.ints("i")
        roles = [("pa", "1"), ("pu", "1"), ("pv", "1"), ("px", "1")]
        # over formals, one array now and then a global the routine names, which a call may also pass
        named = [rng.pick(["pa", "px", "pv"])] if rng.chance(30) else []
        near = self.edges(2 * self.N1 + 8, lambda t: 2 * t + 2, lambda t: t - 2, lambda t: t - 1,
                          lambda t: t, lambda t: t + 1, lambda t: 2 * t - 1, lambda t: 2 * t)
        ops, args = self.operands(r, roles, formal, [("pa", "pu", (0, 1, 2), near), ("pu", "pa", (1, 2), near),
                                                    ("pv", "px", (0, 1), near), ("px", "pa", (0, 1), near),
                                                    ("pa", "px", (0,))], named)
        A, U, V, X = ops["pa"], ops["pu"], ops["pv"], ops["px"]
        loop = Loop("i", "", 1, 1, rev=b)
        c = rng.between(2, 9)
        results = []
        r.open("for (i = 1; i < %s; i++)" % b)
        recurrence = "%s[i] = %s[i - 1] * %du + %%s;" % (A.name, A.name, c)
        late = rng.chance(75)  # the recurrence after the statements it reads (else before)
        # now and then the other statements also read what the loop writes (carried arcs among them)
        reads = [X, V] if rng.chance(25) else [X]
        if not late:
            r.emit(recurrence % ("%s[i]" % rng.pick([U.name, V.name])))
        if kind == "local":
            r.scalar("t")
            # now and then t also keeps part of its last value (a scalar recurrence, not private)
            carried = "(t >> %d) + " % rng.between(1, 4) if rng.chance(25) else ""
            r.emit("t = %s%s;" % (carried, Expr(rng, [loop], reads).make()))
            r.emit("%s[i] = t %s %s;" % (U.name, rng.pick(["+", "*", "^"]), Expr(rng, [loop], [X]).make(1)))
            r.emit("%s[i] = (t ^ %s[i]) + %du;" % (V.name, U.name, rng.between(1, 9)))
            if len(reads) > 1 and rng.chance(50):
                r.emit("%s[i + 1] = t * %du;" % (X.name, rng.between(2, 9)))
            last = rng.pick(["%s[i]" % V.name, "%s[i]" % U.name, "t"])
            if rng.chance(50):
                results.append("t")
        elif kind == "ifelse":
            cond = rng.pick(["%s > %s" % (ref(rng, X, [loop]), ref(rng, V, [loop]) if len(reads) > 1 else
                                          "%du" % rng.between(100, 9000)),
                             "(%s & 3u) != 0u" % ref(rng, X, [loop])])
            if not late and rng.chance(50):
                cond = "(%s[i] & %du) != 0u" % (A.name, rng.pick([1, 3, 4]))  # the IF reads the recurrence
            inside = late and rng.chance(20)  # the recurrence in the IF's first part
            r.open("if (%s)" % cond)
            r.emit("%s[i] = %s;" % (U.name, Expr(rng, [loop], reads).make(1)))
            if rng.chance(60):
                r.emit("%s[i] = %s[i] + %du;" % (V.name, U.name, rng.between(1, 9)))
            if inside:
                r.emit(recurrence % ("%s[i]" % U.name))
                late = False
            r.close()
            r.open("else")
            if rng.chance(40):
                r.scalar("t")
                r.emit("t = %s * %du;" % (ref(rng, X, [loop]), rng.between(2, 9)))
                r.emit("%s[i] = t + (t >> 3);" % U.name)
            else:
                r.emit("%s[i] = %s;" % (U.name, Expr(rng, [loop], [X]).make(1)))
            if inside:
                r.emit("%s[i] = %s[i - 1];" % (A.name, A.name))
            r.close()
            last = "%s[i]" % U.name
        else:
            jump = rng.pick(["break", "out", "skip"])
            r.scalar("t")
            r.emit("t = %s;" % Expr(rng, [loop], reads).make())
            r.emit("%s[i] = t + %s[i];" % (U.name, X.name))
            cond = "%s[i] %% %du == %du" % (U.name, rng.between(20, 200), rng.between(0, 9))
            r.emit("if (%s) %s;" % (cond, {"break": "break", "out": "goto out", "skip": "goto skip"}[jump]))
            r.emit("%s[i] = t ^ %du;" % (V.name, rng.between(1, 99)))
            last = rng.pick(["%s[i]" % U.name, "%s[i]" % V.name])
            if late:
                r.emit(recurrence % last)
                late = False
            if jump == "skip":
                self.label(r, "skip:")
        if late:
            r.emit(recurrence % last)
        r.close()
        if kind == "jump" and jump == "out":
            r.emit("i = i + 1000;")
            self.label(r, "out:")
        results += ["%s[1]" % A.name, "(unsigned long)i"]
        self.finish(r, results)
        self.kernel_calls(r, 1, args)

    def distribute_rowsum(self, r, formal):
        """t = 0; for j: t += B[i][j] * w[j]; s[i] = t; a[i] = a[i-1] * c + s[i] (or + t), in unsigned
        or in doubles of small integers (B and w are read-only inputs, so the sums stay exact)."""
        rng = self.rng
        double = rng.chance(40)
        b = self.bound(r, 2, 50)
        r.ints("i", "j")
        m, width = rng.pick([("N3", self.N3), ("N2", self.N2)] + [(str(v), v) for v in [rng.between(3, 12)]])
        s1 = 2 * self.N1 + 8
        near = self.edges(s1, lambda t: t + 1, lambda t: t - 2, lambda t: t - 1, lambda t: t)
        # s one element or none past w's last (w reaches m - 1, s starts at 1)
        past_w = self.edges(s1, lambda t: t + 1, lambda t: width - 2, lambda t: width - 1)
        if double:
            roles = [("pb", "d2"), ("pw", "dr1"), ("ps", "dw1"), ("pa", "dw1")]
            overlaps = [("pa", "ps", (0, 1), near), ("ps", "pa", (1,), near)]
            r.local("double t = 0.0;", "t")
        else:
            roles = [("pb", "2"), ("pw", "1"), ("ps", "1"), ("pa", "1")]
            overlaps = [("pa", "ps", (0, 1), near), ("ps", "pa", (1,), near), ("ps", "pw", (0, 1), near),
                        ("pw", "ps", (1,), past_w)]
            r.scalar("t")
        named = [rng.pick(["pb", "pw", "pa"])] if rng.chance(30) else []
        ops, args = self.operands(r, roles, formal, overlaps, named)
        B, W, S, A = ops["pb"], ops["pw"], ops["ps"], ops["pa"]
        c = "" if double else " * %du" % rng.between(2, 9)
        r.open("for (i = 1; i < %s; i++)" % b)
        r.emit("t = 0;")
        r.open("for (j = 0; j < %s; j++)" % m)
        prod = "%s[i][j] * %s[j]" % (B.name, W.name)
        r.emit(rng.pick(["t += %s;", "t = t + %s;"]) % prod)
        r.close()
        r.emit("%s[i] = t;" % S.name)
        r.emit("%s[i] = %s[i - 1]%s + %s;" % (A.name, A.name, c, rng.pick(["%s[i]" % S.name, "t"])))
        r.close()
        cast = "(unsigned long)"
        self.finish(r, [cast + "t", "%s%s[1]" % (cast, A.name), "(unsigned long)i"])
        self.kernel_calls(r, 2, args)

    def fam_product(self):
        """Matrix products and rank updates over array formals (C[S2][S2], pointers to rows, plain
        pointers subscripted [i * S2 + j]) in i-j-k or i-k-j order, C scaled by beta before the k
        loop: C = beta*C + alpha*A*B, C = beta*C + alpha*A*A' (lower triangle or whole), the rank-2k
        update, a rank-1 update from two vectors; in unsigned, or in doubles of small integers. Called
        with distinct arrays and, in overlap programs, with C the same as A or B or one row past it,
        or meeting it at the edge of the ranges the loops touch (unsigned only: in doubles A, B, x
        and y are read-only inputs, so that C stays far below 2**53, and may only be one array)."""
        rng = self.rng
        r = self.new("mp")
        form = rng.pick(["gemm_ikj", "gemm_ijk", "gemm_ij_k", "syrk", "syr2k", "ger"])
        b = self.bound(r, 2, 80)
        r.ints("i", "j", *(["k"] if form != "ger" else []))
        double = rng.chance(30)
        elem = "double" if double else "unsigned int"
        r.param(elem + " alpha")
        r.param(elem + " beta")
        kind = "dw2" if double else rng.pick(["2", "2", "L"])
        one = "S2" if kind == "L" else "1"
        if form == "ger":
            roles = [("C", kind), ("x", "dr1" if double else "1"), ("y", "dr1" if double else "1")]
            overlaps = [("x", "y", (0, 1))]
        elif double:
            roles = [("C", kind), ("A", "d2")] + ([] if form == "syrk" else [("B", "d2")])
            overlaps = [("A", "B", (0,))] if form != "syrk" else []
        else:
            roles = [("C", kind), ("A", kind)] + ([] if form == "syrk" else [("B", kind)])
            s2 = self.N2 + 2
            if kind == "L":
                # the last element the loops touch, (t-1)*S2 + t-1: one element shared, or none
                near = lambda t: ["(%d * S2 + %d)" % (t - 1, t - 1 + d) for d in (0, 1)
                                  if t >= 2 and 2 * (t - 1) * s2 + 2 * t <= s2 * s2]
            else:
                near = self.edges(s2, lambda t: t, lambda t: t - 1, lambda t: t)
            overlaps = [("C", "A", (0,)), ("C", "B", (0,)), ("A", "C", (0, one), near), ("C", "A", (one,), near),
                        ("A", "B", (0,)), ("B", "C", (0, one), near)]
            overlaps = [o for o in overlaps if o[0] in dict(roles) and o[1] in dict(roles)]
        # now and then A, B or x a global the routine names, which a call may pass as C (or y)
        named = [rng.pick([n for n, _ in roles[1:]])] if rng.chance(30) else []
        ops, args = self.operands(r, roles, True, overlaps, named)
        C = ops["C"]
        e = lambda a, i, j: self.elem(a, i, j)
        upper = rng.pick([b, b, "i + 1"]) if form in ("syrk", "syr2k") else b
        if form in ("gemm_ikj", "gemm_ijk", "gemm_ij_k"):
            A, B = ops["A"], ops["B"]
            term = "alpha * %s * %s" % (e(A, "i", "k"), e(B, "k", "j"))
        elif form == "syrk":
            A = ops["A"]
            term = "alpha * %s * %s" % (e(A, "i", "k"), e(A, "j", "k"))
        elif form == "syr2k":
            A, B = ops["A"], ops["B"]
            term = "%s * alpha * %s + %s * alpha * %s" % (e(A, "j", "k"), e(B, "i", "k"), e(B, "j", "k"),
                                                          e(A, "i", "k"))
        else:
            term = "alpha * %s[i] * %s[j]" % (ops["x"].name, ops["y"].name)
        compound = rng.chance(50)
        cij = e(C, "i", "j")
        scale = ("%s *= beta;" % cij) if compound else ("%s = %s * beta;" % (cij, cij))
        update = ("%s += %s;" % (cij, term)) if compound else ("%s = %s + %s;" % (cij, cij, term))
        r.open("for (i = 0; i < %s; i++)" % b)
        if form == "gemm_ijk":
            r.open("for (j = 0; j < %s; j++)" % b)
            r.emit(scale)
            r.open("for (k = 0; k < %s; k++)" % b)
            r.emit(update)
            r.close()
            r.close()
        else:
            r.open("for (j = 0; j < %s; j++)" % upper)
            r.emit(scale)
            r.close()
            if form == "ger":
                r.open("for (j = 0; j < %s; j++)" % upper)
                r.emit(update)
                r.close()
            else:
                ikj = form == "gemm_ikj" or (form != "gemm_ij_k" and rng.chance(50))
                outer, inner = (("k", b), ("j", upper)) if ikj else (("j", upper), ("k", b))
                r.open("for (%s = 0; %s < %s; %s++)" % (outer[0], outer[0], outer[1], outer[0]))
                r.open("for (%s = 0; %s < %s; %s++)" % (inner[0], inner[0], inner[1], inner[0]))
                r.emit(update)
                r.close()
                r.close()
        r.close()
        cast = "(unsigned long)" if double else ""
        self.finish(r, [cast + e(C, "1", "0"), cast + e(C, "2", "1")])
        if double:
            # beta 0 or 1: C grows by at most one product a call
            scalars = lambda: ["%d.0" % rng.between(1, 3), "%d.0" % rng.between(0, 1)]
        else:
            scalars = lambda: ["%du" % rng.between(1, 5), "%du" % rng.between(0, 3)]
        self.kernel_calls(r, 2, args, scalars)

    def fam_stencil(self):
        """Stencils in a time loop over pointer formals: Jacobi sweeps between two arrays (1-D and
        2-D, the second sweep copying back or smoothing again) and Gauss-Seidel sweeps in place,
        for a number of steps given by a parameter or a constant. Called with distinct arrays and, in
        overlap programs, with both the same or one an element or a row past the other."""
        rng = self.rng
        r = self.new("sn")
        form = rng.pick(["jacobi1", "jacobi2", "seidel1", "seidel2"])
        two_d = form.endswith("2")
        b = self.bound(r, 2 if two_d else 1, 80)
        steps = rng.pick(["steps", str(rng.between(2, 5))])
        if steps == "steps":
            r.param("int steps")
        r.ints("t", "i", *(["j"] if two_d else []))
        kind = "2" if two_d else "1"
        one = "1"
        if form.startswith("jacobi"):
            roles = [("A", kind), ("B", kind)]
            size = self.N2 + 2 if two_d else 2 * self.N1 + 8
            near = self.edges(size, lambda t: t, lambda t: t - 2, lambda t: t - 1, lambda t: t)
            overlaps = [("A", "B", (0, one), near), ("B", "A", (0, one), near)]
            named = ["B"] if rng.chance(25) else []
        else:
            roles = [("A", kind)]
            overlaps = []
            named = []
        ops, args = self.operands(r, roles, True, overlaps, named)
        A = ops["A"]
        B = ops.get("B")
        shift = rng.pick(["(%s) >> 2", "(%s) / 3u", "(%s) * 3u", "(%s) ^ (unsigned int)t"])
        r.open("for (t = 0; t < %s; t++)" % steps)
        if two_d:
            def smooth(a):
                return shift % "%s[i][j] + %s[i][j - 1] + %s[i][j + 1] + %s[i - 1][j] + %s[i + 1][j]" % (
                    (a.name,) * 5)
            header = ["for (i = 1; i < %s - 1; i++)" % b, "for (j = 1; j < %s - 1; j++)" % b]
            target = lambda a: "%s[i][j]" % a.name
        else:
            def smooth(a):
                return shift % "%s[i - 1] + 2u * %s[i] + %s[i + 1]" % ((a.name,) * 3)
            header = ["for (i = 1; i < %s - 1; i++)" % b]
            target = lambda a: "%s[i]" % a.name
        sweeps = [(B, A), (A, B)] if B is not None else [(A, A)]
        for n, (dst, src) in enumerate(sweeps):
            for h in header:
                r.open(h)
            if n == 1 and rng.chance(50):
                r.emit("%s = %s;" % (target(dst), target(src)))
            else:
                r.emit("%s = %s;" % (target(dst), smooth(src)))
            for _ in header:
                r.close()
        r.close()
        self.finish(r, ["%s[1]%s" % (A.name, "[1]" if two_d else ""), "(unsigned long)t"])
        self.kernel_calls(r, 2 if two_d else 1, args,
                          lambda: [str(rng.between(0, 4))] if steps == "steps" else [])

    def fam_solver(self):
        """Solvers over array formals whose inner loops run to the outer index: a forward or a
        backward substitution with many right-hand sides (X[i][j] -= L[i][k] * X[k][j] over the rows
        k solved before row i, then row i scaled by its diagonal), and a Levinson-Durbin step (a sum
        over y and r read backwards from k, a new y made through a copy array, y[k] set last). In
        unsigned arithmetic. Called with distinct arrays and, in overlap programs, with L the same
        as X or a row past it, or r, y and z the same array or an element apart."""
        rng = self.rng
        form = rng.pick(["forward", "backward", "durbin"])
        r = self.new("sv")
        if form == "durbin":
            b = self.bound(r, 1, 70)
            r.ints("i", "k")
            roles = [("rv", "1"), ("yv", "1"), ("zv", "1")]
            overlaps = [("rv", "yv", (0, 1)), ("yv", "rv", (1,)), ("yv", "zv", (0, 1)), ("zv", "yv", (1,)),
                        ("rv", "zv", (0, 1))]
            ops, args = self.operands(r, roles, True, overlaps)
            R, Y, Z = ops["rv"].name, ops["yv"].name, ops["zv"].name
            r.scalar("alpha")
            r.scalar("sum")
            c = rng.between(2, 9)
            r.emit("%s[0] = %s[0] + %du;" % (Y, R, rng.between(0, 9)))
            r.open("for (k = 1; k < %s; k++)" % b)
            r.emit("sum = 0u;")
            r.open("for (i = 0; i < k; i++)")
            r.emit("sum += %s[k - i - 1] * %s[i];" % (R, Y))
            r.close()
            r.emit("alpha = (%s[k] + sum) * %du;" % (R, c))
            r.open("for (i = 0; i < k; i++)")
            r.emit("%s[i] = %s[i] + alpha * %s[k - i - 1];" % (Z, Y, Y))
            r.close()
            r.open("for (i = 0; i < k; i++)")
            r.emit("%s[i] = %s;" % (Y, rng.pick(["%s[i]" % Z, "%s[i] >> 1" % Z, "%s[i] ^ (unsigned int)k" % Z])))
            r.close()
            r.emit("%s[k] = alpha;" % Y)
            r.close()
            self.finish(r, ["%s[1]" % Y, "alpha"])
            self.kernel_calls(r, 1, args)
            return
        b = self.bound(r, 2, 70)
        m = rng.pick([b, b, self.bound_of(2)])
        r.ints("i", "j", "k")
        roles = [("Lm", "2"), ("Xm", "2")]
        ops, args = self.operands(r, roles, True, [("Lm", "Xm", (0, "1")), ("Xm", "Lm", ("1",))])
        L, X = ops["Lm"].name, ops["Xm"].name
        if form == "forward":
            r.open("for (i = 0; i < %s; i++)" % b)
            solved = "for (k = 0; k < i; k++)"
        else:
            r.open("for (i = %s - 1; i >= 0; i--)" % b)
            solved = "for (k = i + 1; k < %s; k++)" % b
        r.open(solved)
        r.open("for (j = 0; j < %s; j++)" % m)
        if rng.chance(50):
            r.emit("%s[i][j] -= %s[i][k] * %s[k][j];" % (X, L, X))
        else:
            r.emit("%s[i][j] = %s[i][j] - %s[i][k] * %s[k][j];" % (X, X, L, X))
        r.close()
        r.close()
        r.open("for (j = 0; j < %s; j++)" % m)
        r.emit("%s[i][j] = %s[i][j] * (%s[i][i] | 1u) + %du;" % (X, X, L, rng.between(0, 5)))
        r.close()
        r.close()
        self.finish(r, ["%s[1][0]" % X, "%s[0][1]" % X])
        self.kernel_calls(r, 2, args)

    def fam_rows(self):
        """Loops over matrices given as arrays of row pointers (unsigned int **): a row's own
        element updated from another matrix's, a row from the row before, a column recurrence (the
        column loop outside), a transposed read, a product with a sum over k. The rows are set by
        grows() for each call: rows of their own, distinct matrices, and in overlap programs also
        rows a few elements apart, one row for every index, or a matrix whose rows are another's."""
        rng = self.rng
        form = rng.pick(["own", "before", "column", "transpose", "product"])
        if not self.rows:
            self.rows = True
            helper = Routine(self, "grows", "unsigned int **")
            helper.param("unsigned int **rw")
            helper.param("int stride")
            helper.param("int off")
            helper.local("int i;", "i")
            helper.open("for (i = 0; i < S2; i++)")
            helper.emit("rw[i] = grb + off + i * stride;")
            helper.close()
            helper.emit("return rw;")
            self.routines.insert(0, helper)
        r = self.new("rw")
        b = self.bound(r, 2, 70)
        m = rng.pick([b, "N2", b])
        r.ints("i", "j", *(["k"] if form == "product" else []))
        names = ["a", "b", "c"][:3 if form == "product" else 1 if form in ("before", "column") else 2]
        for name in names:
            r.param("unsigned int **%s" % name)
        r.scalar("t")
        c = rng.between(2, 9)

        def nest(outer, inner, *body):
            r.open(outer)
            r.open(inner)
            for line in body:
                r.emit(line)
            r.close()
            r.close()
        rows_i, cols_j = "for (i = 0; i < %s; i++)" % b, "for (j = 0; j < %s; j++)" % m
        if form == "own":
            nest(rows_i, cols_j, "a[i][j] = a[i][j] * %du + b[i][j];" % c)
        elif form == "before":
            nest("for (i = 1; i < %s; i++)" % b, cols_j,
                 rng.pick(["a[i][j] = a[i - 1][j] * %du + 1u;" % c, "a[i][j] += a[i - 1][j] ^ %du;" % c]))
        elif form == "column":
            nest(cols_j, "for (i = 1; i < %s; i++)" % b,
                 rng.pick(["a[i][j] = a[i][j] + a[i - 1][j] * %du;" % c, "a[i][j] ^= a[i - 1][j] >> 1;"]))
        elif form == "transpose":
            nest(rows_i, "for (j = 0; j < %s; j++)" % b, "a[i][j] += b[j][i] * %du;" % c)
        else:
            r.open(rows_i)
            r.open(cols_j)
            r.emit("t = 0u;")
            r.open("for (k = 0; k < %s; k++)" % m)
            r.emit("t += b[i][k] * c[k][j];")
            r.close()
            r.emit("a[i][j] = t;")
            r.close()
            r.close()
        r.emit("t = 0u;")
        nest(rows_i, cols_j, "t = t * 31u + a[i][j];")
        self.finish(r, ["(unsigned long)t"])
        trips = self.trips(2, rng.between(2, 3)) if b == "n" else [None] * rng.between(1, 2)

        def rows(k, stride, off):
            return "grows(grw%d, %s, %s)" % (k, stride, off)
        for t in trips:
            lead = [] if t is None else [str(t)]
            r.calls.append(lead + [rows(k, "S2", "%d * S2 * S2" % k if k else "0")
                                   for k in range(len(names))])
            if self.overlap and rng.chance(70):
                self.uses_overlap = True
                args = []
                for k in range(len(names)):
                    if k and rng.chance(40):
                        args.append(rows(k, "S2", "%d" % rng.between(0, 3)))  # another matrix's rows, or near them
                    else:
                        args.append(rows(k, rng.pick(["0", "1", "2", "S2 - 1", "S2"]), "%d" % rng.between(0, 3)))
                r.calls.append(lead + args)

    def fam_stepped(self):
        """Stores through a pointer formal in a loop that may run concurrently, while another pointer
        is stepped: the read pointer q stepped by 1 or 2 each iteration, or once per row of a nest
        storing through p's rows, or p itself moved between two loops that store through it; and
        beside them the stored pointer stepped in the loop, and element updates through it."""
        rng = self.rng
        r = self.new("sp")
        form = rng.pick(["step", "rows", "between", "own", "update"])
        b = self.bound(r, 2 if form == "rows" else 1, 70)
        r.ints("i", *(["j"] if form == "rows" else []))
        if form == "rows":
            roles = [("p", "2"), ("q", "1")]
            overlaps = []
        else:
            roles = [("p", "1"), ("q", "1")]
            near = self.edges(2 * self.N1 + 8, lambda t: 2 * t + 3, lambda t: t - 1, lambda t: t,
                              lambda t: t + 1, lambda t: 2 * t - 1, lambda t: 2 * t)
            overlaps = [("p", "q", (0, 1, 2), near), ("q", "p", (1, 2), near)]
        ops, args = self.operands(r, roles, True, overlaps)
        P, Q = ops["p"], ops["q"]
        loop = Loop("i", "", 0, 1)
        if form in ("step", "rows"):
            r.local("unsigned int *q0 = q;", "q0")
        if form == "own":
            r.local("unsigned int *p0 = p;", "p0")
        results = []
        if form == "step":
            d = rng.pick(["q++;", "q += 2;", "++q;", "q = q + 1;"])
            r.open("for (i = 0; i < %s; i++)" % b)
            r.emit("p[i] = *q * %du + %s;" % (rng.between(2, 9), Expr(rng, [loop], [P]).make(1)))
            if rng.chance(40):
                r.emit("p[i + 1] = p[i + 1] ^ q[1];")
            r.emit(d)
            r.close()
            results.append("(unsigned long)(q - q0)")
        elif form == "rows":
            r.open("for (i = 0; i < %s; i++)" % b)
            r.open("for (j = 0; j < %s; j++)" % rng.pick([b, "N2"]))
            r.emit("%s = %s + q[j] * %du;" % (self.elem(P, "i", "j"), self.elem(P, "i", "j"),
                                               rng.between(2, 9)))
            r.close()
            r.emit(rng.pick(["q++;", "q += 1;"]))
            r.close()
            results.append("(unsigned long)(q - q0)")
        elif form == "own":
            # the stored pointer itself stepped in the loop
            e = "q[i] * %du + (unsigned int)i" % rng.between(2, 9)
            r.open("for (i = 0; i < %s; i++)" % b)
            if rng.chance(50):
                r.emit("*p++ = %s;" % e)
            else:
                r.emit("*p = %s;" % e)
                r.emit(rng.pick(["p++;", "p += 1;", "p = p + 1;"]))
            r.close()
            results.append("(unsigned long)(p - p0)")
        elif form == "update":
            # element updates through the shared pointer (compound assignments, increments)
            r.open("for (i = 0; i < %s; i++)" % b)
            r.emit("p[i] += q[i] * %du;" % rng.between(2, 9))
            r.emit(rng.pick(["p[i] ^= %du;" % rng.between(1, 99), "++p[i];", "p[i]++;", "*(p + i) -= 1u;"]))
            r.close()
        else:
            r.open("for (i = 0; i < %s; i++)" % b)
            r.emit("p[i] = q[i] * %du + (unsigned int)i;" % rng.between(2, 9))
            r.close()
            r.emit(rng.pick(["p = p + 1;", "p++;", "p += 2;"]))
            r.open("for (i = 0; i < %s; i++)" % b)
            r.emit("p[i] = p[i] ^ %s;" % rng.pick(["q[i + 1]", "*q", "q[i] >> 1"]))
            r.close()
        results.append(("%s" % self.elem(P, "1", "1")) if form == "rows" else "p[1]")
        self.finish(r, results)
        self.kernel_calls(r, 2 if form == "rows" else 1, args)

    FAMILIES = [
        (6, "fam_elementwise"), (3, "fam_recurrence"), (4, "fam_reduction"), (5, "fam_nest2"),
        (3, "fam_matmul"), (3, "fam_nest34"), (3, "fam_scalars"), (2, "fam_struct"), (4, "fam_ifs"),
        (2, "fam_goto"), (2, "fam_search"), (4, "fam_pointers"), (3, "fam_fusion"), (2, "fam_index"),
        (1, "fam_double"), (2, "fam_doacross"), (4, "fam_distribute"), (3, "fam_product"),
        (2, "fam_stencil"), (2, "fam_stepped"),
    ]

    # --- The program. -------------------------------------------------------------------------------

    NARROW = [("gn0", "unsigned char", "S1"), ("gn1", "unsigned short", "S1"), ("gn2", "signed char", "S1"),
              ("gn3", "short", "S1")]

    def fam_narrow(self):
        """Loops over arrays of narrow elements (unsigned and signed char and short): stores that
        truncate, accumulators and induction variables of those types that wrap, recurrences,
        conversions of signed narrow values. Drawn from a generator of its own and made after the
        other routines, so the rest of a seed's program does not change with it. Values convert to
        a narrow signed type modulo its range (the host compiler's rule, the same for both
        builds); arithmetic stays in int and far below its limits."""
        rng = Rng(self.seed * 131 + 7)
        if not rng.chance(30):
            return
        self.narrow = True
        r = self.new("nw")
        self.families.append("fam_narrow")
        r.ints("i")
        top = self.N1
        if rng.chance(50):
            r.param("int n")
            r.names.add("n")
            bound = "n"
        else:
            bound = "N1"
        results = []
        for k in range(rng.between(2, 5)):
            a, ta, _ = rng.pick(self.NARROW)
            b, _, _ = rng.pick(self.NARROW)
            c, _, _ = rng.pick(self.NARROW)
            form = rng.below(6)
            lo = rng.between(1, 2)
            if form == 0:    # element-wise store that truncates
                r.open("for (i = 0; i < %s; i++)" % bound)
                r.emit("%s[i] = (%s)(%s[i] * %d + %s[i + 1] - %d);" % (a, ta, b, rng.between(2, 300), c, rng.between(0, 99)))
                r.close()
            elif form == 1:  # recurrence through a narrow element
                r.open("for (i = %d; i < %s; i++)" % (lo, bound))
                r.emit("%s[i] = (%s)(%s[i - %d] + %s[i] * %d);" % (a, ta, a, lo, b, rng.between(1, 9)))
                r.close()
            elif form == 2:  # a narrow accumulator that wraps
                name = "acc%d" % k
                t = rng.pick(["unsigned char", "unsigned short", "signed char", "short"])
                r.local("%s %s = %d;" % (t, name, rng.between(0, 100)), name)
                op = rng.pick(["+=", "^=", "|=", "-="])
                r.open("for (i = 0; i < %s; i++)" % bound)
                r.emit("%s %s %s[i];" % (name, op, a))
                r.close()
                results.append("(unsigned long)%s" % name)
            elif form == 3:  # a narrow induction variable
                name = "kv%d" % k
                t = rng.pick(["unsigned char", "unsigned short", "signed char", "short"])
                r.local("%s %s = %d;" % (t, name, rng.between(0, 120)), name)
                r.open("for (i = 0; i < %s; i++)" % bound)
                r.emit("%s = (%s)(%s + %d);" % (name, t, name, rng.between(1, 200)))
                r.emit("%s[i] = (%s)(%s + %s[i]);" % (a, ta, name, b))
                r.close()
                results.append("(unsigned long)%s" % name)
            elif form == 4:  # signed narrow values compared and converted
                name = "cnt%d" % k
                r.local("unsigned int %s = 0u;" % name, name)
                r.open("for (i = 0; i < %s; i++)" % bound)
                r.emit("if (%s[i] < %d) %s += (unsigned int)(%s[i] * 3 + 1000);"
                       % (b, rng.between(-50, 50), name, c))
                r.close()
                results.append("(unsigned long)%s" % name)
            else:            # a narrow temporary across two statements
                name = "tv%d" % k
                t = rng.pick(["unsigned char", "short"])
                r.local("%s %s = 0;" % (t, name), name)
                r.open("for (i = 0; i < %s; i++)" % bound)
                r.emit("%s = (%s)(%s[i] + %s[i + 1]);" % (name, t, b, c))
                r.emit("%s[i] = (%s)(%s * %d);" % (a, ta, name, rng.between(2, 5)))
                r.close()
                results.append("(unsigned long)%s" % name)
        r.scalar("r", "0ul", "unsigned long")
        for x in results:
            r.emit("r = r * 31ul + %s;" % x)
        r.emit("r = r * 31ul + (unsigned long)%s[%d];" % (rng.pick(self.NARROW)[0], rng.between(0, top - 1)))
        r.emit("return r;")
        if "n" in r.names:
            values = [0, 1, rng.between(2, 9), top, rng.between(top // 2, top)]
            r.calls += [[str(v)] for v in rng.sample(values, rng.between(2, 3))]
        else:
            r.calls.append([])

    def fam_forms(self):
        """Loops written in the other forms C allows: while and do-while loops, for (;;) with a
        break, continue, <= and != tests, loops counting down to 0, two indices stepped together,
        an index or a limit the body changes, a step given by a parameter, a limit that reads a
        global the body writes, the index read through a pointer, an unsigned index counted down
        by `u-- > 0`, a long index, a short or signed char index near the end of its range, a
        while loop nested in a for loop; the index is read after most of them. Drawn from a
        generator of its own and made after the other routines, so the rest of a seed's program
        does not change with it. Every subscript stays below the largest bound plus 50, inside
        the arrays."""
        rng = Rng(self.seed * 173 + 11)
        if not rng.chance(35):
            return
        r = self.new("lf")
        self.families.append("fam_forms")
        sym = rng.chance(60)
        if sym:
            r.param("int n")
            r.names.add("n")
        b = "n" if sym else "N1"
        chosen = rng.sample(list(range(18)), rng.between(2, 4))
        step = 9 in chosen and rng.chance(50)
        if step:
            r.param("int k")
        arrays = [a.name for a in self.g1]
        r.scalar("r", "0ul", "unsigned long")

        def arr():
            return rng.pick(arrays)

        def val(idx):
            return "%s[%s] * %du + %du" % (arr(), idx, rng.between(2, 9), rng.between(0, 99))

        for f in chosen:
            results = []    # folded into r after the loop, before the next one reuses i
            a = arr()
            s = "s%d" % f
            if f == 0:      # while loop, index read after
                r.emit("i = %d;" % rng.below(3))
                r.open("while (i < %s)" % b)
                r.emit("%s[i] = %s;" % (a, val("i + 1")))
                r.emit(rng.pick(["i++;", "i = i + 1;", "++i;"]))
                r.close()
                results.append("(unsigned long)i")
            elif f == 1:    # do-while loop: the body runs at least once
                r.scalar(s)
                r.emit("i = 0;")
                r.emit("do {")
                r.depth += 1
                r.emit("%s = %s * 3u + %s[i];" % (s, s, a))
                r.emit("%s[i + 2] = %s[i] + %du;" % (arr(), a, rng.between(1, 9)))
                r.emit(rng.pick(["i += 1;", "i++;"]))
                r.depth -= 1
                r.emit("} while (i < %s);" % b)
                results += [s, "(unsigned long)i"]
            elif f == 2:    # continue
                r.scalar(s)
                r.open("for (i = 0; i < %s; i++)" % b)
                r.emit("if (%s[i] %% %du == 0u) continue;" % (a, rng.between(2, 5)))
                r.emit("%s[i] = %s;" % (arr(), val("i")))
                r.emit("%s += %s[i + 1];" % (s, a))
                r.close()
                results.append(s)
            elif f == 3:    # <= test and a recurrence
                r.open("for (i = 1; i <= %s; i++)" % b)
                r.emit("%s[i] = %s[i - 1] * %du + %s[i];" % (a, a, rng.between(2, 5), arr()))
                r.close()
                results.append("(unsigned long)i")
            elif f == 4:    # counting down to 0
                r.open("for (i = %s - 1; i >= 0; i--)" % b)
                r.emit("%s[i] = %s[i + 1] + %s;" % (a, a, val("i")))
                r.close()
                results.append("(unsigned long)(i + 1)")
            elif f == 5:    # != tests, up and down
                if rng.chance(50):
                    r.open("for (i = 0; i != %s; i++)" % b)
                    r.emit("%s[i] = %s;" % (a, val("i + 3")))
                else:
                    r.open("for (i = %s; i != 0; i--)" % b)
                    r.emit("%s[i] = %s[i - 1] ^ %du;" % (a, arr(), rng.between(1, 99)))
                r.close()
                results.append("(unsigned long)i")
            elif f == 6:    # two indices stepped together
                r.open("for (i = 0, j = %s; i < %s; i++, j--)" % (b, b))
                r.emit("%s[i] = %s[j] + %du;" % (a, arr(), rng.between(1, 9)))
                r.close()
                results += ["(unsigned long)i", "(unsigned long)(j + 1)"]
            elif f == 7:    # the body steps the index too
                r.open("for (i = 0; i < %s; i++)" % b)
                r.emit("%s[i] = %s;" % (a, val("i")))
                r.emit("if (%s[i] %% %du == 1u) i++;" % (a, rng.between(2, 7)))
                r.close()
                results.append("(unsigned long)i")
            elif f == 8:    # the body lowers the limit
                m = "m%d" % f
                r.local("int %s = 0;" % m, m)
                r.emit("%s = %s;" % (m, b))
                r.open("for (i = 0; i < %s; i++)" % m)
                r.emit("%s[i] = %s;" % (a, val("i + 1")))
                r.emit("if (%s[i] %% %du == 0u && %s > 0) %s--;" % (a, rng.between(3, 9), m, m))
                r.close()
                results += ["(unsigned long)i", "(unsigned long)%s" % m]
            elif f == 9:    # a step given by a parameter (1 to 4), or a constant one
                inc = "k" if step else str(rng.between(2, 3))
                r.open("for (i = %d; i < %s; i += %s)" % (rng.below(2), b, inc))
                r.emit("%s[i] = %s[i + 1] + %s;" % (a, a, val("i")))
                r.close()
                results.append("(unsigned long)i")
            elif f == 10:   # for (;;) with a break
                r.emit("i = 0;")
                r.open("for (;;)")
                r.emit("if (i >= %s) break;" % b)
                r.emit("%s[i] = %s;" % (a, val("i + 2")))
                r.emit("i++;")
                r.close()
                results.append("(unsigned long)i")
            elif f == 11:   # a limit that reads a global the body writes
                r.open("for (i = 0; i < (int)(gcount %% 50u) + %s; i++)" % b)
                r.emit("%s[i] = %s;" % (a, val("i")))
                r.emit("if (%s[i] %% 4u == 0u) gcount++;" % a)
                r.close()
                results.append("(unsigned long)i")
            elif f == 12:   # the index read through a pointer
                r.local("int ii;", "ii")
                r.local("int *pi = &ii;", "pi")
                r.open("for (ii = 0; ii < %s; ii++)" % b)
                r.emit("%s[*pi] = %s[ii + 1] * %du;" % (a, arr(), rng.between(2, 9)))
                r.close()
                results.append("(unsigned long)ii")
            elif f == 13:   # an unsigned index counted down by u-- > 0
                r.local("unsigned int u;", "u")
                r.emit("u = (unsigned int)%s;" % b)
                r.open("while (u-- > 0u)")
                r.emit("%s[u] = %s[u + 1] + %s;" % (a, a, val("u")))
                r.close()
                results.append("(unsigned long)u")
            elif f == 14:   # a long index
                r.local("long l;", "l")
                r.open("for (l = 0; l < (long)%s; l++)" % b)
                r.emit("%s[l] = %s;" % (a, val("l + 1")))
                r.close()
                results.append("(unsigned long)l")
            elif f == 16:   # a short index near the top or the bottom of its range
                r.local("short h;", "h")
                st = rng.between(1, 4)
                cnt = "(%s > 0 ? %s : 0)" % (b, b)
                if rng.chance(50):
                    r.open("for (h = (short)(32760 - %s); h < 32760; h += %d)" % (cnt, st))
                    r.emit("%s[h - 32760 + %s] = %s;" % (a, cnt, val("h - 32759 + %s" % cnt)))
                else:
                    r.open("for (h = (short)(-32760 + %s); h > -32760; h -= %d)" % (cnt, st))
                    r.emit("%s[h + 32760] = %s[h + 32761] + %du;" % (a, a, rng.between(1, 9)))
                r.close()
                results.append("(unsigned long)(h + 40000)")
            elif f == 17:   # a signed char index near the top of its range
                r.local("signed char c;", "c")
                st = rng.between(1, 3)
                r.open("for (c = (signed char)(120 - (%s > 0 ? %s %% 100 : 0)); c < 120; c += %d)" % (b, b, st))
                r.emit("%s[c + 8] = %s;" % (a, val("c + 9")))
                r.close()
                results.append("(unsigned long)(c + 200)")
            else:           # a while loop in a for loop (triangular)
                r.scalar(s)
                r.open("for (i = 0; i < %s; i++)" % b)
                r.emit("j = 0;")
                r.open("while (j < i)")
                r.emit("%s += %s[j] * %du;" % (s, a, rng.between(1, 9)))
                r.emit("j += %d;" % rng.between(1, 3))
                r.close()
                r.emit("%s[i] = %s;" % (arr(), s))
                r.close()
                results.append(s)
            for x in results:
                r.emit("r = r * 31ul + %s;" % x)
        r.emit("return r;")
        text = "\n".join(r.lines)
        r.ints(*[v for v in ("i", "j") if re.search(r"\b%s\b" % v, text)])
        top = self.N1
        values = [0, 1, rng.between(2, 9), top, rng.between(top // 2, top)]
        # A bound below the range of a short or char index, where no loop counts from it or to it
        # with != (the loops then do not run; their counts must not wrap inside the index's type).
        if not set(chosen) & {4, 5, 13}:
            values.append(rng.pick([-1, -200, -40000]))
        for _ in range(rng.between(2, 3)):
            args = []
            if sym:
                args.append(str(rng.pick(values)))
            if step:
                args.append(str(rng.between(1, 4)))
            r.calls.append(args)

    def fam_bodies(self):
        """Loop bodies of other statement kinds: a switch (with fall-through, a break of the switch
        and a continue of the loop), maximum and minimum reductions written with ?: and with IFs (the
        latter with their location), xor, or and and reductions, a compaction through a conditional
        counter, calls of small routines (one without side effects, one that bumps a global, one with
        a static local, one that stores through its pointer formal), structure members through a
        pointer, float elements and sums, sqrt and fabs of exact values (sometimes with the kernel's
        directive that the call has no side effects), compound and comma expressions, the rows of a
        sparse matrix (inner bounds read from an array), a histogram, a walk along links an array
        holds, an inner bound read from an element in the outer loop, long and unsigned long
        indices whose values pass 2**31 and 2**32, WHILE loops whose bodies split or fuse,
        the next one going on from where the one before left the index, and loads the program
        never makes (through a null pointer, at an index far past an array) that stand in the loop
        under a condition that never holds, on the right of && or ||, in an arm of ?:, or in a loop
        that runs no trip: moved in front of the loop they crash; and a call of a routine whose loop
        sums, multiplies or xors into elements p[i*st + k] of its pointer formal at a stride the data
        gives (-2 to 2: its updates of one element must not run on two processors at once). Drawn from
        a generator of its own and made after the other routines, so the rest of a seed's program does
        not change with it. Subscripts stay below the largest bound plus 8, inside the arrays."""
        rng = Rng(self.seed * 211 + 5)
        if not rng.chance(35):
            return
        chosen = rng.sample(list(range(23)), rng.between(2, 4))
        helpers = {}

        def helper(kind):
            # the small routines the loops call, made before the routine that calls them
            if kind in helpers:
                return helpers[kind]
            h = self.new("lh", "unsigned int")
            if kind == "pure":
                h.param("unsigned int x")
                h.param("unsigned int y")
                h.emit("return x * %du + (y >> %d);" % (rng.between(2, 9), rng.between(1, 4)))
            elif kind == "global":
                h.param("unsigned int x")
                h.emit("gcount += x & 3u;")
                h.emit("return gcount * 3u + x;")
            elif kind == "static":
                h.param("unsigned int x")
                h.local("static unsigned int st = %du;" % rng.between(0, 9), "st")
                h.emit("st = st * %du + x;" % rng.between(3, 7))
                h.emit("return st;")
            elif kind == "strided":
                # sums, products or xors into p[i*st + k], st a parameter: one reduction group
                h.rtype = "void"
                h.param("unsigned int *p")
                h.param("int st")
                h.param("int n")
                h.ints("i")
                op = rng.pick(["+", "*", "^"])
                h.open("for (i = 0; i < n; i++)")
                for k in sorted(rng.sample([0, 1, 2, 3], rng.between(2, 4))):
                    e = "%du" % rng.pick([3, 5, 7]) if op == "*" else "(unsigned int)(i %% %d + %d)" % (rng.between(3, 9), k + 1)
                    t = "p[i * st + %d]" % k
                    h.emit("%s = %s %s %s;" % (t, t, op, e))
                h.close()
            else:
                h.rtype = "void"
                h.param("unsigned int *p")
                h.param("int k")
                h.param("unsigned int v")
                h.emit("p[k] = v;")
            helpers[kind] = h.name
            return h.name

        for f in chosen:
            if f in (6, 7, 8, 9, 22):
                helper({6: "pure", 7: "global", 8: "static", 9: "store", 22: "strided"}[f])
        if 13 in chosen:
            self.math = True
            if rng.chance(50):
                self.math_pragma = True
        r = self.new("lb")
        self.families.append("fam_bodies")
        sym = rng.chance(60)
        if sym:
            r.param("int n")
            r.names.add("n")
        b = "n" if sym else "N1"
        arrays = [a.name for a in self.g1]
        r.scalar("r", "0ul", "unsigned long")

        def arr():
            return rng.pick(arrays)

        def two():
            return rng.sample(arrays, 2)

        for f in chosen:
            results = []
            a, x = two()
            s = "s%d" % f
            lo = rng.below(2)
            head = "for (i = %d; i < %s; i++)" % (lo, b)
            if f == 0:      # a switch: cases, fall-through, default, a break of the switch, a continue
                r.scalar(s)
                r.open(head)
                r.open("switch (%s[i] %% %du)" % (x, rng.between(4, 7)))
                r.emit("case 0u:")
                r.emit("    %s[i] = %s[i] + %du;" % (a, x, rng.between(1, 9)))
                r.emit("    break;")
                r.emit("case 1u:")
                r.emit("    %s += %s[i + 1];" % (s, x))
                r.emit("case 2u:")
                r.emit("    %s[i + 1] = %s[i] ^ %du;" % (a, x, rng.between(1, 99)))
                r.emit("    break;")
                r.emit("case 3u:")
                r.emit("    continue;")
                r.emit("default:")
                r.emit("    %s = %s * 3u + (unsigned int)i;" % (s, s))
                r.close()
                r.emit("%s = %s + %s[i];" % (s, s, a))
                r.close()
                results.append(s)
            elif f == 1:    # maximum or minimum written with ?:
                r.scalar(s, rng.pick(["0u", "%s[0]" % x]))
                r.open(head)
                if rng.chance(50):
                    r.emit("%s = %s[i] > %s ? %s[i] : %s;" % (s, x, s, x, s))
                else:
                    r.emit("%s = %s < %s[i] ? %s : %s[i];" % (s, s, x, s, x))
                r.close()
                results.append(s)
            elif f == 2:    # maximum or minimum with its location
                r.scalar(s, "%s[%d]" % (x, lo))
                loc = "w%d" % f
                r.local("int %s = -1;" % loc, loc)
                r.open(head)
                op = rng.pick([">", ">=", "<", "<="])
                r.open("if (%s[i] %s %s)" % (x, op, s))
                r.emit("%s = %s[i];" % (s, x))
                r.emit("%s = i;" % loc)
                r.close()
                r.close()
                results += [s, "(unsigned long)(%s + 1)" % loc]
            elif f == 3:    # xor, or and and reductions
                op, init = rng.pick([("^", "0u"), ("|", "0u"), ("&", "~0u")])
                r.scalar(s, init)
                r.open(head)
                r.emit("%s %s= %s[i] * %du + (unsigned int)i;" % (s, op, x, rng.between(1, 9)))
                r.close()
                results.append(s)
            elif f == 4:    # a compaction: a counter stepped under a condition
                c = "k%d" % f
                r.local("int %s = 0;" % c, c)
                r.open(head)
                r.open("if (%s[i] & %du)" % (x, rng.pick([1, 2, 4])))
                r.emit("%s[%s++] = %s[i] + %du;" % (a, c, x, rng.between(1, 9)))
                r.close()
                r.close()
                results.append("(unsigned long)%s" % c)
            elif f == 5:    # a selection by ?: into an array, and an absolute difference
                y = arr()
                r.open(head)
                r.emit("%s[i] = %s[i] > %s[i + 1] ? %s[i] - %s[i + 1] : %s[i + 1] - %s[i];"
                       % (a, x, y, x, y, y, x))
                r.close()
            elif f == 6:    # a call without side effects
                r.open(head)
                r.emit("%s[i] = %s(%s[i], %s[i + 1]);" % (a, helpers["pure"], x, arr()))
                r.close()
            elif f == 7:    # a call that bumps a global
                r.open(head)
                r.emit("%s[i] = %s(%s[i]);" % (a, helpers["global"], x))
                r.close()
            elif f == 8:    # a call of a routine with a static local
                r.open(head)
                r.emit("%s[i] = %s[i] + %s(%s[i] & 15u);" % (a, a, helpers["static"], x))
                r.close()
            elif f == 9:    # a store through a call's pointer formal: independent, or a recurrence
                r.open(head)
                if rng.chance(50):
                    r.emit("%s(%s, i, %s[i] * %du);" % (helpers["store"], a, x, rng.between(2, 9)))
                else:
                    r.emit("%s(%s, i + 1, %s[i] + %s[i]);" % (helpers["store"], a, a, x))
                r.close()
            elif f == 10:   # structure members through a pointer
                p = "pp%d" % f
                r.local("struct pair *%s = gp;" % p, p)
                r.open(head)
                form = rng.below(3)
                if form == 0:
                    r.emit("(%s + i)->a = %s[i].b * %du + %s[i];" % (p, p, rng.between(2, 5), x))
                elif form == 1:
                    r.emit("%s[i].b = %s[i + 1].a + %s[i].b;" % (p, p, p))
                else:
                    r.emit("%s->a += %s[i];" % (p, x))
                    r.emit("%s++;" % p)
                r.close()
                results.append("(unsigned long)gp[%d].a" % lo)
            elif f == 11:   # float elements (small integers, so every sum stays exact)
                self.floats = True
                fs = "f%d" % f
                r.local("float %s = 0.0f;" % fs, fs)
                r.open(head)
                if rng.chance(50):
                    r.emit("gfl[i] = (float)(%s[i] %% 16u) + gfl[i + 1];" % x)
                else:
                    r.emit("gfl[i + 1] = gfl[i] + (float)(%s[i] %% 8u);" % x)
                r.emit("%s += gfl[i];" % fs)
                r.close()
                results.append("(unsigned long)%s" % fs)
            elif f == 12:   # compound and comma expressions
                t = "t%d" % f
                r.scalar(t)
                r.open(head)
                r.emit("%s[i] <<= %d;" % (a, rng.between(1, 3)))
                r.emit("%s[i] %%= %du;" % (a, rng.between(50, 999)))
                r.emit("%s[i + 1] = (%s = %s[i] + 1u, %s * %s);" % (x, t, a, t, t))
                r.close()
                results.append(t)
            elif f == 14:   # rows of a sparse matrix: the inner bounds read an array the routine fills
                y, z = two()
                rp, t = "rp%d" % f, "t%d" % f
                r.local("int %s[N2 + 1];" % rp, rp)
                r.scalar(t)
                r.emit("%s[0] = 0;" % rp)
                r.open("for (i = 0; i < N2; i++)")
                r.emit("%s[i + 1] = %s[i] + (int)(%s[i] %% 3u);" % (rp, rp, x))
                r.close()
                r.open("for (i = 0; i < (%s < N2 ? %s : N2); i++)" % (b, b))
                r.emit("%s = 0u;" % t)
                # (S1 bounds j for the reader and keeps a char index type away: j reaches 2 * N2)
                r.open("for (j = %s[i]; j < %s[i + 1] && j < S1; j++)" % (rp, rp))
                r.emit("%s += %s[j] * %s[gidx[j]];" % (t, y, z))
                r.close()
                r.emit("%s[i] = %s;" % (a, t))
                r.close()
                results.append(t)
            elif f == 15:   # a histogram
                y = arr()
                r.open(head)
                if rng.chance(50):
                    r.emit("%s[%s[i] %% 64u]++;" % (a, x))
                else:
                    r.emit("%s[(%s[i] >> 2) %% 32u] += %s[i];" % (a, x, y))
                r.close()
            elif f == 16:   # a walk along links an array holds
                nx, p, c, t = "nx%d" % f, "p%d" % f, "c%d" % f, "t%d" % f
                r.local("int %s[N1];" % nx, nx)
                r.local("int %s = 0;" % p, p)
                r.local("int %s = 0;" % c, c)
                r.scalar(t)
                r.open("for (i = 0; i < N1; i++)")
                r.emit("%s[i] = (i * %d + %d) %% N1;" % (nx, rng.pick([3, 7, 11]), rng.between(1, 9)))
                r.close()
                r.open("while (%s < %s && %s >= 0)" % (c, b, p))
                r.emit("%s += %s[%s];" % (t, x, p))
                r.emit("%s[%s] = %s & 1023u;" % (a, p, t))
                r.emit("%s = %s[%s];" % (p, nx, p))
                r.emit("%s++;" % c)
                r.close()
                results += [t, "(unsigned long)%s" % p]
            elif f == 17:   # an inner bound read from an element in the outer loop
                m, g = "m%d" % f, rng.pick(self.g2).name
                r.local("int %s = 0;" % m, m)
                r.open("for (i = 0; i < (%s < N2 ? %s : N2); i++)" % (b, b))
                r.emit("%s = (int)(%s[i] %% (unsigned int)N3);" % (m, x))
                r.open("for (j = 0; j < %s; j++)" % m)
                r.emit("%s[i][j + 1] = %s[i][j] + (unsigned int)(i + j);" % (g, g))
                r.close()
                r.close()
                results.append("(unsigned long)%s[1][1]" % g)
            elif f == 18:   # a long index whose values lie above 2**31, offset back into the array
                lv = "l%d" % f
                r.local("long %s;" % lv, lv)
                r.open("for (%s = 3000000000L + %d; %s < 3000000000L + %s; %s++)" % (lv, lo, lv, b, lv))
                r.emit("%s[%s - 3000000000L] = %s[%s - 3000000000L + 1] * %du + (unsigned int)(%s >> %d);"
                       % (a, lv, x, lv, rng.between(2, 9), lv, rng.between(1, 20)))
                r.close()
                results.append("(unsigned long)(%s - 3000000000L)" % lv)
            elif f == 19:   # an unsigned long index with a step near 2**30, past 2**32 after a few steps
                uv, t = "u%d" % f, "t%d" % f
                r.local("unsigned long %s;" % uv, uv)
                r.local("unsigned long %s = 0ul;" % t, t)
                r.open("for (%s = 0ul; %s < (unsigned long)(%s > 0 ? %s : 0) * 1000000000ul; %s += 999999937ul)"
                       % (uv, uv, b, b, uv))
                r.emit("%s += (%s >> %d) & 1023ul;" % (t, uv, rng.between(0, 30)))
                r.emit("%s[(int)(%s %% (unsigned long)N1)] += (unsigned int)(%s & 255ul);" % (a, uv, uv))
                r.close()
                results += [t, "%s / 1000ul" % uv]
            elif f == 20:   # WHILE loops whose bodies split or fuse: a statement beside an inner loop,
                            # then a loop that goes on from where the first left the index
                y = arr()
                r.emit("i = %d;" % lo)
                r.open("while (i < %s)" % b)
                r.emit("%s[i] = %s[i] * %du + %du;" % (a, x, rng.between(2, 9), rng.between(0, 9)))
                r.open("for (j = 0; j < %d; j++)" % rng.between(2, 8))
                r.emit("%s[i + j] = %s[i + j] + (unsigned int)(i ^ j);" % (y, y))
                r.close()
                r.emit("i++;")
                r.close()
                r.open("while (i < %s)" % b)
                r.emit("%s[i] = %s[i] + 1u;" % (x, a))
                r.emit("i++;")
                r.close()
                r.emit("i = %d;" % rng.between(0, 5))
                r.open("while (i < %s)" % b)
                r.emit("%s[i] = %s[i + 1] ^ %du;" % (x, y, rng.between(1, 99)))
                r.emit("i++;")
                r.close()
            elif f == 22:   # the strided helper over the array from 0, or from its far end for a
                            # negative stride read from the data (-2 to 2)
                st = "st%d" % f
                r.local("int %s = (int)(%s[0] %% 5u) - 2;" % (st, x), st)
                r.emit("%s(%s + (%s < 0 ? 2 * N1 + 4 : 0), %s, %s);" % (helpers["strided"], a, st, st, b))
                results.append("%s[%d]" % (a, 1 + rng.below(4)))
            elif f == 21:   # loads never made: through a null pointer, far past an array
                self.nulls = True
                r.scalar(s)
                never = "i > %s + %d" % (b, rng.between(1, 9))
                load = rng.pick(["gnull[%d]" % rng.below(4), "gpnull->%s" % rng.pick(["a", "b"]),
                                 "%s[gfar]" % x])
                way = rng.below(5)
                if way == 4:   # a loop that runs no trip: gfar is never written (gs.k, which this
                               # once read, other bodies add to)
                    r.open("for (i = 0; i < gfar - (1 << 30); i++)")
                else:
                    r.open(head)
                if way == 0 or way == 4:
                    r.open("if (%s)" % never if way == 0 else "if (%s[i] < 1000000u)" % x)
                    r.emit("%s += %s;" % (s, load))
                    r.close()
                elif way == 1:
                    r.emit("if (%s && %s > 0u) %s++;" % (never, load, s))
                elif way == 2:
                    r.emit("if (i < %s + %d || %s > 0u) %s++;" % (b, rng.between(1, 9), load, s))
                else:
                    r.emit("%s += %s ? %s : %s[i];" % (s, never, load, x))
                r.emit("%s = %s + %s[i];" % (s, s, a))
                r.close()
                results.append(s)
            else:           # sqrt of a square, fabs of a difference: exact
                d = "d%d" % f
                r.local("double %s = 0.0;" % d, d)
                r.open(head)
                r.emit("%s[i] = (unsigned int)sqrt((double)((%s[i] %% 1000u) * (%s[i] %% 1000u)));" % (a, x, x))
                r.emit("%s += fabs((double)(%s[i] %% 100u) - 50.0);" % (d, x))
                r.close()
                results.append("(unsigned long)%s" % d)
            for v in results:
                r.emit("r = r * 31ul + %s;" % v)
        if re.search(r"\(i = ", "\n".join(r.lines)):   # i is read after the loops only where one set it
            r.emit("r = r * 31ul + (unsigned long)i;")
        r.emit("return r;")
        r.ints(*[v for v in ("i", "j") if re.search(r"\b%s\b" % v, "\n".join(r.lines))])
        top = self.N1
        values = [0, 1, rng.between(2, 9), top, rng.between(top // 2, top)]
        for _ in range(rng.between(2, 3)):
            r.calls.append([str(rng.pick(values))] if sym else [])

    def program(self):
        rng = self.rng
        for _ in range(rng.between(4, 8)):
            family = rng.weighted(self.FAMILIES)
            self.families.append(family)
            getattr(self, family)()
        self.narrow = False
        self.fam_narrow()
        self.fam_forms()
        self.floats = self.math = self.math_pragma = self.nulls = False
        self.fam_bodies()
        # A solver in half the programs, from random numbers of its own, so that the routines above
        # and main's values stay those of the seed's program without it.
        solver_rng = Rng(self.seed ^ 0x50175EED)
        if solver_rng.chance(50):
            saved, self.rng = self.rng, solver_rng
            self.families.append("fam_solver")
            self.fam_solver()
            self.rng = saved
        # Matrices of row pointers in a third of the programs, likewise from numbers of their own.
        rows_rng = Rng(self.seed ^ 0x0DD5EED)
        if rows_rng.chance(35):
            saved, self.rng = self.rng, rows_rng
            for _ in range(rows_rng.between(1, 2)):
                self.families.append("fam_rows")
                self.fam_rows()
            self.rng = saved
        out = []
        note = "gen_loops.py seed %d" % self.seed
        if self.uses_overlap:
            note += "; overlap: some calls pass overlapping pointers"
        out.append("/* %s */" % note)
        out.append("#include <stdio.h>")
        if self.math:
            out.append("#include <math.h>")
        if self.math_pragma:
            out.append("#pragma _LOR no side effects (sqrt, fabs)")
        out.append("#define N1 %d" % self.N1)
        out.append("#define N2 %d" % self.N2)
        out.append("#define N3 %d" % self.N3)
        out.append("#define S1 (2 * N1 + 8)")
        out.append("#define S2 (N2 + 2)")
        out.append("#define S3 (N3 + 2)")
        for a in self.g1:
            out.append("unsigned int %s[S1];" % a.name)
        for a in self.g2:
            out.append("unsigned int %s[S2][S2];" % a.name)
        for a in self.g3:
            out.append("unsigned int %s[S3][S3][S3];" % a.name)
        out.append("unsigned int gl[S2 * S2];")
        for kind in ("L", "dr1", "d2", "dw1", "dw2"):
            for a in self.pools[kind]:
                out.append(self.POOL_DECL[kind][1] % a.name)
        out.append("int gidx[S1];")
        out.append("struct rec { unsigned int x[S1]; unsigned int y[S1]; unsigned int k; } gs;")
        out.append("struct pair { unsigned int a; unsigned int b; } gp[S1];")
        out.append("unsigned int gflag, gcount;")
        if self.rows:
            out.append("unsigned int grb[3 * S2 * S2 + 8];")
            out.append("unsigned int *grw0[S2], *grw1[S2], *grw2[S2];")
        if self.floats:
            out.append("float gfl[S1];")
        if self.nulls:
            out.append("unsigned int *gnull;")
            out.append("struct pair *gpnull;")
            out.append("int gfar = 1 << 30;")
        if self.narrow:
            for name, t, size in self.NARROW:
                out.append("%s %s[%s];" % (t, name, size))
        for r in self.routines:
            out.append("")
            out.append(r.text())
        out.append("")
        out += self.main_text()
        return "\n".join(out) + "\n"

    def main_text(self):
        rng = self.rng
        m = ["int main(void)", "{", "    int i, j, k;", "    unsigned long h;", "    h = 0ul;"]

        def init(header_vars, name_ref, formula):
            m.append("    " + header_vars)
            m.append("        %s = %s;" % (name_ref, formula))

        def coef():
            return rng.between(1, 97)

        for a in self.g1:
            m.append("    for (i = 0; i < S1; i++)")
            m.append("        %s[i] = (unsigned int)((i * %d + %d) %% %d);" % (a.name, coef(), coef(), rng.between(5, 1000)))
        for a in self.g2:
            m.append("    for (i = 0; i < S2; i++)")
            m.append("        for (j = 0; j < S2; j++)")
            m.append("            %s[i][j] = (unsigned int)((i * %d + j * %d + %d) %% %d);"
                     % (a.name, coef(), coef(), coef(), rng.between(5, 100)))
        for a in self.g3:
            m.append("    for (i = 0; i < S3; i++)")
            m.append("        for (j = 0; j < S3; j++)")
            m.append("            for (k = 0; k < S3; k++)")
            m.append("                %s[i][j][k] = (unsigned int)((i * %d + j * %d + k * %d) %% %d);"
                     % (a.name, coef(), coef(), coef(), rng.between(5, 100)))
        m.append("    for (i = 0; i < S2 * S2; i++)")
        m.append("        gl[i] = (unsigned int)(i %% %d);" % rng.between(5, 200))
        for a in self.glins:
            m.append("    for (i = 0; i < S2 * S2; i++)")
            m.append("        %s[i] = (unsigned int)((i * %d + %d) %% %d);" % (a.name, coef(), coef(), rng.between(5, 100)))
        # doubles hold small integers
        for a in self.dr1 + self.dw1:
            m.append("    for (i = 0; i < S1; i++)")
            m.append("        %s[i] = (double)((i * %d + %d) %% %d);" % (a.name, coef(), coef(), rng.between(2, 16)))
        for a in self.d2 + self.dw2:
            m.append("    for (i = 0; i < S2; i++)")
            m.append("        for (j = 0; j < S2; j++)")
            m.append("            %s[i][j] = (double)((i * %d + j * %d + %d) %% %d);"
                     % (a.name, coef(), coef(), coef(), rng.between(2, 16)))
        m.append("    for (i = 0; i < S1; i++) {")
        m.append("        gidx[i] = (i * %d + %d) %% N1;" % (rng.between(1, 50), coef()))
        m.append("        gs.x[i] = (unsigned int)(i %% %d);" % rng.between(3, 50))
        m.append("        gs.y[i] = (unsigned int)(i * 3 %% %d);" % rng.between(3, 50))
        m.append("        gp[i].a = (unsigned int)(i % 11);")
        m.append("        gp[i].b = (unsigned int)(i % 13);")
        m.append("    }")
        if self.floats:
            m.append("    for (i = 0; i < S1; i++)")
            m.append("        gfl[i] = (float)(i % 7);")
        if self.narrow:
            m.append("    for (i = 0; i < S1; i++) {")
            for n, (name, t, _) in enumerate(self.NARROW):
                m.append("        %s[i] = (%s)(i * %d + %d);" % (name, t, 37 + 22 * n, 5 * n))
            m.append("    }")
        m.append("    gs.k = %du;" % rng.between(0, 9))
        m.append("    gflag = %du;" % rng.between(0, 9))
        m.append("    gcount = 0u;")
        if self.rows:
            m.append("    for (i = 0; i < 3 * S2 * S2 + 8; i++)")
            m.append("        grb[i] = (unsigned int)(i % 13) + 1u;")
        for r in self.routines:
            for args in r.calls:
                m.append("    h = %s(%s);" % (r.name, ", ".join(args)))
                m.append("    printf(\"%s %%lu\\n\", h);" % r.name)
        for a in self.g1 + [Array("gidx", ["S1"])]:
            m.append("    h = 0ul;")
            m.append("    for (i = 0; i < S1; i++)")
            m.append("        h = h * 31ul + (unsigned long)%s[i];" % a.name)
            m.append("    printf(\"%s %%lu\\n\", h);" % a.name)
        for a in self.g2:
            m.append("    h = 0ul;")
            m.append("    for (i = 0; i < S2; i++)")
            m.append("        for (j = 0; j < S2; j++)")
            m.append("            h = h * 31ul + %s[i][j];" % a.name)
            m.append("    printf(\"%s %%lu\\n\", h);" % a.name)
        for a in self.g3:
            m.append("    h = 0ul;")
            m.append("    for (i = 0; i < S3; i++)")
            m.append("        for (j = 0; j < S3; j++)")
            m.append("            for (k = 0; k < S3; k++)")
            m.append("                h = h * 31ul + %s[i][j][k];" % a.name)
            m.append("    printf(\"%s %%lu\\n\", h);" % a.name)
        m.append("    h = 0ul;")
        m.append("    for (i = 0; i < S2 * S2; i++)")
        m.append("        h = h * 31ul + gl[i];")
        m.append("    printf(\"gl %lu\\n\", h);")
        if self.rows:
            m.append("    h = 0ul;")
            m.append("    for (i = 0; i < 3 * S2 * S2 + 8; i++)")
            m.append("        h = h * 31ul + grb[i];")
            m.append("    printf(\"grb %lu\\n\", h);")
        for a in self.glins:
            m.append("    h = 0ul;")
            m.append("    for (i = 0; i < S2 * S2; i++)")
            m.append("        h = h * 31ul + %s[i];" % a.name)
            m.append("    printf(\"%s %%lu\\n\", h);" % a.name)
        for a in self.dr1 + self.dw1:
            m.append("    h = 0ul;")
            m.append("    for (i = 0; i < S1; i++)")
            m.append("        h = h * 31ul + (unsigned long)%s[i];" % a.name)
            m.append("    printf(\"%s %%lu\\n\", h);" % a.name)
        for a in self.d2 + self.dw2:
            m.append("    h = 0ul;")
            m.append("    for (i = 0; i < S2; i++)")
            m.append("        for (j = 0; j < S2; j++)")
            m.append("            h = h * 31ul + (unsigned long)%s[i][j];" % a.name)
            m.append("    printf(\"%s %%lu\\n\", h);" % a.name)
        if self.floats:
            m.append("    h = 0ul;")
            m.append("    for (i = 0; i < S1; i++)")
            m.append("        h = h * 31ul + (unsigned long)gfl[i];")
            m.append("    printf(\"gfl %lu\\n\", h);")
        if self.narrow:
            for name, _, _ in self.NARROW:
                m.append("    h = 0ul;")
                m.append("    for (i = 0; i < S1; i++)")
                m.append("        h = h * 31ul + (unsigned long)%s[i];" % name)
                m.append("    printf(\"%s %%lu\\n\", h);" % name)
        m.append("    h = gs.k;")
        m.append("    for (i = 0; i < S1; i++)")
        m.append("        h = ((h * 31ul + gs.x[i]) * 31ul + gs.y[i]) * 31ul + gp[i].a * 7u + gp[i].b;")
        m.append("    printf(\"gs %lu %u %u\\n\", h, gflag, gcount);")
        m.append("    return 0;")
        m.append("}")
        return m


def main(argv):
    if len(argv) != 2 or not argv[1].isdigit():
        sys.stderr.write("usage: gen_loops.py SEED\n")
        return 2
    sys.stdout.write(Generator(int(argv[1])).program())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
