// IF-loops into DO loops and DO WHILE loops, through the loop-finding phase over built units: the
// layouts with their bounds and index repairs, the loops that stay IF-loops, the pieces of the
// recognition, and the WHILE shapes.
#include "restructure/iftodo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "restructure/converttodoloop.hpp"
#include "restructure/iflooptowhile.hpp"
#include "restructure/loop_finding.hpp"
#include "support/clean_state.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {


// Builds small units from source text, runs the loop-finding phase or one of its pieces on them,
// and compares what comes out. build() fills unit_ and the symbol names; listing() then walks the
// global statement chain and prints it through text() and name(). Those three share names_ and
// temp_count_, so the order of printing decides what a temporary is called. Tests that go through
// a table call fresh() before each unit, and reset the name state as well where a listing is
// compared.
class iftodo_test : public ::testing::Test {
 protected:
  void SetUp() override { start_ir(); }
  // A clean start for the next case of a table.
  static void fresh() {
    // SetUp has run only once when a table loop starts, so each case needs this. Being static, it
    // leaves names_ and temp_count_ alone; the caller clears those.
    clean_state();
    start_ir();
  }
  void TearDown() override {
    // Both values are globals that outlive the test. Restoring them here also covers a test that
    // an ASSERT ended early.
    switch_block.while_switch = 1;
    kernel_option_values.global_value[6] = 0;
  }
  void build(const std::string& text) {
    builder_options o;
    o.feature_flags = feature_scalaropt_1;
    unit_ = build_unit(text, o);
    for (auto& [name, n] : unit_.variables) names_[n] = name;
  }
  // The unit's statements as text: kinds, with assignments and DO controls written out.
  std::string listing() {
    std::string out;
    // A first pass names the DO temporaries before anything is printed. The assignment "T = n"
    // stands before its DO in the chain, so without this pass name() would meet the limit first
    // and call it W.
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      if (s->type_of_statement != stmt_kind_do) continue;
      const expression_node* c = s->stmt_expression;
      // emplace keeps a name that is already there, so a counter that is a source variable prints
      // under its own name and not as D.
      names_.emplace(c->left.node()->right.value(), "D");
      // The DO control is a list: each node holds a value on its left and the next node on its
      // right, in the order counter, start, limit, step. Two steps right and then left gives the
      // limit, the T in "DO D, i, T, 1".
      const expression_node* limit = c->right.node()->right.node()->left.node();
      if (limit->type_of_operation == op_ref_use) names_.emplace(limit->right.value(), "T");
    }
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      // The source and sink only bracket the unit, so the expected texts leave them out.
      if (k == stmt_kind_flow_source || k == stmt_kind_flow_sink) continue;
      if (!out.empty()) out += "; ";
      if (k == stmt_kind_assignment) {
        out += text(s->stmt_expression->left.node()) + " = " + text(s->stmt_expression->right.node());
      } else if (k == stmt_kind_do) {
        const expression_node* c = s->stmt_expression;
        out += "DO " + text(c->left.node());
        for (c = c->right.node(); c != nullptr; c = c->right.node()) out += ", " + text(c->left.node());
      } else if (k == stmt_kind_do_while) {
        out += "DO WHILE (" + text(s->stmt_expression) + ")";
      } else if (k == stmt_kind_end_do) {
        out += "END DO";
      } else if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
        out += ir_kind_name(k) + " (" + text(s->stmt_expression) + ")";
      } else if (k == stmt_kind_target && s->label != 0 && label_name(s->label) != "") {
        // Only a target whose label came from the source text prints as "10:". A target made by a
        // conversion falls through to the plain kind name "target", which is how the expected
        // texts tell the two apart.
        out += label_name(s->label) + ":";
      } else {
        out += ir_kind_name(k);
      }
    }
    return out;
  }
  // Searches the builder's label table backwards, from number to source text. The empty result
  // marks a label that the source text did not have.
  std::string label_name(int32_t label) {
    for (auto& [t, n] : unit_.labels)
      if (n == label) return t;
    return "";
  }
  // Adds no parentheses of its own: only an op_paren node prints them, so trees nested in
  // different ways can give the same text. A null operand prints as "?" and an unlisted operator
  // as "op" with its number, so odd trees show up in the comparison.
  std::string text(const expression_node* e) {
    if (e == nullptr) return "?";
    const int32_t op = e->type_of_operation;
    if (op >= op_ref_use && op <= op_ref_read) return name(e->right.value());
    if (op == op_constant) return std::to_string(e->left.value());
    // The keys are operator numbers. 18 to 23 are the relations, and the tables further down use
    // the same numbers for them.
    static const std::map<int32_t, std::string> infix = {{11, "+"}, {12, "-"}, {13, "*"}, {18, "<"}, {19, "<="},
                                                         {20, "=="}, {21, "!="}, {22, ">"}, {23, ">="}};
    auto i = infix.find(op);
    if (i != infix.end()) return text(e->left.node()) + " " + i->second + " " + text(e->right.node());
    if (op == op_negate) return "-" + text(e->right.node());
    // The operand may hang on either side of the node, so the side is asked for first.
    if (op == op_paren) return "(" + text(op_has_left(op) ? e->left.node() : e->right.node()) + ")";
    if (op == op_not) return ".NOT. " + text(e->right.node());
    if (op == op_intrinsic_call) {
      std::string out = std::to_string(e->left.value()) + "(";
      // The arguments form a list linked through the right operand. The walk ends at a node whose
      // operator has no right operand, without reading that field.
      for (const expression_node* c = e->right.node(); c != nullptr; c = op_has_right(c->type_of_operation) ? c->right.node() : nullptr)
        out += (out.back() == '(' ? "" : ", ") + text(op_has_left(c->type_of_operation) ? c->left.node() : nullptr);
      return out + ")";
    }
    return "op" + std::to_string(op);
  }
  // A DO's counter is D and its limit T; other temporaries are named in the order met.
  std::string name(int32_t n) {
    // A name once given is stored, so the same symbol prints alike throughout one listing and in a
    // second call. The fourth temporary and those after it all print as Z, so an expected text can
    // tell at most three others from it.
    auto it = names_.find(n);
    if (it != names_.end()) return it->second;
    static const char* const temps[] = {"W", "U", "V", "Z"};
    const std::string t = temps[temp_count_ < 4 ? temp_count_ : 3];
    ++temp_count_;
    names_[n] = t;
    return t;
  }
  ir_unit unit_;
  std::map<int32_t, std::string> names_;
  int32_t temp_count_ = 0;
};

