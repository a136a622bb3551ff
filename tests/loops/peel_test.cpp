// Peeling of wrap-around variables, run: each loop is interpreted over small bounds and steps
// (zero- and one-trip loops among them) before and after the phase. The peeled loop must leave
// the arrays and the scalars as the original does and keep the order of every pair of accesses to
// one element where one is a write; the shapes that must stay as written must stay.
#include "loops/peel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/access_trace.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_interpreter.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

struct peel_case {
  const char* name;
  const char* body;  // the loop body; "S" in the text stands for the step
  bool peeled;
};

// The loop is `do i = l, u, S` around the body; j, k and m start as inputs.
const peel_case peel_cases[] = {
    {"the wrap-around example", "a(i) = b(j)\nc(i) = 0\nj = i\n", true},
    {"an offset definition", "a(i) = b(j)\nc(i) = j\nj = i + 2\n", true},
    {"reads after the definition too", "a(i) = b(j)\nj = i + 1\nc(i) = b(j) + j\n", true},
    {"an invariant scalar in the definition", "a(i) = b(j)\nc(i) = 1\nj = i + m\n", true},
    {"a chain of two generations", "a(i) = b(j) + k\nk = j + 1\nj = i\n", true},
    {"a conditional read", "if (b(i) > 20) a(i) = j\nc(i) = 0\nj = i - 3\n", true},
    {"the index scaled", "a(i) = b(j)\nc(i) = 0\nj = 2 * i\n", false},
    {"the index negated", "a(i) = b(j)\nc(i) = 0\nj = 5 - i\n", false},
    {"the index twice", "a(i) = b(j)\nc(i) = 0\nj = i + i\n", false},
    {"two statements", "a(i) = b(j)\nj = i\n", false},
    {"assigned twice", "a(i) = b(j)\nj = i\nj = i + 1\n", false},
    {"not read before", "j = i\na(i) = b(j)\nc(i) = 0\n", false},
    {"a jump out of the body", "if (b(i) > 20) goto 90\na(i) = b(j)\nj = i\n", false},
    // The definition's other scalar changes in the body: f - step is not last trip's value.
    {"a scalar of the definition assigned", "k = k + 2\na(i) = b(j)\nj = i + k\n", false},
    {"a conditional definition", "a(i) = b(j)\nif (b(i) > 20) j = i\nc(i) = 0\n", false},
};

std::string unit_text(const peel_case& c, int32_t step) {
  std::string body = c.body;
  std::string text = "@do do i = l, u, " + std::to_string(step) + "\n" + body + "@end enddo\n";
  if (std::string(c.body).find("goto 90") != std::string::npos) text += "90 continue\n";
  return text;
}

struct run {
  interp_result result;
  access_trace trace;
};

std::vector<run> run_all(const std::vector<interp_inputs>& inputs) {
  std::vector<run> out;
  for (const interp_inputs& in : inputs) {
    run r;
    r.trace = access_trace_run(in, r.result);
    out.push_back(r);
  }
  return out;
}

bool has_kind(int32_t kind) {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == kind) return true;
  return false;
}

