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


def run_checker(files):
    """Writes the files (path -> text) into a fresh tree and runs the checker over it."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as f:
                f.write(textwrap.dedent(text))
        result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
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


if __name__ == '__main__':
    unittest.main()
