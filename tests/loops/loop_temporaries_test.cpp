// The temporaries checks over the nest tree, over parsed C with the states set by hand: the
// statements whose dependences are all output dependences, the fusibility of the temporaries
// statements of a stretch, the flags of the stretch check, the serial ranges of the vector pass,
// the group under a run-time question and the outermost loop of a statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "loops/loop_temporaries.hpp"
#include "induction/structexp.hpp"
#include "loops/order_validation_fixture.hpp"

namespace lor::test {
namespace {

class Temporaries : public order_validation_fixture {
 protected:
  // The groups, the tables of one validation over the nest, the owners loaded from the first tree,
  // the loop bodies in their lexical order: the state the checks run in.
  void tables() {
    full_group_statements(first_, last_);
    grouped_ = true;
    for (int32_t s = first_; s <= last_; ++s)
      if (saved_[s].code >= stmt_state_pending && work_.states[s].code >= stmt_state_pending) {
        work_.states[s].code = saved_[s].code;
        work_.states[s].parallel_levels = saved_[s].parallel_levels;
      }
    order_assign_owners();
    ASSERT_TRUE(order_reorder_loop_bodies(&tree_, 1, work_.states, true));
    loop_temporaries_module_init();
    loop_temporaries_make_tables(&tree_, last_, tree_.count);
    loop_temporaries_clear_flags();
  }
  void order_assign_owners() {
    const full_stmt_states keep = work_.states;
    structexp_expand_reference(work_.states, work_.owners, &tree_);
    work_.states = keep;
  }
  void TearDown() override {
    loop_temporaries_module_release();
    order_validation_fixture::TearDown();
  }
  int32_t walk() { return loop_temporaries_validate_walk(&tree_, 1, work_.states, work_.owners, true, false); }
  void temporaries(int32_t s) { full_group_set_word(s, -s); }
};

TEST_F(Temporaries, StatementsWithOnlyOutputDependences) {
  struct {
    const char* name;
    std::vector<std::uint32_t> arcs;  // kinds of arcs into the statement
    std::uint32_t flags;
    int32_t code;
  } cases[] = {
      {"no arcs", {}, stmt_flag_fwdsub_definition, stmt_state_cycle_broken},
      {"only output arcs", {dep_kind_output, dep_kind_output}, stmt_flag_fwdsub_definition, stmt_state_cycle_broken},
      {"a flow arc", {dep_kind_output, dep_kind_flow}, stmt_flag_fwdsub_definition, stmt_state_cycle_free},
      {"not placed by forward substitution", {}, 0, stmt_state_cycle_free},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build("int a[9], b[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
          "        a[i] = 1;\n        b[i] = a[i];\n    }\n}\n");
    const int32_t s = assignment(2);
    statement(s)->stmt_flags |= c.flags;
    for (const std::uint32_t kind : c.arcs) arc(assignment(1), s, kind, directions({dir_eq}));
    work_.states[s].code = stmt_state_cycle_free;
    loop_temporaries_mark_output_only(work_.states, first_, last_);
    EXPECT_EQ(code(s), c.code);
  }
}

TEST(TemporariesForms, SixSevenAndTenAreOneFormForFusing) {
  const int32_t forms[][2] = {{6, 6}, {7, 6}, {10, 6}, {8, 8}, {5, 5}, {11, 11}, {70, 70}, {0, 0}};
  for (const auto& f : forms) EXPECT_EQ(loop_temporaries_execution_form(f[0]), f[1]) << f[0];
}

// Two temporaries statements of one group in a stretch with different levels: every parallel
// statement from the first of them in the order to the last temporaries statement runs serially;
// with equal levels nothing changes.
TEST_F(Temporaries, AGroupOfTemporariesStatementsKeepsOneForm) {
  for (const int32_t second : {1, 2}) {
    SCOPED_TRACE(second);
    build("int a[9][9], b[9][9], c[9][9], d[9][9];\nvoid f(void)\n{\n    int i, j;\n"
          "    for (i = 0; i < 9; i++)\n        for (j = 0; j < 9; j++) {\n"
          "            a[i][j] = 1;\n            c[i][j] = 2;\n            b[i][j] = a[i][j];\n"
          "            d[i][j] = 3;\n        }\n}\n");
    const int32_t t1 = assignment(1), mid = assignment(2), t2 = assignment(3), after = assignment(4);
    form(t1, stmt_state_cycle_free, 2);
    form(mid, stmt_state_cycle_free, 2);
    form(t2, stmt_state_cycle_free, second);
    form(after, stmt_state_cycle_free, 2);
    tables();
    EXPECT_EQ(walk(), second == 1 ? 2 : 1);
    if (second == 1) {
      EXPECT_EQ(ints({code(t1), code(mid), code(t2), code(after)}), ints({5, 5, 5, 6}));
    } else {
      EXPECT_EQ(ints({code(t1), code(mid), code(t2), code(after)}), ints({6, 6, 6, 6}));
    }
  }
}

// The first temporaries statement serial, with an IF open before it in the order (the IF-to-
// intrinsic IF is no construct of its own here): the parallel statements before it run serially.
TEST_F(Temporaries, ParallelStatementsBeforeAnOpenIfAndASerialTemporariesStatement) {
  build("int a[9], b[9], c[9], x[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
        "        x[i] = 1;\n        if (c[i] > 0) {\n            a[i] = 2;\n        }\n        b[i] = 3;\n    }\n}\n");
  const int32_t x = assignment(1), open = nth(stmt_kind_block_if, 1), t = assignment(2), b = assignment(3);
  statement(open)->stmt_flags |= stmt_flag_conditional_assignment;
  form(x, stmt_state_cycle_free, 1);
  form(open, stmt_state_cycle_free, 1);
  form(t, stmt_state_pending, 0);
  form(b, stmt_state_cycle_free, 1);
  tables();
  temporaries(t);
  EXPECT_EQ(walk(), 2);
  EXPECT_EQ(ints({code(x), code(open), code(t), code(b)}), ints({5, 5, 5, 6}));
}

// A statement of a concurrentization group met after a temporaries statement rejects any later
// temporaries statement of the walk.
TEST_F(Temporaries, AGroupFormAfterTemporariesRejectsLaterTemporaries) {
  for (const bool group_form : {true, false}) {
    SCOPED_TRACE(group_form ? "a group form between" : "a plain form between");
    build("int a[9], b[9], c[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
          "        a[i] = 1;\n        b[i] = 2;\n        c[i] = 3;\n    }\n}\n");
    form(assignment(1), stmt_state_cycle_free, 1);
    form(assignment(2), group_form ? 70 : stmt_state_cycle_free, 1);
    form(assignment(3), stmt_state_cycle_free, 1);
    tables();
    temporaries(assignment(1));
    temporaries(assignment(3));
    EXPECT_EQ(walk(), group_form ? 0 : 1);
  }
}

// The vector pass's serial ranges: a loop that statements run serially at two levels of the
// chosen trees (distributed, then moved inside another loop) rejects the ordering.
TEST_F(Temporaries, ALoopRunSeriallyAtTwoLevelsRejects) {
  for (const int32_t inner_levels : {0, 1}) {
    SCOPED_TRACE(inner_levels);
    build("int a[9], b[9][9];\nvoid f(void)\n{\n    int i, j;\n    for (i = 0; i < 9; i++) {\n"
          "        a[i] = 1;\n        for (j = 0; j < 9; j++)\n            b[i][j] = 2;\n    }\n}\n");
    const int32_t s1 = assignment(1), s2 = assignment(2);
    form(s1, stmt_state_pending, 0);
    form(s2, inner_levels == 0 ? stmt_state_pending : stmt_state_cycle_free, inner_levels);
    // i { s1 } then j { i { s2 } }.
    loop_nest_tree moved;
    moved.count = 3;
    moved.entries.assign(3, full_loop_record{});
    full_loop_record &i1 = moved.entry(1), &j = moved.entry(2), &i2 = moved.entry(3);
    i1 = tree_.entry(1);
    i1.last_stmt = s1;
    i1.next_sibling = 2;
    j = tree_.entry(2);
    j.level = 1;
    j.parent = 0;
    j.prev_sibling = 1;
    i2 = tree_.entry(1);
    i2.level = 2;
    i2.parent = 2;
    i2.first_stmt = i2.last_stmt = s2;
    tree_.entry(1).current_alternative = &moved;
    tables();
    loop_temporaries_level_array().assign(loop_temporaries_level_array().size(), nullptr);
    EXPECT_EQ(loop_temporaries_serial_ranges_walk(&tree_, 1, work_.states, work_.owners, true), inner_levels == 1);
  }
}

TEST_F(Temporaries, AGroupUnderARunTimeQuestion) {
  build("int a[9], b[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
        "        a[i] = 1;\n        b[i] = a[i];\n    }\n}\n");
  form(assignment(1), stmt_state_cycle_free, 1);
  form(assignment(2), stmt_state_cycle_free, 1);
  tables();
  EXPECT_FALSE(loop_temporaries_group_under_question(work_.states, first_, last_, work_.owners));
  tree_.entry(1).question = 3;
  EXPECT_TRUE(loop_temporaries_group_under_question(work_.states, first_, last_, work_.owners));
  // The validation with two versions drops such an ordering.
  switch_block.two_version_switch = 1;
  loop_temporaries_module_release();
  EXPECT_FALSE(validate());
}

TEST_F(Temporaries, TheOutermostLoopOfAStatement) {
  build("int a[9][9];\nvoid f(void)\n{\n    int i, j;\n    for (i = 0; i < 9; i++)\n"
        "        for (j = 0; j < 9; j++)\n            a[i][j] = 1;\n}\n");
  form(assignment(1), stmt_state_cycle_free, 2);
  tables();
  const loop_temporaries_outer_loop of_statement = loop_temporaries_outer_loop_of(&tree_, work_.states, assignment(1), work_.owners);
  EXPECT_EQ(of_statement.loop, loops_[0]);
  EXPECT_EQ(of_statement.entry, 1);
  // A loop head by its loop block.
  const int32_t inner_head = nth(stmt_kind_do, 2);
  const loop_temporaries_outer_loop of_head = loop_temporaries_outer_loop_of(&tree_, work_.states, inner_head, work_.owners);
  EXPECT_EQ(of_head.loop, loops_[0]);
  EXPECT_EQ(of_head.entry, 1);
}

}  // namespace
}  // namespace lor::test
