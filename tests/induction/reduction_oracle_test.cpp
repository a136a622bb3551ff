// The reduction oracle: random loop bodies over integer data, analysed on a graph whose arcs
// prove nothing (every two atoms of a written scalar depend), then run by the IR interpreter with
// the iterations in order, reversed and shuffled. Single-statement recognition runs, then the
// coupled-reduction search for every assignment it left out; when every arc that the loop carries
// is then explained (REDUCTION or BROKEN), nothing but the accepted groups carries a dependence,
// and every variable must end with the same value in every order. Conversely a body in which some
// variable's value depends on the order must keep an arc unexplained.
//
// LOR_REDUCTION_ORACLE_COUNT sets the number of bodies (120 by default; a fixed seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/graph_postpass.hpp"
#include "induction/coupled_reductions.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/reduction_classify.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_interpreter.hpp"

namespace lor::test {
namespace {

constexpr int32_t trips = 6;

std::string random_body(std::mt19937& rng) {
  const char* vars[] = {"s", "t", "u"};
  const char* terms[] = {"a(i)", "b(i)", "2 * a(i)", "i", "3", "a(i) - b(i)"};
  // {x} and {y} stand for variables, {e} for a term.
  const char* forms[] = {"{x} = {x} + {e}",      "{x} = {e} + {x}",      "{x} = {x} - {e}", "{x} = {e} - {x}",
                         "{x} = {x} * a(i)",     "{x} = MAX({x}, {e})",  "{x} = MIN({e}, {x})", "{x} = {e}",
                         "{x} = {y} + {e}",      "{x} = {x} + {y}",      "{x} = ({x} + {e}) + {y}"};
  auto pick = [&](auto& table) { return table[rng() % (sizeof(table) / sizeof(table[0]))]; };
  std::string body;
  const int statements = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < statements; ++k) {
    std::string line = pick(forms);
    const std::string x = pick(vars);
    const std::string y = pick(vars);
    for (std::size_t p; (p = line.find("{x}")) != std::string::npos;) line.replace(p, 3, x);
    for (std::size_t p; (p = line.find("{y}")) != std::string::npos;) line.replace(p, 3, y);
    for (std::size_t p; (p = line.find("{e}")) != std::string::npos;) line.replace(p, 3, pick(terms));
    body += line + "\n";
  }
  return body;
}

// The base variable written by an item's assignment.
int32_t target_of(int32_t item) {
  const expression_node* e = dep_item(item)->item_statement->stmt_expression->left_node();
  while (e != nullptr && !op_is_reference(e->type_of_operation)) e = e->left_node();
  return e != nullptr ? e->right_value() : 0;
}

struct analysis {
  std::set<std::string> accepted;  // variables of accepted groups ("s", or "s (coupled)")
  bool explained = false;          // every arc carried by the loop is REDUCTION or BROKEN
};

bool carried(const dependence_arc* a) {
  return (dep_level_dirs(a->directions, 1) & (dep_dir_less | dep_dir_greater)) != 0;
}

// The variables accepted for the body: single statements first, then the coupled search for every
// assignment single recognition left out; and whether the loop's carried arcs are all explained.
analysis analyse(const std::string& body) {
  start_ir();
  dep_graph_module_init();
  ir_unit u = build_unit("@d do i = 1, " + std::to_string(trips) + "\n" + body + "enddo");
  std::map<int32_t, std::string> names;
  for (const auto& [name, symbol] : u.variables) names[symbol] = name;
  dep_set_arc_step_for_tests(&scalar_atom_arcs);
  bool ok = false;
  dep_build_graph(ok, u["d"]->block, true, true, true, false, false, false, false, true, false, false, false, false,
                  false, false, nullptr, true);
  analysis out;
  EXPECT_TRUE(ok) << body;
  if (!ok) return out;
  dep_graph_postpass();
  const int32_t n = dep_item_count();
  std::vector<int32_t> single;
  for (int32_t i = 1; i <= n; ++i)
    if (reduction_class_is_reduction(blockconv().tables.reduction_class[i])) out.accepted.insert(names[target_of(i)]);
  std::vector<int32_t> groups(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::uint32_t> masks(static_cast<std::size_t>(n) + 1, 0);
  for (int32_t i = 1; i <= n; ++i) {
    if (dep_item(i)->item_statement->type_of_statement != stmt_kind_assignment) continue;
    if (reduction_class_is_reduction(blockconv().tables.reduction_class[i])) continue;
    int32_t cls = 0;
    coupled_module_init();
    reduction_coupled_group(i, cls, groups, masks, order_statement_owners{});
    if (reduction_class_is_reduction(cls)) out.accepted.insert(names[target_of(i)] + " (coupled)");
  }
  out.explained = true;
  for (int32_t i = 1; i <= n; ++i)
    for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out)
      if (carried(a) && (a->kind_state & (dep_state_reduction | dep_state_broken)) == 0) out.explained = false;
  dep_free_graph();
  dep_set_arc_step_for_tests(nullptr);
  return out;
}

// The final values of s, t and u when iteration k runs with i = order[k].
std::map<std::string, int64_t> run(const std::string& body, const std::vector<int64_t>& order, bool& usable) {
  start_ir();
  ir_unit u = build_unit("do k = 1, " + std::to_string(trips) + "\ni = p(k)\n" + body + "enddo");
  interp_inputs in;
  const char* vars[] = {"s", "t", "u"};
  int64_t start = 1;
  for (const char* v : vars) in.scalars[ir_variable(u, v)] = start++;
  const int32_t a = ir_variable(u, "a", 1);
  const int32_t b = ir_variable(u, "b", 1);
  const int32_t p = ir_variable(u, "p", 1);
  for (int64_t i = 1; i <= trips; ++i) {
    in.arrays[a][{i}] = (i % 3) - 1 == 0 ? 2 : (i % 3) - 1;  // -1, 2, 1, ...
    in.arrays[b][{i}] = 5 - i;
    in.arrays[p][{i}] = order[static_cast<std::size_t>(i - 1)];
  }
  const interp_result r = ir_interpret(in);
  usable = r.end == interp_end::returned;
  std::map<std::string, int64_t> out;
  for (const char* v : vars) out[v] = r.scalars.count(u.symbol(v)) != 0 ? r.scalars.at(u.symbol(v)) : 0;
  return out;
}

TEST(ReductionOracle, ExplainedLoopsEndEqualInEveryIterationOrder) {
  std::mt19937 rng(20261216);
  int count = 120;
  if (const char* e = std::getenv("LOR_REDUCTION_ORACLE_COUNT")) count = std::max(1, std::atoi(e));
  int explained = 0;
  int order_dependent = 0;
  int coupled = 0;
  for (int n = 0; n < count; ++n) {
    const std::string body = random_body(rng);
    const analysis an = analyse(body);
    std::vector<std::vector<int64_t>> orders;
    std::vector<int64_t> order(trips);
    for (int32_t k = 0; k < trips; ++k) order[static_cast<std::size_t>(k)] = k + 1;
    orders.push_back(order);
    orders.emplace_back(order.rbegin(), order.rend());
    for (int shuffle = 0; shuffle < 2; ++shuffle) {
      std::shuffle(order.begin(), order.end(), rng);
      orders.push_back(order);
    }
    std::vector<std::map<std::string, int64_t>> results;
    bool usable = true;
    for (const auto& o : orders) {
      bool ok = false;
      results.push_back(run(body, o, ok));
      usable = usable && ok;
    }
    ASSERT_TRUE(usable) << body;
    bool same = true;
    for (const char* v : {"s", "t", "u"})
      for (const auto& r : results) same = same && r.at(v) == results[0].at(v);
    explained += an.explained ? 1 : 0;
    order_dependent += same ? 0 : 1;
    for (const std::string& v : an.accepted) coupled += v.find("coupled") != std::string::npos ? 1 : 0;
    EXPECT_TRUE(same || !an.explained) << "every carried arc explained, but a value depends on the order in\n" << body;
  }
  // The bodies exercise both sides, and the coupled search takes part.
  EXPECT_GT(explained, 0);
  EXPECT_GT(order_dependent, 0);
  EXPECT_GT(coupled, 0);
}

}  // namespace
}  // namespace lor::test
