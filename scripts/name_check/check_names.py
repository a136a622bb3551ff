#!/usr/bin/env python3
"""The name check: refuses legacy and garbled names in the sources.

    python3 scripts/name_check/check_names.py [ROOT]

Scans the C/C++ sources, headers and grammar files under src/ tests/ bench/ runtime/ of ROOT (by
default the repository this script is in), code and comments alike, and prints
"file:line:name: rule" for every name a rule refuses; the status is 1 when there is one.
String and character literals are not scanned: the run-time reports print legacy routine names,
and those texts stay. In a comment, text in double quotes on one line and character literals
count as literals too, since comments quote those texts.

    python3 scripts/name_check/check_names.py --code-counts [ROOT]

The rules are the table RULES, and CODE_RULES for raw IR codes: a numeric case label, a numeric
comparison of a statement kind, operator, block kind or type code, a numeric flag bit of a
statement or block flag word, and a private definition of a code, flag bit, type or directive
code outside its home header (CODE_HOMES). The code rules are enforced in the folders of
ENFORCED_CODE_DIRS; --code-counts prints the number of their findings per folder instead.
exceptions.txt (beside this script) lets a true quantity pass, one line per file:function or
file:pattern with its reason. allowed.txt (beside this script) lists the names the word rules
let pass, each with its reason; renamed.tsv lists the old names of renamed routines, which may
not come back.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCANNED_DIRS = ('src', 'tests', 'bench', 'runtime')
SUFFIXES = ('.c', '.h', '.cc', '.cpp', '.cxx', '.hh', '.hpp', '.inc', '.y')

IDENT = re.compile(r'(?<![A-Za-z0-9_])[A-Za-z_][A-Za-z0-9_]*')
LEGACY = re.compile(r'[A-Z][a-z0-9]+_[A-Za-z0-9_]+')
# A digit run between lower-case letters inside a word part of five or more characters
# (Iostrengthd1m3i, ccheckforf0plpa, x5rss); short parts such as e2e or x3h5, digits at the end
# (int32, level2, utf8) and numbers (0x1f, 2d) do not count.
HASH_RUN = re.compile(r'[a-z][0-9]+[a-z]')


def read_names(file_name):
    """The first field of each line of a list beside this script; '#' starts a comment."""
    names = set()
    with open(os.path.join(HERE, file_name), encoding='utf-8') as f:
        for line in f:
            fields = line.split('#', 1)[0].split()
            if fields:
                names.add(fields[0])
    return names


ALLOWED = read_names('allowed.txt')
RENAMED = read_names('renamed.tsv')  # old<TAB>new


def hash_like(word):
    return any(len(part) >= 5 and HASH_RUN.search(part) for part in word.split('_'))


# The rules: a name for the report, what the test looks at, and the test. A 'word' test gets each
# identifier of code and comments (literals left out); a 'code' test gets each line, with comments
# and literals blanked, and the file's path relative to the root (for a rule over definitions).
# IR codes are named once, in their home headers: operators, statement kinds and flags, block kinds
# and flags, type codes, directive codes.
CODE_HOMES = ('src/ir/operator_tables.hpp', 'src/ir/stmtutil.hpp', 'src/ir/blocks.hpp',
              'src/foundation/type_code_names.hpp', 'src/ir/directive_codes.hpp')
CODE_NAME = r'(?:op|stmt_kind|block_kind)_[a-z0-9_]+'
CODE_DEFINITION = re.compile(
    r'\bconstexpr\s+(?:std::)?int32_t\s+' + CODE_NAME + r'\s*=\s*\d'  # a constant
    r'|^\s*' + CODE_NAME + r'\s*=\s*\d+\s*,'                         # an enumerator line
    r'|\benum\b[^{]*\{[^}]*\b' + CODE_NAME + r'\s*=\s*\d')            # a one-line enum


def private_code_definition(line, path):
    return path.replace(os.sep, '/') not in CODE_HOMES and CODE_DEFINITION.search(line)


# The rules over raw codes, enforced in the folders of ENFORCED_CODE_DIRS (path prefixes): all of
# the kernel's sources, and the tests of the folders whose tests name their codes too (the others'
# random program generators pick kinds by number). --code-counts counts the findings everywhere.
ENFORCED_CODE_DIRS = (
    'src',
    'tests/c_layer',
    'tests/ipa',
    'tests/loops',
    'tests/output',
    'tests/parallel',
)

NUMBER = r'(?<![A-Za-z0-9_])(?:0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*(?![0-9A-Za-z_.])'
# A numeric case label: case 12:, case -1:, case 0x40:, case 3 ... 5:.
NUMERIC_CASE = re.compile(r'\bcase\s+[-+(]*\s*' + NUMBER)
# How the code reads a statement kind, an operator, a block kind or a type code: the record fields
# (type_of_statement, type_of_operation, block_kind, ->type / .type, ->op / .op) and the variables
# that hold one (kind, op, type, stmt_kind, block_kind, type_code, and words ending in _op or
# _type). A member `kind` (->kind, .kind) is left alone: many records have kinds of their own.
CODE_READ = (r'(?:(?:->|\.)\s*(?:type_of_statement|type_of_operation|block_kind|type|op)'
             r'|(?<![A-Za-z0-9_>.])(?:(?:[a-z0-9_]*_)?(?:type_of_statement|type_of_operation|op|type|type_code)'
             r'|(?:stmt_|block_)?kind))(?![A-Za-z0-9_(\[])')
COMPARE = r'(?:==|!=|<=|>=|<(?![<=])|>(?![>=]))'
CODE_COMPARE = re.compile(CODE_READ + r'\s*(?<![-<>])' + COMPARE + r'\s*[-+]?\s*' + NUMBER
                          + r'|(?<![A-Za-z0-9_.])' + NUMBER + r'\s*(?<![-<>])' + COMPARE
                          + r'\s*\(?\s*(?:[A-Za-z_][A-Za-z0-9_]*(?:\[[^\]]*\])?\s*(?=->|\.))?' + CODE_READ)
# A flag word of a statement or a block with a number in a bit operation or an assignment on the
# line: (s->stmt_flags & 0x800), b->block_flags2 |= 0x4, s->stmt_marks = 0x40.
FLAG_WORD = re.compile(r'\b(?:stmt_flags|stmt_marks|block_flags[23]?|feature_flags|derive_flags|'
                       r'concurrency_flags)\b')
BIT_NUMBER = re.compile(r'(?:(?<![&|])[&|^](?![&|])=?|(?<![=!<>])=(?!=)|~)\s*[(~]*\s*(?!0[uUlL]*(?![0-9A-Za-z_.]))'
                        + NUMBER + r'(?!\s*<<)')
# A definition of a constant (const, constexpr, an enumerator, #define) whose value is a number
# or made of numbers and home names.
CONSTANT_INIT = (r'[-+~(\s]*(?:' + NUMBER + r'|[A-Za-z_][A-Za-z0-9_]*(?!\s*[(A-Za-z0-9_]))'
                 r'(?:\s*(?:[|+-]|<<)[\s(~]*(?:' + NUMBER + r'|[A-Za-z_][A-Za-z0-9_]*(?!\s*[(A-Za-z0-9_])))*[\s)]*')
ANY_DEFINITION = re.compile(
    r'\b(?:constexpr|const)\s+(?:static\s+)?(?:std::)?(?:u?int(?:8|16|32|64)_t|int|unsigned|long)\s+'
    r'([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*(' + CONSTANT_INIT + r')|\{\s*(' + CONSTANT_INIT + r')\s*\})\s*;'
    r'|^\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)\s+(' + CONSTANT_INIT + r')\s*$'
    r'|(?:^\s*|\benum\b[^{]*\{\s*|,\s*)([A-Za-z_][A-Za-z0-9_]*)\s*=\s*(' + CONSTANT_INIT + r')\s*(?=,|}|$)')
# The names of the families, each with the range of its codes (a definition of a number outside
# the range is of something else, such as an intrinsic code or a message number): operators,
# statement kinds, block kinds, type codes, directive codes, and statement and block flag bits and
# marks. A definition that gives a home name a second name is refused whatever its own name.
CODE_FAMILIES = [
    (re.compile(r'(?!intrinsic_)(?:[a-z0-9]+_)?op_[a-z0-9_]+'), range(0, 267)),
    (re.compile(r'stmt_kind_[a-z0-9_]+'), range(0, 198)),
    (re.compile(r'block_kind_[a-z0-9_]+'), range(0, 18)),
    (re.compile(r'(?:ir_|real_|integer_)?type_[a-z0-9_]+|[a-z0-9_]+_type_code'), range(0, 28)),
    (re.compile(r'(?:[a-z0-9]+_)?d?code_[a-z0-9_]+'), None),  # the directive codes' values
    (re.compile(r'(?:stmt|block)_[a-z0-9_]*(?:flag|mark)[a-z0-9_]*'), None),  # any value
]
def number_value(text):
    m = re.fullmatch(r'\s*\(?\s*(-?)\s*(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*\s*\)?\s*', text)
    return None if m is None else int(m.group(1) + m.group(2), 0)


def read_home_names(root):
    """The names the home headers define, and the directive codes' values (as the name 'dcode:N')."""
    names = set()
    for home in CODE_HOMES:
        try:
            with open(os.path.join(root, home), encoding='utf-8') as f:
                _, code = split_source(f.read())
        except OSError:
            continue
        for line in code.split('\n'):
            for m in ANY_DEFINITION.finditer(line):
                name = m.group(1) or m.group(4) or m.group(6)
                init = m.group(2) or m.group(3) or m.group(5) or m.group(7) or ''
                if name:
                    names.add(name)
                    if home.endswith('directive_codes.hpp') and number_value(init) is not None:
                        names.add(f'dcode:{number_value(init)}')
    return names