// The original step stays in the body and D only counts the trips, so i must still end with the
// value the IF-loop gave it. In layout 1 with n = 3, the IF-loop adds i = 2 and 3 and leaves with
// i = 4. The DO runs D from i + 1 = 2 to 3, two trips that bring i to 3, and the added step after
// enddo makes it 4. Layout 0 needs no such repair: three trips already take i from 1 to 4.
TEST_F(iftodo_test, layouts_become_do_loops) {
  const struct {
    const char* what;
    const char* loop;
    const char* expected;
  } cases[] = {
      {"layout 0: test at the top, step at the bottom",
       "10:\nif (i > n) goto 20\nx = x + i\ni = i + 1\ngoto 10\n20:\nwrite x",
       "i = 1; 10:; T = n; DO D, i, T, 1; null; x = x + i; i = i + 1; target; continue; enddo; 20:; write"},
      {"layout 1: step, then the test",
       "10:\ni = i + 1\nif (i > n) goto 20\nx = x + i\ngoto 10\n20:\nwrite x",
       "i = 1; 10:; T = n; DO D, i + 1, T, 1; null; i = i + 1; x = x + i; target; continue; enddo; i = i + 1; 20:; "
       "write"},
      {"layout 0 with a decreasing index",
       "10:\nif (i < n) goto 20\nx = x + i\ni = i - 2\ngoto 10\n20:\nwrite x",
       "i = 1; 10:; T = n; DO D, i, T, -2; null; x = x + i; i = i - 2; target; continue; enddo; 20:; write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    // A symbol number that occurs again in this unit would otherwise keep its old name, since
    // listing() does not overwrite names for D and T.
    names_.clear();
    temp_count_ = 0;
    build(std::string("i = 1\n") + c.loop);
    loop_finding_phase();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(listing(), c.expected);
    const std::vector<int32_t> m = queued_messages();
    EXPECT_NE(std::find(m.begin(), m.end(), 70306), m.end());
    EXPECT_NE(std::find(m.begin(), m.end(), 70167), m.end());
  }
}

TEST_F(iftodo_test, guards_and_jump_flags) {
  // Kernel option 6 guards a top-tested loop by its trip count.
  kernel_option_values.global_value[6] = 1;
  build("i = 1\n10:\nif (i > n) goto 20\nx = x + i\ni = i + 1\ngoto 10\n20:\nwrite x");
  loop_finding_phase();
  EXPECT_IR_CONSISTENT();
  const std::string guarded = listing();
  // Fragments are checked here and not the whole listing, so the exact form of the guard
  // expression is left open.
  EXPECT_NE(guarded.find("if ("), std::string::npos) << guarded;
  EXPECT_EQ(guarded.find("tc#"), std::string::npos) << guarded;
  // The guard's count may be 0: a loop whose test fails at once still runs no trip.
  EXPECT_NE(guarded.find("465("), std::string::npos) << guarded;
  // listing() joins statements with "; ", so this fragment would be a call with last argument 1
  // standing directly before the guard, that is, a count that cannot fall below 1.
  EXPECT_EQ(guarded.find(", 1); if ("), std::string::npos) << guarded;

  // A second exit out of the loop: the jump leaves the DO loop, which records it.
  kernel_option_values.global_value[6] = 0;
  fresh();
  names_.clear();
  build("i = 1\n10:\nif (i > n) goto 20\nx = x + i\nif (x > 50) goto 20\ni = i + 1\ngoto 10\n20:\nwrite x");
  loop_finding_phase();
  EXPECT_IR_CONSISTENT();
  const block_record* loop = nullptr;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_do) loop = s->block;
  // The lines below dereference the block, so the test has to end here when no DO was made.
  ASSERT_NE(loop, nullptr) << listing();
  constexpr std::uint32_t exits = block_flag_entered_from_outside | block_flag_extended_range | block_flag_early_exit;
  // Comparing the masked value with the whole mask asks for all three flags; a test for nonzero
  // would pass with just one of them.
  EXPECT_EQ(loop->block_flags & exits, exits);
  EXPECT_NE(loop->block_flags & block_flag_ascending, 0u);
}

