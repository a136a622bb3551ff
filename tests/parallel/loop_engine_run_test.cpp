// The loop engine end to end on parsed C nests: the engine pass (full_run_engine, concurrentizing)
// over the unit, then the rebuilt IR run by the IR interpreter with each concurrent loop's
// iterations as tasks started in every order (trips up to 5; each task runs until it waits on a
// WAIT SYNC). Every run must touch every array element in an order the original allows (the
// access-trace checker) and end with the original's values, and each WAIT of an iteration of the
// loop must come after its SEND.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/reduction_classify.hpp"
#include "loops/order_expand.hpp"
#include "loops/order_validate.hpp"
#include "parallel/concurrentize.hpp"
#include "parallel/full_cycles.hpp"
#include "parallel/full_engine.hpp"
#include "parallel/full_tests.hpp"
#include "parallel/insert_syncs.hpp"
#include "parallel/two_version.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/graph_build.hpp"
#include "loops/order_choice.hpp"
#include "support/access_trace.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_interpreter.hpp"
#include "support/named_cases.hpp"

namespace lor::test {
namespace {

// The k-th permutation of 0 .. n - 1 in lexical order (k taken modulo n!).
std::vector<int64_t> nth_permutation(int64_t n, int64_t k) {
  std::vector<int64_t> p;
  for (int64_t i = 0; i < n; ++i) p.push_back(i);
  int64_t count = 1;
  for (int64_t i = 2; i <= n; ++i) count *= i;
  for (int64_t r = k % count; r > 0; --r) std::next_permutation(p.begin(), p.end());
  return p;
}

struct run_outcome {
  interp_result result;
  access_trace trace;
  std::string sync_fault;  // a WAIT of an iteration that ran before that iteration's SEND
  int32_t sends = 0;
  int32_t waits = 0;
};

// Runs the unit; each concurrent loop starts its tasks in the order `order` gives.
run_outcome run_unit(const interp_inputs& inputs, const std::function<std::vector<int64_t>(int64_t)>& order) {
  run_outcome out;
  std::set<std::pair<int32_t, int64_t>> sent;
  interp_options options;
  options.max_steps = 200000;
  options.concurrent_order = order;
  std::map<const block_record*, int64_t> first_index;  // each concurrent loop's first index value
  options.on_step = [&](const interp_step& step) {
    access_trace_of_step(step, out.trace);
    const int32_t k = step.stmt->type_of_statement;
    if (k == stmt_kind_doall) {
      for (const expression_node* c = step.stmt->stmt_expression->right.node(); c != nullptr; c = c->right.node())
        if (c->type_of_operation == op_do_initial)
          first_index[step.stmt->block] = ir_int_evaluate(c->left.node(), *step.values).value;
      return;
    }
    if (k != stmt_kind_send_sync && k != stmt_kind_wait_sync) return;
    const expression_node* e = step.stmt->stmt_expression;
    const int32_t variable = e->left.node()->right.value();
    const int_eval_result v = ir_int_evaluate(e->right.node()->left.node(), *step.values);
    if (k == stmt_kind_send_sync) {
      ++out.sends;
      sent.insert({variable, v.value});
      return;
    }
    ++out.waits;
    // A WAIT for an iteration of its loop (an index value from the loop's first on) runs after
    // that iteration's SEND.
    const block_record* loop = step.stmt->block;
    while (loop != nullptr && loop->block_kind != block_kind_doall) loop = loop->block_outer;
    if (loop == nullptr || first_index.count(loop) == 0) return;
    if (v.value >= first_index[loop] && sent.count({variable, v.value}) == 0)
      out.sync_fault = "WAIT for iteration " + std::to_string(v.value) + " before its SEND";
  };
  out.result = ir_interpret(inputs, options);
  return out;
}

int32_t count_kind(int32_t kind) {
  int32_t n = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == kind) ++n;
  return n;
}

struct nest_case {
  const char* name;
  const char* body;   // declarations and loops of f over the globals
  int32_t doalls;     // concurrent loops the engine makes
  int32_t sends;      // SEND SYNC statements it inserts
  const char* loops;  // the loops after the engine, lexical order: the index, "*" for a concurrent one
};

// The loops of the unit in lexical order: each header's index name, starred when concurrent.
std::string loop_order() {
  std::string out;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k != stmt_kind_do && k != stmt_kind_doall) continue;
    char name[32];
    int32_t length = 0;
    sym_name(s->stmt_expression->left.node()->right.value(), name, 32, length);
    if (!out.empty()) out += ' ';
    out += std::string(name, static_cast<std::size_t>(length)) + (k == stmt_kind_doall ? "*" : "");
  }
  return out;
}