def private_definition(line, path, home_names):
    """The name of a code, flag bit, type or directive code the line defines outside its home."""
    if path in CODE_HOMES or 'enum class' in line:
        return None
    for m in ANY_DEFINITION.finditer(line):
        name = m.group(1) or m.group(4) or m.group(6)
        init = m.group(2) or m.group(3) or m.group(5) or m.group(7) or ''
        if not name:
            continue
        if name in home_names and (re.search(NUMBER, init) or re.search(r'[A-Za-z_]', init)):
            return name  # a second definition of a home name
        words = re.findall(r'[A-Za-z_][A-Za-z0-9_]*', init)
        if len(words) == 1 and words[0] in home_names and re.fullmatch(r'[\s()]*' + words[0] + r'[\s()]*', init):
            return name  # a second name of a home name
        value = number_value(init)
        for pattern, codes in CODE_FAMILIES:
            if not pattern.fullmatch(name):
                continue
            if codes is None and pattern.pattern.startswith('(?:[a-z0-9]+_)?d?code'):
                if value is not None and f'dcode:{value}' in home_names:
                    return name
            elif codes is None:
                if re.search(NUMBER, init):
                    return name
            elif value is not None and value in codes:
                return name
    return None


CODE_RULES = [
    ('numeric case label (name the code, or list a true quantity in exceptions.txt)',
     lambda line, path, names: NUMERIC_CASE.search(line)),
    ('numeric comparison of a code (name it)', lambda line, path, names: CODE_COMPARE.search(line)),
    ('numeric flag bit of a statement or block (name it in stmtutil.hpp / blocks.hpp)',
     lambda line, path, names: FLAG_WORD.search(line) and BIT_NUMBER.search(line)),
    ('private definition of a code, flag bit, type or directive code (use its home header)',
     lambda line, path, names: private_definition(line, path, names)),
]


