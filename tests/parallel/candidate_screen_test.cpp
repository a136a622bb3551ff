// Loop candidate screening over built units: the block walk with its candidate marks and
// inherited reasons, the statement kinds, the branches in and out, the first reasons kept in the
// loop records, and the stops for statement kinds no loop may hold.
#include "ir/type_codes.hpp"
#include "parallel/candidate_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "messages/notation.hpp"
#include "parallel/cand_screens.hpp"
#include "parallel/full_engine.hpp"
#include "parallel/loop_reasons.hpp"
#include "support/ir_builder.hpp"
#include "support/message_setup.hpp"

namespace lor {
namespace {

constexpr std::uint32_t all_levels = 0x7;  // optimize levels 1 to 3

// An assignment pseudo-intrinsic (the attribute bit 0x10000), defined for the test.
int32_t test_pseudo_intrinsic() {
  constexpr int32_t code = 700;
  intrinsic_define(cs(" ASSIGNPSEUDO"), code, code, intrinsic_flag_side_effect, 14, {{0xFFFFFFFFu, 0}}, true, false);
  return code;
}

class CandidateScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_messages();
    test::start_ir();
  }
  // The unit, with kind-1 loops that are candidates of both kinds at optimize level 3.
  void build(const std::string& text) {
    unit_ = test::build_unit(text, test::builder_options{block_kind_wrapped_loop, all_levels});
    for (auto& [tag, loop] : unit_.loops) loop->block_flags |= block_flags_parallel_candidates;
    // Subscripted references take their element's type, as the C front end gives them.
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      type_subscripts(s->stmt_expression);
  }
  static void type_subscripts(expression_node* e) {
    if (e == nullptr) return;
    if (e->type_of_operation == op_subscript && e->type == type_none) e->type = 14;
    if (op_has_left(e->type_of_operation)) type_subscripts(e->left.node());
    if (op_has_right(e->type_of_operation)) type_subscripts(e->right.node());
  }
  // The concurrency pass (vector switch off) or the vector pass (concurrency and loop ordering off).
  static void concurrency_pass() {
    switch_block.vector_mode = 0;
    switch_block.concurrent_mode = 1;
    cand_screen_unit(1);
  }
  static void vector_pass() {
    switch_block.vector_mode = 1;
    switch_block.concurrent_mode = 0;
    const std::uint8_t ordering = full_engine_loop_ordering();
    full_engine_loop_ordering() = 0;
    cand_screen_unit(1);
    full_engine_loop_ordering() = ordering;
  }
  block_record* loop(const std::string& tag) { return unit_.loops.at(tag); }
  bool concurrent(const std::string& tag) { return (loop(tag)->block_flags & block_flag_concurrent_candidate) != 0; }
  bool vector(const std::string& tag) { return (loop(tag)->block_flags & block_flag_vector_candidate) != 0; }
  int32_t concurrent_reason(const std::string& tag) { return loop(tag)->orig_loop->concurrent_reason; }
  int32_t vector_reason(const std::string& tag) { return loop(tag)->orig_loop->vector_reason; }
  // The messages queued on one statement, as class * 10000 + identifier.
  static std::vector<int32_t> messages_on(const statement_record* s) {
    std::vector<int32_t> out;
    for (int32_t k = 1; k <= notation_stored_count(); ++k) {
      if (notation_occurrence_statement(k) != stmt_ptr_to_num(s, true)) continue;
      const message_record* m = notation_stored(k);
      out.push_back(m->message_class * 10000 + m->identifier);
    }
    return out;
  }
  static bool has(const std::vector<int32_t>& v, int32_t n) { return std::find(v.begin(), v.end(), n) != v.end(); }
  test::ir_unit unit_;
};

TEST_F(CandidateScreen, ALoopWithNothingToScreenStaysACandidate) {
  build("@o do i = 1, n\n@s a(i) = b(i) + 1\nenddo\n");
  concurrency_pass();
  EXPECT_TRUE(concurrent("o"));
  EXPECT_EQ(concurrent_reason("o"), 0);
  EXPECT_EQ(unit_["s"]->stmt_flags & stmt_flag_not_concurrent, 0u);
  vector_pass();
  EXPECT_TRUE(vector("o"));
  // Without concurrency the pass takes the concurrent marks away.
  EXPECT_FALSE(concurrent("o"));
}