const char* const engine_globals = "int a[7][7], b[7][7], c[7][7], v[8], w[8], x[8], y[8];\n";
const char* const arrays[] = {"a", "b", "c", "v", "w", "x", "y"};

const nest_case nest_cases[] = {
    {"matrix multiply: the unit-stride loop innermost, the outer loop concurrent",
     "    int i, j, k;\n    for (i = 0; i < 5; i++)\n        for (j = 0; j < 4; j++)\n"
     "            for (k = 0; k < 4; k++)\n                c[i][j] = c[i][j] + a[i][k] * b[k][j];\n",
     1, 0, "i* k j"},
    {"transposed copy: interchanged",
     "    int i, j;\n    for (i = 0; i < 4; i++)\n        for (j = 0; j < 5; j++)\n            b[j][i] = a[i][j] + 1;\n",
     1, 0, "j* i"},
    {"five-point stencil",
     "    int i, j;\n    for (i = 1; i < 6; i++)\n        for (j = 1; j < 5; j++)\n"
     "            b[i][j] = a[i - 1][j] + a[i + 1][j] + a[i][j - 1] + a[i][j + 1] + a[i][j];\n",
     1, 0, "i* j"},
    {"distance-1 recurrence stays serial",
     "    int i;\n    for (i = 1; i < 6; i++)\n        v[i] = v[i - 1] * 2 + w[i];\n", 0, 0, "i"},
    {"a distance-1 dependence from the first statement to the last, synchronized",
     "    int i;\n    for (i = 1; i < 6; i++) {\n        v[i] = w[i] + x[i];\n        y[i] = w[i] * 3;\n"
     "        x[i] = y[i] - 2;\n        w[i] = x[i] + y[i];\n        y[i] = w[i] + 1;\n"
     "        c[1][i] = v[i - 1] + y[i];\n    }\n",
     1, 1, "i*"},
    {"an IF in the body",
     "    int i;\n    for (i = 0; i < 5; i++) {\n        if (v[i] > 2)\n            w[i] = v[i];\n"
     "        else\n            w[i] = 0;\n    }\n",
     1, 0, "i*"},
    {"an IF around the inner loop: its END IF stays in the outer body",
     "    int i, j;\n    for (i = 0; i < 5; i++) {\n        if (v[i] > 3) {\n            for (j = 0; j < 4; j++)\n"
     "                a[i][j] = b[i][j] + 1;\n        }\n    }\n",
     1, 0, "i* j"},
    {"an IF construct filling the inner loop's body: its END IF and the loop's end stay with the inner loop",
     "    int i, j;\n    for (i = 0; i < 5; i++) {\n        w[i] = i;\n        for (j = 0; j < 3; j++) {\n"
     "            if (w[i] > 2)\n                w[i] = w[i] - 2;\n            else\n                w[i] = w[i] + 3;\n"
     "        }\n        v[i] = w[i];\n    }\n",
     1, 0, "i* j"},
    {"a dot product: concurrent, its sum in the reduction form",
     "    int i, s;\n    s = 0;\n    for (i = 0; i < 5; i++)\n        s = s + v[i] * w[i];\n    y[0] = s;\n", 1, 0, "i*"},
    {"two inner loops",
     "    int i, j;\n    for (i = 0; i < 4; i++) {\n        for (j = 0; j < 4; j++)\n            a[i][j] = b[i][j] + v[i];\n"
     "        for (j = 0; j < 4; j++)\n            c[i][j] = a[i][j] * 2;\n    }\n",
     1, 0, "i* j j"},
};

