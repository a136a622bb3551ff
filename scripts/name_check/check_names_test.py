#!/usr/bin/env python3
"""The name check over small fixture trees: planted names are refused with their file, line and
name; literals, quoted report texts, ordinary names and allowed names pass."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_names.py')


def run_checker(files, *options):
    """Writes the files (path -> text) into a fresh tree and runs the checker over it."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as f:
                f.write(textwrap.dedent(text))
        result = subprocess.run([sys.executable, CHECKER, *options, root], capture_output=True, text=True)
    return result.returncode, result.stdout.splitlines()


CLEAN = {
    'src/ir/clean.cpp': r'''
        // The run-time reports print the legacy names: "Isastep_findoii", 'x', '\u00c4'.
        #include "clean.hpp"
        namespace lor {
        int32_t utf8_width(int32_t level2, int64_t x86_64) { return level2 + 0x1f + 1'000'000 + op_call_69; }
        void report() { rt_report_missing_return("Isastep_findoii"); }
        const char* text = R"x(Make_tree and "Oracle_canscalarq9c16s" )x";
        char c = 'O', d = L'_';  // 2d arrays, the e2e tests, x3h5 and default_x3h5
        using Index_Expression = expression_node;  /* allowed: a kept type name */
        }  // namespace lor
        ''',
    'src/ir/clean.hpp': '''
        // (the missing-return report names it "Thingmanager_thingpoint5b7yn").
        int32_t stmt_ptr_to_num(const statement_record* stmt, bool quiet);
        ''',
    'src/ir/operator_tables.hpp': '''
        enum : int32_t {
          op_none = 0,
          op_le = 19,
        };
        ''',
    'src/ir/exprutil.cpp': '''
        void f(int32_t op_a) { if (op_a == 2) op_a = 1; int32_t k = op_le; }
        ''',
    'src/c_layer/grammar.y': '''
        %token PTR_OP "->"
        %%
        primary : IDENTIFIER { $$ = cexpr_make_tree($1, nullptr, nullptr); } ;
        ''',
    # Outside the scanned folders, or not a source: not read.
    'docs/notes.cpp': 'int Oracle_canscalarq9c16s();\n',
    'src/ir/notes.txt': 'Oracle_canscalarq9c16s\n',
}


class NameCheckTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        status, lines = run_checker(CLEAN)
        self.assertEqual((status, lines), (0, []))

    def test_planted_names_are_refused_with_file_line_and_name(self):
        # (file, text, the line and name expected first, the rule expected among the reports)
        cases = [
            ('src/symbolic/oracle.hpp', 'namespace lor {\nbool Oracle_canscalarq9c16s(int32_t x);\n}\n',
             'src/symbolic/oracle.hpp:2:Oracle_canscalarq9c16s', 'old name of a renamed routine'),
            ('src/ir/stmt.cpp', 'int32_t n = 0;\n\nint32_t stmt_findlexicx5rss();\n',
             'src/ir/stmt.cpp:3:stmt_findlexicx5rss', 'hash-like letter-digit run'),
            ('tests/ir/stmt_test.cpp', '// Calls Thingmanager_thingpoint on the registry.\n',
             'tests/ir/stmt_test.cpp:1:Thingmanager_thingpoint', 'legacy Module_routine name'),
            ('bench/b.cpp', '/* first\n   then Make_tree */\n',
             'bench/b.cpp:2:Make_tree', 'old name of a renamed routine'),
            ('runtime/lmp/lmp.c', 'static int lmp_grabd1m3i(void) { return 0; }\n',
             'runtime/lmp/lmp.c:1:lmp_grabd1m3i', 'hash-like letter-digit run'),
            ('src/c_layer/g.y', '%%\nrule : X { $$ = Isastep_findoii("Isastep_findoii"); } ;\n',
             'src/c_layer/g.y:2:Isastep_findoii', 'old name of a renamed routine'),
            ('src/scalar/s.cpp', 'namespace {\nconstexpr int32_t op_le = 19;\n}\n',
             'src/scalar/s.cpp:2:constexpr int32_t op_le = 19;', 'private definition of an IR code'),
            ('src/loops/l.cpp', 'enum : int32_t {\n  stmt_kind_do = 39,\n};\n',
             'src/loops/l.cpp:2:stmt_kind_do = 39,', 'private definition of an IR code'),
            ('tests/ir/k_test.cpp', 'enum { block_kind_box = 8 };\n',
             'tests/ir/k_test.cpp:1:enum { block_kind_box = 8 };', 'private definition of an IR code'),
        ]
        for path, text, first, rule in cases:
            with self.subTest(path=path):
                status, lines = run_checker({**CLEAN, path: text})
                self.assertEqual(status, 1)
                self.assertTrue(lines and lines[0].startswith(first + ': '), lines)
                self.assertTrue(any(line.startswith(first + ': ' + rule) for line in lines), lines)
                # Only the planted name: the rest of the tree stays clean.
                self.assertTrue(all(line.startswith(first + ': ') for line in lines), lines)

    def test_every_occurrence_is_reported(self):
        status, lines = run_checker({**CLEAN, 'src/a.cpp': 'int Make_tree;\n\nint x = Make_tree + Make_tree;\n'})
        self.assertEqual(status, 1)
        self.assertEqual(sorted({line.split(': ')[0] for line in lines}),
                         ['src/a.cpp:1:Make_tree', 'src/a.cpp:3:Make_tree'])
        self.assertEqual(sum(line.startswith('src/a.cpp:3:Make_tree: old name') for line in lines), 2)