TEST_F(CandidateScreen, AnEmptyBodyLosesBothMarks) {
  build("@o do i = 1, n\ncontinue\n10:\nenddo\n");
  concurrency_pass();
  vector_pass();
  EXPECT_FALSE(concurrent("o"));
  EXPECT_FALSE(vector("o"));
}

TEST_F(CandidateScreen, TheVectorPassGivesReasonTwentyToALoopWithAnInnerLoop) {
  build("@o do i = 1, n\n@i do j = 1, n\na(i, j) = 0\nenddo\nenddo\n");
  // The concurrency pass (loop ordering on) has nothing against the outer loop.
  concurrency_pass();
  EXPECT_TRUE(concurrent("o"));
  vector_pass();
  EXPECT_FALSE(vector("o"));
  EXPECT_EQ(vector_reason("o"), 20);
  EXPECT_TRUE(has(messages_on(unit_["o"]), 130425));  // a vector report, in class 13
  EXPECT_TRUE(vector("i"));
}

TEST_F(CandidateScreen, BranchesAndIndexTypes) {
  struct {
    const char* name;
    const char* text;
    bool goto_switch;
    int32_t vector_reason;      // of loop @o after the vector pass; -1 not checked
    int32_t concurrent_reason;  // after the concurrency pass
  } cases[] = {
      {"a non-integral index", "real r\n@o do r = 1, n\na(1) = r\nenddo\n", false, 21, 21},
      {"a forward GO TO without the GOTO switch", "@o do i = 1, n\ngoto 10\na(i) = 1\n10:\nenddo\n", false, 19, 0},
      {"a forward GO TO with the GOTO switch", "@o do i = 1, n\ngoto 10\na(i) = 1\n10:\nenddo\n", true, 0, 0},
      {"a backward GO TO with the GOTO switch", "@o do i = 1, n\n10:\na(i) = 1\nif14 (i) 10, 20\n20:\nenddo\n", true,
       19, 0},
      {"a branch out of the loop", "@o do i = 1, n\nif14 (i) 10, 20\n10:\na(i) = 1\nenddo\n20:\nx = 1\n", false, 19,
       6},
  };
  for (const auto& c : cases) {
    SetUp();
    build(c.text);
    switch_block.branch_removal_switch = c.goto_switch ? 1 : 0;
    concurrency_pass();
    EXPECT_EQ(concurrent_reason("o"), c.concurrent_reason) << c.name;
    EXPECT_EQ(concurrent("o"), c.concurrent_reason == 0) << c.name;
    vector_pass();
    EXPECT_EQ(vector_reason("o"), c.vector_reason) << c.name;
  }
}

TEST_F(CandidateScreen, AJumpIntoTheLoopMarksTheLoopAndTheJump) {
  build("@g goto 10\n@o do i = 1, n\n@t 10:\na(i) = 1\nenddo\n");
  concurrency_pass();
  EXPECT_EQ(concurrent_reason("o"), 6);
  EXPECT_FALSE(concurrent("o"));
  EXPECT_TRUE(has(messages_on(unit_["g"]), 230903));
  EXPECT_TRUE(has(messages_on(unit_["o"]), 90447));
}

TEST_F(CandidateScreen, WithoutTheIfSwitchTheRangeOfAnIfIsNotVector) {
  build(
      "@o do i = 1, n\n"
      "@if if (i > 1) then\n"
      "@x a(i) = 1\n"
      "@j do j = 1, n\n"
      "@y b(j) = 2\n"
      "enddo\n"
      "endif\n"
      "@z c(i) = 3\n"
      "enddo\n");
  switch_block.vector_if_switch = 0;
  vector_pass();
  for (const char* tag : {"if", "x"}) EXPECT_NE(unit_[tag]->stmt_flags & stmt_flag_not_vector, 0u) << tag;
  for (const char* tag : {"j", "y", "z"}) EXPECT_EQ(unit_[tag]->stmt_flags & stmt_flag_not_vector, 0u) << tag;
  // The reasons of the IF's range are statement-level: the loop's own is its inner loop's.
  EXPECT_EQ(vector_reason("o"), 20);
  switch_block.vector_if_switch = 1;
  SetUp();
  build("@o do i = 1, n\n@if if (i > 1) then\n@x a(i) = 1\nendif\nenddo\n");
  vector_pass();
  EXPECT_EQ(unit_["x"]->stmt_flags & stmt_flag_not_vector, 0u);
}

