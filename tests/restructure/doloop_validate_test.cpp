// DO-loop validation: C loops parsed in-process, validated and printed; a loop whose control
// changes inside it becomes a WHILE loop with message 90453, the others stay counted loops.
#include "restructure/doloop_validate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "c_layer/parser_test_support.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "messages/notation.hpp"
#include "output/keyword_table.hpp"
#include "output/printer_test_support.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include <functional>

namespace lor::test {
namespace {

// validated() writes a C text to a file, parses it, runs the validation on each unit and returns
// the printed C, counting the messages on the way. Tests steer a run through two members: `before`
// changes flags or switches after parsing and ahead of the phase, and `pointer_analysis` turns
// that analysis on. They then compare a fragment of the text and the count in `reports`.
class doloop_validate_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    units_reset(true);
    print_keyword_table_init();
    switch_block.input_file_name.assign("in.i");
    srcline_start_file();
  }
  // The file printed in C form after the phase ran on each unit; `reports` counts the 90453s of
  // the last unit.
  std::string validated(const std::string& text) {
    // SetUp has done some of this already, but one test may call validated() many times, so each
    // run has to clear what the previous one left behind.
    parser_start_clean();
    units_reset(true);
    print_keyword_table_init();
    srcline_start_file();
    switch_block.pointer_analysis_switch = pointer_analysis;
    path_ = dir_.file("t.c");
    write_file(path_, text);
    const std::string out = dir_.file("out.c");
    reports = 0;
    errors_ = parse_and_print_units(path_, out, 1, [this] {
      // The hook runs on the parsed unit before any analysis, which is why it can look up the loop
      // and set flags on its block.
      if (before) before();
      // The kernel runs pointer analysis before the validation when its switch is on.
      if (pointer_analysis != 0) ptr_analysis_phase();
      doloop_validate_phase(current_unit_globals.root_block);
      // Temporaries made by the phase get their names here, before printing; the signed twin index
      // shows up as _Lii1 in this way.
      sym_name_unnamed();
      reports = 0;
      for (int32_t k = 1; k <= notation_stored_count(); ++k) {
        const message_record* m = notation_stored(k);
        // The same packing as in the message number: class 9 with identifier 453 gives 90453.
        if (m->message_class * 10000 + m->identifier == doloop_msg_no_index_set) ++reports;
      }
    });
    return read_file(out);
  }
  int reports = 0;
  std::function<void()> before;
  std::uint8_t pointer_analysis = 0;
};

// One loop nest, the loop as printed after the phase, and the 90453s of the unit.
struct validate_case {
  const char* name;
  const char* text;
  const char* printed;
  int reports;
};