// With i = 1 and n = 5 the body runs for i = 1, 2, 3 and 4, so the last counter value is n - 1 =
// 4. With n = 0 the body still runs once, which is why the start value i takes part in the limit
// beside n - 1. Both layouts give one text, since leaving on i >= n is the same as going on while
// i < n.
TEST_F(iftodo_test, bottom_tested_loops_run_at_least_once) {
  const struct {
    const char* what;
    const char* loop;
  } cases[] = {
      {"layout 2: the test jumps back", "10:\nx = x + i\ni = i + 1\nif (i < n) goto 10\n20:\nwrite x"},
      {"layout 4: the test leaves, then the jump back", "10:\nx = x + i\ni = i + 1\nif (i >= n) goto 20\ngoto 10\n20:\nwrite x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    // temp_count_ needs no reset here: the expected text holds no temporaries besides D and T.
    names_.clear();
    build(std::string("i = 1\n") + c.loop);
    loop_finding_phase();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(listing(), "i = 1; 10:; T = 464(i, n - 1); DO D, i, T, 1; null; x = x + i; i = i + 1; target; continue; "
                         "enddo; 20:; write");
  }
}

// Each case breaks one condition for a trip count known on entry. Doubling gives i = 1, 2, 4, and
// k - i with k = 1 swings between 1 and 0, so neither has a constant step. Two steps on one path
// leave no single increment. A variable in COMMON may be changed by the called routine, so neither
// the index nor the increment can be relied on after the call.
TEST_F(iftodo_test, loops_that_stay_if_loops) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"arithmetic IF exit", "10:\nx = x + i\ni = i + 1\nif (i - n) 10, 20, 20\n20:\nwrite x"},
      {"expression in the exit test", "10:\nif (i + 1 > n) goto 20\nx = x + i\ni = i + 1\ngoto 10\n20:\nwrite x"},
      {"two steps on one path", "10:\nif (i > n) goto 20\ni = i + 1\nx = x + i\ni = i + 1\ngoto 10\n20:\nwrite x"},
      {"multiplying step", "10:\nif (i > n) goto 20\nx = x + i\ni = i * 2\ngoto 10\n20:\nwrite x"},
      {"increment assigned in the loop", "10:\nif (i > n) goto 20\nk = k + 1\ni = i + k\ngoto 10\n20:\nwrite x"},
      {"index on the right of a minus", "10:\nif (i > n) goto 20\nx = x + i\ni = k - i\ngoto 10\n20:\nwrite x"},
      {"increasing index that goes on while above", "10:\nif (i < n) goto 20\nx = x + i\ni = i + 1\ngoto 10\n20:\nwrite x"},
      {"equality exit", "10:\nif (i != n) goto 20\nx = x + i\ni = i + 1\ngoto 10\n20:\nwrite x"},
      {"exit that does not lead after the loop",
       "10:\nif (i > n) goto 30\nx = x + i\ni = i + 1\ngoto 10\n20:\nwrite x\n30:\nwrite i"},
      {"piece of the body after the loop",
       "10:\nif (i > n) goto 20\ngoto 40\n30:\ni = i + 1\ngoto 10\n20:\nwrite x\nstop\n40:\nx = x + i\ngoto 30"},
      {"call-visible index used after a call",
       "common /c/ i\n10:\nif (i > n) goto 20\ncall f(x)\nx = x + i\ni = i + 1\ngoto 10\n20:\nwrite x"},
      {"call-visible increment used after a call",
       "common /c/ k\n10:\nif (i > n) goto 20\ncall f(x)\ni = i + k\ngoto 10\n20:\nwrite x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    build(std::string("i = 1\nk = 1\n") + c.text);
    const std::string before = ir_kinds();
    // With the WHILE conversion switched off, a loop in the result can only come from the DO
    // conversion under test.
    switch_block.while_switch = 0;
    loop_finding_phase();
    EXPECT_IR_CONSISTENT();
    // A DO between other statements has a space on both sides in this text, so either search would
    // find it.
    EXPECT_EQ(ir_kinds().find("do "), std::string::npos) << ir_kinds();
    EXPECT_EQ(ir_kinds().find(" do"), std::string::npos) << ir_kinds();
  }
}