TEST_F(CandidateScreen, APseudoIntrinsicExcludesEveryEnclosingLoop) {
  const int32_t pseudo = test_pseudo_intrinsic();
  build("@o do i = 1, n\n@i do j = 1, n\nx = intrinsic#" + std::to_string(pseudo) + "(j)\nenddo\nenddo\n");
  concurrency_pass();
  EXPECT_FALSE(concurrent("i"));
  EXPECT_FALSE(concurrent("o"));
  EXPECT_EQ(concurrent_reason("i"), 13);
  // The outer loop is not screened again: its child's exclusion is reason 22; the loop-level
  // message of the pseudo-intrinsic reaches its DO.
  EXPECT_EQ(concurrent_reason("o"), 22);
  EXPECT_TRUE(has(messages_on(unit_["o"]), 90419));
}

TEST_F(CandidateScreen, TwoFlagAVariablesDefined) {
  build("@o do i = 1, n\n@1 p = 1\n@2 q = 2\nenddo\n@u do i = 1, n\np = 1\np = 2\nenddo\n");
  for (const char* name : {"p", "q"}) sym_fetch(unit_.symbol(name))->flags |= flag_formal_parameter;
  concurrency_pass();
  EXPECT_EQ(concurrent_reason("o"), 9);
  EXPECT_EQ(loop("o")->orig_loop->concurrent_reason_parameter, unit_.symbol("q"));
  EXPECT_EQ(loop("o")->orig_loop->statement_words[1], stmt_ptr_to_num(unit_["2"], true));
  EXPECT_EQ(unit_["1"]->stmt_flags & stmt_flag_not_concurrent, 0u);
  // A second definition of the same variable changes nothing.
  EXPECT_EQ(concurrent_reason("u"), 0);
  EXPECT_TRUE(concurrent("u"));
}

TEST_F(CandidateScreen, AnIndexEquivalencedWithAnEnclosingIndex) {
  build("@o do i = 1, n\n@i do j = 1, n\nk = j\nenddo\nenddo\n");
  sym_fetch(unit_.symbol("i"))->last_sym = -1;
  sym_fetch(unit_.symbol("k"))->last_sym = -1;
  sym_live_counts().equivalence_group_count = 1;
  concurrency_pass();
  EXPECT_EQ(concurrent_reason("o"), 14);
  EXPECT_EQ(loop("o")->orig_loop->concurrent_reason_parameter, unit_.symbol("i"));
  EXPECT_TRUE(concurrent("i"));
}

TEST_F(CandidateScreen, DirectiveMarksAndOptimizeLevels) {
  const char* nest = "@a do i = 1, n\n@b do j = 1, n\n@c do k = 1, n\nx(k) = 1\nenddo\nenddo\nenddo\n";
  struct {
    const char* name;
    std::uint32_t flags2;    // set on @c
    std::uint32_t features;  // @c's option levels
    int32_t reason_c, reason_b, reason_a;
    bool outer_candidates;
  } cases[] = {
      // A serial inner loop leaves the loops around it candidates.
      {"asserted serial here", block_flag2_directive_inside, all_levels, 4, 0, 0, true},
      {"asserted serial with the enclosing loops", block_flag2_serial_with_enclosing, all_levels, 4, 4, 4, false},
      // The missing level is taken off the loops around it: none of them is optimized.
      {"optimization disabled", 0, 0, 3, 3, 3, false},
  };
  for (const auto& c : cases) {
    SetUp();
    build(nest);
    loop("c")->block_flags2 |= c.flags2;
    loop("c")->feature_flags = c.features;
    loop("c")->orig_loop->statement_words[0] = 5;
    loop("c")->orig_loop->vector_reason_parameter = 7;
    concurrency_pass();
    EXPECT_EQ(concurrent_reason("c"), c.reason_c) << c.name;
    EXPECT_EQ(concurrent_reason("b"), c.reason_b) << c.name;
    EXPECT_EQ(concurrent_reason("a"), c.reason_a) << c.name;
    EXPECT_FALSE(concurrent("c")) << c.name;
    EXPECT_EQ(concurrent("b"), c.outer_candidates) << c.name;
    EXPECT_EQ(concurrent("a"), c.outer_candidates) << c.name;
    // Setting the reasons clears the statements and parameters.
    EXPECT_EQ(loop("c")->orig_loop->statement_words[0], 0) << c.name;
    EXPECT_EQ(loop("c")->orig_loop->vector_reason_parameter, 0) << c.name;
  }
  // A loop's missing option levels are taken off the candidate loop around it.
  SetUp();
  build(nest);
  loop("c")->feature_flags = feature_optimize_1;
  concurrency_pass();
  EXPECT_EQ(loop("b")->feature_flags & feature_optimize_low_levels, 0x1u);
  EXPECT_EQ(loop("a")->feature_flags & feature_optimize_low_levels, 0x1u);
}

