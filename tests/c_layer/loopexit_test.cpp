// Counted WHILE loops into DO loops: C functions parsed, the phase run on every unit with the scalar
// level 2 bits set on its blocks, and the units printed. Converted loops print as C for loops over
// the same test; the others stay while loops. Running the programs before and after is the e2e
// test tests/e2e/while_loops.sh.
#include "c_layer/loopexit.hpp"

#include <gtest/gtest.h>

#include <string>

#include "c_layer/unit_print_support.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "restructure/doloop_kit.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// Level 2 means both bits together. With feature_scalaropt_1 alone the loops print unchanged, as
// BelowScalarLevelTwoNothingChanges checks.
constexpr std::uint32_t scalar_level_two = feature_scalaropt_1 | feature_scalaropt_2;

// The two table-driven suites derive from this fixture, so converted loops and kept loops go
// through the same parse, phase and print steps and differ only in what they expect of the text.
class LoopExit : public unit_print_fixture {
 protected:
  // The printed function, the phase run with the scalar level bits on every block.
  std::string converted(const std::string& text, std::uint32_t bits = scalar_level_two) {
    return print_file(text + "\n", [bits] {
      // The bits must be on the blocks before the phase starts, because a loop is converted only
      // when its own block carries them. A level set on the unit's root block alone has no effect
      // on the loops below it.
      unit_blocks_set_features(bits);
      loopexit_phase();
    });
  }
  // The printed statements after the declarations (from the first line that holds `from`).
  std::string body(const std::string& text, const std::string& from) { return body_of(converted(text), from); }
};

// One source function and the exact text its tail must print as. Spaces count, including the one
// after "return s;" and the two after "+=".
struct printed_loop {
  const char* name;
  const char* source;
  const char* from;      // the first printed line of the part compared
  const char* expected;  // from that line to the end of the function
};