TEST(Peel, LoopsKeepTheirResultsAndAccessOrderOverSmallBounds) {
  for (const peel_case& c : peel_cases) {
    for (int32_t step = 1; step <= 4; ++step) {
      for (bool zero_trip : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(step) + (zero_trip ? ", may run no trip" : ""));
        start_ir();
        builder_options options;
        options.loop_block_kind = block_kind_wrapped_loop;
        options.feature_flags = feature_scalaropt_1;
        ir_unit unit = build_unit(unit_text(c, step), options);
        block_record* loop = unit.loops.at("do");
        if (zero_trip) loop->block_flags2 |= block_flag2_zero_trip;
        // The scalars are the routine's locals, whose address nothing takes.
        for (const auto& [name, symbol] : unit.variables) sym_fetch(symbol)->level = 1;
        std::vector<interp_inputs> inputs;
        for (int64_t l = -3; l <= 9; ++l)
          for (int64_t u = -3; u <= 9; ++u) {
            // A loop that must run once runs once at least.
            if (!zero_trip && u < l) continue;
            interp_inputs in;
            in.scalars[unit.symbol("l")] = l;
            in.scalars[unit.symbol("u")] = u;
            for (const char* s : {"j", "k", "m"})
              if (unit.variables.count(s) != 0) in.scalars[unit.symbol(s)] = 4;
            for (int64_t e = -40; e <= 40; ++e) in.arrays[unit.symbol("b")][{e}] = e * 3 + 1;
            inputs.push_back(in);
          }
        const std::vector<run> before = run_all(inputs);
        const std::string original = ir_dump();
        EXPECT_EQ(peel_loop(loop), c.peeled) << original << "\nafter:\n" << ir_dump();
        EXPECT_IR_CONSISTENT();
        if (c.peeled) {
          // A loop that may run no trip gets the guard; one that runs once gets it from the
          // second generation on.
          if (zero_trip) {
            EXPECT_TRUE(has_kind(stmt_kind_block_if)) << ir_dump();
          } else if (std::string(c.name).find("chain") == std::string::npos) {
            EXPECT_FALSE(has_kind(stmt_kind_block_if)) << ir_dump();
          }
        } else {
          EXPECT_EQ(ir_dump(), original);
        }
        const std::vector<run> after = run_all(inputs);
        for (size_t n = 0; n < inputs.size(); ++n) {
          const interp_result& a = before[n].result;
          const interp_result& b = after[n].result;
          const std::string where = "l = " + std::to_string(inputs[n].scalars.at(unit.symbol("l"))) +
                                    ", u = " + std::to_string(inputs[n].scalars.at(unit.symbol("u")));
          ASSERT_EQ(a.end, interp_end::returned) << where << ": " << a.why;
          ASSERT_EQ(b.end, interp_end::returned) << where << ": " << b.why << "\n" << ir_dump();
          EXPECT_EQ(a.scalars, b.scalars) << where << "\n" << ir_dump();
          EXPECT_EQ(a.arrays, b.arrays) << where << "\n" << ir_dump();
          EXPECT_EQ(access_trace_compare(before[n].trace, after[n].trace), "") << where << "\n" << ir_dump();
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
}

ir_unit build_peel_unit(const char* text, bool zero_trip) {
  start_ir();
  start_messages();
  builder_options options;
  options.loop_block_kind = block_kind_wrapped_loop;
  options.feature_flags = feature_scalaropt_1;
  ir_unit unit = build_unit(text, options);
  if (zero_trip) unit.loops.at("do")->block_flags2 |= block_flag2_zero_trip;
  for (const auto& [name, symbol] : unit.variables) sym_fetch(symbol)->level = 1;
  return unit;
}

std::vector<int32_t> messages_numbered(int32_t number) {
  std::vector<int32_t> out;
  for (int32_t m : queued_messages())
    if (m == number) out.push_back(m);
  return out;
}

// The messages of a peeled loop: 80153 once, 80162 per copied statement, 80001 per changed loop
// statement, 80163 on the guard.
TEST(Peel, MessagesOfAPeeledLoop) {
  ir_unit unit = build_peel_unit("@do do i = l, u\na(i) = b(j)\nc(i) = j\nj = i\n@end enddo\n", true);
  ASSERT_TRUE(peel_loop(unit.loops.at("do")));
  EXPECT_EQ(messages_numbered(80153).size(), 1u);
  EXPECT_EQ(messages_numbered(80162).size(), 3u);
  // 80001 counts in class 8 without a text of its own: two changed statements.
  EXPECT_EQ(msg_class_count(8), 3 + 1 + 1 + 2);
  EXPECT_EQ(messages_numbered(80163).size(), 1u);
  EXPECT_NE(unit["do"]->lexical_succ->lexical_succ->lexical_succ->stmt_flags & stmt_flag_wraparound_peeled, 0u);
}

// The lower bound's next trip is checked in 32 bits; the step must be a nonzero constant; the
// bounds must not read what the body assigns.
TEST(Peel, BoundsAndStepsThatRefuse) {
  const struct {
    const char* text;
    int32_t message;  // 0: none
  } cases[] = {
      {"@do do i = 2147483647, u\na(i) = b(j)\nc(i) = 0\nj = i\n@end enddo\n", 0},
      {"@do do i = l, u, s\na(i) = b(j)\nc(i) = 0\nj = i\n@end enddo\n", 230562},
      {"@do do i = l, u, 0\na(i) = b(j)\nc(i) = 0\nj = i\n@end enddo\n", 230563},
      // The copy would change the upper bound before the loop reads it.
      {"@do do i = l, j\na(i) = b(j)\nc(i) = 0\nj = i\n@end enddo\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ir_unit unit = build_peel_unit(c.text, true);
    const std::string original = ir_dump();
    EXPECT_FALSE(peel_loop(unit.loops.at("do")));
    EXPECT_EQ(ir_dump(), original);
    const std::vector<int32_t> expected = c.message != 0 ? std::vector<int32_t>{c.message} : std::vector<int32_t>{};
    EXPECT_EQ(queued_messages(), expected);
  }
}

// A defining expression with an operator node that has no operands is a broken tree: the run stops.
TEST(Peel, AnOperatorWithoutOperandsInADefinitionStops) {
  ir_unit unit = build_peel_unit("@do do i = l, u\na(i) = b(j)\nc(i) = 0\n@d j = i + 1\n@end enddo\n", true);
  expect_internal_error_in_ir("no left or right sons", [&] {
    expression_node* value = unit["d"]->stmt_expression->right_node();
    expression_node* bare = expr_make_op(nullptr, op_add, nullptr);
    value->set_right_node(bare);
    peel_loop(unit.loops.at("do"));
  });
}

// The trace checker itself: a read moved across a write of its element is caught, reads that
// change places among themselves are not, and told origins must match.
TEST(AccessTrace, CatchesAPairOfAccessesWithAWriteOutOfOrder) {
  const traced_access r1{1, {3}, false, ""};
  const traced_access r2{1, {4}, false, ""};
  const traced_access w1{1, {3}, true, ""};
  EXPECT_EQ(access_trace_compare({r1, r2, w1}, {r2, r1, w1}), "");
  EXPECT_NE(access_trace_compare({r1, w1}, {w1, r1}), "");
  EXPECT_NE(access_trace_compare({r1, w1}, {r1}), "");
  EXPECT_NE(access_trace_compare({r1}, {r1, r2}), "");
  const traced_access wa{1, {3}, true, "s1"};
  const traced_access wb{1, {3}, true, "s2"};
  EXPECT_EQ(access_trace_compare({wa, wb}, {wa, wb}), "");
  EXPECT_NE(access_trace_compare({wa, wb}, {wb, wa}), "");
}

}  // namespace
}  // namespace lor::test