class loop_engine_run_test : public c_graph_fixture {
 protected:
  void SetUp() override {
    c_graph_fixture::SetUp();
    switch_block.concurrent_mode = 1;
    switch_block.vector_mode = 0;
    // As the command line leaves them: optimize 5, roundoff 3, scalaroptimize 3, interchange,
    // run-time questions, the arc limit, the ordering limit and the concurrency threshold.
    command_line_option(17, 5);
    command_line_option(64, 5000);
    command_line_option(36, 50);
    command_line_option(35, 70);
    command_line_option(18, 3);
    command_line_option(72, 3);
    command_line_option(112, 1);
    command_line_option(24, 1);
  }
  void parse(const std::string& body) {
    std::vector<block_record*> loops = parse_loops(std::string(engine_globals) + "void f(void)\n{\n" + body + "}\n");
    for (block_record* b : loops) b->block_flags |= block_flag_concurrent_candidate;
    run_pointer_analysis();
  }
  // Every element of every array a small value of its own.
  static interp_inputs inputs() {
    interp_inputs in;
    // The named constants the front end makes for literal bounds hold their values.
    for (int32_t n = 1; n <= sym_count(); ++n)
      if ((sym_fetch(n)->flags & flag_value_known) != 0) in.scalars[n] = sym_fetch(n)->value;
    for (const char* name : arrays) {
      const int32_t s = newest_symbol_named(name);
      for (int64_t i = 0; i < 8; ++i)
        for (int64_t j = 0; j < 8; ++j) {
          in.arrays[s][{i, j}] = (i * 7 + j * 3 + s) % 11 - 3;
          in.arrays[s][{i}] = (i * 5 + s) % 7;
        }
    }
    return in;
  }
};

TEST_F(loop_engine_run_test, RebuiltNestsKeepEveryDependenceInEveryTaskOrder) {
  for (const nest_case& c : nest_cases) {
    SCOPED_TRACE(c.name);
    parse(c.body);
    const interp_inputs in = inputs();
    const run_outcome original = run_unit(in, nullptr);
    ASSERT_EQ(original.result.end, interp_end::returned) << original.result.why << ir_dump();
    full_run_engine();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(count_kind(stmt_kind_doall), c.doalls) << ir_dump();
    EXPECT_EQ(count_kind(stmt_kind_send_sync), c.sends) << ir_dump();
    EXPECT_EQ(loop_order(), c.loops);
    // The task orders: 24 spread over the permutations by default, every one with
    // LOR_ENGINE_ORDERS=all.
    const char* all = std::getenv("LOR_ENGINE_ORDERS");
    const bool every = all != nullptr && std::string(all) == "all";
    for (int64_t r = 0; r < (every ? 120 : 24); ++r) {
      const int64_t k = every ? r : r * 5;
      const run_outcome got = run_unit(in, [k](int64_t trips) { return nth_permutation(trips, k); });
      ASSERT_EQ(got.result.end, interp_end::returned) << "order " << r << ": " << got.result.why << ir_dump();
      EXPECT_EQ(access_trace_compare(original.trace, got.trace), "") << "order " << r << ir_dump();
      EXPECT_EQ(got.result.arrays, original.result.arrays) << "order " << r;
      EXPECT_EQ(got.sync_fault, "") << "order " << r;
      if (c.sends > 0) {
        EXPECT_GT(got.waits, 0);
      }
      if (::testing::Test::HasFailure()) break;
    }
  }
}

// The engine switches the pass forces per nest, as one comparable value.
std::vector<int32_t> forced_switches() {
  return {full_cycles_settings().cycle_breaking,        order_expand_settings().first_round,
          order_validation_settings().order_validation, full_tests_settings().order_reductions,
          reduction_switches().sums,                     reduction_switches().products,
          concurrentize_settings().scalar_expansion,     switch_block.machine_s,
          order_validation_settings().invariant_if_limit};
}

struct engine_case {
  const char* name;
  std::function<void()> before;  // after parsing, before the pass
  std::function<void()> check;   // after the pass
};

