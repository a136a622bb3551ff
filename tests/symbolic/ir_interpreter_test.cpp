// The IR interpreter of the test kit: runs built units and reports what they compute.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_interpreter.hpp"

namespace lor::test {
namespace {

using interp_named_values = std::vector<std::pair<std::string, int64_t>>;

// One row of the table: a program text, the values its variables start with, and the way the run
// must end.
struct interp_case {
  const char* name;
  const char* text;
  // A scalar that is neither listed here nor assigned has no value, and reading it ends the run as
  // unusable, as value_missing shows with y.
  interp_named_values inputs;
  interp_named_values expected;  // final values
  interp_end end;
};

// Some results need tracing. The negative step visits 10, 7, 4 and 1, so c is 4 and i ends at -2.
// In goto_out_of_loop each of the two outer passes adds 3 before i reaches 4, giving c = 6. In
// arrays the squares sum to 14, a(a(2) - 2) is a(2) = 4, and the unset a(7) counts as 0, giving
// 18. An unset element is thus 0, unlike an unset scalar.
const interp_case interp_cases[] = {
    {"loop_sum", "s = 0\ndo i = 1, n\n  s = s + i\nenddo\n", {{"n", 10}}, {{"s", 55}, {"i", 11}}, interp_end::returned},
    {"negative_step", "do i = 10, 1, -3\n  c = c + 1\nenddo\n", {{"c", 0}}, {{"c", 4}, {"i", -2}},
     interp_end::returned},
    // The trip count is fixed when the loop starts.
    {"bounds_read_once", "do i = 1, n\n  n = n - 1\n  c = c + 1\nenddo\n", {{"n", 5}, {"c", 0}},
     {{"c", 5}, {"n", 0}, {"i", 6}}, interp_end::returned},
    // The index counts on from its first value whatever the body does to it.
    {"index_set_in_body", "do i = 1, 3\n  c = c + i\n  i = 10\nenddo\n", {{"c", 0}}, {{"c", 6}, {"i", 4}},
     interp_end::returned},
    {"nested_do", "do i = 1, 3\n  do j = i, 3\n    c = c + 1\n  enddo\nenddo\n", {{"c", 0}},
     {{"c", 6}, {"i", 4}, {"j", 4}}, interp_end::returned},
    {"zero_trip", "do i = 5, 1\n  c = 1\nenddo\n", {{"c", 0}}, {{"c", 0}, {"i", 5}}, interp_end::returned},
    {"if_then", "if (x > 0) then\n  y = 1\nelseif (x == 0) then\n  y = 2\nelse\n  y = 3\nendif\n", {{"x", 5}},
     {{"y", 1}}, interp_end::returned},
    {"if_elseif", "if (x > 0) then\n  y = 1\nelseif (x == 0) then\n  y = 2\nelse\n  y = 3\nendif\n", {{"x", 0}},
     {{"y", 2}}, interp_end::returned},
    {"if_else", "if (x > 0) then\n  y = 1\nelseif (x == 0) then\n  y = 2\nelse\n  y = 3\nendif\n", {{"x", -1}},
     {{"y", 3}}, interp_end::returned},
    {"empty_then", "if (x > 0) then\nelse\n  y = 3\nendif\n", {{"x", 1}, {"y", 0}}, {{"y", 0}}, interp_end::returned},
    {"logical_if", "if (x < 0) x = -x\nif (x < 0) y = 1\n", {{"x", -4}, {"y", 0}}, {{"x", 4}, {"y", 0}},
     interp_end::returned},
    {"goto_forward", "goto 10\nx = 1\n10 continue\ny = 2\n", {{"x", 0}}, {{"x", 0}, {"y", 2}}, interp_end::returned},
    // Leaving a loop by GO TO keeps the index; entering it again starts afresh.
    {"goto_out_of_loop",
     "do k = 1, 2\n  do i = 1, 10\n    if (i == 4) goto 20\n    c = c + 1\n  enddo\n20 continue\nenddo\n",
     {{"c", 0}}, {{"c", 6}, {"i", 4}, {"k", 3}}, interp_end::returned},
    {"return_taken", "x = 1\nif (n > 0) return\nx = 2\n", {{"n", 1}}, {{"x", 1}}, interp_end::returned},
    {"return_not_taken", "x = 1\nif (n > 0) return\nx = 2\n", {{"n", 0}}, {{"x", 2}}, interp_end::returned},
    {"stop", "x = 1\nstop\nx = 2\n", {}, {{"x", 1}}, interp_end::stopped},
    {"arrays", "do i = 1, 3\n  a(i) = i * i\nenddo\ns = a(1) + a(2) + a(3) + a(a(2) - 2) + a(7)\n", {},
     {{"s", 18}}, interp_end::returned},
    {"two_subscripts", "b(2, 3) = 5\ns = b(2, 3) * 10 + b(3, 2)\n", {}, {{"s", 50}}, interp_end::returned},
    {"step_bound", "10 continue\nx = x + 1\ngoto 10\n", {{"x", 0}}, {}, interp_end::step_limit},
    {"call_refused", "call f(x)\n", {{"x", 1}}, {}, interp_end::unusable},
    {"value_missing", "x = y + 1\n", {}, {}, interp_end::unusable},
    {"zero_step_refused", "do i = 1, 3, k\nenddo\n", {{"k", 0}}, {}, interp_end::unusable},
    {"leaves_32_bits", "x = n * n\n", {{"n", 100000}}, {}, interp_end::unusable},
};

// The class only binds the row type to the parameterised test; starting the IR is left to the test
// body.
class interp_run : public ::testing::TestWithParam<interp_case> {};

// Array contents come with the inputs; an element outside 32 bits makes the run unusable.
TEST(interp_arrays, inputs_are_read_and_checked) {
  start_ir();
  ir_unit unit = build_unit("s = a(2) + a(n)\n");
  const int32_t a = unit.symbol("a");
  interp_inputs in;
  // Inputs are keyed by symbol number, so the unit has to be built before they can be filled in.
  in.scalars[unit.symbol("n")] = 3;
  // An element is keyed by its list of subscripts, here a list of one.
  in.arrays[a][{2}] = 10;
  in.arrays[a][{3}] = 5;
  interp_result r = ir_interpret(in);
  ASSERT_EQ(r.end, interp_end::returned) << r.why;
  EXPECT_EQ(r.scalars.at(unit.symbol("s")), 15);
  // The input map holds 64-bit values, so 2^40 can be stored; the run is what refuses it. The unit
  // is not built again: a second run takes everything it needs from the inputs passed to it.
  in.arrays[a][{3}] = int64_t{1} << 40;
  r = ir_interpret(in);
  EXPECT_EQ(r.end, interp_end::unusable);
}

// Each row goes through the same path: start the IR, build the text, translate the input names
// into symbols, run, then compare the ending and the listed values. Variables a row does not list
// are not compared.
TEST_P(interp_run, final_values) {
  const interp_case& c = GetParam();
  start_ir();
  ir_unit unit = build_unit(c.text);
  interp_inputs in;
  for (const auto& [name, value] : c.inputs) in.scalars[unit.symbol(name)] = value;
  interp_options options;
  // This bound ends the endless GO TO loop of step_bound, and every other row has to finish within
  // it.
  options.max_steps = 1000;
  const interp_result r = ir_interpret(in, options);
  EXPECT_EQ(r.end, c.end) << r.why;
  // A refused run has to say why, in addition to ending as unusable.
  if (c.end == interp_end::unusable) {
    EXPECT_FALSE(r.why.empty());
  }
  // The count must equal the bound exactly, so the run may stop neither a step early nor a step
  // late.
  if (c.end == interp_end::step_limit) {
    EXPECT_EQ(r.steps, 1000);
  }
  for (const auto& [name, value] : c.expected) {
    // Looking the symbol up with find lets a variable that never got a value fail under its own
    // name, where at() would throw.
    auto it = r.scalars.find(unit.symbol(name));
    ASSERT_NE(it, r.scalars.end()) << name;
    EXPECT_EQ(it->second, value) << name;
  }
}

// The row's name becomes part of the test's name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, interp_run, ::testing::ValuesIn(interp_cases),
                         [](const ::testing::TestParamInfo<interp_case>& i) { return std::string(i.param.name); });

// Every step reported in order with its block, the values before it, the DO trip count at entry
// and the branch of an IF.
TEST(interp_trace, steps_values_trips_and_branches) {
  start_ir();
  ir_unit unit = build_unit(
      "@do do i = 1, 2\n"
      "@if  if (i == 2) then\n"
      "@x     x = i\n"
      "     endif\n"
      "   enddo\n");
  const int32_t i = unit.symbol("i");
  const int32_t x = unit.symbol("x");
  std::vector<std::string> seen;
  interp_options options;
  options.keep_trace = true;
  // Each step is turned into text inside the callback, because the scalars are reached through a
  // pointer to values that change as the run goes on.
  options.on_step = [&](const interp_step& s) {
    std::string t = ir_kind_name(s.stmt->type_of_statement);
    auto iv = s.scalars->find(i);
    if (iv != s.scalars->end()) t += " i=" + std::to_string(iv->second);
    // Trips and branch are printed only when not negative, so a step to which they do not apply
    // adds nothing to its text.
    if (s.trips >= 0) t += " trips=" + std::to_string(s.trips);
    if (s.branch >= 0) t += " branch=" + std::to_string(s.branch);
    if (s.stmt == unit["x"]) {
      EXPECT_EQ(s.block, unit.loops.at("do"));
    }
    seen.push_back(t);
  };
  interp_inputs in;
  // A starting value of 7, which the loop never produces, shows that a step reports the values
  // before it acts: the first DO step still sees 7.
  in.scalars[i] = 7;
  const interp_result r = ir_interpret(in, options);
  ASSERT_EQ(r.end, interp_end::returned) << r.why;
  const std::string source = ir_kind_name(stmt_kind_flow_source);
  const std::string sink = ir_kind_name(stmt_kind_flow_sink);
  const std::string d = ir_kind_name(stmt_kind_do), f = ir_kind_name(stmt_kind_block_if);
  const std::string a = ir_kind_name(stmt_kind_assignment), e = ir_kind_name(stmt_kind_end_if);
  const std::string n = ir_kind_name(stmt_kind_enddo);
  // The DO statement is reported three times, at entry and after each ENDDO, but gives its trips
  // only at entry. It still shows the old index on return, and the last visit leaves i = 3 for the
  // sink. Branch 0 is the THEN part, taken at i = 2; at i = 1 the condition fails and branch 1
  // leads on to the ENDIF.
  const std::vector<std::string> want = {
      source + " i=7",  d + " i=7 trips=2", f + " i=1 branch=1", e + " i=1", n + " i=1", d + " i=1",
      f + " i=2 branch=0", a + " i=2",    e + " i=2",          n + " i=2", d + " i=2", sink + " i=3"};
  EXPECT_EQ(seen, want);
  // The size must be right before the entries are read by index below.
  ASSERT_EQ(r.trace.size(), want.size());
  EXPECT_EQ(r.trace[1].stmt, unit["do"]);
  EXPECT_EQ(r.trace[1].trips, 2);
  // A trace entry keeps the values of its own moment: entry 1 still has i = 7 after the run has
  // moved on to 3.
  EXPECT_EQ(r.trace[1].scalars.at(i), 7);
  // Entry 7 is the assignment, reached only in the second pass.
  EXPECT_EQ(r.trace[7].scalars.at(i), 2);
  EXPECT_EQ(r.scalars.at(x), 2);
}

}  // namespace
}  // namespace lor::test