// A loop stays counted only if nothing in it can change its control. The unsigned cases show the
// limits of the signed twin. For u < 10 the twin runs from 0 to 9 while u is still stepped for the
// body. For u <= 2147483647 the loop makes 2147483648 trips, and stepping a signed 32-bit index
// past its last value would overflow, so the loop becomes a WHILE loop. When that happens the
// start value moves ahead of the loop and the step to the end of the body.
const validate_case validate_cases[] = {
    {"a decremented limit makes a WHILE loop stepping its index",
     "void f(int n, int *a)\n{\n    int i;\n    for (i = 0; i < n; i++) { a[i] = i; n--; }\n}\n",
     "    i = 0;\n    while ( i < n ) {\n        a[i] = i;\n        n--;\n        i++;\n        }\n", 1},
    {"an upward limit Y - 1 compares with .LT. Y",
     "void f(int n, int *a)\n{\n    int i;\n    for (i = 0; i <= n - 1; i++) { a[i] = i; n--; }\n}\n",
     "    while ( i < n ) {\n", 1},
    {"a downward limit Y + 1 compares with .GT. Y",
     "void f(int m, int *a)\n{\n    int i;\n    for (i = 9; i > m; i--) { a[i] = i; m++; }\n}\n",
     "    i = 9;\n    while ( i > m ) {\n        a[i] = i;\n        m++;\n        i +=  (-1);\n        }\n", 1},
    {"another member of the limit's structure leaves the loop counted",
     "struct S { int a; int b; };\nvoid f(struct S s, int *x)\n{\n    int i;\n"
     "    for (i = 0; i < s.a; i++) { x[i] = i; s.b = i; }\n}\n",
     "    for ( i = 0; i<s.a; i++ ) {\n", 0},
    {"the whole structure assigned invalidates",
     "struct S { int a; int b; };\nvoid f(struct S s, struct S t, int *x)\n{\n    int i;\n"
     "    for (i = 0; i < s.a; i++) { x[i] = i; s = t; }\n}\n",
     "    while ( i < s.a ) {\n", 1},
    {"the limit's own member assigned invalidates",
     "struct S { int a; int b; };\nvoid f(struct S s, int *x)\n{\n    int i;\n"
     "    for (i = 0; i < s.a; i++) { x[i] = i; s.a = 3; }\n}\n",
     "    while ( i < s.a ) {\n", 1},
    {"subscripts are not compared",
     "struct S { int len; int b; };\nvoid f(struct S *a, struct S t, int j, int *x)\n{\n    int i;\n"
     "    for (i = 0; i < a[0].len; i++) { x[i] = i; a[j] = t; }\n}\n",
     "    while ( i < a[0].len ) {\n", 1},
    {"an unsigned index with constant bounds runs on a signed twin",
     "void f(int *x)\n{\n    unsigned int u;\n    for (u = 0; u < 10; u++) { x[u] = 1; }\n}\n",
     "    unsigned int u;\n    int _Lii1;\n    \n    u = 0;\n    for ( _Lii1 = 0; _Lii1<=9; _Lii1++ ) {\n"
     "        x[u] = 1;\n        u++;\n    }\n", 0},
    {"an unsigned count whose last step wraps past 32 bits fails the rescue",
     "void f(int *x)\n{\n    unsigned int u;\n    for (u = 0; u <= 2147483647; u++) { x[0] = 1; }\n}\n",
     "    while ( u <= 2147483647 ) {\n", 1},
    {"an unsigned descending loop fails the rescue",
     "void f(int *x)\n{\n    unsigned int u;\n    for (u = 9; u > 0; u--) { x[u] = 1; }\n}\n",
     "    u = 9;\n    while ( u > 0 ) {\n        x[u] = 1;\n        u +=  (-1);\n        }\n", 1},
    {"an inner loop assigning the outer limit invalidates only the outer loop",
     "void f(int n, int m, int *x)\n{\n    int i, j;\n"
     "    for (i = 0; i < n; i++) { for (j = 0; j < m; j++) { x[j] = i; n = 2; } }\n}\n",
     "    i = 0;\n    while ( i < n ) {\n        for ( j = 0; j<m; j++ ) {\n            x[j] = i;\n"
     "            n = 2;\n        }\n        i++;\n        }\n", 1},
    {"a call invalidates a loop over a file-scope limit",
     "int g(void);\nint n;\nvoid f(int *x)\n{\n    int i;\n    for (i = 0; i < n; i++) { x[i] = g(); }\n}\n",
     "    while ( i < n ) {\n", 1},
    {"a call leaves a loop over a local limit counted",
     "int g(void);\nvoid f(int *x, int n)\n{\n    int i;\n    for (i = 0; i < n; i++) { x[i] = g(); }\n}\n",
     "    for ( i = 0; i<n; i++ ) {\n", 0},
};

TEST_F(doloop_validate_test, LoopsAreValidatedOrTurnedIntoWhileLoops) {
  // All cases share one test, and the trace name tells which one failed. Printed text is matched
  // as a fragment, so a case needs to hold only the lines it is about.
  for (const validate_case& c : validate_cases) {
    SCOPED_TRACE(c.name);
    const std::string out = validated(c.text);
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    EXPECT_EQ(reports, c.reports);
  }
}