TEST_F(CandidateScreen, ALoopInsideANeverOptimizedLoop) {
  build("@a do i = 1, n\n@b do j = 1, n\n@c do k = 1, n\nx(k) = 1\nenddo\nenddo\nenddo\n");
  loop("b")->block_kind = block_kind_while;
  concurrency_pass();
  EXPECT_EQ(concurrent_reason("b"), 9);
  EXPECT_EQ(concurrent_reason("a"), 9);
  EXPECT_FALSE(concurrent("a"));
  EXPECT_TRUE(concurrent("c"));
  EXPECT_TRUE(has(messages_on(unit_["a"]), 90842));
}

TEST_F(CandidateScreen, InputOutputCallsAndUnoptimizableStatements) {
  struct {
    const char* name;
    const char* body;
    int32_t concurrent_reason;
    bool candidate;  // statement-level reasons leave the loop a candidate
  } cases[] = {
      {"a call", "call f(i)\n", 16, false},
      {"a WRITE", "write a(i)\n", 7, true},
      {"a RETURN", "return\n", 9, false},
      {"an ASSIGN", "assign 10 to k\n10:\n", 9, false},
      {"a known-side-effects statement", "effects known\n", 7, true},
      // The C layer's braces and statements left as "** Deleted **" do nothing.
      {"braces and a deleted statement", "kind 188\nkind 189\nkind 193\n", 0, true},
      {"an unknown kind", "kind 198\n", 9, false},
  };
  for (const auto& c : cases) {
    SetUp();
    build(std::string("@o do i = 1, n\n") + c.body + "a(i) = 1\nenddo\n");
    concurrency_pass();
    EXPECT_EQ(concurrent_reason("o"), c.concurrent_reason) << c.name;
    EXPECT_EQ(concurrent("o"), c.candidate) << c.name;
  }
  // The calls-concurrent mark keeps a call concurrent.
  SetUp();
  build("@o do i = 1, n\ncall f(i)\nenddo\n");
  loop("o")->block_flags2 |= block_flag2_option34;
  concurrency_pass();
  EXPECT_TRUE(concurrent("o"));
}

TEST_F(CandidateScreen, TheLevelStackFollowsTheRealNestingAndTheMarkIsReleased) {
  build("@a do i = 1, n\ndo j = 1, n\ndo k = 1, n\ndo l = 1, n\nx(l) = f(l)\nenddo\nenddo\nenddo\nenddo\n");
  current_unit_globals.max_loop_depth = 0;
  const int32_t level = heap_current_level();
  concurrency_pass();
  vector_pass();
  EXPECT_EQ(heap_current_level(), level);
  EXPECT_EQ(concurrent_reason("a"), 22);
  EXPECT_FALSE(cand_pass().initialised);
  EXPECT_FALSE(cand_reasons().initialised);
}

TEST_F(CandidateScreen, StatementKindsNoLoopHoldsStopTheRun) {
  for (const char* kind : {"kind 33", "kind 40", "kind 120", "kind 134"}) {
    build(std::string("@o do i = 1, n\n") + kind + "\nenddo\n");
    // The internal error without a parameter.
    test::expect_internal_error_in_ir("#1", [] {
      switch_block.vector_mode = 0;
      cand_screen_unit(1);
    });
  }
}

}  // namespace
}  // namespace lor