// The DO limit is inclusive, so i < n needs n - 1. For an unsigned n = 0 that wraps to the largest
// value, hence the copied test in front. Pointer loops count elements instead: with e - p = 4,
// _Ldi1 is 3, _Ldi2 runs from 0 to 3 and p finally moves by 4 to reach e. They need the guard too:
// with e two elements below p, _Ldi1 + 1 is -2 and the final update would move p although the
// source loop never ran.
const printed_loop converted_loops[] = {
    {"the first example: DO i = i, n - 1, 1 without the increment",
     "int f(int n) { int i = 0, s = 0; while (i < n) { s = s + i; i = i + 1; } return s; }", "for",
     "    for ( ; i<n; i++ ) {\n"
     "        s +=  i;\n"
     "    }\n"
     "    return s; \n"
     "}\n"},
    {"n > i with i stepped by 2: limit n - 1, step 2",
     "int f(int n) { int i = 0, s = 0; while (n > i) { s = s + i; i += 2; } return s; }", "for",
     "    for ( ; i<n; i+=2 ) {\n"
     "        s +=  i;\n"
     "    }\n"
     "    return s; \n"
     "}\n"},
    {"i >= 0 with i decreasing: limit 0, step -1",
     "int f(int i) { int s = 0; while (i >= 0) { s = s + i; i--; } return s; }", "for",
     "    for ( ; i>=0; i-- ) {\n"
     "        s +=  i;\n"
     "    }\n"
     "    return s; \n"
     "}\n"},
    {"statements after the increment that do not use the variable",
     "int f(int n) { int i = 0, s = 0, t = 0; while (i <= n) { s = s + i; i++; t = t + 2; } return s + t; }",
     "for",
     "    for ( ; i<=n; i++ ) {\n"
     "        s +=  i;\n"
     "        t +=  2;\n"
     "    }\n"
     "    return s + t; \n"
     "}\n"},
    {"an unsigned comparison is guarded by a copy of its test",
     "unsigned f(unsigned n) { unsigned i = 0, s = 0; while (i < n) { s = s + i; i++; } return s; }", "if",
     "    if (i < n) {\n"
     "        for ( ; i<n; i++ ) {\n"
     "            s +=  i;\n"
     "        }\n"
     "    } \n"
     "    return s; \n"
     "}\n"},
    {"a pointer loop: T1 = e - p - 1, DO T2 = 0, T1 with p[T2], then p = p + (T1 + 1), all guarded",
     "void f(int *p, int *e) { while (p < e) { *p = 0; p = p + 1; } }", "if",
     "    if (p < e) {\n"
     "        _Ldi1 = e - p - 1;\n"
     "        for ( _Ldi2 = 0; _Ldi2<=_Ldi1; _Ldi2++ ) {\n"
     "            p[_Ldi2] = 0;\n"
     "        }\n"
     "        p +=  _Ldi1 + 1;\n"
     "    } \n"
     "}\n"},
    {"a descending pointer loop indexes backwards; another use of p becomes the address of p[T2]",
     "int f(char *p, char *b, char **q) { int s = 0; while (p > b) { s += *p; *q = p; p--; } return s; }", "if",
     "    if (p > b) {\n"
     "        _Ldi1 = p - b - 1;\n"
     "        for ( _Ldi2 = 0; _Ldi2>=-_Ldi1; _Ldi2-- ) {\n"
     "            s +=  p[_Ldi2];\n"
     "            q[0] = p + _Ldi2;\n"
     "        }\n"
     "        p -=  _Ldi1 + 1;\n"
     "    } \n"
     "    return s; \n"
     "}\n"},
    {"a pointer for loop (which the front end leaves a WHILE loop), with a continue before the increment",
     "int f(int *p, int *e) { int s = 0; for (; p < e; p++) { if (*p < 0) continue; s += *p; } return s; }", "if",
     "    if (p < e) {\n"
     "        _Ldi1 = e - p - 1;\n"
     "        for ( _Ldi2 = 0; _Ldi2<=_Ldi1; _Ldi2++ ) {\n"
     "            if (p[_Ldi2] < 0) {\n"
     "                goto l2;\n"
     "            } \n"
     "            s +=  p[_Ldi2];\n"
     "l2:         ;\n"
     "        }\n"
     "        p +=  _Ldi1 + 1;\n"
     "    } \n"
     "    return s; \n"
     "}\n"},
};

class LoopExitConverts : public LoopExit, public ::testing::WithParamInterface<printed_loop> {};

// Comparing from the row's first line to the end of the function also covers what follows the
// loop, such as the final update of p and the closing brace of the guard.
TEST_P(LoopExitConverts, PrintsTheLoopAsAForLoop) {
  const printed_loop& c = GetParam();
  // The streamed part is evaluated only on failure, so the function is converted a second time
  // just to show its whole text, declarations included.
  EXPECT_EQ(body(c.source, c.from), c.expected) << c.name << "\n" << converted(c.source);
}


// GoogleTest wants test names that are unique in a suite and made of letters, digits and
// underscores, so the free-text row name goes through case_name. Two rows whose names come out the
// same would clash.
INSTANTIATE_TEST_SUITE_P(Cases, LoopExitConverts, ::testing::ValuesIn(converted_loops),
                         [](const ::testing::TestParamInfo<printed_loop>& info) { return case_name(info.param.name); });

// No expected text is stored, since the test looks only at which loop keyword is printed.
struct kept_loop {
  const char* name;
  const char* source;
};

