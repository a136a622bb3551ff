// The original-symbol tests over parsed C loops: whether a scalar is last assigned conditionally
// (the table of loop bodies, and random bodies against an enumeration of the paths through one
// iteration), the value records and their links, and the report with its messages, candidate
// bits and reasons. LOR_ORIGSYM_ORACLE_COUNT sets the number of random bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "induction/origsym.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/dataflow.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_int_evaluator.hpp"
#include "support/named_cases.hpp"

namespace lor::test {
namespace {

class origsym_fixture : public c_loop_fixture {
 protected:
  void TearDown() override {
    if (marked_) heap_release();
    c_loop_fixture::TearDown();
  }
  // The first loop of the function, with the definition sets made for it.
  block_record* prepared(const std::string& function, bool keep = true) {
    block_record* loop = parse_loop("int a[100], b[100];\n" + function);
    origsym_module_init();
    Lqqmrk();
    marked_ = true;
    dataflow_module_init();
    EXPECT_TRUE(origsym_prepare(loop, keep));
    return loop;
  }
  // Whether the scalar is last assigned conditionally in the loop (test only).
  bool conditional(const std::string& function, const char* scalar = "s") {
    block_record* loop = prepared(function);
    std::vector<origsym_record>& records = origsym_records();
    records.clear();
    origsym_record_value(newest_symbol_named(scalar), nullptr, true);
    return origsym_check_conditional(records, loop, true);
  }
  bool marked_ = false;
};

struct origsym_case {
  const char* what;
  const char* function;
  bool conditional;
};

const origsym_case origsym_cases[] = {
    {"assigned on both branches of an IF",
     "int f(int n) { int i, s = 0; for (i = 0; i < n; i++) { if (a[i]) s = 1; else s = 2; b[i] = 0; } return s; }", false},
    {"assigned in the THEN part only",
     "int f(int n) { int i, s = 0; for (i = 0; i < n; i++) { if (a[i]) s = i; b[i] = 0; } return s; }", true},
    {"assigned before any branch",
     "int f(int n) { int i, s = 0; for (i = 0; i < n; i++) { s = i; if (a[i]) b[i] = s; } return s; }", false},
    {"never assigned", "int f(int n) { int i, s = 0; for (i = 0; i < n; i++) b[i] = s; return s; }", false},
    {"assigned in an inner loop that surely runs",
     "int f(int n) { int i, k, s = 0; for (i = 0; i < n; i++) { for (k = 0; k < 3; k++) s = k; b[i] = s; } return s; }",
     false},
    {"assigned in an inner loop that may run no iteration",
     "int f(int n) { int i, k, s = 0; for (i = 0; i < n; i++) { for (k = 0; k < n; k++) s = k; b[i] = s; } return s; }",
     true},
    {"assigned under nested IFs on every path",
     "int f(int n) { int i, s = 0; for (i = 0; i < n; i++) { if (a[i]) { if (b[i]) s = 1; else s = 2; } else s = 3; }\n"
     "  return s; }",
     false},
    {"assigned after a join on one path only",
     "int f(int n) { int i, s = 0; for (i = 0; i < n; i++) { if (a[i]) b[i] = 1; else b[i] = 2; if (b[i] > 1) s = i; }\n"
     "  return s; }",
     true},
};

class origsym_cases_test : public origsym_fixture, public ::testing::WithParamInterface<origsym_case> {};

TEST_P(origsym_cases_test, LastAssignedConditionally) {
  const origsym_case& c = GetParam();
  EXPECT_EQ(conditional(c.function), c.conditional) << c.what << "\n" << ir_dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, origsym_cases_test, ::testing::ValuesIn(origsym_cases),
                         [](const ::testing::TestParamInfo<origsym_case>& i) { return case_test_name(i.param.what); });

TEST_F(origsym_fixture, EqualValuesAreLinkedAndRecordsWithoutOneAreMarked) {
  prepared("int f(int n) { int i, s = 0, t = 0, u = 0; for (i = 0; i < n; i++) { s = i; t = s; u = t; } return s + t + u; }");
  const int32_t s = newest_symbol_named("s"), t = newest_symbol_named("t"), u = newest_symbol_named("u");
  std::vector<origsym_record>& r = origsym_records();
  r.clear();
  origsym_record_value(s, 0, true);  // no value
  origsym_record_value(t, s, true);  // the original s
  origsym_record_value(u, u, true);  // another original
  origsym_record_value(u, s, false);  // s again: linked to the second record
  ASSERT_EQ(r.size(), 4u);
  EXPECT_TRUE(r[0].marked);
  EXPECT_EQ(r[0].same_value, -1);
  EXPECT_TRUE(r[1].marked);
  EXPECT_FALSE(r[2].marked);
  EXPECT_EQ(r[3].same_value, 1);
  EXPECT_TRUE(r[3].marked);
  // Values as expressions: equal trees are linked too.
  expression_node* x = expr_make_symref(s, op_ref_use);
  expression_node* y = expr_make_symref(s, op_ref_use);
  r.clear();
  origsym_record_value(t, x, true);
  origsym_record_value(u, y, true);
  EXPECT_EQ(r[1].same_value, 0);
  EXPECT_TRUE(r[0].marked && r[1].marked);
}

// A record whose value is an original symbol: the assignments to the original count.
TEST_F(origsym_fixture, AssignmentsToTheOriginalCount) {
  block_record* loop = prepared("int f(int n) { int i, s = 0, c = 0; for (i = 0; i < n; i++) { if (a[i]) s = i; } return s + c; }");
  std::vector<origsym_record>& r = origsym_records();
  r.clear();
  origsym_record_value(newest_symbol_named("c"), newest_symbol_named("s"), true);
  EXPECT_TRUE(origsym_check_conditional(r, loop, true));
  EXPECT_TRUE(r[0].marked);
}

// Found: the first record that holds is reported, with the original's name, its bits cleared and
// reason 14; found nothing after an assignment: every flag is cleared.
TEST_F(origsym_fixture, TheReportClearsTheCandidateBits) {
  block_record* loop = prepared("int f(int n) { int i, s = 0; for (i = 0; i < n; i++) { if (a[i]) s = i; } return s; }", false);
  loop->block_flags |= block_flags_parallel_candidates;
  switch_block.concurrent_mode = 1;
  switch_block.vector_mode = 1;
  const int32_t before = notation_stored_count();
  std::vector<origsym_record>& r = origsym_records();
  r.clear();
  origsym_record_value(newest_symbol_named("s"), nullptr, true);
  EXPECT_TRUE(origsym_check_conditional(r, loop, false));
  EXPECT_TRUE(r[0].flag);
  EXPECT_EQ(loop->block_flags & block_flags_parallel_candidates, 0u);
  ASSERT_NE(loop->orig_loop, nullptr);
  EXPECT_EQ(loop->orig_loop->concurrent_reason, 14);
  EXPECT_EQ(loop->orig_loop->vector_reason, 14);
  EXPECT_EQ(loop->orig_loop->concurrent_reason_parameter, newest_symbol_named("s"));
  EXPECT_TRUE(origsym_block_reported(loop));
  std::vector<int32_t> numbers;
  for (int32_t k = before + 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    numbers.push_back(m->message_class * 10000 + m->identifier);
    EXPECT_EQ(std::string(m->param1.c, static_cast<std::size_t>(m->param1_length)), "s");
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{270380, 130304}));
}

TEST_F(origsym_fixture, NothingFoundAfterAnAssignmentClearsTheFlags) {
  block_record* loop = prepared("int f(int n) { int i, s = 0, t = 0; for (i = 0; i < n; i++) { s = i; } return s + t; }");
  std::vector<origsym_record>& r = origsym_records();
  r.clear();
  origsym_record_value(newest_symbol_named("t"), nullptr, true);
  origsym_record_value(newest_symbol_named("s"), nullptr, true);
  // The list is tested newest first: s (assigned always), then t (never): t's search is the last.
  EXPECT_FALSE(origsym_check_conditional(r, loop, true));
  EXPECT_TRUE(r[0].flag && r[1].flag);
  r.clear();
  origsym_record_value(newest_symbol_named("s"), nullptr, true);
  origsym_record_value(newest_symbol_named("t"), nullptr, true);
  EXPECT_FALSE(origsym_check_conditional(r, loop, true));
  EXPECT_FALSE(r[0].flag || r[1].flag);
}

// --- Random bodies against the enumeration of the paths through one iteration. ---

// Outcomes of a piece of a loop body along its paths: some path assigns s, some does not.
struct os_outcomes {
  bool assigns = false;
  bool passes = false;
};

os_outcomes os_sequence(os_outcomes a, os_outcomes b) {
  return os_outcomes{a.assigns || (a.passes && b.assigns), a.passes && b.passes};
}

struct os_body_maker {
  std::mt19937_64 rng;
  int32_t pick(int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint64_t>(n)); }

