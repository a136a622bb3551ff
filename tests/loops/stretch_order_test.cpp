// The order of the statements in each loop body of a candidate ordering, over parsed C nests with
// the dependence arcs set by hand and the cycle step's decisions set as it would make them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "loops/order_validation_fixture.hpp"
#include "symbolic/question_matching.hpp"
#include "symbolic/questions.hpp"

namespace lor::test {
namespace {


class StretchOrder : public order_validation_fixture {
 protected:
  // A scalar read in the expression other than the one named.
  static int32_t scalar_read(const expression_node* e, int32_t other) {
    if (e == nullptr) return 0;
    const int32_t op = e->type_of_operation;
    if (op == op_ref_use) return sym_fetch(e->right_value())->rank == 0 && e->right_value() != other ? e->right_value() : 0;
    if (op_is_reference(op) || op == op_constant) return 0;
    int32_t found = op_has_left(op) ? scalar_read(e->left_node(), other) : 0;
    if (found == 0 && op_has_right(op)) found = scalar_read(e->right_node(), other);
    return found;
  }
};


// Two loops around three statements on arrays of their own: placement groups equal level counts,
// from level 0 up, or from the highest count down when a parallel statement must precede a serial
// one.
TEST_F(StretchOrder, PlacementGroupsEqualLevelCounts) {
  const std::string nest =
      "int a[9][9], b[9][9], c[9][9];\n"
      "void f(void)\n{\n    int i, j;\n"
      "    for (i = 0; i < 9; i++)\n        for (j = 0; j < 9; j++) {\n"
      "            a[i][j] = 1;\n            b[i][j] = 2;\n            c[i][j] = 3;\n        }\n}\n";
  struct {
    const char* name;
    bool parallel_to_serial;
    ints expected;  // positions of the statements 1..3
  } cases[] = {
      {"from level 0: the serial statement first", false, {2, 1, 3}},
      {"from the highest count: the serial statement last", true, {1, 3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(nest);
    const int32_t s1 = assignment(1), s2 = assignment(2), s3 = assignment(3);
    form(s1, stmt_state_cycle_free, 2);
    form(s2, stmt_state_pending, 0);
    form(s3, stmt_state_cycle_free, 2);
    if (c.parallel_to_serial) {
      // c read by b one inner iteration later: an edge from the parallel c to the serial b.
      arc(s3, s2, dep_kind_flow, directions({dir_eq, dir_lt}));
    } else {
      // An arc that no loop carries makes the stretch reorder without ordering anything.
      arc(s3, s1, dep_kind_anti, directions({dir_eq, dir_eq}));
    }
    ASSERT_TRUE(validate());
    ints got;
    for (int32_t s : order(s1)) got.push_back(s - s1 + 1);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(levels(s1), 2);
    EXPECT_EQ(levels(s2), 0);
    EXPECT_EQ(levels(s3), 2);
  }
}

TEST_F(StretchOrder, BackwardArcsOfTheParallelLoopsOnly) {
  struct {
    const char* name;
    int32_t inner_levels;
    std::uint32_t dirs;  // of the flow arc from the second statement to the first
    bool swapped;
    std::uint32_t later_dirs = 0;  // a second arc of the pair, made later (first in the list)
  } cases[] = {
      {"carried by the common parallel loop: swapped", 2, directions({dir_eq, dir_lt}), true},
      {"carried by the outer parallel loop: swapped", 2, directions({dir_lt, dir_eq}), true},
      {"carried only by the serial loop outside the parallel one: kept", 1, directions({dir_lt, dir_eq}), false},
      {"no loop carries it: kept", 2, directions({dir_eq, dir_eq}), false},
      {"an arc of the pair left to the serial loop does not hide one of the parallel loop", 1,
       directions({dir_eq, dir_lt}), true, directions({dir_lt, dir_eq})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build("int a[9][9], b[9][9], d[9][9];\nvoid f(void)\n{\n    int i, j;\n"
          "    for (i = 1; i < 9; i++)\n        for (j = 1; j < 9; j++) {\n"
          "            a[i][j] = b[i - 1][j];\n            d[i][j] = 2;\n        }\n}\n");
    const int32_t s1 = assignment(1), s2 = assignment(2);
    form(s1, stmt_state_cycle_free, c.inner_levels);
    form(s2, stmt_state_cycle_free, c.inner_levels);
    arc(s2, s1, dep_kind_flow, c.dirs);
    if (c.later_dirs != 0) arc(s2, s1, dep_kind_anti, c.later_dirs);
    ASSERT_TRUE(validate());
    EXPECT_EQ(order(s1), c.swapped ? ints({s2, s1}) : ints({s1, s2}));
  }
}

// A stretch without backward arcs keeps its lexical order whatever the levels.
TEST_F(StretchOrder, ForwardArcsKeepTheLexicalOrder) {
  build("int a[9], b[9], d[9];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 9; i++) {\n"
        "        a[i] = 1;\n        b[i] = a[i];\n        d[i] = b[i - 1];\n    }\n}\n");
  const int32_t s1 = assignment(1), s2 = assignment(2), s3 = assignment(3);
  form(s1, stmt_state_cycle_free, 1);
  form(s2, stmt_state_pending, 0);
  form(s3, stmt_state_cycle_free, 1);
  arc(s1, s2, dep_kind_flow, directions({dir_eq}));
  arc(s2, s3, dep_kind_flow, directions({dir_lt}));
  ASSERT_TRUE(validate());
  EXPECT_EQ(order(s1), ints({s1, s2, s3}));
  // Each statement's group (a and b are shared) runs serially with its serial member.
  EXPECT_EQ(levels(s1) + levels(s2) + levels(s3), 0);
}

// A parallel statement that must precede one member of a serial recurrence precedes all of it,
// so that nothing divides the recurrence's loop.
TEST_F(StretchOrder, AParallelStatementPrecedesAWholeSerialRecurrence) {
  build("int a1[9], a2[9], a3[9], a4[9], a5[9];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 9; i++) {\n"
        "        a1[i] = 1;\n        a2[i] = 2;\n        a3[i] = 3;\n        a4[i] = 4;\n        a5[i] = 5;\n"
        "    }\n}\n");
  // The recurrence r1 -> r2 -> r3 -> r1 runs serially; p, parallel, lies after it (inside the
  // serial statements' range the vector pass would make p serial too) and must precede r2.
  const int32_t r1 = assignment(1), q = assignment(2), r2 = assignment(3), r3 = assignment(4), p = assignment(5);
  for (int32_t s : {r1, q, r2, r3}) form(s, stmt_state_pending, 0);
  form(p, stmt_state_cycle_free, 1);
  arc(r1, r2, dep_kind_flow, directions({dir_eq}));
  arc(r2, r3, dep_kind_flow, directions({dir_eq}));
  arc(r3, r1, dep_kind_flow, directions({dir_lt}));
  arc(q, p, dep_kind_flow, directions({dir_eq}));
  arc(p, r2, dep_kind_flow, directions({dir_lt}));
  ASSERT_TRUE(validate());
  EXPECT_EQ(order(r1), ints({q, p, r1, r2, r3}));
}

// Two statements in a recurrence carried by the outer loop, which both run serially, parallel in
// the inner loop: the placement would put a statement parallel in both loops between them, and
// the rebuild would then make two outer loops of the one that carries the recurrence. Such an
// order is invalid.
TEST_F(StretchOrder, NoStatementParallelInALoopDividesARecurrenceOfThatLoop) {
  build("int a[9][9], b[9][9], p[9][9];\nvoid f(void)\n{\n    int i, j;\n"
        "    for (i = 1; i < 9; i++)\n        for (j = 1; j < 8; j++) {\n"
        "            p[i][j] = 1;\n            a[i][j] = b[i - 1][j + 1];\n            b[i][j] = a[i - 1][j];\n"
        "        }\n}\n");
  const int32_t par = assignment(1), x = assignment(2), y = assignment(3);
  form(par, stmt_state_cycle_free, 2);
  form(x, stmt_state_cycle_free, 1);
  form(y, stmt_state_cycle_free, 1);
  arc(x, y, dep_kind_flow, directions({dir_lt, dir_eq}));
  arc(y, x, dep_kind_flow, directions({dir_lt, dep_dir_greater}));
  arc(par, y, dep_kind_flow, directions({dir_eq, dir_eq}));
  arc(y, x, dep_kind_anti, directions({dir_eq, dir_eq}));  // reorders without ordering anything
  EXPECT_FALSE(validate());
  // Without the statement that would come between, the order stands.
  build("int a[9][9], b[9][9], p[9][9];\nvoid f(void)\n{\n    int i, j;\n"
        "    for (i = 1; i < 9; i++)\n        for (j = 1; j < 8; j++) {\n"
        "            p[i][j] = 1;\n            a[i][j] = b[i - 1][j + 1];\n            b[i][j] = a[i - 1][j];\n"
        "        }\n}\n");
  form(assignment(1), stmt_state_cycle_free, 1);
  form(assignment(2), stmt_state_cycle_free, 1);
  form(assignment(3), stmt_state_cycle_free, 1);
  arc(assignment(2), assignment(3), dep_kind_flow, directions({dir_lt, dir_eq}));
  arc(assignment(3), assignment(2), dep_kind_flow, directions({dir_lt, dep_dir_greater}));
  arc(assignment(1), assignment(3), dep_kind_flow, directions({dir_eq, dir_eq}));
  arc(assignment(3), assignment(2), dep_kind_anti, directions({dir_eq, dir_eq}));
  ASSERT_TRUE(validate());
  EXPECT_EQ(order(assignment(1)), ints({assignment(1), assignment(2), assignment(3)}));
}

// The same in a single loop: a recurrence r1, r2 that runs the stretch's own loop serially, and a
// parallel statement p, lexically first, that follows the serial s (s writes what p reads one
// iteration later) and precedes the serial q in front of r2. The placement takes the free serial
// statements first, r1 among them, then p: between r1 and r2 it would make two loops of the one
// that carries the recurrence's backward arc (every r1 before any r2 of an earlier iteration).
TEST_F(StretchOrder, NoParallelStatementDividesARecurrenceOfTheStretchsOwnLoop) {
  build("int a[9], b[9], p[9], q[9], s[9];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 9; i++) {\n"
        "        p[i] = s[i - 1];\n        a[i] = b[i - 1];\n        s[i] = 1;\n        q[i] = p[i];\n"
        "        b[i] = a[i] + q[i];\n    }\n}\n");
  const int32_t par = assignment(1), r1 = assignment(2), s0 = assignment(3), q = assignment(4), r2 = assignment(5);
  for (int32_t x : {r1, s0, q, r2}) form(x, stmt_state_pending, 0);
  form(par, stmt_state_cycle_free, 1);
  arc(s0, par, dep_kind_flow, directions({dir_lt}));
  arc(r1, r2, dep_kind_flow, directions({dir_eq}));
  arc(r2, r1, dep_kind_flow, directions({dir_lt}));
  arc(par, q, dep_kind_flow, directions({dir_eq}));
  arc(q, r2, dep_kind_flow, directions({dir_eq}));
  full_group_statements(1, 0);  // every statement a group of its own
  grouped_ = true;
  if (!validate()) return;  // no order: the ordering is refused, which is sound
  const ints chain = order(par);
  const auto from = std::find(chain.begin(), chain.end(), r1), to = std::find(chain.begin(), chain.end(), r2);
  ASSERT_TRUE(from != chain.end() && to != chain.end());
  for (auto at = std::min(from, to) + 1; at < std::max(from, to); ++at)
    EXPECT_EQ(levels(*at), 0) << "statement " << *at << " runs in parallel between the recurrence's members";
}

// A cycle of precedence edges closed through the depth-first stack is cut where the path steps
// back; the cut edge is a dependence too, so an order that reverses it is invalid (such a cycle
// means the statements cannot all run in parallel in that loop).
TEST_F(StretchOrder, ACutEdgeThatTheOrderReversesMakesItInvalid) {
  build("int a[9], b[9], c[9];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 9; i++) {\n"
        "        a[i] = 1;\n        b[i] = 2;\n        c[i] = 3;\n    }\n}\n");
  const int32_t s1 = assignment(1), s2 = assignment(2), s3 = assignment(3);
  for (int32_t s : {s1, s2, s3}) form(s, stmt_state_cycle_free, 1);
  arc(s1, s3, dep_kind_flow, directions({dir_eq}));
  arc(s3, s2, dep_kind_flow, directions({dir_lt}));
  arc(s2, s3, dep_kind_flow, directions({dir_eq}));
  EXPECT_FALSE(validate());
  // Serial in the loop, the backward arc asks for no edge: no cycle, the lexical order.
  build("int a[9], b[9], c[9];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 9; i++) {\n"
        "        a[i] = 1;\n        b[i] = 2;\n        c[i] = 3;\n    }\n}\n");
  form(assignment(1), stmt_state_cycle_free, 1);
  arc(assignment(1), assignment(3), dep_kind_flow, directions({dir_eq}));
  arc(assignment(3), assignment(2), dep_kind_flow, directions({dir_lt}));
  arc(assignment(2), assignment(3), dep_kind_flow, directions({dir_eq}));
  ASSERT_TRUE(validate());
  EXPECT_EQ(order(assignment(1)), ints({assignment(1), assignment(2), assignment(3)}));
}

class StretchConstructs : public StretchOrder {
 protected:
  // Every statement of the nest parallel in the loop (the END IF stays serial).
  void all_parallel() {
    for (int32_t s = first_; s <= last_; ++s)
      if (work_.states[s].code == stmt_state_pending) form(s, stmt_state_cycle_free, 1);
  }
};

TEST_F(StretchConstructs, AStatementForcedBeforeOneInsideAnIfLandsBeforeTheIf) {
  build("int a[9], b[10], c[9], d[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
        "        if (c[i] > 0) {\n            a[i] = b[i];\n        }\n        b[i + 1] = d[i];\n    }\n}\n");
  all_parallel();
  const int32_t open = nth(stmt_kind_block_if, 1), inside = assignment(1), close = nth(stmt_kind_end_if, 1),
                out = assignment(2);
  arc(out, inside, dep_kind_flow, directions({dir_lt}));
  ASSERT_TRUE(validate());
  EXPECT_EQ(order(open), ints({out, open, inside, close}));
}

TEST_F(StretchConstructs, APlacementThatReordersAConstructIsInvalid) {
  build("int a[9], b[10], c[9], d[9], e[9];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 9; i++) {\n"
        "        if (c[i] > 0) {\n            a[i] = b[i - 1];\n            b[i] = d[i];\n        }\n"
        "        e[i] = 3;\n    }\n}\n");
  all_parallel();
  arc(assignment(2), assignment(1), dep_kind_flow, directions({dir_lt}));
  EXPECT_FALSE(validate());
}

// A statement before an IF that must follow a statement inside it: the IF would move before a
// statement that precedes it, and the ordering is invalid, whether the IF's END IF lies in the
// loop's statement range or, ending the loop body, outside it.
TEST_F(StretchConstructs, AnIfCannotMoveBeforeAStatementThatPrecedesIt) {
  for (const char* after : {"        e[i] = 3;\n", ""}) {
    SCOPED_TRACE(after);
    build(std::string("int a[9], b[10], c[9], d[9], e[9];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 9; i++) {\n"
                      "        a[i] = b[i - 1];\n        if (c[i] > 0) {\n            b[i] = 1;\n            d[i] = 2;\n"
                      "        }\n") +
          after + "    }\n}\n");
    all_parallel();
    arc(assignment(2), assignment(1), dep_kind_flow, directions({dir_lt}));
    EXPECT_FALSE(validate());
  }
}

// The stretch between two inner loops inside an IF ends with the IF's END IF: its statements may
// change their order, and the END IF follows all of them (after its lexical predecessor it would
// leave the other one outside the IF).
TEST_F(StretchConstructs, TheEndIfOfAnIfOpenedBeforeTheStretchFollowsAllOfIt) {
  build("int a[9], b[10], d[9], e[9][9], g[9][9], c[9];\nvoid f(void)\n{\n    int i, j, k;\n"
        "    for (i = 1; i < 9; i++) {\n        if (c[i] > 0) {\n"
        "            for (j = 0; j < 9; j++)\n                e[i][j] = 0;\n"
        "            a[i] = b[i];\n            b[i + 1] = d[i];\n        }\n"
        "        for (k = 0; k < 9; k++)\n            g[i][k] = 1;\n    }\n}\n");
  ASSERT_EQ(tree_.count, 3);
  const int32_t y1 = assignment(2), y2 = assignment(3), close = nth(stmt_kind_end_if, 1);
  ASSERT_EQ(order_stretch_start_after(tree_.entry(2)), y1);
  ASSERT_EQ(order_stretch_end_before(tree_.entry(3)), close);
  all_parallel();
  form(assignment(1), stmt_state_cycle_free, 2);  // the inner loop's statement: i and j parallel
  arc(y2, y1, dep_kind_flow, directions({dir_lt}));
  ASSERT_TRUE(validate());
  EXPECT_EQ(order(y1), ints({y2, y1, close}));
  EXPECT_EQ(levels(y1), 1);
}

// Two versions: the run-time question of the loop breaks the backward arc in the first version
// only, so the first keeps the lexical order and the second swaps; both ride in the same words.
TEST_F(StretchOrder, TwoVersionsKeepBothOrders) {
  build("int a[9], x[9], b[9], d[9];\nvoid f(int n)\n{\n    int i;\n    for (i = 1; i < 9; i++) {\n"
        "        a[i] = x[i - n];\n        b[i] = d[i];\n    }\n}\n");
  switch_block.two_version_switch = 1;
  const int32_t s1 = assignment(1), s2 = assignment(2);
  form(s1, stmt_state_cycle_free, 1);
  form(s2, stmt_state_cycle_free, 1);
  dependence_arc* a = arc(s2, s1, dep_kind_flow, directions({dir_lt}));
  questions_module_init();
  questions_begin_nest(1);
  questions_set_direction(dep_dir_less);
  const int32_t n = scalar_read(statement(s1)->stmt_expression, loops_[0]->orig_loop->origloop_index);
  ASSERT_NE(n, 0);
  questions_add_scalar_const(n, op_le, 0);
  a->question = questions_group_list();
  questions_end_nest();
  int32_t list = 0;
  ASSERT_TRUE(questions_collect_for_arc(list, a, 0));
  ASSERT_TRUE(questions_arc_covered(list, a, false));
  tree_.entry(1).question = -list;
  ASSERT_TRUE(validate());
  EXPECT_EQ(order(s1, 1), ints({s1, s2}));
  EXPECT_EQ(order(s1, 2), ints({s2, s1}));
  EXPECT_EQ(work_.states[s1].prev_link, stmt_link_pack(0, s2));
  EXPECT_EQ(work_.states[s1].next_link, stmt_link_pack(s2, 0));
}

// Conditional constructs nested deeper than 80 within one stretch keep their order, whatever the
// nest's depth: the stack of openers grows with the stretch.
TEST_F(StretchConstructs, EightyOneNestedIfsInOneStretch) {
  constexpr int32_t depth = 81;
  std::string text = "int a[9], b[10], c[9], e[9], z[9];\nvoid f(void)\n{\n    int i;\n    for (i = 1; i < 9; i++) {\n"
                     "        a[i] = 1;\n        b[i + 1] = a[i];\n";
  for (int32_t k = 0; k < depth; ++k) text += "        if (c[i] > " + std::to_string(k) + ") {\n";
  text += "        e[i] = 1;\n";
  for (int32_t k = 0; k < depth; ++k) text += "        }\n";
  text += "        z[i] = 2;\n    }\n}\n";
  build(text);
  all_parallel();
  const int32_t w = assignment(1), x = assignment(2), inner = assignment(3), last = assignment(4);
  arc(x, w, dep_kind_anti, directions({dir_lt}));
  ASSERT_TRUE(validate());
  ints expected{x, w};
  for (int32_t s = x + 1; s <= last; ++s) expected.push_back(s);
  EXPECT_EQ(order(w), expected);
  EXPECT_EQ(statement(inner - 1)->type_of_statement, stmt_kind_block_if);
  EXPECT_EQ(levels(inner), 1);
}

// Statements parallel at 8, 9 and 10 levels of a ten-deep nest are placed by their level counts:
// from level 0 up, or from the highest count down when a parallel statement must precede a serial
// one. (The statements run at fewer levels lie after the others, outside the serial ranges.)
TEST_F(StretchOrder, LevelCountsAboveSeven) {
  std::string text = "int a[2][2][2][2][2][2][2][2][2][2], b[2][2][2][2][2][2][2][2][2][2],"
                     " d[2][2][2][2][2][2][2][2][2][2], e[2][2][2][2][2][2][2][2][2][2];\n"
                     "void f(void)\n{\n    int i0, i1, i2, i3, i4, i5, i6, i7, i8, i9;\n";
  std::string subscripts;
  for (int32_t k = 0; k < 10; ++k) {
    const std::string i = "i" + std::to_string(k);
    text += std::string(4 + 2 * static_cast<std::size_t>(k), ' ') + "for (" + i + " = 0; " + i + " < 2; " + i + "++)\n";
    subscripts += "[" + i + "]";
  }
  text += "    {\n        a" + subscripts + " = 1;\n        b" + subscripts + " = 2;\n        d" + subscripts +
          " = 3;\n        e" + subscripts + " = 4;\n    }\n}\n";
  const std::uint32_t none = directions({dir_eq, dir_eq, dir_eq, dir_eq, dir_eq, dir_eq, dir_eq, dir_eq, dir_eq, dir_eq});
  for (const bool parallel_to_serial : {false, true}) {
    SCOPED_TRACE(parallel_to_serial ? "from the highest count" : "from level 0");
    build(text);
    ASSERT_EQ(tree_.count, 10);
    const int32_t s10 = assignment(1), s9 = assignment(2), s8 = assignment(3), serial = assignment(4);
    form(s10, stmt_state_cycle_free, 10);
    form(s9, stmt_state_cycle_free, 9);
    form(s8, stmt_state_cycle_free, 8);
    form(serial, stmt_state_pending, 0);
    arc(serial, s10, dep_kind_anti, none);  // reorders without ordering anything
    if (parallel_to_serial) arc(s10, serial, dep_kind_flow, none);
    ASSERT_TRUE(validate());
    EXPECT_EQ(order(s8), parallel_to_serial ? ints({s10, s9, s8, serial}) : ints({serial, s8, s9, s10}));
    EXPECT_EQ(ints({levels(s8), levels(s9), levels(s10)}), ints({8, 9, 10}));
  }
}

// Order links of two versions in one word, for statement numbers far above 2,147.
TEST(StretchOrderLinks, TwoVersionLinksDoNotWrap) {
  full_stmt_state s;
  order_set_prev(s, 1, 999998);
  order_set_prev(s, 2, 5000);
  order_set_next(s, 2, 999999);
  order_set_next(s, 1, 4999);
  EXPECT_EQ(order_prev(s, 1), 999998);
  EXPECT_EQ(order_prev(s, 2), 5000);
  EXPECT_EQ(order_next(s, 1), 4999);
  EXPECT_EQ(order_next(s, 2), 999999);
  EXPECT_EQ(s.prev_link, stmt_link_pack(999998, 5000));
  order_set_prev(s, 1, 7);
  EXPECT_EQ(order_prev(s, 2), 5000);
}

}  // namespace
}  // namespace lor::test