// Each stays a while loop.
const kept_loop kept_loops[] = {
    {"the loop assigns the bound", "int f(int n) { int i = 0, s = 0; while (i < n) { s = s + i; i++; n--; } return s; }"},
    {"the loop uses i after its increment",
     "int f(int n) { int i = 0, s = 0; while (i < n) { i++; s = s + i; } return s; }"},
    {"a break leaves the loop from the middle",
     "int f(int n) { int i = 0, s = 0; while (i < n) { if (s > 10) break; s = s + i; i++; } return s; }"},
    {"a return leaves the loop", "int f(int n) { int i = 0; while (i < n) { if (i == 7) return 1; i++; } return 0; }"},
    {"a goto leaves the loop",
     "int f(int n) { int i = 0; while (i < n) { if (i == 7) goto out; i++; } return 0; out: return 1; }"},
    {"the variable is incremented twice", "int f(int n) { int i = 0; while (i < n) { i++; i++; } return i; }"},
    {"the increment is in a loop inside the body",
     "int f(int n) { int c = n, p, s = 0; while (c > 0) { p = 0; while (p < 9 && c > 0) { p += 3; c -= 3; } s++; } "
     "return s; }"},
    {"the step is not a constant", "int f(int n, int k) { int i = 0; while (i < n) { i = i + k; } return i; }"},
    {"the step goes the wrong way", "int f(int n) { int i = 0; while (i < n) { i = i - 1; } return i; }"},
    {"the address of the variable is taken",
     "void g(int *); int f(int n) { int i = 0; g(&i); while (i < n) { i++; } return i; }"},
    {"the bound is a global", "int n; int f(void) { int i = 0; while (i < n) { i++; } return i; }"},
    {"a cast makes the comparison unsigned",
     "int f(int n) { int i = -1, s = 0; while ((unsigned) i < (unsigned) n) { s++; i++; } return s; }"},
    {"a join after the increment",
     "int f(int n, int c) { int i = 0, s = 0; while (i < n) { i++; if (c) s = 1; else s = 2; } return s; }"},
    {"a pointer stepped by 2", "void f(int *p, int *e) { while (p < e) { *p = 0; p = p + 2; } }"},
    {"a pointer to void", "void f(void *p, void *e) { while (p < e) { p = (char *) p + 1; } }"},
    {"not a relation", "int f(int n) { int i = 0; while (i != n) { i++; } return i; }"},
    {"the bound refers to the variable", "int f(int n) { int i = 0; while (i < n - i) { i++; } return i; }"},
    {"a goto enters the body from outside",
     "unsigned f(unsigned n, int c) { unsigned i = 0; if (c) goto in; while (i < n) { c = c + 2; in: c++; i++; } "
     "return c; }"},
    // The index's last value, bound + step, would leave the index's type and wrap.
    {"an unsigned short index stepped past 0",
     "int f(void) { unsigned short k = 10; while (k >= 4) k = k - 6; return k; }"},
    {"an unsigned index up to and including a bound that may be its maximum",
     "unsigned f(unsigned n) { unsigned i = 0; while (i <= n) i++; return i; }"},
    {"an unsigned char index below an int bound",
     "int f(int n) { unsigned char c = 0; int s = 0; while (c < n) { s++; c++; } return s; }"},
    {"a short index stepped by 3 towards a bound near its maximum",
     "int f(void) { short k = 0; while (k < 32767) k = k + 3; return k; }"},
    // An unsigned index narrower than int, even where its last value stays inside its type: the
    // temporaries later phases make like it keep its width but not its sign.
    {"an unsigned short index below a constant", "int f(void) { unsigned short k = 0; while (k < 100) k++; return k; }"},
    {"an unsigned char index below an unsigned char bound",
     "int f(unsigned char n) { unsigned char k = 0; while (k < n) k++; return k; }"},
};

class LoopExitKeeps : public LoopExit, public ::testing::WithParamInterface<kept_loop> {};

// Each row breaks one condition for counting the passes in advance. In the unsigned short row, k
// goes 10, 4 and then wraps to 65534, which is still >= 4. The source loop goes on there, while a
// loop counted from 10 down to 4 by 6 would end after two passes.
TEST_P(LoopExitKeeps, LeavesAWhileLoop) {
  const kept_loop& c = GetParam();
  const std::string printed = converted(c.source);
  EXPECT_NE(printed.find("while ( "), std::string::npos) << c.name << "\n" << printed;
  // Finding a while loop is not enough for sources with nested loops: one loop could be converted
  // while the other still prints as while. The absence of any for loop covers both.
  EXPECT_EQ(printed.find("for ( "), std::string::npos) << c.name << "\n" << printed;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopExitKeeps, ::testing::ValuesIn(kept_loops),
                         [](const ::testing::TestParamInfo<kept_loop>& info) { return case_name(info.param.name); });

