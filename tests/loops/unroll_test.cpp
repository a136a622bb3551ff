// Loop unrolling: the choice of the amount as a table of loops, the unrolled loops run against the
// originals over small bounds and steps (the index values each run visits, in order, and the
// access order of every element), the interleaved copies, the partial results of reduction loops
// and the statement-tree rewrite.
#include "loops/unroll.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/loop_control.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/work_estimate.hpp"
#include "loops/perfect_nesting.hpp"
#include "loops/stmttree.hpp"
#include "loops/unroll_candidate.hpp"
#include "loops/unroll_statements.hpp"
#include "loops/unrolled_reductions.hpp"
#include "messages/notation.hpp"
#include "support/access_trace.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_interpreter.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// A unit whose loops are C loops: serial DO blocks that may run no trip, scalar level 2, the
// default UNROLL limits (4, 160, 1).
ir_unit build_loops(const std::string& text) {
  // The table tests build a new unit for each row and then compare the whole list of stored
  // reports with the row's own. They depend on these two calls leaving nothing behind from the row
  // before.
  start_ir();
  start_messages();
  builder_options options;
  options.loop_block_kind = block_kind_wrapped_loop;
  options.feature_flags = feature_scalaropt_1 | feature_scalaropt_2;
  ir_unit unit = build_unit(text, options);
  for (auto& [tag, loop] : unit.loops) {
    // The flag is needed for a loop to be accepted: without it the choice of the amount ends with
    // the refusal "one-trip loop / language", as a row of RefusalChecks shows by clearing it.
    loop->block_flags2 |= block_flag2_zero_trip;
    loop->unroll = 4;
    loop->unroll2 = 160;
    loop->unroll3 = 1;
  }
  for (const auto& [name, symbol] : unit.variables) sym_fetch(symbol)->level = 1;
  return unit;
}

std::string params_of(const message_record* m) {
  // The stored lengths bound both copies, so neither parameter has to end in a zero byte.
  return std::string(m->param1.c, static_cast<size_t>(m->param1_length)) + " / " +
         std::string(m->param2.c, static_cast<size_t>(m->param2_length));
}

// The 230558 reports, as "first / second".
std::vector<std::string> refusals() {
  std::vector<std::string> out;
  // Stored messages are numbered from 1 up to and including the count.
  for (int32_t k = 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    // A message number is its class times 10000 plus its identifier: 230558 is class 23 with
    // identifier 558.
    if (m->message_class * 10000 + m->identifier == msg_unroll_not_done) out.push_back(params_of(m));
  }
  return out;
}

// Six statements of weighted count 5 each: a body of count 30.
const char* const body30 =
    "a(i) = b(i) + c(i)\nd(i) = b(i) + c(i)\ne(i) = b(i) + c(i)\n"
    "f(i) = b(i) + c(i)\ng(i) = b(i) + c(i)\nh(i) = b(i) + c(i)\n";