// The first DO-loop block of the unit.
block_record* first_do_loop() {
  // Only counted loops are searched, which is enough because the hooks call this before the phase
  // can turn one into a WHILE loop.
  for (statement_record* q = current_unit_globals.first_statement; q != nullptr; q = q->lexical_succ)
    if (q->type_of_statement == stmt_kind_do) return q->block;
  return nullptr;
}

// Without flags this loop becomes a WHILE loop with one message, as the first table case shows.
// The flag tests below are read against that result.
const char* const decremented_limit =
    "void f(int n, int *a)\n{\n    int i;\n    for (i = 0; i < n; i++) { a[i] = i; n--; }\n}\n";

TEST_F(doloop_validate_test, FlagBit23KeepsTheDoFormButReports) {
  // The flag stops the rewriting but not the check, so the message still appears once.
  before = [] { first_do_loop()->block_flags2 |= block_flag2_not_optimized; };
  const std::string out = validated(decremented_limit);
  EXPECT_NE(out.find("    for ( i = 0; i<n; i++ ) {\n"), std::string::npos) << out;
  EXPECT_EQ(reports, 1);
}

TEST_F(doloop_validate_test, ADirectiveInsideLeavesTheLoopAsItWas) {
  // The outcome is the same as with the flag above: the loop is found to change its own limit and
  // is reported, but its form is kept.
  before = [] { first_do_loop()->block_flags2 |= block_flag2_directive_inside; };
  const std::string out = validated(decremented_limit);
  EXPECT_NE(out.find("    for ( i = 0; i<n; i++ ) {\n"), std::string::npos) << out;
  EXPECT_EQ(reports, 1);
}

TEST_F(doloop_validate_test, LoopsWithBits6AndFourOrFiveAreNotChecked) {
  // With these two bits set together the count is 0, unlike in the two tests above: the loop is
  // passed over without a message.
  before = [] { first_do_loop()->block_flags2 |= block_flag2_option11 | block_flag2_prefer_vector; };
  const std::string out = validated(decremented_limit);
  EXPECT_NE(out.find("    for ( i = 0; i<n; i++ ) {\n"), std::string::npos) << out;
  EXPECT_EQ(reports, 0);
}

TEST_F(doloop_validate_test, WithPointerAnalysisAStoreThroughAPointerReachesALimitWhoseAddressIsTaken) {
  // The formal a may reach n only once n's address escapes (through *q).
  pointer_analysis = 1;
  // Storing &n through q lets the address escape, so a[i] = i may overwrite n and the limit can't
  // be trusted to stay fixed.
  std::string out = validated(
      "void f(int n, int *a, int **q)\n{\n    int i;\n    *q = &n;\n    for (i = 0; i < n; i++) { a[i] = i; }\n}\n");
  EXPECT_NE(out.find("    while ( i < n ) {\n"), std::string::npos) << out;
  EXPECT_EQ(reports, 1);
  // The same loop without the escape stays counted, which shows that the store through a is not
  // enough by itself. The second run also depends on validated() starting from a clean state.
  out = validated("void f(int n, int *a)\n{\n    int i;\n    for (i = 0; i < n; i++) { a[i] = i; }\n}\n");
  EXPECT_NE(out.find("    for ( i = 0; i<n; i++ ) {\n"), std::string::npos) << out;
  EXPECT_EQ(reports, 0);
}

TEST_F(doloop_validate_test, TheLongIndexSwitchCountsOnlyLongUnsignedIndexes) {
  // With the switch at 1, an unsigned int index is no longer treated as unsigned for this check.
  // The same descending loop from 9 to 0 becomes a WHILE loop with one message in the table above;
  // here it stays counted with none.
  before = [] { switch_block.long_index_switch = 1; };
  const std::string out =
      validated("void f(int *x)\n{\n    unsigned int u;\n    for (u = 9; u > 0; u--) { x[u] = 1; }\n}\n");
  EXPECT_NE(out.find("    for ( u = 9; u>0; u-- ) {\n"), std::string::npos) << out;
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace lor::test