def read_exceptions(root):
    """exceptions.txt: 'file:function  # reason' or 'file:pattern  # reason' (a pattern is a regular
    expression searched in the line); a line without a reason is refused."""
    by_function, by_pattern, bad = {}, {}, []
    path = os.path.join(root, 'scripts', 'name_check', 'exceptions.txt')
    if not os.path.exists(path):
        return by_function, by_pattern, bad
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            text, _, reason = line.partition('#')
            text = text.strip()
            if not text:
                continue
            where, colon, what = text.partition(':')
            if not colon or not what or not reason.strip():
                bad.append(f'scripts/name_check/exceptions.txt:{number}:{text}: an exception needs '
                           'file:function or file:pattern and a reason')
            elif re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*', what):
                by_function.setdefault(where, set()).add(what)
            else:
                by_pattern.setdefault(where, []).append(re.compile(what))
    return by_function, by_pattern, bad


# A line that starts a function definition at the left margin: the function's name is the last
# word before the first parenthesis.
FUNCTION_START = re.compile(r'^(?!(?:namespace|struct|class|enum|union|using|typedef|template\s*<[^>]*>\s*(?:struct|class)|extern|'
                            r'static_assert|return|case|default|if|for|while|switch|do|else)\b)'
                            r'(?:template\s*<[^>]*>\s*)?[A-Za-z_][^;(=]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\(')