// Runs partition and discovery by hand, because the whole phase would have dropped its loop table
// before the bound could be asked for. The relation tables must be set up first, as the bound
// search mirrors and negates with them.
TEST_F(iftodo_test, index_on_the_right_mirrors_the_relation) {
  build("i = 1\n@h 10:\n@x if (n < i) goto 20\nx = x + i\ni = i + 1\ngoto 10\n20:\nwrite x");
  relopcodes_module_init();
  int32_t last = 0;
  ASSERT_FALSE(loop_finding_by_stmt_type(last, 2600));
  int32_t if_loops = 0;
  loop_finding_discover(if_loops);
  found_loop_record* loop = loop_finding_loop_at(loop_finding_node_of(unit_["h"], 0));
  ASSERT_NE(loop, nullptr);
  int32_t relation = 0;
  expression_node* bound = nullptr;
  ASSERT_TRUE(iftodo_find_bound(loop, unit_.symbol("i"), unit_["x"], relation, bound));
  EXPECT_EQ(relation, 19);  // <=: the mirror of < is >, negated as the test leaves on true
  EXPECT_EQ(text(bound), "n");
  // The fixture's TearDown does not touch the loop finder, so the test drops the tables it filled.
  loop_finding_module_reset();
}

// The rows show how a chain of terms folds into one operator and one increment. With i = 10 and k
// = 3, i - 2 - k is 5, the same as 10 - (2 + 3), hence operator 12 with "2 + k"; i - 2 + k is 11,
// the same as 10 + (3 - 2), hence operator 11 with "k - 2". An index that is subtracted, used
// twice, absent or inside parentheses is refused.
TEST_F(iftodo_test, increments_found_in_step_values) {
  const struct {
    const char* value;
    bool ok;
    int32_t op;
    const char* increment;
  } cases[] = {
      {"i + 1", true, 11, "1"},       {"i - k", true, 12, "k"},       {"k + i", true, 11, "k"},
      {"i + 2 + k", true, 11, "2 + k"}, {"i - 2 - k", true, 12, "2 + k"}, {"i - 2 + k", true, 11, "k - 2"},
      {"k + (i - 3)", false, 0, ""},  {"k - i", false, 0, ""},        {"i + i", false, 0, ""},
      {"k * 2", false, 0, ""},
  };
  build("x = 1");
  const int32_t i = ir_variable(unit_, "i");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    expression_node* e = build_expression(unit_, c.value);
    // Names are collected again after each expression, since building it can add variables to the
    // unit; one without a name would print as a temporary.
    for (auto& [name, n] : unit_.variables) names_[n] = name;
    int32_t op = 0;
    expression_node* inc = nullptr;
    bool found = false;
    EXPECT_EQ(iftodo_find_increment(i, e, op, inc, found, true), c.ok);
    // A refused value has no operator or increment to compare.
    if (!c.ok) continue;
    EXPECT_EQ(op, c.op);
    EXPECT_EQ(text(inc), c.increment);
  }
}