# A converted folder of a fixture tree, its home headers, and what stays clean there: codes by
# name, true quantities, kinds of records of their own, and the exceptions.
CODE_TREE = {
    'src/ir/stmtutil.hpp': """
        enum : int32_t { stmt_kind_none = 0, stmt_kind_do = 39 };
        constexpr std::uint32_t stmt_flag_keep = 0x4000;
        """,
    'src/foundation/type_code_names.hpp': 'enum : int32_t {\n  type_none = 0,\n  type_int = 14,\n};\n',
    'src/ir/directive_codes.hpp': 'enum : int32_t {\n  dcode_pfor = 742,\n};\n',
    'src/ir/blocks.hpp': 'constexpr std::uint32_t block_flag2_strip = 0x10000;\n'
                         'constexpr std::uint32_t block_flag2_option34 = 0x20000;\n',
    'src/ir/operator_tables.hpp': 'enum : int32_t { op_none = 0, op_add = 11 };\n',
    'src/conv/clean.cpp': """
        int32_t f(const expression_node* e, statement_record* s, int32_t count, record* r) {
          if (e->type_of_operation == op_add && e->type == type_int) s->stmt_flags |= stmt_flag_keep;
          if ((s->stmt_flags & stmt_flag_keep) != 0 || s->stmt_flags == 0) s->stmt_flags = 0;
          if (count == 3 || r->kind == 1 || x.size() > 2) return 0;  // quantities; a record's kind
          switch (s->type_of_statement) {
            case stmt_kind_do: return 1;
          }
          return type_size(14) << 2;
        }
        constexpr int32_t kind_count = 40, message_type_width = 179;
        constexpr int32_t code_sum = 638;  // an intrinsic code, not a directive code
        constexpr std::uint32_t block_flags2_wanted = block_flag2_strip | block_flag2_option34;  // home names only
        """,
    'src/conv/quantities.cpp': """
        int32_t digits(int32_t n) {
          switch (n) {
            case 10: return 2;
          }
          return 1;
        }
        int32_t g(int32_t op) { return op == 3 ? 1 : 0; }  // op: an operand count here
        """,
    'scripts/name_check/exceptions.txt': """
        # file:function or file:pattern, with the reason
        src/conv/quantities.cpp:digits  # a switch over a count of digits
        src/conv/quantities.cpp:op == 3  # the operand count, not an operator
        """,
}