def code_findings(shown, code, home_names, exceptions):
    """(line number, line, rule) of the raw codes in the code lines of a file."""
    by_function, by_pattern, _ = exceptions
    functions = by_function.get(shown, set())
    patterns = by_pattern.get(shown, [])
    found = []
    function = None
    for number, line in enumerate(code.split('\n'), 1):
        m = FUNCTION_START.match(line)
        if m:
            function = m.group(1)
        for name, test in CODE_RULES:
            if test(line, shown, home_names):
                if function in functions or any(p.search(line) for p in patterns):
                    continue
                found.append((number, line.strip(), name))
    return found


enforced_dirs = list(ENFORCED_CODE_DIRS)


def code_enforced(shown):
    return any(shown == d or shown.startswith(d.rstrip('/') + '/') for d in enforced_dirs)


RULES = [
    ('legacy Module_routine name', 'word', lambda word: LEGACY.fullmatch(word) and word not in ALLOWED),
    ('hash-like letter-digit run', 'word', lambda word: hash_like(word) and word not in ALLOWED),
    ('old name of a renamed routine (renamed.tsv)', 'word', lambda word: word in RENAMED),
    ('private definition of an IR code (name it in its header)', 'code', private_code_definition),
]

# Quoted text inside a comment: "..." on one line, or a character literal such as '\u00c4'.
COMMENT_LITERAL = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\[^\'\n]{1,10}|[^\'\\\n])\'')
# Where something other than plain code may start: a comment, a quote, a raw string.
LEX_START = re.compile(r'/[/*]|["\']|R"')
RAW_DELIMITER = re.compile(r'"([^()\\\s]{0,16})\(')
RUN_END = re.compile(r'[A-Za-z0-9_.]*$')


def split_comment(text, out):
    pos = 0
    for m in COMMENT_LITERAL.finditer(text):
        out.append(('comment', text[pos:m.start()]))
        out.append(('literal', m.group(0)))
        pos = m.end()
    out.append(('comment', text[pos:]))