  // A body text and its outcomes; depth 0 may hold an inner loop.
  std::string body(int32_t budget, bool in_inner, os_outcomes& out) {
    out = os_outcomes{false, true};
    std::string text;
    for (int32_t n = 1 + pick(3); n > 0; --n) {
      os_outcomes o;
      text += statement(budget, in_inner, o) + " ";
      out = os_sequence(out, o);
    }
    return text;
  }
  std::string statement(int32_t budget, bool in_inner, os_outcomes& o) {
    const int32_t kind = pick(8);
    if (kind < 2) {
      o = os_outcomes{true, false};
      return "s = " + std::to_string(pick(9)) + ";";
    }
    if (kind < 4 || budget == 0) {
      o = os_outcomes{false, true};
      return "b[i] = b[i] + " + std::to_string(pick(5)) + ";";
    }
    if (kind < 7) {
      os_outcomes t, e{false, true};
      std::string s = "if (a[i] > " + std::to_string(pick(5)) + ") { " + body(budget - 1, in_inner, t) + "}";
      if (pick(2) == 0) s += " else { " + body(budget - 1, in_inner, e) + "}";
      o = os_outcomes{t.assigns || e.assigns, t.passes || e.passes};
      return s;
    }
    if (in_inner) {
      o = os_outcomes{false, true};
      return "b[i] = 1;";
    }
    // An inner loop: one of constant trip count 1 to 3 runs its body at least once; one over n may
    // run none.
    const bool surely = pick(2) == 0;
    os_outcomes inner;
    const std::string s = "for (k = 0; k < " + (surely ? std::to_string(1 + pick(3)) : std::string("n")) + "; k++) { " +
                          body(budget - 1, true, inner) + "}";
    o = surely ? inner : os_outcomes{inner.assigns, true};
    return s;
  }
};

TEST_F(origsym_fixture, TheAnswerIsTheEnumerationOfOneIterationsPaths) {
  int32_t count = 80;
  if (const char* e = std::getenv("LOR_ORIGSYM_ORACLE_COUNT")) count = std::max(1, std::atoi(e));
  const uint64_t seed = property_test_seed(121);
  os_body_maker maker{std::mt19937_64(seed)};
  int32_t yes = 0;
  for (int32_t round = 0; round < count; ++round) {
    os_outcomes expected;
    const std::string body = maker.body(3, false, expected);
    const std::string function = "int f(int n) { int i, k, s = 0; for (i = 0; i < n; i++) { " + body + "} return s; }";
    if (marked_) {
      heap_release();
      marked_ = false;
    }
    const bool got = conditional(function);
    EXPECT_EQ(got, expected.assigns && expected.passes) << "seed " << seed << " round " << round << "\n" << function;
    if (got) ++yes;
  }
  EXPECT_GT(yes, count / 10);
  EXPECT_LT(yes, count - count / 10);
}

}  // namespace
}  // namespace lor::test
