#!/usr/bin/env python3
"""The name check: refuses legacy and garbled names in the sources.

    python3 scripts/name_check/check_names.py [ROOT]

Scans the C/C++ sources, headers and grammar files under src/ tests/ bench/ runtime/ of ROOT (by
default the repository this script is in), code and comments alike, and prints
"file:line:name: rule" for every name a rule refuses; the status is 1 when there is one.
String and character literals are not scanned: the run-time reports print legacy routine names,
and those texts stay. In a comment, text in double quotes on one line and character literals
count as literals too, since comments quote those texts.

The rules are the table RULES. allowed.txt (beside this script) lists the names the word rules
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
# IR codes (operators, statement kinds, block kinds) are named once, in their headers.
CODE_HOMES = ('src/ir/operator_tables.hpp', 'src/ir/stmtutil.hpp', 'src/ir/blocks.hpp')
CODE_NAME = r'(?:op|stmt_kind|block_kind)_[a-z0-9_]+'
CODE_DEFINITION = re.compile(
    r'\bconstexpr\s+(?:std::)?int32_t\s+' + CODE_NAME + r'\s*=\s*\d'  # a constant
    r'|^\s*' + CODE_NAME + r'\s*=\s*\d+\s*,'                         # an enumerator line
    r'|\benum\b[^{]*\{[^}]*\b' + CODE_NAME + r'\s*=\s*\d')            # a one-line enum


def private_code_definition(line, path):
    return path.replace(os.sep, '/') not in CODE_HOMES and CODE_DEFINITION.search(line)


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


def check_file(path, shown):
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
    return [f'{shown}:{number}:{what}: {name}' for number, what, name in sorted(problems)]


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(HERE))
    problems = []
    for top in SCANNED_DIRS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SUFFIXES):
                    path = os.path.join(dirpath, f)
                    problems += check_file(path, os.path.relpath(path, root))
    for p in problems:
        print(p)
    if problems:
        print(f'name check: {len(problems)} problems; rename the routine (or, for a name the project '
              'keeps, add it to scripts/name_check/allowed.txt with its reason)', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
