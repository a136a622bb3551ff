// Stride counts of parsed C references: the stride class, the unit-stride count and the cache-line
// cost of a statement in each loop of its nest, the trip estimates of loop bounds, the stride
// tables and their report.
#include "loops/vector_optimizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_dump.hpp"

namespace lor {
namespace {

// The references of a tree (member selections and subscripts, not searched further), left first.
void collect_references(const expression_node* e, std::vector<const expression_node*>& out) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_subscript || op == op_member) {
    out.push_back(e);
    return;
  }
  if (op_has_left(op)) collect_references(e->left_node(), out);
  if (op_has_right(op)) collect_references(e->right_node(), out);
}

class VectorOptimizer : public test::c_graph_fixture {
 protected:
  void SetUp() override {
    c_graph_fixture::SetUp();
    option_cells.int_value[resolution_cells::int_cacheline] = 32;
    vector_optimizer_module_init();
    cond_module_init();
  }
  // A nest of i around j around one assignment `body`; the graph built without arcs.
  void nest(const std::string& body, const std::string& j_loop = "for (j = 0; j < n; j++)") {
    loops_ = parse_loops("float a[64][64], b[256], s;\ndouble d[64][64];\nint c[256];\nvoid f(int n)\n{\n    int i, j;\n"
                         "    for (i = 0; i < n; i++)\n        " +
                         j_loop + "\n            " + body + "\n}\n");
    ASSERT_EQ(loops_.size(), 2u);
    ASSERT_TRUE(build_graph(loops_[0], &test::no_fixture_arcs));
    statement_ = loops_[1]->block_first->lexical_succ;
    ASSERT_EQ(statement_->type_of_statement, stmt_kind_assignment) << test::ir_dump();
  }
  const expression_node* expression() const { return statement_->stmt_expression; }
  // The first reference of the assigned value.
  const expression_node* value_reference() const {
    std::vector<const expression_node*> refs;
    collect_references(expression()->right_node(), refs);
    return refs.empty() ? nullptr : refs.front();
  }
  std::vector<block_record*> loops_;
  statement_record* statement_ = nullptr;
};

TEST_F(VectorOptimizer, ClassUnitStrideAndCostInEachLoop) {
  struct stride_case {
    const char* body;
    int32_t class_j, unit_j, cost_j;  // in the inner loop over j
    int32_t class_i, unit_i, cost_i;  // in the outer loop over i
  };
  const stride_case cases[] = {
      // Row-major: j walks the contiguous dimension; i strides by a row: e = 32 / 4 for float.
      {"s = a[i][j];", 1, 1, 1, 2, 0, 8},
      {"s = d[i][j];", 1, 1, 1, 2, 0, 4},
      // A stored element costs twice.
      {"a[i][j] = 0;", 1, 1, 2, 2, 0, 16},
      // Two unit subscripts, a product, a square, a doubled sum.
      {"s = a[j][j];", 2, 0, 8, 0, 0, 0},
      {"s = b[2 * j];", 2, 0, 8, 0, 0, 0},
      {"s = b[j * j];", 3, 0, 8, 0, 0, 0},
      {"s = b[j + j];", 2, 0, 8, 0, 0, 0},
      // n - j walks backwards: simple in j (unit stride by the subscript), class 2 by its form.
      {"s = b[n - j];", 2, 1, 8, 0, 0, 0},
      {"s = b[j + 1];", 1, 1, 1, 0, 0, 0},
      // An index that occurs in no subscript costs nothing.
      {"s = b[i];", 0, 0, 0, 1, 1, 1},
  };
  for (const stride_case& c : cases) {
    SCOPED_TRACE(c.body);
    nest(c.body);
    const expression_node* r = c.body[0] == 's' ? value_reference() : expression()->left_node();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(vector_optimizer_classify_reference(r, loops_[1]), c.class_j);
    EXPECT_EQ(vector_optimizer_count_unit_references(expression(), loops_[1]), c.unit_j);
    EXPECT_EQ(vector_optimizer_count_expression(expression(), loops_[1]), c.cost_j);
    EXPECT_EQ(vector_optimizer_classify_reference(r, loops_[0]), c.class_i);
    EXPECT_EQ(vector_optimizer_count_unit_references(expression(), loops_[0]), c.unit_i);
    EXPECT_EQ(vector_optimizer_count_expression(expression(), loops_[0]), c.cost_i);
    dep_free_graph();
  }
}