TEST_F(LoopExit, BelowScalarLevelTwoNothingChanges) {
  // This loop does convert at level 2, so an unchanged print can only come from the level.
  const std::string source = "int f(int n) { int i = 0, s = 0; while (i < n) { s = s + i; i++; } return s; }";
  // The baseline is the same source printed without calling the phase.
  const std::string plain = print_file(source + "\n", nullptr);
  EXPECT_EQ(converted(source, feature_scalaropt_1), plain);
  EXPECT_EQ(converted(source, 0), plain);
  // Without this check the comparisons would also hold if the loop were already printed in some
  // other form before the phase.
  EXPECT_NE(plain.find("while ( i < n ) {"), std::string::npos) << plain;
  // The unit at level two, the loop below it: the loop stays.
  const std::string loop_below = print_file(source + "\n", [] {
    // Only the root block gets the bits here. The loop's block keeps what parsing gave it, which
    // shows that the level is read per loop and not per unit.
    current_unit_globals.root_block->feature_flags |= scalar_level_two;
    loopexit_phase();
  });
  EXPECT_EQ(loop_below, plain);
}

// Here i is the bound of the inner loop and the index of the outer one. Both can convert because
// the inner loop never assigns i, and the outer body uses i only before its increment.
TEST_F(LoopExit, InnerLoopsAreConvertedBeforeOuterOnes) {
  EXPECT_EQ(body("int f(int n) { int i = 0, j, s = 0; while (i < n) { j = 0; while (j < i) { s++; j++; } i++; } "
                 "return s; }",
                 "for"),
            "    for ( ; i<n; i++ ) {\n"
            "        j = 0;\n"
            "        for ( ; j<i; j++ ) {\n"
            "            s++;\n"
            "        }\n"
            "    }\n"
            "    return s; \n"
            "}\n");
}

// The guard's test: the usual conversions of the variable's type and the other side's.
TEST_F(LoopExit, TheComparisonIsUnsignedWhenTheConversionsSaySo) {
  // The function is parsed only for its parameters, which supply one symbol of each type needed.
  parse_first_unit("int f(unsigned u, int i, unsigned char c, unsigned long ul, long l) { return 0; }\n");
  // Finds a symbol number by name, searching from the highest number down, so the last entered
  // symbol wins if a name repeats. Numbers start at 1, which leaves 0 to mean not found. The
  // string is built from the returned length and does not rely on a terminator, and 8 characters
  // are ample for names of one or two letters.
  auto symbol = [](const char* name) {
    for (int32_t n = sym_count(); n >= 1; --n) {
      char buffer[8];
      int32_t length = 0;
      sym_name(n, buffer, 8, length);
      if (std::string(buffer, static_cast<std::size_t>(length)) == name) return n;
    }
    return 0;
  };
  struct row {
    const char* variable;
    const char* other;
    bool unsigned_comparison;
  };
  // Mixing unsigned with int gives an unsigned comparison whichever side is the variable. An int
  // against a long becomes a signed long, and long against unsigned long becomes unsigned. An
  // unsigned char is first promoted to int, so against an int the comparison stays signed.
  const row rows[] = {{"u", "i", true},  {"i", "u", true},   {"i", "l", false},
                      {"c", "i", false}, {"l", "ul", true}, {"i", "i", false}};
  for (const row& r : rows) {
    // The variable is passed as a symbol number but the other side as an expression, so the symbol
    // is wrapped in a use reference. The test owns that node and disposes of it at the end of each
    // round.
    expression_node* other = expr_make_symref(symbol(r.other), op_ref_use);
    // Despite its name, the function is checked here for one answer: whether the two operands
    // would be compared as unsigned values.
    EXPECT_EQ(ctype_access_flag(symbol(r.variable), other), r.unsigned_comparison) << r.variable << " " << r.other;
    expr_dispose(other);
  }
}