// The labels come first in rising order and the jumps back in falling order, so loop 202 is
// innermost and loop k encloses all loops with higher numbers. This gives a true nest of depth
// 202, not 202 loops in a row.
TEST_F(iftodo_test, a_nest_of_202_loops_stops_the_conversion) {
  std::string text = "i = 1\n";
  for (int32_t k = 1; k <= 202; ++k) text += std::to_string(k) + ":\n";
  text += "x = x + 1\n";
  for (int32_t k = 202; k >= 1; --k) text += "if (x < " + std::to_string(k) + ") goto " + std::to_string(k) + "\n";
  build(text);
  loop_finding_phase();
  EXPECT_TRUE(iftodo_stopped_too_deep());
  const std::vector<int32_t> m = queued_messages();
  EXPECT_NE(std::find(m.begin(), m.end(), 230402), m.end()) << testing::PrintToString(m);
  // Message 70712 is the one a finished DO WHILE conversion queues in the shape 2 test, so its
  // absence shows that this conversion did not go ahead either.
  EXPECT_EQ(std::find(m.begin(), m.end(), 70712), m.end());
}

// The form depends on the pair, not on either number alone: relation 23 gives b in layout 1, b_o_0
// in layout 6 and b_o_1 in layout 2. No unit is built, as the lookup takes just the two numbers.
TEST_F(iftodo_test, upper_bound_table) {
  using f = upper_bound_form;
  const struct {
    int32_t layout;
    int32_t relation;
    f form;
  } cases[] = {
      {1, 18, f::b_o_1},   {1, 21, f::b_o_i},     {1, 23, f::b},       {0, 19, f::b_o_0},   {6, 23, f::b_o_0},
      {2, 23, f::b_o_1},   {4, 19, f::b_o_1},     {0, 20, f::b_o_i},   {2, 20, f::b_o_i},   {7, 21, f::b_o_1_or_i},
      {7, 22, f::b_o_i_s_1}, {0, 18, f::b_o_1},   {6, 22, f::b_o_1},   {2, 18, f::b},       {4, 22, f::b},
      {3, 23, f::b_o_1_s_i}, {5, 19, f::b_o_1_s_i}, {5, 20, f::b},     {3, 18, f::b_o_i},   {5, 21, f::b_o_i},
  };
  for (const auto& c : cases)
    EXPECT_EQ(converttodoloop_upper_form(c.layout, c.relation), c.form) << c.layout << " " << c.relation;
}