TEST_F(VectorOptimizer, CacheLineOptionAndElementSize) {
  struct {
    int32_t cacheline;
    const char* body;
    int32_t cost_i;
  } cases[] = {{0, "s = a[i][j];", 4}, {0, "s = d[i][j];", 4}, {64, "s = a[i][j];", 16}, {30, "s = d[i][j];", 4}};
  for (const auto& c : cases) {
    option_cells.int_value[resolution_cells::int_cacheline] = c.cacheline;
    nest(c.body);
    EXPECT_EQ(vector_optimizer_count_expression(expression(), loops_[0]), c.cost_i) << c.body << " CACHELINE " << c.cacheline;
    dep_free_graph();
  }
  EXPECT_EQ(vector_optimizer_count_expression(nullptr, loops_[0]), 0);
  EXPECT_EQ(vector_optimizer_count_unit_references(nullptr, loops_[0]), 0);
}

// Step 2: a term of the index form (175) strides by two, a term of the iteration counter (177)
// stays unit stride.
TEST_F(VectorOptimizer, AStepOfTwo) {
  nest("s = b[j];", "for (j = 0; j < n; j += 2)");
  const expression_node* r = value_reference();
  const expression_node* form = indexexpr_of_subscript(r);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->type_of_operation, op_loop_sdi) << test::ir_dump_expression(form);
  EXPECT_EQ(vector_optimizer_classify_reference(r, loops_[1]), 2);
  Index_Expression* counter = indexexpr_new();
  counter->type_of_operation = op_loop_index;
  counter->type = form->type;
  counter->set_left_block(loops_[1]);
  indexexpr_hang(const_cast<expression_node*>(r), counter);
  EXPECT_EQ(vector_optimizer_classify_reference(r, loops_[1]), 1);
}

TEST_F(VectorOptimizer, TripEstimates) {
  struct {
    const char* loop;
    int32_t estimate;
  } cases[] = {
      {"for (j = 1; j <= 10; j += 3)", 3},
      {"for (j = 10; j >= 1; j--)", 8},
      {"for (j = 0; j < 7; j++)", 7},
      {"for (j = 0; j < n; j++)", 101},
  };
  for (const auto& c : cases) {
    nest("s = b[j];", c.loop);
    EXPECT_EQ(vector_optimizer_loop_trip_estimate(loops_[1]), c.estimate) << c.loop;
    dep_free_graph();
  }
  // A loop's own estimate stands in for bounds that are not constants, when it may be used.
  nest("s = b[j];");
  loops_[1]->block_number_word = 40;
  loops_[1]->block_flags2 &= ~block_flag2_estimate_usable;
  EXPECT_EQ(vector_optimizer_loop_trip_estimate(loops_[1]), 101);
  loops_[1]->block_flags2 |= block_flag2_estimate_usable;
  EXPECT_EQ(vector_optimizer_loop_trip_estimate(loops_[1]), 40);
}

// Bounds 10 and 1 without a step: -8.
TEST(VectorOptimizerIr, TripEstimateWithoutStep) {
  test::start_ir();
  test::ir_unit unit = test::build_unit("@o do i = 10, 1\n@s a(i) = 1\nenddo\n",
                                        test::builder_options{block_kind_wrapped_loop});
  test::fixture_graph graph(unit.loops["o"]);
  indexexpr_create_all();
  EXPECT_EQ(vector_optimizer_loop_trip_estimate(unit.loops["o"]), -8);
  dep_release_arcs();
}