// The records the phase changes.
TEST_F(LoopExit, TheBlockBecomesADoLoopWithItsFlags) {
  // The two flags are independent: ascending follows the sign of the step, guarded whether the
  // test must be repeated in front of the loop.
  struct expectation {
    const char* source;
    bool ascending;
    bool guarded;
  };
  // The sources step by one and have nothing but the increment in the body, which the checks on
  // the step and on the empty body rely on. Only the unsigned row is guarded: i > n needs the
  // inclusive limit n + 1, which wraps to 0 when n is the largest value. In the narrow rows k ends
  // at 100, or at most at 127 for the signed char, so it never leaves its type.
  const expectation cases[] = {
      {"int f(int n) { int i = 0; while (i < n) i++; return i; }", true, false},
      {"int f(int n) { int i = 9; while (i > n) i--; return i; }", false, false},
      {"unsigned f(unsigned n) { unsigned i = 9; while (i > n) i--; return i; }", false, true},
      // Narrow signed indexes whose last value stays inside their type.
      {"int f(void) { short k = 0; while (k < 100) k++; return k; }", true, false},
      {"int f(signed char n) { signed char k = 0; while (k < n) k++; return k; }", true, false},
  };
  for (const expectation& c : cases) {
    // The checks run inside the callback, while the unit's records are current. A failing ASSERT
    // returns only from this lambda, so the remaining sources are still tried.
    print_file(std::string(c.source) + "\n", [&c] {
      unit_blocks_set_features(scalar_level_two);
      // Each source has a single loop, so the first block inside the root block is that loop's.
      block_record* loop = current_unit_globals.root_block->block_inner;
      ASSERT_NE(loop, nullptr);
      ASSERT_EQ(loop->block_kind, block_kind_while);
      // The conversion routine is called directly instead of through the phase, so the test itself
      // walks the assignment targets with op_ref_use before it and with op_ref_def after it. Keep
      // the two walks paired around the call.
      stmt_walk_assignment_targets(op_ref_use);
      EXPECT_TRUE(loopexit_convert_loop(loop)) << c.source;
      stmt_walk_assignment_targets(op_ref_def);
      // The block is changed in place, so the pointer taken before the call now shows the DO loop,
      // and related_block refers back to the block itself.
      EXPECT_EQ(loop->block_kind, block_kind_wrapped_loop);
      EXPECT_EQ(loop->related_block, loop);
      EXPECT_EQ((loop->block_flags & block_flag_ascending) != 0, c.ascending) << c.source;
      EXPECT_EQ((loop->block_flags & block_flag_guarded) != 0, c.guarded) << c.source;
      // The statements that head and end the block must change together with its kind, and both
      // must carry the restructured flag.
      EXPECT_EQ(loop->block_first->type_of_statement, stmt_kind_do);
      EXPECT_EQ(loop->block_last->type_of_statement, stmt_kind_enddo);
      EXPECT_NE(loop->block_first->stmt_flags & stmt_flag_restructured, 0u);
      EXPECT_NE(loop->block_last->stmt_flags & stmt_flag_restructured, 0u);
      // The increment is gone: the body is empty.
      EXPECT_EQ(loop->block_first->lexical_succ, loop->block_last) << ir_dump();
      int32_t index = 0;
      expression_node* initial = nullptr;
      expression_node* limit = nullptr;
      expression_node* step = nullptr;
      do_loop_control(loop->block_first, index, initial, limit, step);
      ASSERT_NE(step, nullptr);
      // The direction is held twice, in the block flag and in the sign of the step, and the two
      // must agree.
      EXPECT_EQ(step->left_value(), c.ascending ? 1 : -1);
      // The DO starts from the index's own current value, because the assignment before the loop
      // stays where it is. With i = 9 in front, the loop is DO i = i and its first pass sees 9.
      EXPECT_EQ(initial->type_of_operation, op_ref_use);
      EXPECT_EQ(initial->right_value(), index);
    });
  }
}

}  // namespace
}  // namespace lor::test
