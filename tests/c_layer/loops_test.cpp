// Loops and switch statements parsed into the IR: WHILE and DO loops, do ... while, switch with its
// case targets, break, continue and the for loop's DO form.
#include <gtest/gtest.h>

#include <string>

#include "c_layer/c_for_loops.hpp"
#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "parser_test_support.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

class loops_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    stmtutil_module_init();
    stmtutil_pools_reset();
    cstmtbuild_module_init();
  }
  // Parses one function and returns the unit's dump; the IR checker must pass.
  std::string parse_function(const std::string& text) {
    parse_first_unit(text);
    const std::string check = ir_check();
    EXPECT_EQ(check, "") << text;
    return ir_dump();
  }
};

struct for_row {
  const char* loop;  // the for statement inside f(int n, unsigned long u, int *p)
  bool do_loop;      // a DO loop; otherwise a WHILE loop with message 90453
};

// The statement kinds the dump names for the loop heads.
bool has_line_with(const std::string& dump, const std::string& text) { return dump.find(text) != std::string::npos; }

TEST_F(loops_test, ForLoopsBecomeDoLoopsOnlyInTheirCountedForms) {
  const for_row rows[] = {
      {"for (i = 0; i < n; i++) a[i] = 0;", true},
      {"for (i = n; i > 0; i -= 2) a[i] = 0;", true},
      {"for (i = n; i; i--) a[i] = 0;", true},
      {"for (i = 0; i < n; i--) a[i] = 0;", false},
      {"for (i = 0; i != n; i++) a[i] = 0;", false},
      {"for (;;) a[0] = 0;", false},
      {"for (i = 0; i < n; i++) { if (a[i]) break; }", false},
      {"for (i = 0; i < n; i = j + 1) a[i] = 0;", false},
      {"for (i = 0; i < *p; i++) a[i] = 0;", false},
      {"for (; i < n; i++) a[i] = 0;", true},
      {"for (i = 0, j = 0; i < n; i++) a[i] = 0;", true},
      {"for (i = 0; i < n; i++) return;", true},
      // An unsigned strict test whose bound is not a single operand: X - 1 may wrap.
      {"for (k = 0; k < u - 1; k++) a[0] = 0;", false},
      {"for (k = 0; k < u; k++) a[0] = 0;", true},
  };
  for (const for_row& row : rows) {
    SCOPED_TRACE(row.loop);
    parser_start_clean();
    SetUp();
    const std::string dump = parse_function(
        std::string("int a[10]; int j; void f(int n, unsigned long u, int *p) { int i; unsigned long k; ") + row.loop +
        " }\n");
    EXPECT_EQ(has_line_with(dump, " do line"), row.do_loop) << dump;
    EXPECT_EQ(has_line_with(dump, " enddo line"), row.do_loop) << dump;
  }
}

TEST(loop_upper_bound_relation, FollowsTheAscendingFlag) {
  block_record up;
  up.block_flags = block_flag_ascending;
  block_record down;
  EXPECT_EQ(Citeractions_upperbound73vra(&up), 19);
  EXPECT_EQ(Citeractions_upperbound73vra(&down), 23);
}

TEST(loop_schedule, PacksTheThreeSettings) {
  EXPECT_EQ(loop_schedule_pack(0, 0, 0), 0);
  EXPECT_EQ(loop_schedule_pack(255, 5, 1000000), 255 * (1 << 23) + 5 * (1 << 20) + 1000000);
  EXPECT_EQ(loop_schedule_pack(0, 0, 7), 7);
}

}  // namespace
}  // namespace lor::test