def segments(src):
    """Splits C/C++ text into ('code' | 'comment' | 'literal', text) pieces that add up to src."""
    out = []
    start = pos = 0
    n = len(src)
    while True:
        m = LEX_START.search(src, pos)
        if m is None:
            break
        i, token = m.start(), m.group(0)
        if token == 'R"':
            run = RUN_END.search(src, max(0, i - 64), i + 1).group(0)  # the word that ends in R
            d = RAW_DELIMITER.match(src, i + 1)
            if run not in ('R', 'u8R', 'uR', 'UR', 'LR') or d is None:
                pos = i + 1  # the quote alone opens an ordinary string
                continue
            i -= len(run) - 1
        elif token == "'" and RUN_END.search(src, max(0, i - 64), i).group(0).lstrip('.')[:1].isdigit():
            pos = i + 1  # a digit separator, as in 1'000'000
            continue
        if i > start:
            out.append(('code', src[start:i]))
        if token == '//':
            j = i
            while True:  # a backslash at the end of the line continues the comment
                j = src.find('\n', j)
                if j < 0 or src[j - 1] != '\\':
                    break
                j += 1
            j = n if j < 0 else j
            split_comment(src[i:j], out)
        elif token == '/*':
            j = src.find('*/', i + 2)
            j = n if j < 0 else j + 2
            split_comment(src[i:j], out)
        elif token == 'R"':
            close = ')' + d.group(1) + '"'
            j = src.find(close, d.end())
            j = n if j < 0 else j + len(close)
            out.append(('literal', src[i:j]))
        else:
            j = i + 1
            while j < n and src[j] != token and src[j] != '\n':
                j += 2 if src[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(('literal', src[i:j]))
        start = pos = j
    if start < n:
        out.append(('code', src[start:]))
    return out


def blank(text):
    return '\n'.join(' ' * len(line) for line in text.split('\n'))


def split_source(src):
    """Two copies of the source, line for line: literals blanked (for the words), and literals and
    comments blanked (for the code)."""
    words, code = [], []
    for kind, text in segments(src):
        words.append(blank(text) if kind == 'literal' else text)
        code.append(text if kind == 'code' else blank(text))
    return ''.join(words), ''.join(code)


_verdicts = {}


def word_problems(word):
    """The names of the word rules that refuse the word."""
    if word not in _verdicts:
        _verdicts[word] = [name for name, scope, test in RULES if scope == 'word' and test(word)]
    return _verdicts[word]


def check_file(path, shown, home_names=frozenset(), exceptions=({}, {}, []), counts=None):
    with open(path, encoding='utf-8', errors='replace') as f:
        words, code = split_source(f.read())
    problems = []
    if any(word_problems(word) for word in set(IDENT.findall(words))):
        for m in IDENT.finditer(words):
            for name in word_problems(m.group(0)):
                problems.append((words.count('\n', 0, m.start()) + 1, m.group(0), name))
    code_rules = [(name, test) for name, scope, test in RULES if scope == 'code']
    if code_rules:
        for number, line in enumerate(code.split('\n'), 1):
            for name, test in code_rules:
                if test(line, shown):
                    problems.append((number, line.strip(), name))
    enforced = code_enforced(shown)
    if enforced or counts is not None:
        found = code_findings(shown, code, home_names, exceptions)
        if counts is not None:
            parts = shown.split('/')
            folder = '/'.join(parts[:2]) if parts[0] == 'src' and len(parts) > 2 else parts[0]
            counts[folder] = counts.get(folder, 0) + len(found)
        if enforced:
            problems += found
    return [f'{shown}:{number}:{what}: {name}' for number, what, name in sorted(problems)]


def main(argv):
    args = [a for a in argv[1:] if not a.startswith('--')]
    want_counts = '--code-counts' in argv[1:]
    # --enforce-codes=DIR enforces the code rules in one more folder (the tests' fixture trees).
    enforced_dirs.extend(a.split('=', 1)[1] for a in argv[1:] if a.startswith('--enforce-codes='))
    root = args[0] if args else os.path.dirname(os.path.dirname(HERE))
    home_names = read_home_names(root)
    exceptions = read_exceptions(root)
    counts = {} if want_counts else None
    problems = list(exceptions[2])
    for top in SCANNED_DIRS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SUFFIXES):
                    path = os.path.join(dirpath, f)
                    shown = os.path.relpath(path, root).replace(os.sep, '/')
                    problems += check_file(path, shown, home_names, exceptions, counts)
    if want_counts:
        for folder in sorted(counts):
            mark = ' (enforced)' if code_enforced(folder) else ''
            print(f'{folder} {counts[folder]}{mark}')
        return 0
    for p in problems:
        print(p)
    if problems:
        print(f'name check: {len(problems)} problems; rename the routine (or, for a name the project '
              'keeps, add it to scripts/name_check/allowed.txt with its reason); name a raw code (or, '
              'for a true quantity, list it in scripts/name_check/exceptions.txt with its reason)',
              file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