// The jump back on a > x turns into its negation, which clears the control variable. W starts at
// 1, so the body runs once before anything is tested, as in the source. With a = 3 and x = 1 the
// first trip makes x = 2 and a = 1; then 1 <= 2 sets W to 0 and the loop ends.
TEST_F(iftodo_test, shape_2_loop_becomes_a_do_while_loop) {
  build(
      "i = 1\n"
      "10:\n"
      "if (a > 0) then\n"
      "x = x + 1\n"
      "endif\n"
      "a = a - x\n"
      "if (a > x) goto 10\n"
      "write x");
  loop_finding_phase();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(listing(),
            "i = 1; 10:; W = 1; DO WHILE (W == 1); if (a > 0); x = x + 1; endif; a = a - x; logical-if (a <= x); "
            "W = 0; end-logical-if; END DO; write");
  const std::vector<int32_t> m = queued_messages();
  EXPECT_NE(std::find(m.begin(), m.end(), 70712), m.end());
  EXPECT_NE(std::find(m.begin(), m.end(), 70713), m.end());
}

// The exit lies in the middle of the body, so the doubling of a must not run on the leaving trip.
// With x = 6 the test x <= 5 fails, W becomes 0 and a goto follows before a = a * 2 is reached.
// listing() prints a goto without its destination, so the text fixes the order of the statements
// and not where the jumps land.
TEST_F(iftodo_test, shape_1_loop_left_by_a_jump_becomes_a_do_while_loop) {
  build(
      "10:\n"
      "if (a > 0) then\n"
      "x = x + 1\n"
      "endif\n"
      "if (x > 5) goto 20\n"
      "a = a * 2\n"
      "goto 10\n"
      "20:\n"
      "write x");
  loop_finding_phase();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(listing(),
            "10:; W = 1; DO WHILE (W == 1); if (a > 0); x = x + 1; endif; logical-if (x <= 5); goto; end-logical-if; "
            "W = 0; goto; target; a = a * 2; target; END DO; 20:; write");
}

TEST_F(iftodo_test, without_a_block_if_or_with_the_switch_off_the_loop_stays) {
  const char* const texts[] = {"10:\na = a * 2\nif (a < x) goto 10\nwrite x",
                               "10:\nif (a > 0) then\nx = x + 1\nendif\na = a * x\nif (a > x) goto 10\nwrite x"};
  for (int32_t k = 0; k < 2; ++k) {
    fresh();
    build(texts[k]);
    // Each case takes away one condition. The first has the switch on but no block IF; the second
    // has a block IF but the switch off.
    switch_block.while_switch = k == 0 ? 1 : 0;
    loop_finding_phase();
    // The multiplying steps keep the DO conversion out as well, so any "do" in the text is a
    // failure.
    EXPECT_EQ(ir_kinds().find("do"), std::string::npos) << ir_kinds();
  }
}

TEST_F(iftodo_test, block_and_condition_tests) {
  build("@f 10:\nif (a > 0) then\nx = 1\n@g endif");
  EXPECT_TRUE(iflooptowhile_block_ifs_balanced(unit_["f"], unit_["g"]));
  // The range here is the target alone. Having no unmatched IF is not enough: a range with no
  // block IF at all is refused.
  EXPECT_FALSE(iflooptowhile_block_ifs_balanced(unit_["f"], unit_["f"]));
  const struct {
    const char* e;
    bool ok;
  } cases[] = {{"a < b", true}, {"a", false}, {"p", true}, {"(a == b)", true}, {"a + b", false}, {".NOT. p", true}};
  // p must have its type before the expressions are built. With it p is accepted as a condition by
  // itself, while a, left with its default type, is not.
  ir_typed_variable(unit_, "p", 9);
  for (const auto& c : cases) EXPECT_EQ(iflooptowhile_condition_usable(build_expression(unit_, c.e)), c.ok) << c.e;
}

}  // namespace
}  // namespace lor::test
