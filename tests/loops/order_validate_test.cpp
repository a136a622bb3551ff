// The validation of a loop order over parsed C nests, the cycle step's decisions set by hand: the
// group, construct, invariant-IF, minimum-iterations, ELSE IF, induction-update and output-only
// rules, the temporaries and jump checks that reject, and branch handling under its switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/index_expressions.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "loops/loop_temporaries.hpp"
#include "loops/order_validation_fixture.hpp"
#include "parallel/loop_reasons.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {


class Validation : public order_validation_fixture {
 protected:
  // Every statement still to schedule parallel at the given levels.
  void all_parallel(int32_t k) {
    for (int32_t s = first_; s <= last_; ++s)
      if (work_.states[s].code == stmt_state_pending) form(s, stmt_state_cycle_free, k);
  }
  void flag(int32_t s, std::uint32_t bits) { statement(s)->stmt_flags |= bits; }
  ints all_levels(const ints& items) const {
    ints out;
    for (int32_t s : items) out.push_back(levels(s));
    return out;
  }
};

const char* const three_loops_one_body =
    "int a[9][9][9], x[9][9][9], y[9][9][9], z[9][9][9];\nvoid f(void)\n{\n    int i, j, k;\n"
    "    for (i = 0; i < 9; i++)\n        for (j = 0; j < 9; j++)\n            for (k = 0; k < 9; k++) {\n"
    "                a[i][j][k] = x[i][j][k];\n                y[i][j][k] = a[i][j][k];\n"
    "                z[i][j][k] = a[i][j][k];\n            }\n}\n";
const char* const serial_member_outside =
    "int a[9][9][9], x[9][9][9], y[9][9][9], z[9][9];\nvoid f(void)\n{\n    int i, j, k;\n"
    "    for (i = 0; i < 9; i++)\n        for (j = 0; j < 9; j++) {\n            for (k = 0; k < 9; k++) {\n"
    "                a[i][j][k] = x[i][j][k];\n                y[i][j][k] = a[i][j][k];\n            }\n"
    "            z[i][j] = a[i][j][0];\n        }\n}\n";