// The expected amounts follow from the limit and the trip count. Trip 100 with limit 7 gives 5,
// because 100 leaves 2 over 7 and 4 over 6 but nothing over 5. Trip 13 has no divisor from 2 to 4,
// so the amount stays 4 and a remainder is left. A complete unrolling takes the trip count itself,
// which may exceed the limit: trip 7 gives 7 with limit 4.
TEST(UnrollAmount, TheChoiceOverATableOfLoops) {
  const struct {
    const char* name;
    const char* loop;
    const char* body;
    int32_t unroll;
    int32_t estimate;  // the trip estimate (valid), -1 none
    int32_t amount;
    int32_t method;
    bool complete;
    const char* refusal;  // "" none
  } cases[] = {
      {"budget 160 over count 30", "do i = 1, n", body30, 4, -1, 4, unroll_method_plain, false, ""},
      {"the UNROLL limit", "do i = 1, n", "a(i) = b(i)\n", 2, -1, 2, unroll_method_plain, false, ""},
      {"trip 7 unrolls completely", "do i = 1, 7", body30, 4, -1, 7, unroll_method_plain, true, ""},
      {"trip 3 with amount 4", "do i = 1, 3", body30, 4, -1, 3, unroll_method_plain, true, ""},
      {"trip 100 with 7 gives 5", "do i = 1, 100", "a(i) = b(i)\n", 7, -1, 5, unroll_method_plain, false, ""},
      {"trip 13 keeps 4", "do i = 1, 13", body30, 4, -1, 4, unroll_method_plain, false, ""},
      {"trip 12 divides", "do i = 1, 12", body30, 4, -1, 4, unroll_method_plain, false, ""},
      {"a short estimate", "do i = 1, n", body30, 4, 5, 1, unroll_method_not_unrolled, false,
       "of heuristic / recommendation"},
      {"a long estimate", "do i = 1, n", body30, 4, 8, 4, unroll_method_plain, false, ""},
      // A CALL statement: the first statement met decides, before the READ (83) after it.
      {"a CALL", "do i = 1, n", "a(i) = b(i)\nkind 26\nkind 83\n", 4, -1, 1, unroll_method_not_unrolled, false,
       "it contains / CALL"},
      // A call the work estimate counts as opaque is refused before the body scan.
      {"a called routine", "do i = 1, n", "a(i) = b(i)\ncall f(x)\n", 4, -1, 1, unroll_method_not_unrolled, false,
       "intrinsics or / functions"},
      {"I/O", "do i = 1, n", "a(i) = b(i)\nread x\n", 4, -1, 1, unroll_method_not_unrolled, false,
       "it contains / I/O"},
      {"no trip", "do i = 5, 1", body30, 4, -1, 0, unroll_method_not_unrolled, false, "trip count / is zero"},
      {"nothing to execute", "do i = 1, n", "continue\n", 4, -1, 1, unroll_method_not_unrolled, false,
       "no executable / statements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ir_unit unit = build_loops(std::string("@do ") + c.loop + "\n" + c.body + "@end enddo\n");
    block_record* loop = unit.loops.at("do");
    loop->unroll = c.unroll;
    // A row with -1 leaves the loop without an estimate. Otherwise the number and the flag that
    // marks it usable are set together, before the amount is chosen.
    if (c.estimate > 0) {
      loop->block_number_word = c.estimate;
      loop->block_flags2 |= block_flag2_estimate_usable;
    }
    // This compares addresses, not text. It works because the rows store the pointer body30
    // itself; a row with its own copy of the same text would skip this check and expect the wrong
    // figure further down.
    if (c.body == body30) {
      int32_t work = 0, calls = 0;
      par_estimate_work(loop, work, calls, nullptr, nullptr, nullptr);
      ASSERT_EQ(work, 30);
    }
    unroll_candidate record;
    // The record has to be initialised before the choice, since the choice is given the loop only
    // through it.
    unroll_candidate_init(record, loop);
    unroll_choose_amount(record, unroll_no_cap, unroll_no_cap, unroll_no_cap, nullptr);
    EXPECT_EQ(record.amount, c.amount);
    EXPECT_EQ(record.method, c.method);
    EXPECT_EQ(record.complete, c.complete);
    const std::vector<std::string> expected = *c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{};
    // The whole list is compared, so an accepted loop must leave no report and a refused one
    // exactly one.
    EXPECT_EQ(refusals(), expected);
    if (c.method == unroll_method_plain) {
      EXPECT_EQ(record.index_symbol, unit.symbol("i"));
      // The figure packs two numbers: the amount in the millions and the weighted count of the
      // body below them. Amount 4 over body30 gives 4000030, and amount 5 over the single
      // assignment of count 3 gives 5000003.
      EXPECT_EQ(loop->orig_loop->unroll_figure, 30 * (c.body == body30) + 3 * (c.body != body30) +
                                                    static_cast<int64_t>(c.amount) * 1000000);
    }
  }
}

// The checks before the heuristic, in their order; the silent ones leave only the method.
TEST(UnrollAmount, RefusalChecks) {
  const struct {
    const char* name;
    // Each change edits the unit after it is built and before the record is initialised. The
    // lambdas capture nothing, which lets them convert to this plain function pointer.
    void (*change)(ir_unit&);
    const char* refusal;
  } cases[] = {
      {"not to be optimized", [](ir_unit& u) { u.loops.at("do")->block_flags2 |= block_flag2_not_optimized; }, ""},
      {"entered from outside", [](ir_unit& u) { u.loops.at("do")->block_flags |= block_flag_entered_from_outside; },
       "loop is / nonANSI"},
      {"scalar level 1", [](ir_unit& u) { u.loops.at("do")->feature_flags &= ~feature_scalaropt_2; },
       "scalar optimize / < 2"},
      {"runs once at least", [](ir_unit& u) { u.loops.at("do")->block_flags2 &= ~block_flag2_zero_trip; },
       "one-trip loop / language"},
      {"unsigned bounds", [](ir_unit& u) { u.loops.at("do")->block_flags |= block_flag_guarded; },
       "loop has / unsigned bounds"},
      {"a protected statement", [](ir_unit& u) { u["s"]->stmt_flags |= stmt_flag_protected; }, ""},
      {"a long index", [](ir_unit& u) { sym_fetch(u.symbol("i"))->type = 15; }, "loop index / is not default INTEGER"},
      {"inside a vector loop", [](ir_unit& u) { u.loops.at("do")->block_outer->block_kind = block_kind_forall; },
       "it is inside / vector loop"},
      {"a DOALL is accepted", [](ir_unit& u) { u.loops.at("do")->block_kind = block_kind_doall; }, ""},
      {"a recurrence loop", [](ir_unit& u) { u.loops.at("do")->block_kind = block_kind_recurrence; },
       "heuristic cannot / select method"},
      // Loop serialization's bits do not say that every direction is =: still the plain method.
      {"INTERLEAVE over serialization's bits",
       [](ir_unit& u) {
         // This switch is global and not part of the unit, so rebuilding the unit is not relied on
         // to clear it; the end of the loop over the rows sets it back.
         switch_block.interleave_mode = 1;
         u.loops.at("do")->block_flags |= block_flag_no_concurrent_reduction | block_flag_serialized_vector;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second loop around the tested one is needed by the row that turns the enclosing block
    // into a vector loop, and by the check that the outer loop is refused silently.
    ir_unit unit = build_loops("@outer do j = 1, m\n@do do i = 1, n\n@s a(i) = b(i)\n@end enddo\nenddo\n");
    block_record* loop = unit.loops.at("do");
    c.change(unit);
    unroll_candidate record;
    unroll_candidate_init(record, loop);
    unroll_choose_amount(record, unroll_no_cap, unroll_no_cap, unroll_no_cap, nullptr);
    const std::vector<std::string> expected = *c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{};
    EXPECT_EQ(refusals(), expected);
    // An empty refusal text stands both for an accepted loop and for a silent refusal, so the name
    // of the row tells them apart. Only names containing "accepted" or "INTERLEAVE" expect the
    // plain method, and renaming such a row changes what it expects.
    const bool accepted = std::string(c.name).find("accepted") != std::string::npos ||
                          std::string(c.name).find("INTERLEAVE") != std::string::npos;
    EXPECT_EQ(record.method, accepted ? unroll_method_plain : unroll_method_not_unrolled);
    // A refusal at this stage goes with amount 0, the value unroll_candidate_init sets, whereas
    // most refusals in the table test above give 1.
    EXPECT_EQ(record.amount, accepted ? 4 : 0);
    // The outer loop of the nest is refused without a report.
    unroll_candidate outer;
    unroll_candidate_init(outer, unit.loops.at("outer"));
    // The inner loop may already have stored a report, so the count is taken just before the outer
    // loop is tried and compared with the count after it.
    const int32_t reports = notation_stored_count();
    unroll_choose_amount(outer, unroll_no_cap, unroll_no_cap, unroll_no_cap, nullptr);
    EXPECT_EQ(outer.method, unroll_method_not_unrolled);
    EXPECT_EQ(notation_stored_count(), reports);
    switch_block.interleave_mode = 0;
  }
}

TEST(UnrollAmount, FixedTextsAndDivisors) {
  EXPECT_EQ(std::size(unroll_refusal_texts), 26u);
  EXPECT_STREQ(unroll_refusal_texts[0].first, "loop is");
  EXPECT_STREQ(unroll_refusal_texts[25].second, "recommendation");
  int32_t expensive = 0;
  // The sum counts the codes from 0 to 999 that are called expensive; adding or dropping one in
  // that range moves it away from 20.
  for (int32_t code = 0; code < 1000; ++code) expensive += unroll_intrinsic_is_expensive(code) ? 1 : 0;
  EXPECT_EQ(expensive, 20);
  EXPECT_TRUE(unroll_divides_exactly(100, 5));
  EXPECT_FALSE(unroll_divides_exactly(100, 7));
  // A zero divisor must give the answer false without a division being tried, because integer
  // division by zero is undefined in C++. The last case is undefined for another reason: the
  // quotient 2147483648 is one more than int32_t can hold.
  EXPECT_FALSE(unroll_divides_exactly(100, 0));
  EXPECT_FALSE(unroll_divides_exactly(INT32_MIN, -1));  // the division overflows
}

// Holds both sides of one run: the final state with its scalars and arrays, and the order in which
// elements were accessed. Two runs can agree in the first and still differ in the second.
struct unrolled_run {
  interp_result result;
  access_trace trace;
};

unrolled_run run_unit(const interp_inputs& in) {
  unrolled_run r;
  // One interpretation yields both parts: the trace is returned and the final state comes back
  // through the second argument.
  r.trace = access_trace_run(in, r.result);
  return r;
}

// Unrolls the loop and compares every run with the original's: a(k) = i records the index values
// in the order they come, s sums b(i).
void expect_same_runs(ir_unit& unit, const std::vector<interp_inputs>& inputs, const std::function<void()>& unroll,
                      const std::string& what) {
  // The original runs have to be finished before unroll() is called, because it rewrites the only
  // copy of the loop in place.
  std::vector<unrolled_run> before;
  for (const interp_inputs& in : inputs) before.push_back(run_unit(in));
  // Symbols added by the unrolling get numbers above this count, which is how they are recognised
  // when the scalars are compared.
  const int32_t symbols = sym_count();
  unroll();
  // The rewritten program is checked for consistency before it is interpreted, so a broken
  // structure is reported as such and not only as a differing result.
  EXPECT_IR_CONSISTENT();
  for (size_t n = 0; n < inputs.size(); ++n) {
    const unrolled_run after = run_unit(inputs[n]);
    std::string where = what;
    for (const auto& [symbol, value] : inputs[n].scalars)
      where += " " + sym_name_string(symbol) + "=" + std::to_string(value);
    // The original must return normally too; otherwise two runs that stop early could pass as
    // equal.
    ASSERT_EQ(before[n].result.end, interp_end::returned) << where << ": " << before[n].result.why;
    ASSERT_EQ(after.result.end, interp_end::returned) << where << ": " << after.result.why << "\n" << ir_dump();
    // Scalars the unrolling made (renamed copies) are not compared.
    std::map<int32_t, int64_t> scalars = after.result.scalars;
    // A scalar is dropped only if the original run did not have it and its number is above the old
    // count. An older symbol that gains a value only through the unrolling stays in the map and
    // makes the comparison fail.
    for (auto it = scalars.begin(); it != scalars.end();)
      it = before[n].result.scalars.count(it->first) == 0 && it->first > symbols ? scalars.erase(it) : std::next(it);
    ASSERT_EQ(scalars, before[n].result.scalars) << where << "\n" << ir_dump();
    ASSERT_EQ(after.result.arrays, before[n].result.arrays) << where << "\n" << ir_dump();
    // The comparison answers with an empty string when the two traces agree.
    ASSERT_EQ(access_trace_compare(before[n].trace, after.trace), "") << where << "\n" << ir_dump();
  }
  (void)unit;
}

// Both k and s are carried from trip to trip, so a lost, repeated or reordered copy shows in the
// results. For i = 3, 4 with k and s starting at 0 the run gives a(0) = 3, a(1) = 4, k = 2 and s =
// b(3) + b(4) = 10 + 13 = 23.
const char* const recording_body = "a(k) = i\nk = k + 1\ns = s + b(i)\n";

std::vector<interp_inputs> bound_inputs(ir_unit& unit, bool runtime) {
  // With run-time bounds there are 22 inputs: l is -1 or 2 and u runs from -1 to 9. Those with l =
  // 2 and u below 2 give empty loops. With constant bounds both loops collapse to a single input
  // that sets neither l nor u.
  std::vector<interp_inputs> inputs;
  for (int64_t l : runtime ? std::vector<int64_t>{-1, 2} : std::vector<int64_t>{0})
    for (int64_t u = runtime ? -1 : 0; u <= (runtime ? 9 : 0); ++u) {
      interp_inputs in;
      if (runtime) {
        in.scalars[unit.symbol("l")] = l;
        in.scalars[unit.symbol("u")] = u;
      }
      in.scalars[unit.symbol("k")] = 0;
      in.scalars[unit.symbol("s")] = 0;
      // The range covers every index value the loops reach, from -6 in the loop down to -7 by -2
      // up to 28 in the loop to 30 by 4. The values all differ, so reading a wrong element changes
      // the trace's neighbour s as well.
      for (int64_t e = -40; e <= 40; ++e) in.arrays[unit.symbol("b")][{e}] = e * 3 + 1;
      inputs.push_back(in);
    }
  return inputs;
}

// Amounts 2 to 9 through the candidate's unrolling (remainders unrolled again, guarded single
// trips): bounds known only at run time (empty and one-trip loops among them) and constant ones,
// positive and negative steps.
TEST(UnrollStatements, UnrolledLoopsVisitTheOriginalIndexValuesInOrder) {
  const struct {
    const char* loop;
    bool runtime;
  } loops[] = {
      {"do i = l, u", true},   {"do i = l, u, 2", true},  {"do i = u, l, -1", true},
      {"do i = 1, 14", false}, {"do i = 1, 13", false},   {"do i = 1, 12", false},
      {"do i = 3, 4", false},  {"do i = 10, -7, -2", false}, {"do i = 0, 30, 4", false},
  };
  for (const auto& l : loops) {
    // The amounts go past the trip count on purpose: the loop from 3 to 4 has two trips, so for
    // amounts above 2 no full group of copies fits.
    for (int32_t amount = 2; amount <= 9; ++amount) {
      const std::string what = std::string(l.loop) + " by " + std::to_string(amount);
      SCOPED_TRACE(what);
      ir_unit unit = build_loops(std::string("@do ") + l.loop + "\n" + recording_body + "@end enddo\n");
      expect_same_runs(unit, bound_inputs(unit, l.runtime), [&] {
        unroll_candidate record;
        unroll_candidate_init(record, unit.loops.at("do"));
        // Amount and method are set by hand instead of by unroll_choose_amount, so that every
        // amount is exercised whatever the heuristic would pick.
        record.amount = amount;
        record.method = unroll_method_plain;
        unroll_apply_candidate(record);
      }, what);
      // A failed ASSERT inside expect_same_runs leaves only that helper, so the test has to look
      // for the failure itself to stop at the first bad combination.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

int32_t count_messages(int32_t number) {
  int32_t n = 0;
  for (int32_t m : queued_messages()) n += m == number ? 1 : 0;
  return n;
}

// The pass over constant trip counts: 14 keeps 4 and adds the cleanup loop from 13 with 160410,
// 13 has a remainder without 160410, 12 none.
TEST(UnrollStatements, ThePassOverConstantTripCounts) {
  const struct {
    int32_t trip;
    bool remainder;
    int32_t cleanup_messages;
  } cases[] = {{14, true, 1}, {13, true, 0}, {12, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trip);
    ir_unit unit = build_loops("@do do i = 1, " + std::to_string(c.trip) + "\n" + body30 + "@end enddo\n");
    // The whole phase runs here, so the amount 4 checked below is its own choice from the limit,
    // the body count and the trip count.
    unroll_loops_phase();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(count_messages(msg_loop_unrolled), 1);
    EXPECT_EQ(count_messages(msg_unroll_cleanup_loop), c.cleanup_messages);
    block_record* loop = unit.loops.at("do");
    int32_t index = 0;
    expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
    do_loop_control(loop->block_first, index, lower, upper, step);
    int32_t value = 0;
    ASSERT_TRUE(expr_constant_value(upper, value, 0));
    // The last group of four must start no later than trip - 3. For 14 the bound is 11, the index
    // takes 1, 5 and 9, and the copies cover 1 to 12; 13 and 14 remain.
    EXPECT_EQ(value, c.trip - 3);
    ASSERT_TRUE(expr_constant_value(step, value, 0));
    EXPECT_EQ(value, 4);
    EXPECT_EQ(loop->unroll, 1);
    block_record* next = loop->block_next;
    // A remainder loop has to follow the unrolled loop directly in the block list. Trip 13 still
    // gets one, though it runs a single trip.
    ASSERT_EQ(next != nullptr && block_kind_is_do_loop(next->block_kind), c.remainder) << ir_dump();
    if (c.remainder) {
      do_loop_control(next->block_first, index, lower, upper, step);
      ASSERT_TRUE(expr_constant_value(lower, value, 0));
      // Both remainders start at 13, because three groups of four cover 1 to 12 in either case.
      EXPECT_EQ(value, 13);
    }
  }
}

// With INTERLEAVE on, a body whose second statement feeds the first one's next trip keeps its
// results (the plain method is chosen); the interleaved method itself, asked for directly, renames
// the scalars the copies define.
TEST(UnrollStatements, InterleavedCopies) {
  {
    // Interleaving would be wrong for this body: a(i + 1) reads c(i), and with all copies of the
    // first statement placed first, that read would come before c(i) is assigned.
    ir_unit unit = build_loops("@do do i = l, u\na(i) = c(i - 1) + 1\nc(i) = a(i) * 2\n@end enddo\n");
    switch_block.interleave_mode = 1;
    unit.loops.at("do")->block_flags |= block_flag_no_concurrent_reduction;
    std::vector<interp_inputs> inputs;
    for (int64_t u = -1; u <= 9; ++u) {
      interp_inputs in;
      in.scalars[unit.symbol("l")] = 1;
      in.scalars[unit.symbol("u")] = u;
      inputs.push_back(in);
    }
    expect_same_runs(unit, inputs, [] { unroll_loops_phase(); }, "carried between the statements");
    switch_block.interleave_mode = 0;
    // Equal results alone would also come from a loop left untouched; the one message shows that
    // the unrolling took place.
    EXPECT_EQ(count_messages(msg_loop_unrolled), 1);
  }
  // Group 0 runs with amount 3 and group 2 with amount 5. Both are compared by their results, but
  // only group 0 has its statement order checked.
  for (int32_t group : {0, 2}) {
    SCOPED_TRACE(group);
    ir_unit unit = build_loops("@do do i = l, u\n@t t = a(i)\nb(i) = t\n@end enddo\n");
    std::vector<interp_inputs> inputs;
    for (int64_t u = -1; u <= 11; ++u) {
      interp_inputs in;
      in.scalars[unit.symbol("l")] = 1;
      in.scalars[unit.symbol("u")] = u;
      // The starting value of t matters for empty loops: with u = 0 it must still be 5 afterwards.
      // With u = 3 it must be a(3) = 9, the value from the last trip.
      in.scalars[unit.symbol("t")] = 5;
      for (int64_t e = 0; e <= 12; ++e) in.arrays[unit.symbol("a")][{e}] = e * e;
      inputs.push_back(in);
    }
    const int32_t amount = group == 0 ? 3 : 5;
    expect_same_runs(unit, inputs, [&] {
      block_record* remainder = nullptr;
      unroll_statements(unit.loops.at("do"), amount, remainder, true, group, false);
    }, "interleaved");
    if (group == 0) {
      // t1 = a(i), t2 = a(i+1), t = a(i+2), b(i) = t1, b(i+1) = t2, b(i+2) = t.
      std::vector<statement_record*> body;
      // Three copies of two statements make six, collected in program order from the tagged first
      // statement.
      for (statement_record* s = unit["t"]; body.size() < 6; s = s->lexical_succ) body.push_back(s);
      std::vector<int32_t> scalars;
      for (size_t n = 0; n < 3; ++n) scalars.push_back(body[n]->stmt_expression->left_node()->right_value());
      EXPECT_NE(scalars[0], scalars[1]);
      EXPECT_NE(scalars[0], unit.symbol("t"));
      // The last copy keeps the original scalar, so t holds the final trip's value after the loop
      // without an extra assignment; only the earlier copies are renamed.
      EXPECT_EQ(scalars[2], unit.symbol("t"));
      for (size_t n = 0; n < 3; ++n) EXPECT_EQ(body[n + 3]->stmt_expression->right_node()->right_value(), scalars[n]);
    }
  }
}

// A reduction loop (kind 6) unrolled by 4 gives three partial results set to 0 before the loop and
// v = v + (p3 + (p2 + p1)) after it; a product by 3 sets them to 1.
TEST(UnrolledReductions, PartialResults) {
  const struct {
    int32_t code;
    int32_t amount;
    int32_t op;
    int32_t neutral;
  } cases[] = {{174, 4, op_add, 0}, {520, 3, op_multiply, 1}, {638, 2, op_add, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ir_unit unit = build_loops("@do do i = 1, n\n@r v = v + a(i)\n@end enddo\n");
    block_record* loop = unit.loops.at("do");
    loop->block_kind = block_kind_reduction;
    expression_node* e = unit["r"]->stmt_expression;
    expression_node* sum = e->right_node();
    expression_node* element = sum->right_node();
    // The plain element becomes a reduction node over a call with the row's code. The source text
    // adds in every row, so the operation and the neutral value expected below, such as multiply
    // and 1 for code 520, go with that code and not with the text.
    sum->set_right_node(expr_make_op(nullptr, op_reduction,
                                     expr_make_call(c.code, expr_make_op(element, op_list, nullptr), false)));
    ASSERT_FALSE(unroll_reduction_mismatch(loop));
    unroll_candidate record;
    unroll_candidate_init(record, loop);
    record.amount = c.amount;
    record.method = unroll_method_plain;
    unroll_apply_candidate(record);
    std::vector<int32_t> partials;
    // The walk goes backwards from the loop head and ends at the first statement that is not an
    // assignment. Inserting each symbol at the front restores program order, p1 first.
    for (statement_record* s = loop->block_first->lexical_pred; s->type_of_statement == stmt_kind_assignment;
         s = s->lexical_pred) {
      int32_t value = -1;
      ASSERT_TRUE(expr_constant_value(s->stmt_expression->right_node(), value, 0));
      EXPECT_EQ(value, c.neutral);
      partials.insert(partials.begin(), s->stmt_expression->left_node()->right_value());
    }
    // One partial result fewer than the amount is enough, because the first copy goes on
    // accumulating into v.
    ASSERT_EQ(partials.size(), static_cast<size_t>(c.amount - 1)) << ir_dump();
    // The copies accumulate into v, p1, p2, ...
    std::vector<int32_t> accumulators;
    for (statement_record* s = loop->block_first->lexical_succ; s != loop->block_last; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_assignment) accumulators.push_back(s->stmt_expression->left_node()->right_value());
    std::vector<int32_t> expected{unit.symbol("v")};
    expected.insert(expected.end(), partials.begin(), partials.end());
    EXPECT_EQ(accumulators, expected);
    // After the loop: v = v op (p(A-1) op (... op p1)).
    const expression_node* combine = loop->block_last->lexical_succ->stmt_expression->right_node();
    ASSERT_EQ(combine->type_of_operation, c.op);
    EXPECT_EQ(combine->left_node()->right_value(), unit.symbol("v"));
    const expression_node* x = combine->right_node();
    // The chain is read from the outside in. For amount 4, j is 2 and then 1, which matches p3 and
    // p2, and p1 is the last right operand. For amount 2 the loop does not run and the right
    // operand is p1 itself.
    for (int32_t j = c.amount - 2; j > 0; --j) {
      ASSERT_EQ(x->type_of_operation, c.op);
      EXPECT_EQ(x->left_node()->right_value(), partials[static_cast<size_t>(j)]);
      x = x->right_node();
    }
    EXPECT_EQ(x->right_value(), partials[0]);
  }
  // Two assignments: not of the reduction form, left alone.
  ir_unit unit = build_loops("@do do i = 1, n\nv = v + a(i)\nw = a(i)\n@end enddo\n");
  unit.loops.at("do")->block_kind = block_kind_reduction;
  EXPECT_TRUE(unroll_reduction_mismatch(unit.loops.at("do")));
}

TEST(PerfectNesting, IndexSubstitutionAndTemporaries) {
  ir_unit unit = build_loops("@do do i = 1, n\n@s a(i + 1) = b(j) + i\n@end enddo\n");
  perfect_nesting_module_reset();
  EXPECT_TRUE(perfect_nesting_initialised());
  expression_node* replacement = build_expression(unit, "i + 5");
  nest_substitute_index(unit["s"]->stmt_expression, unit.loops.at("do"), nullptr, unit.symbol("i"), replacement);
  int32_t reads_of_i = 0;
  // A std::function captured by reference lets the lambda call itself.
  std::function<void(const expression_node*)> count = [&](const expression_node* e) {
    if (e == nullptr) return;
    // A reference node keeps its symbol number in right_value, so it is counted there and the walk
    // goes no deeper. The other nodes are asked which operands they have before either one is
    // followed.
    if (op_is_reference(e->type_of_operation)) {
      reads_of_i += e->right_value() == unit.symbol("i") ? 1 : 0;
      return;
    }
    if (op_has_left(e->type_of_operation)) count(e->left_node());
    if (op_has_right(e->type_of_operation)) count(e->right_node());
  };
  count(unit["s"]->stmt_expression);
  EXPECT_EQ(reads_of_i, 2);  // each read became i + 5, which reads i once
  const int32_t t = nest_new_int_temp();
  EXPECT_EQ(sym_fetch(t)->type, 14);
  EXPECT_EQ(sym_fetch(t)->shape, shape_scalar);
  // The initialised state outlives this test, so it is cleared for whatever runs next.
  perfect_nesting_clear_initialised();
}

// x = (a + b) * (c + d) over reals: t1 = a + b and t2 = c + d before it, x = t1 * t2; an integer
// sum is not split but a product is.
TEST(StatementTrees, SubtreesIntoTemporaries) {
  ir_unit unit = build_loops("real x, a, b, c, d\n@x x = (a + b) * (c + d)\n@y k = (i + j) * m\n");
  stmttree_module_init();
  statement_record* out = nullptr;
  stmttree_rewrite_statements(unit["x"], unit["y"], out, false, false, false, 0);
  // The five assignments are two temporaries and x, followed by one temporary and y. The integer
  // product has its sum moved out, which leaves the leaf operand checked below.
  EXPECT_EQ(ir_kinds(), "source assign assign assign assign assign sink");
  EXPECT_NE(out, unit["x"]);
  const expression_node* x = unit["x"]->stmt_expression->right_node();
  ASSERT_EQ(x->type_of_operation, op_multiply);
  EXPECT_EQ(x->left_node()->type_of_operation, op_ref_use);
  EXPECT_EQ(x->right_node()->type_of_operation, op_ref_use);
  // The statement directly before x holds a moved operand. The parenthesis node moves along with
  // it, so the addition sits one level further down, as its right operand.
  const expression_node* moved = unit["x"]->lexical_pred->stmt_expression->right_node();
  ASSERT_EQ(moved->type_of_operation, op_paren);
  EXPECT_EQ(moved->right_node()->type_of_operation, op_add);
  EXPECT_TRUE(stmttree_is_leaf_node(unit["y"]->stmt_expression->right_node()->left_node()));
  EXPECT_EQ(stmttree_find_reusable_temp(x->left_node()), 0);
  stmttree_clear_initialised();
}

}  // namespace
}  // namespace lor::test