const char* const multiply =
    "    int i, j, k;\n    for (i = 0; i < 5; i++)\n        for (j = 0; j < 4; j++)\n"
    "            for (k = 0; k < 4; k++)\n                c[i][j] = c[i][j] + a[i][k] * b[k][j];\n";

TEST_F(loop_engine_run_test, PassCases) {
  std::vector<int32_t> before_pass;
  const engine_case cases[] = {
      {"no root block: nothing at all",
       [] { current_unit_globals.root_block = nullptr; },
       [] {
         EXPECT_EQ(full_engine_nests_processed(), 0);
         EXPECT_EQ(count_kind(stmt_kind_doall), 0);
       }},
      {"every forced switch holds its value from before the pass",
       [&] {
         full_cycles_settings().cycle_breaking = false;
         order_expand_settings().first_round = true;
         order_validation_settings().order_validation = false;
         full_tests_settings().order_reductions = false;
         reduction_switches().sums = false;
         reduction_switches().products = true;
         concurrentize_settings().scalar_expansion = true;
         switch_block.machine_s = 0;
         order_validation_settings().invariant_if_limit = false;
         before_pass = forced_switches();
       },
       [&] {
         EXPECT_EQ(forced_switches(), before_pass);
         EXPECT_GE(full_engine_nests_processed(), 1);
       }},
  };
  for (const engine_case& c : cases) {
    SCOPED_TRACE(c.name);
    parse(multiply);
    c.before();
    full_run_engine();
    c.check();
  }
}

// A question outside the table, or one for which no run-time test is built, would give the
// two-version IF no condition: the nest stays as written and its loops lose their marks.
TEST_F(loop_engine_run_test, TwoVersionLoopsWithoutATestLeaveTheNestAsWritten) {
  const struct {
    const char* name;
    int32_t question;
  } cases[] = {{"above the table", 301}, {"negative, above the table", -301}, {"a question without terms", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    parse("    int i;\n    for (i = 1; i < 6; i++)\n        v[i] = w[i] + 1;\n");
    block_record* loop = nullptr;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr && loop == nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_do) loop = s->block;
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loop->orig_loop, nullptr);
    dep_arcs_module_init();
    dep_graph_module_init();
    loop_records_module_init();
    cond_module_init();
    ASSERT_TRUE(full_build_nest_graph(loop));
    loop_nest_tree* tree = order_new_nest_tree(full_count_loops(loop));
    full_number_loops(loop, tree);
    tree->entry(1).question = c.question;
    full_stmt_states states;
    states.make(1, tree->entry(1).last_stmt);
    loop->orig_loop->origloop_flags |= origloop_flag_concurrent;
    block_record* made = loop;
    two_version_create_loop(loop, tree, states, made);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(loop->orig_loop->origloop_flags & origloop_flag_concurrent, 0u);
    EXPECT_EQ(count_kind(stmt_kind_block_if), 0);
    EXPECT_EQ(loop_order(), "i");
    EXPECT_IR_CONSISTENT();
    dep_release_arcs();
  }
}

// With more dependence pairs than sw_max_sync_variables each still gets a variable of its own (a
// shared one would let a WAIT pass on another pair's SEND); the same pair finds its variable again.
TEST_F(loop_engine_run_test, TheSynchronizationVariableTableGrows) {
  parse("    int i;\n    for (i = 1; i < 6; i++)\n        v[i] = w[i] + 1;\n");
  const int32_t pairs = concurrentize_settings().max_sync_variables + 5;
  std::set<int32_t> variables;
  for (int32_t source = 1; source <= pairs; ++source) {
    bool found = true;
    const symbol_record* s = insert_syncs_find_sync_variable(0, 1, source, found);
    EXPECT_FALSE(found);
    variables.insert(s->number);
  }
  EXPECT_EQ(static_cast<int32_t>(variables.size()), pairs);
  bool found = false;
  const symbol_record* again = insert_syncs_find_sync_variable(0, 1, 3, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(variables.count(again->number), 1u);
  EXPECT_EQ(insert_syncs_variable_count(), pairs);
}

}  // namespace
}  // namespace lor::test