class CodeRulesTest(unittest.TestCase):
    def check(self, files, *options):
        return run_checker({**CODE_TREE, **files}, '--enforce-codes=src/conv', *options)

    def test_converted_tree_passes(self):
        self.assertEqual(self.check({}), (0, []))

    def test_raw_codes_are_refused_in_enforced_folders(self):
        # (text, the line expected, the rule expected)
        cases = [
            ('switch (s->type_of_statement) {\n  case 39: break;\n}\n', 2, 'numeric case label'),
            ('switch (op) {\n  case -1: break;\n}\n', 2, 'numeric case label'),
            ('switch (op) {\n  case 0x10: break;\n}\n', 2, 'numeric case label'),
            ('bool f(const statement_record* s) { return s->type_of_statement == 39; }\n', 1,
             'numeric comparison of a code'),
            ('bool f(const expression_node* e) {\n  return 11 != e->type_of_operation; }\n', 2,
             'numeric comparison of a code'),
            ('bool f(int32_t kind) { return kind >= 1 && kind <= 8; }\n', 1, 'numeric comparison of a code'),
            ('bool f(const symbol_record& r) { return r.type < 14; }\n', 1, 'numeric comparison of a code'),
            ('bool f(int32_t left_type) { return left_type == 5; }\n', 1, 'numeric comparison of a code'),
            ('bool f(const block_record* b) { return b->block_kind > 17; }\n', 1, 'numeric comparison of a code'),
            ('void f(statement_record* s) { s->stmt_flags |= 0x800; }\n', 1, 'numeric flag bit'),
            ('bool f(const block_record* b) { return (b->block_flags2 & 0x4u) != 0; }\n', 1, 'numeric flag bit'),
            ('void f(statement_record* s) {\n  s->stmt_marks &= ~0x40;\n}\n', 2, 'numeric flag bit'),
            ('void f(statement_record* s) { s->stmt_flags = 0x4000; }\n', 1, 'numeric flag bit'),
            ('constexpr int32_t type_pointer = 26;\n', 1, 'private definition'),
            ('constexpr int32_t ir_type_int = 14;\n', 1, 'private definition'),
            ('enum : int32_t {\n  inst_code_pfor = 742,\n};\n', 2, 'private definition'),
            ('const int32_t code_pfor{742};\n', 1, 'private definition'),
            ('#define CODE_PFOR 742\n#define stmt_flag_mine 0x800\n', 2, 'private definition'),
            ('constexpr std::uint32_t stmt_scalar_marked = 0x800;\n', 1, 'private definition'),
            ('constexpr std::uint32_t flag_labelled = stmt_flag_keep;\n', 1, 'private definition'),
            ('enum : int32_t { stmt_kind_do = 39 };\n', 1, 'private definition'),
            ('enum : int32_t { kind_do = stmt_kind_do };\n', 1, 'private definition'),
        ]
        for text, line, rule in cases:
            with self.subTest(text=text):
                status, lines = self.check({'src/conv/raw.cpp': text})
                self.assertEqual(status, 1)
                self.assertTrue(lines, lines)
                self.assertTrue(all(x.startswith(f'src/conv/raw.cpp:{line}:') for x in lines), lines)
                self.assertTrue(any(rule in x for x in lines), lines)

    def test_folders_not_enforced_pass_and_are_counted(self):
        raw = {'bench/raw.cpp': 'bool f(int32_t op) {\n  switch (op) { case 11: return op == 12; }\n}\n',
               'tests/t.cpp': 'constexpr int32_t type_pointer = 26;\n'}
        self.assertEqual(self.check(raw), (0, []))
        status, lines = self.check(raw, '--code-counts')
        self.assertEqual(status, 0)
        self.assertIn('bench 2', lines)
        self.assertIn('tests 1', lines)
        self.assertIn('src/conv 0 (enforced)', lines)

    def test_an_exception_needs_a_reason(self):
        status, lines = self.check({'scripts/name_check/exceptions.txt': 'src/conv/quantities.cpp:digits\n'})
        self.assertEqual(status, 1)
        self.assertTrue(any(x.startswith('scripts/name_check/exceptions.txt:1:') for x in lines), lines)
        # Without its exceptions the quantities file is refused, line by line.
        self.assertIn('src/conv/quantities.cpp:4', ' '.join(lines))


if __name__ == '__main__':
    unittest.main()