// An element of a symbol that expansion derived from an array is not countable: it costs nothing
// and is left out of the tables, but its first subscript still counts for unit stride.
TEST_F(VectorOptimizer, DerivedSymbolsOfArrays) {
  nest("s = b[j] + a[i][0];");
  std::vector<const expression_node*> refs;
  collect_references(expression()->right_node(), refs);
  ASSERT_EQ(refs.size(), 2u);
  const expression_node* r = refs[0];
  const int32_t b = expr_base_reference_node(r)->right_value();
  const int32_t parent = expr_base_reference_node(refs[1])->right_value();
  EXPECT_TRUE(vector_optimizer_reference_countable(r));
  symbol_record* sym = sym_fetch(b);
  sym->flags |= flag_expansion;
  sym->origin = 0;
  // Without a parent, a derived symbol is countable when it has no defining expression.
  EXPECT_TRUE(vector_optimizer_reference_countable(r));
  sym->origin = parent;
  EXPECT_FALSE(vector_optimizer_reference_countable(r));
  EXPECT_EQ(vector_optimizer_count_expression(expression(), loops_[1]), 0);
  EXPECT_EQ(vector_optimizer_count_unit_references(expression(), loops_[1]), 1);
  loop_nest_tree tree;
  full_number_loops(loops_[0], &tree);
  vector_optimizer_this_table().clear();
  vector_optimizer_count_statement_tables(expression(), &tree, vector_optimizer_table_this_ordering);
  EXPECT_EQ(vector_optimizer_this_table().at(2, 1), 0);
  // The stride-exclusion flag makes unit stride non-unit.
  sym->flags &= ~flag_expansion;
  sym->flags |= flag_open_upper_bound;
  EXPECT_TRUE(vector_optimizer_reference_excluded(r));
  EXPECT_EQ(vector_optimizer_classify_reference(r, loops_[1]), 2);
}