// The statements sharing a (one group) run at the levels that the loops their serial member runs
// serially leave to all of them.
TEST_F(Validation, AGroupRunsAtTheLevelsItsSerialMemberLeaves) {
  struct {
    const char* name;
    const char* text;
    ints expected;
  } cases[] = {
      {"the serial member in the same loop: all serial", three_loops_one_body, {0, 0, 0}},
      {"the serial member in the next outer loop: one level each", serial_member_outside, {1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(c.text);
    const int32_t s1 = assignment(1), s2 = assignment(2), s3 = assignment(3);
    form(s1, stmt_state_cycle_free, 3);
    form(s2, stmt_state_cycle_free, 2);
    stays_serial(s3);
    ASSERT_TRUE(validate());
    EXPECT_EQ(all_levels({s1, s2, s3}), c.expected);
    // The same ordering validated again gives the same states: the ring's marks of the first call
    // do not let the second pass the group over.
    const std::vector<full_stmt_state> once(work_.states.cells);
    ASSERT_TRUE(validate());
    for (int32_t s = first_; s <= last_; ++s) {
      EXPECT_EQ(work_.states[s].code, once[static_cast<std::size_t>(s - 1)].code) << s;
      EXPECT_EQ(work_.states[s].parallel_levels, once[static_cast<std::size_t>(s - 1)].parallel_levels) << s;
    }
  }
}

// minvector 100: statements whose parallel loops have constant trip counts whose product is
// smaller run serially, with reason 30 and the parameter 100 on their innermost loop.
TEST_F(Validation, TooFewIterationsForTheMinimumVectorLength) {
  struct {
    const char* name;
    const char* bounds;  // of the inner loop
    bool serial;
  } cases[] = {
      {"10 x 5", "j = 0; j < 5; j++", true},
      {"10 x 10", "j = 0; j < 10; j++", false},
      {"10 x n", "j = 0; j < n; j++", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(std::string("int a[10][10];\nvoid f(int n)\n{\n    int i, j;\n    for (i = 0; i < 10; i++)\n        for (") +
          c.bounds + ")\n            a[i][j] = 0;\n}\n");
    loops_[1]->min_vector_length = 100;
    const int32_t s = assignment(1);
    form(s, stmt_state_cycle_free, 2);
    ASSERT_TRUE(validate());
    EXPECT_EQ(levels(s), c.serial ? 0 : 2);
    const original_loop_record* orig = loops_[1]->orig_loop;
    ASSERT_NE(orig, nullptr);
    EXPECT_EQ(orig->vector_reason, c.serial ? cand_reason_few_iterations : 0);
    EXPECT_EQ(orig->vector_reason_parameter, c.serial ? 100 : 0);
  }
  EXPECT_EQ(cand_reason_of(cand_reason_few_iterations).loop_message, 130435);
}

TEST_F(Validation, ConstantTripCounts) {
  struct {
    const char* header;
    int32_t trips;
  } cases[] = {
      {"i = 0; i < 10; i++", 10},
      {"i = 1; i <= 10; i += 3", 3},   // (10 - 1 + 1) / 3, truncated
      {"i = 10; i >= 1; i--", 8},      // (1 - 10 + 1) / -1
      {"i = 5; i < 5; i++", 0},
      {"i = 0; i < n; i++", -10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    build(std::string("int a[20];\nvoid f(int n)\n{\n    int i;\n    for (") + c.header + ")\n        a[i] = 0;\n}\n");
    EXPECT_EQ(order_constant_trip_count(loops_[0]), c.trips);
  }
  // A step of 0 counts as no constant count.
  build("int a[20];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 10; i += 2)\n        a[i] = 0;\n}\n");
  for (expression_node* cell = statement(1)->stmt_expression; cell != nullptr; cell = cell->right_node()) {
    if (cell->type_of_operation != op_do_step) continue;
    ASSERT_TRUE(indexexpr_valid(cell->scratch0.node()));
    cell->scratch0.node()->set_left_value(0);
  }
  EXPECT_EQ(order_constant_trip_count(loops_[0]), -10);
}

// A block IF with an ELSE IF whose statements run at other levels than the IF cannot be carried
// out; with a plain ELSE the construct check settles the levels instead.
TEST_F(Validation, AnElseIfWithOtherLevelsIsInvalid) {
  for (const bool else_if : {true, false}) {
    SCOPED_TRACE(else_if ? "ELSE IF" : "ELSE");
    build("int a[9], b[9], c[9], e[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
          "        if (c[i] > 0)\n            a[i] = 1;\n        else\n            b[i] = 2;\n        e[i] = 3;\n"
          "    }\n}\n");
    const int32_t open = nth(stmt_kind_block_if, 1), other = nth(stmt_kind_else, 1);
    if (else_if) statement(other)->type_of_statement = stmt_kind_else_if;
    all_parallel(1);
    form(assignment(2), stmt_state_pending, 0);
    EXPECT_EQ(validate(), !else_if);
    if (!else_if) {
      EXPECT_EQ(all_levels({open, assignment(1), other, assignment(2)}), ints({0, 0, 0, 0}));
    }
  }
}

// A statement in a form of concurrentization groups (class 4) that needs temporaries rejects the
// ordering.
TEST_F(Validation, AGroupFormThatNeedsTemporariesRejects) {
  build("int a[9], b[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
        "        a[i] = 1;\n        b[i] = a[i];\n    }\n}\n");
  form(assignment(1), 70, 1);
  form(assignment(2), stmt_state_cycle_free, 1);
  EXPECT_FALSE(validate());
  // Without the shared array the statement needs no temporaries.
  build("int a[9], b[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
        "        a[i] = 1;\n        b[i] = 2;\n    }\n}\n");
  form(assignment(1), 70, 1);
  form(assignment(2), stmt_state_cycle_free, 1);
  EXPECT_TRUE(validate());
}

// A jump from one outermost loop of the chosen trees to a statement of another rejects the
// ordering; inside one outermost loop it does not.
TEST_F(Validation, AJumpBetweenOutermostLoopsRejects) {
  for (const bool distributed : {false, true}) {
    SCOPED_TRACE(distributed ? "two outermost loops" : "one outermost loop");
    build("int a[9], b[9], c[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
          "        if (a[i] > 0)\n            goto skip;\n        b[i] = 1;\n    skip:\n        c[i] = 2;\n"
          "    }\n}\n");
    const int32_t jump = nth(stmt_kind_goto, 1), target = nth(stmt_kind_target, 1);
    ASSERT_EQ(loop_temporaries_jump_reach(jump), target);
    // The alternative of the outermost loop: the loop distributed at the label.
    loop_nest_tree split;
    if (distributed) {
      split.count = 2;
      split.entries.assign(2, tree_.entry(1));
      split.entry(1).last_stmt = target - 1;
      split.entry(1).next_sibling = 2;
      split.entry(2).first_stmt = target;
      split.entry(2).prev_sibling = 1;
      tree_.entry(1).current_alternative = &split;
      alternatives_.push_back(&split);
    }
    EXPECT_EQ(validate(), !distributed);
    // The jump check itself answers so over the owners and orders the validation left.
    loop_temporaries_module_init();
    loop_temporaries_make_tables(&tree_, last_, tree_.count);
    loop_temporaries_make_jump_marks();
    EXPECT_EQ(loop_temporaries_check_jump_spans(&tree_, 1, work_.states, work_.owners, true), !distributed);
    loop_temporaries_module_release();
    alternatives_.clear();
  }
}

TEST_F(Validation, ConditionalConstructsBeforeTheIterations) {
  const std::string text =
      "int a[9], b[9], c[9], e[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
      "        if (c[i] > 0) {\n            a[i] = 1;\n        }\n        b[i] = 2;\n        e[i] = 3;\n    }\n}\n";
  struct {
    const char* name;
    bool intrinsic_if;  // the IF carries the mark of the IF-to-intrinsic rewriting
    int32_t inside, after, opener;  // states (the cycle step's) of the statement inside, after, the IF
    ints codes;  // final states of the IF, the statement inside, the one after
  } cases[] = {
      {"a recurrence form inside is serial, the opener too, the one after the END IF not", false, 11, 11, 11,
       {5, 5, 11}},
      {"a group form likewise", false, 70, 70, 6, {5, 5, 70}},
      {"state 10 inside becomes serial in the first iteration", false, 10, 10, 6, {5, 5, 10}},
      {"the intrinsic IF's construct does not count", true, 11, 11, 6, {6, 11, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(text);
    const int32_t open = nth(stmt_kind_block_if, 1), in = assignment(1), after = assignment(2);
    if (c.intrinsic_if) flag(open, stmt_flag_conditional_assignment);
    form(open, c.opener, 1);
    form(in, c.inside, 1);
    form(after, c.after, 1);
    form(assignment(3), stmt_state_cycle_free, 1);
    validate();
    EXPECT_EQ(ints({code(open), code(in), code(after)}), c.codes);
  }
}

// With the invariant-IF switch off an IF keeps only the parallel levels of the loops inside the
// first loop its condition varies in.
TEST_F(Validation, InvariantConditionLimit) {
  struct {
    const char* condition;
    int32_t levels;
  } cases[] = {{"c[i][j] > 0", 0}, {"d[i] > 0", 1}, {"n > 0", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    build(std::string("int a[9][9], c[9][9], d[9], e[9][9];\nvoid f(int n)\n{\n    int i, j;\n"
                      "    for (i = 0; i < 9; i++)\n        for (j = 0; j < 9; j++) {\n            if (") +
          c.condition + ") {\n                a[i][j] = 1;\n            }\n            e[i][j] = 2;\n        }\n}\n");
    order_validation_settings().invariant_if_limit = false;
    const int32_t open = nth(stmt_kind_block_if, 1);
    form(open, stmt_state_cycle_free, 2);
    form(assignment(1), stmt_state_cycle_free, 2);
    form(assignment(2), stmt_state_cycle_free, 2);
    ASSERT_TRUE(validate());
    EXPECT_EQ(levels(open), c.levels);
    EXPECT_EQ(levels(assignment(1)), c.levels);  // the construct follows its IF
    EXPECT_EQ(levels(assignment(2)), 2);
  }
}

// With the validation switch off, a construct that holds a loop runs every loop around it
// serially for its statements; on, only the statements' own serial loops count.
TEST_F(Validation, AConstructHoldingALoop) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "switch on" : "switch off");
    build("int a[9][9], b[9], c[9], e[9];\nvoid f(void)\n{\n    int i, j;\n    for (i = 0; i < 9; i++) {\n"
          "        if (c[i] > 0) {\n            b[i] = 1;\n            for (j = 0; j < 9; j++)\n"
          "                a[i][j] = 2;\n        }\n        e[i] = 3;\n    }\n}\n");
    order_validation_settings().order_validation = on;
    const int32_t open = nth(stmt_kind_block_if, 1), direct = assignment(1), inner = assignment(2);
    form(open, stmt_state_cycle_free, 1);
    form(direct, stmt_state_cycle_free, 1);
    form(inner, stmt_state_cycle_free, 2);
    form(assignment(3), stmt_state_cycle_free, 1);
    ASSERT_TRUE(validate());
    EXPECT_EQ(all_levels({open, direct, inner}), on ? ints({1, 1, 2}) : ints({0, 0, 1}));
  }
}

// An induction update parallel in a loop whose other statements all run it serially loses the
// loop; next to a parallel statement it keeps it.
TEST_F(Validation, AnInductionUpdateAloneInAParallelLoop) {
  for (const bool other_parallel : {false, true}) {
    SCOPED_TRACE(other_parallel ? "another statement parallel" : "the others serial");
    build("int a[9], b[9], c[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
          "        a[i] = 1;\n        b[i] = 2;\n        c[i] = 3;\n    }\n}\n");
    const int32_t update = assignment(2);
    flag(update, stmt_flag_induction_update);
    form(assignment(1), other_parallel ? stmt_state_cycle_free : stmt_state_pending, other_parallel ? 1 : 0);
    form(update, stmt_state_cycle_free, 1);
    form(assignment(3), stmt_state_pending, 0);
    ASSERT_TRUE(validate());
    EXPECT_EQ(levels(update), other_parallel ? 1 : 0);
  }
}

// A statement whose dependences are all output dependences (state 10) that forward substitution
// did not place runs serially where the loop's other statements do.
TEST_F(Validation, ALoneOutputOnlyStatement) {
  struct {
    const char* name;
    std::uint32_t flags;
    int32_t other;  // the other statement's state
    int32_t code;
  } cases[] = {
      {"beside a serial statement", 0, stmt_state_pending, stmt_state_pending},
      {"placed by forward substitution", stmt_flag_fwdsub_definition, stmt_state_pending, stmt_state_cycle_broken},
      {"beside a parallel statement", 0, stmt_state_cycle_free, stmt_state_cycle_broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build("int a[9], b[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
          "        a[i] = 1;\n        b[i] = 2;\n    }\n}\n");
    flag(assignment(1), c.flags);
    form(assignment(1), stmt_state_cycle_broken, 1);
    form(assignment(2), c.other, c.other == stmt_state_pending ? 0 : 1);
    ASSERT_TRUE(validate());
    EXPECT_EQ(code(assignment(1)), c.code);
  }
}

// An iteration that lowers nothing ends the validation: one iteration for a nest whose states
// need nothing, two when the first lowered something.
TEST_F(Validation, TheFixedPointEndsWithAnIterationThatChangesNothing) {
  build(three_loops_one_body);
  form(assignment(1), stmt_state_cycle_free, 3);
  form(assignment(2), stmt_state_cycle_free, 3);
  form(assignment(3), stmt_state_cycle_free, 3);
  ASSERT_TRUE(validate());
  EXPECT_EQ(order_validation_iterations(), 1);
  build(three_loops_one_body);
  form(assignment(1), stmt_state_cycle_free, 3);
  form(assignment(2), stmt_state_cycle_free, 2);
  form(assignment(3), stmt_state_cycle_free, 3);
  ASSERT_TRUE(validate());
  EXPECT_EQ(order_validation_iterations(), 2);
  EXPECT_EQ(levels(assignment(1)), 2);
}

// Branch handling, which only the switch block's defaults control (off).
TEST_F(Validation, BranchHandling) {
  const std::string text =
      "int a[9], b[9], c[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
      "        goto skip;\n        b[i] = c[i];\n        c[i] = 1;\n    skip:\n"
      "        a[i] = 2;\n    }\n}\n";
  auto set_up = [&] {
    build(text);
    all_parallel(1);
    for (int32_t s = first_; s <= last_; ++s)
      if (saved_[s].code >= stmt_state_pending) work_.states[s] = saved_[s];
    // The landing of the jump: the labelled statement after its target.
    statement(assignment(3))->label = statement(nth(stmt_kind_target, 1))->label;
  };
  // A jump that lands at or after the sink of an anti dependence out of it: the nest runs serially.
  set_up();
  const int32_t jump = nth(stmt_kind_goto, 1);
  arc(jump, assignment(2), dep_kind_anti, directions({dir_eq}));
  order_branch_serialize(first_, last_, work_.states);
  EXPECT_EQ(all_levels({assignment(1), assignment(2), assignment(3)}), ints({0, 0, 0}));
  // Without such an arc nothing changes.
  set_up();
  order_branch_serialize(first_, last_, work_.states);
  EXPECT_EQ(all_levels({assignment(1), assignment(2), assignment(3)}), ints({1, 1, 1}));
  // The region a jump spans takes one form: serial when its statements' forms differ.
  set_up();
  work_.states[assignment(2)].code = 7;
  order_branch_regions(work_.states, first_, last_);
  EXPECT_EQ(all_levels({jump, assignment(1), assignment(2), assignment(3)}), ints({0, 0, 0, 0}));
  // All alike (the target taken for a plain label): the region keeps its form.
  set_up();
  work_.states[nth(stmt_kind_target, 1)].code = stmt_state_label;
  order_branch_regions(work_.states, first_, last_);
  EXPECT_EQ(all_levels({jump, assignment(1), assignment(2), assignment(3)}), ints({1, 1, 1, 1}));
}

// States no valid input reaches stop the run.
TEST_F(Validation, ImpossibleStatesStopTheRun) {
  build("int a[9], b[9];\nvoid f(void)\n{\n    int i;\n    for (i = 0; i < 9; i++) {\n"
        "        a[i] = 1;\n        b[i] = a[i];\n    }\n}\n");
  const int32_t s1 = assignment(1), s2 = assignment(2);
  struct {
    const char* name;
    std::function<void()> body;
    const char* text;
  } cases[] = {
      {"a state code outside the table", [&] { work_.states[s1].code = 99; order_really_executes(work_.states, s1); },
       "Validloopo4jeri_realexecutxoni4"},
      {"a form outside the table", [&] { loop_temporaries_execution_form(78); }, "Tempfusibljs87u_mapexecutisnmod"},
      {"a group ring that does not close",
       [&] {
         form(s1, stmt_state_cycle_free, 1);
         form(s2, stmt_state_cycle_free, 1);
         full_group_statements(first_, last_);
         grouped_ = true;
         full_group_set_word(s2, s2 + 100);  // leaves the ring
         full_group_set_word(s1, s2);
         validate();
       },
       "group ring does not close"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const child_result r = run_in_child(c.body);
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
}  // namespace lor::test
