// The loop engine's records over parsed C: the front end and the graph build number the loops of
// matrix multiply, a transposed copy and a stencil, and the exchange test answers for each
// adjacent pair, with the dependences the nests really have as arcs.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/reduction_class_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/nonserial_blocks.hpp"
#include "parallel/full_tests.hpp"
#include "support/c_graph_fixture.hpp"

namespace lor {
namespace {

std::string bound_text(const condition_node* t) {
  if (t == nullptr) return "nil";
  switch (t->kind) {
    case cond_kind_constant: return std::to_string(t->operand1);
    case cond_kind_variable: return "v";
    case cond_kind_sum: return "(" + bound_text(t->first()) + "+" + bound_text(t->second()) + ")";
    case cond_kind_difference: return "(" + bound_text(t->first()) + "-" + bound_text(t->second()) + ")";
    case cond_kind_product: return "(" + bound_text(t->first()) + "*" + bound_text(t->second()) + ")";
    case cond_kind_loop_value: return "L" + std::to_string(full_loop_number(t->block()));
    case cond_kind_expression: return "ie";
    case cond_kind_unanalysable: return "none";
    default: return "?";
  }
}

class LoopEngineC : public test::c_graph_fixture {
 protected:
  // Parses the text, builds the graph of its first loop and numbers the nest.
  void build(const std::string& text) {
    loops_ = parse_loops(text);
    ASSERT_FALSE(loops_.empty());
    ASSERT_TRUE(build_graph(loops_[0], &test::no_fixture_arcs));
    cond_module_init();
    full_tests_module_init();
    tree_ = loop_nest_tree{};
    full_number_loops(loops_[0], &tree_);
  }
  // The item of the n-th assignment of the nest.
  int32_t assignment(int32_t n) {
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      if (dep_item(i)->item_statement->type_of_statement == stmt_kind_assignment && --n == 0) return i;
    return 0;
  }
  // Records, then whether each loop may exchange with the loop right inside it.
  std::string dump() {
    std::string out;
    for (int32_t n = 1; n <= tree_.count; ++n) {
      const full_loop_record& r = tree_.entry(n);
      out += std::to_string(n) + " L" + std::to_string(r.level) + " u" + std::to_string(r.parent) + " " +
             std::to_string(r.first_stmt) + "-" + std::to_string(r.last_stmt) + " " + bound_text(r.lower_bound) + ".." +
             bound_text(r.upper_bound) + "\n";
    }
    for (int32_t n = 1; n < tree_.count; ++n) {
      const full_loop_record& inner = tree_.entry(n + 1);
      if (inner.parent != n) continue;
      full_exchange_bounds b;
      const bool legal =
          full_test_order_legal(&tree_, n, inner.loop, inner.lower_bound, inner.upper_bound, b, true);
      out += std::to_string(n) + "<>" + std::to_string(n + 1) + (legal ? " legal" : " refused") + "\n";
      full_tests_dispose_outputs(b);
    }
    return out;
  }
  std::vector<block_record*> loops_;
  loop_nest_tree tree_;
};

std::uint32_t dirs(std::uint32_t l1, std::uint32_t l2, std::uint32_t l3 = 0) {
  return dep_level_bits(1, l1) | dep_level_bits(2, l2) | (l3 != 0 ? dep_level_bits(3, l3) : 0);
}

TEST_F(LoopEngineC, MatrixMultiply) {
  build(
      "double a[64][64], b[64][64], c[64][64];\n"
      "void mm(int n)\n"
      "{\n"
      "    int i, j, k;\n"
      "    for (i = 0; i < n; i++)\n"
      "        for (j = 0; j < n; j++) {\n"
      "            c[i][j] = 0;\n"
      "            for (k = 0; k < n; k++)\n"
      "                c[i][j] = c[i][j] + a[i][k] * b[k][j];\n"
      "        }\n"
      "}\n");
  const int32_t init = assignment(1), update = assignment(2);
  // The update's self-dependences are carried by k only; the initialisation precedes the update.
  arc(update, update, dep_kind_flow, dirs(dep_dir_equal, dep_dir_equal, dep_dir_less));
  arc(update, update, dep_kind_anti, dirs(dep_dir_equal, dep_dir_equal, dep_dir_less));
  arc(init, update, dep_kind_flow, dirs(dep_dir_equal, dep_dir_equal));
  const std::string i = std::to_string(init), u = std::to_string(update);
  EXPECT_EQ(dump(), "1 L1 u0 " + i + "-" + u + " 0..(v+-1)\n" + "2 L2 u1 " + i + "-" + u + " 0..(v+-1)\n" + "3 L3 u2 " +
                        u + "-" + u + " 0..(v+-1)\n" + "1<>2 legal\n2<>3 legal\n");
  // c[i][j]: the first subscript written varies with level 1, the second with level 2.
  const expression_node* target = dep_item(update)->item_statement->stmt_expression->left_node();
  EXPECT_EQ(nonserial_find_level(target, 1), 1);
  EXPECT_EQ(nonserial_find_level(target, 2), 2);
  EXPECT_EQ(nonserial_find_level(target, 3), -1);
}

// The extents of the arrays of declared C references, dimension by dimension as declared; the
// DO block's trip count for dimension -1.
TEST_F(LoopEngineC, ArrayExtentsFromTheDeclaredBounds) {
  build("double a[64][32], v[10];\nvoid f(int n, double *p)\n{\n    int i;\n"
        "    for (i = 0; i < 8; i++) {\n        a[i][i] = v[i];\n        p[i] = 0;\n    }\n}\n");
  expression_node* e = dep_item(assignment(1))->item_statement->stmt_expression;
  const expression_node* element = e->left_node();
  const expression_node* vector = e->right_node();
  while (vector != nullptr && vector->type_of_operation != op_subscript && op_has_right(vector->type_of_operation))
    vector = vector->right_node();
  ASSERT_NE(vector, nullptr);
  struct {
    const expression_node* ref;
    int32_t dimension;
    bool known;
    int32_t count;
  } cases[] = {{element, 1, true, 64}, {element, 2, true, 32}, {element, 3, false, -1}, {vector, 1, true, 10},
               {dep_item(assignment(2))->item_statement->stmt_expression->left_node(), 1, false, -1}};
  for (const auto& c : cases) {
    int32_t count = 0;
    EXPECT_EQ(nonserial_trip_count(c.ref, c.dimension, nullptr, count), c.known) << c.dimension;
    EXPECT_EQ(count, c.count) << c.dimension;
  }
  block_record b{};
  b.block_number_word = 8;
  int32_t count = 0;
  EXPECT_TRUE(nonserial_trip_count(nullptr, -1, &b, count));
  EXPECT_EQ(count, 8);
  b.block_number_word = -1;
  EXPECT_FALSE(nonserial_trip_count(nullptr, -1, &b, count));
}

TEST_F(LoopEngineC, TransposedCopyOfATriangle) {
  build(
      "double a[64][64], b[64][64];\n"
      "void tr(int n)\n"
      "{\n"
      "    int i, j;\n"
      "    for (i = 1; i <= n; i++)\n"
      "        for (j = i + 1; j <= n + 1; j++)\n"
      "            b[j][i] = a[i][j];\n"
      "}\n");
  const std::string s = std::to_string(assignment(1));
  EXPECT_EQ(dump(), "1 L1 u0 " + s + "-" + s + " 1..v\n2 L2 u1 " + s + "-" + s + " (L1+1)..(v+1)\n1<>2 legal\n");
  full_exchange_bounds b;
  ASSERT_TRUE(full_test_order_legal(&tree_, 1, tree_.entry(2).loop, tree_.entry(2).lower_bound,
                                    tree_.entry(2).upper_bound, b, true));
  EXPECT_EQ(b.bounds_rewritten, 1);
  EXPECT_EQ(bound_text(b.inner_lower) + ".." + bound_text(b.inner_upper), "2..(v+1)");
  EXPECT_EQ(bound_text(b.outer_lower) + ".." + bound_text(b.outer_upper), "1..(L2-1)");
  full_tests_dispose_outputs(b);
}

TEST_F(LoopEngineC, StencilWithACrossingDependence) {
  build(
      "double a[64][64];\n"
      "void st(int n)\n"
      "{\n"
      "    int i, j;\n"
      "    for (i = 1; i < n; i++)\n"
      "        for (j = 1; j < n; j++)\n"
      "            a[i][j] = a[i - 1][j + 1] + a[i][j - 1];\n"
      "}\n");
  const int32_t s = assignment(1);
  // a[i][j] is read as a[i-1][j+1] one i later and one j earlier: (<, >); as a[i][j-1]: (=, <).
  arc(s, s, dep_kind_flow, dirs(dep_dir_less, dep_dir_greater));
  arc(s, s, dep_kind_flow, dirs(dep_dir_equal, dep_dir_less));
  const std::string t = std::to_string(s);
  EXPECT_EQ(dump(), "1 L1 u0 " + t + "-" + t + " 1..(v+-1)\n2 L2 u1 " + t + "-" + t + " 1..(v+-1)\n1<>2 refused\n");
}

// (<, >) self-arcs of an update of an element that neither loop moves: a sum passes with the
// reductions switch on; without it, and for a quotient, which the reduction classifier takes for
// no reduction, they refuse. The classifier reads the classes' type masks, which are filled
// before each engine pass; without them every class is refused.
TEST_F(LoopEngineC, ReductionSelfArcsPassOnlyForARecognisedUpdate) {
  struct {
    const char* update;
    bool switch_on;
    bool legal;
    bool type_masks = true;
  } cases[] = {{"s[k] = s[k] + a[i][j];", true, true},
               {"s[k] = s[k] + a[i][j];", false, false},
               {"s[k] = s[k] / a[i][j];", true, false},
               {"s[k] = s[k] + a[i][j];", true, false, false}};
  for (const auto& c : cases) {
    build(std::string("int a[64][64], s[64];\nvoid r(int n, int k)\n{\n    int i, j;\n"
                      "    for (i = 0; i < n; i++)\n        for (j = 0; j < n; j++)\n            ") +
          c.update + "\n}\n");
    std::fill(std::begin(reduction_class_type_mask), std::end(reduction_class_type_mask), 0u);
    if (c.type_masks) reduction_class_tables_init();
    full_tests_settings().order_reductions = c.switch_on;
    const int32_t u = assignment(1);
    expression_node* e = dep_item(u)->item_statement->stmt_expression;
    while (e != nullptr && e->type_of_operation != op_assign) e = e->right_node();
    ASSERT_NE(e, nullptr) << c.update;
    expression_node* written = e->left_node();
    // The read of s[k]: the first subscript of the value, through any conversion around it.
    expression_node* read = e->right_node()->left_node();
    while (read != nullptr && read->type_of_operation != op_subscript && op_has_left(read->type_of_operation) &&
           !op_has_right(read->type_of_operation))
      read = read->left_node();
    while (read != nullptr && read->type_of_operation != op_subscript && op_has_right(read->type_of_operation))
      read = read->right_node();
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->type_of_operation, op_subscript) << c.update;
    const std::uint32_t cross = dirs(dep_dir_less, dep_dir_greater);
    for (std::uint32_t kind : {dep_kind_flow, dep_kind_anti}) {
      dependence_arc* a = dep_arc_alloc(false);
      a->source_item = a->sink_item = u;
      a->kind_state = kind;
      a->directions = cross;
      a->source_ref = kind == dep_kind_flow ? written : read;
      a->sink_ref = kind == dep_kind_flow ? read : written;
      dep_arc_link(a);
    }
    full_exchange_bounds b;
    EXPECT_EQ(full_test_order_legal(&tree_, 1, tree_.entry(2).loop, tree_.entry(2).lower_bound,
                                    tree_.entry(2).upper_bound, b, true),
              c.legal)
        << c.update << (c.switch_on ? "" : " (switch off)") << (c.type_masks ? "" : " (no type masks)");
    full_tests_dispose_outputs(b);
    dep_free_graph();
  }
}

}  // namespace
}  // namespace lor