TEST_F(VectorOptimizer, StrideTables) {
  struct {
    const char* body;
    std::vector<std::vector<int32_t>> counts;  // {level, position, count}
  } cases[] = {
      // j (level 2) drives position 1, i (level 1) position 2.
      {"s = a[i][j];", {{2, 1, 1}, {1, 2, 1}}},
      {"a[i][j] = a[j][i];", {{2, 1, 1}, {1, 2, 1}, {1, 1, 1}, {2, 2, 1}}},
      // j in both subscripts counts for neither; 2 * j is not simple.
      {"s = a[j][j];", {}},
      {"s = a[i][2 * j];", {{1, 2, 1}}},
      // A nested element: c[j] in a subscript of a makes j occur in position 1.
      {"s = a[i][c[j]];", {{1, 2, 1}, {2, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    nest(c.body);
    loop_nest_tree tree;
    full_number_loops(loops_[0], &tree);
    vector_optimizer_best_table().clear();
    vector_optimizer_count_statement_tables(expression(), &tree, vector_optimizer_table_best_ordering);
    int32_t total = 0;
    for (int32_t level = 1; level <= vector_optimizer_table_levels; ++level)
      for (int32_t p = 1; p <= vector_optimizer_table_positions; ++p) total += vector_optimizer_best_table().at(level, p);
    int32_t expected_total = 0;
    for (const auto& t : c.counts) {
      EXPECT_EQ(vector_optimizer_best_table().at(t[0], t[1]), t[2]) << "level " << t[0] << " position " << t[1];
      expected_total += t[2];
    }
    EXPECT_EQ(total, expected_total);
    dep_free_graph();
  }
}

// Two sibling loops over the same index variable: a subscript in j marks only the first of them.
TEST_F(VectorOptimizer, SiblingLoopsWithOneIndex) {
  loops_ = parse_loops(
      "float a[64][64], b[64];\nvoid f(int n)\n{\n    int i, j;\n    for (i = 0; i < n; i++) {\n"
      "        for (j = 0; j < n; j++)\n            a[i][j] = 0;\n        for (j = 0; j < n; j++)\n"
      "            b[j] = 1;\n    }\n}\n");
  ASSERT_EQ(loops_.size(), 3u);
  ASSERT_TRUE(build_graph(loops_[0], &test::no_fixture_arcs));
  loop_nest_tree tree;
  full_number_loops(loops_[0], &tree);
  ASSERT_EQ(tree.count, 3);
  // Count the second loop's statement with a tree whose first j loop sits a level deeper.
  tree.entry(2).level = 3;
  vector_optimizer_this_table().clear();
  vector_optimizer_count_statement_tables(loops_[2]->block_first->lexical_succ->stmt_expression, &tree,
                                vector_optimizer_table_this_ordering);
  EXPECT_EQ(vector_optimizer_this_table().at(3, 1), 1);
  EXPECT_EQ(vector_optimizer_this_table().at(2, 1), 0);
}

TEST_F(VectorOptimizer, UnitVariantAndNonUnitCount) {
  nest("s = a[i][j] + a[j][i] + b[j];");
  const int32_t j = vector_optimizer_loop_index_symbol(loops_[1]);
  std::vector<const expression_node*> refs;
  collect_references(expression()->right_node(), refs);
  ASSERT_EQ(refs.size(), 3u);
  // The variant judges by the subscript nearest the base: a[j][i] passes, a[i][j] does not.
  EXPECT_EQ(vector_optimizer_reference_is_unit_variant(refs[0], loops_[1], j), 0);
  EXPECT_EQ(vector_optimizer_reference_is_unit_variant(refs[1], loops_[1], j), 1);
  EXPECT_EQ(vector_optimizer_reference_is_unit_variant(refs[2], loops_[1], j), 1);
  EXPECT_EQ(vector_optimizer_count_nonunit_references(expression(), loops_[1]), 1);
  EXPECT_EQ(vector_optimizer_count_nonunit_references(expression(), loops_[0]), 1);
}

TEST_F(VectorOptimizer, ReportOfBothTables) {
  nest("s = a[i][j];");
  loop_nest_tree tree;
  full_number_loops(loops_[0], &tree);
  vector_optimizer_best_table().clear();
  vector_optimizer_this_table().clear();
  vector_optimizer_count_statement_tables(expression(), &tree, vector_optimizer_table_best_ordering);
  vector_optimizer_this_table().at(10, 10) = 42;
  const std::string text = test::listing_of([] { vector_optimizer_print_tables(); });
  const std::string rule(81, '-');
  const std::string heading = "                      Sub1  Sub2  Sub3  Sub4  Sub5  Sub6  Sub7  Sub8  Sub9  Sub10";
  ASSERT_EQ(heading.size(), 81u);
  auto row = [](int32_t level, const std::vector<int32_t>& counts) {
    std::string line = "Loops at nest  " + std::to_string(level);
    line.resize(19, ' ');
    for (int32_t p = 0; p < 10; ++p) {
      const std::string n = std::to_string(counts[static_cast<std::size_t>(p)]);
      line += "   " + std::string(2 - n.size(), ' ') + n + " ";
    }
    return line;
  };
  std::vector<int32_t> zero(10, 0);
  std::vector<int32_t> level1 = zero, level2 = zero, level10 = zero;
  level1[1] = 1;
  level2[0] = 1;
  level10[9] = 42;
  std::string expect = "\n\nBest ordering stride counts\n\n" + heading + "\n" + rule + "\n";
  for (int32_t level = 1; level <= 10; ++level)
    expect += row(level, level == 1 ? level1 : level == 2 ? level2 : zero) + "\n";
  expect += rule + "\n\n\nThis ordering stride counts\n\n" + heading + "\n" + rule + "\n";
  for (int32_t level = 1; level <= 10; ++level) expect += row(level, level == 10 ? level10 : zero) + "\n";
  expect += rule + "\n";
  EXPECT_EQ(text, expect);
}

}  // namespace
}  // namespace lor
