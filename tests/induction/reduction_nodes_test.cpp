// Reduction recognition over the graphs of parsed C loops (the graph build with an arc step that
// proves nothing, or with arcs set by hand), the arcs it marks and the wrapper chains it builds;
// the wrapper-node operations and the block conversion records over IR-built nests.
#include "ir_analysis/reduction_nodes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/graph_postpass.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/nonserial_blocks.hpp"
#include "ir_analysis/reduction_classify.hpp"
#include "scalar/iftointrinsic.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/named_cases.hpp"

namespace lor::test {
namespace {

std::uint32_t lt1() { return dep_level_bits(1, dep_dir_less); }
std::uint32_t eq1() { return dep_level_bits(1, dep_dir_equal); }

bool marked(const dependence_arc* a, std::uint32_t bit) { return (a->kind_state & bit) != 0; }

class ReductionGraph : public c_graph_fixture {
 protected:
  // The graph of the text's first (or given) loop, its arcs from the step; the post-pass run.
  bool build(const std::string& body, dep_arc_step step = &scalar_atom_arcs, bool postpass = true,
             const std::string& decls = "int s, t, u; double d;") {
    const std::string text = "int a[100], b[100], c[100][100]; double x[100];\n"
                             "void f(int n)\n{\n    int i, j;\n    " + decls + "\n" + body + "}\n";
    dep_free_graph();
    loops = parse_loops(text);
    if (loops.empty() || !build_graph(loops[0], step)) return false;
    if (postpass) dep_graph_postpass();
    return true;
  }
  static std::vector<int32_t> assignments() { return assignment_items(); }
  int32_t cls(int32_t item) const { return blockconv().tables.reduction_class[item]; }
  // The atom of the symbol in the item.
  static expression_node* atom(const std::string& name, int32_t item, bool write) {
    const int32_t s = newest_symbol_named(name);
    for (expression_node* a = write ? dep_symbol_write_atoms(s) : dep_symbol_read_atoms(s); a != nullptr;
         a = dep_atom_next(a))
      if (dep_atom_item(a) == item) return a;
    return nullptr;
  }
  // The three self arcs of an update of the scalar in the item, as a builder makes them.
  static void self_arcs(const std::string& name, int32_t item) {
    expression_node* w = atom(name, item, true);
    expression_node* r = atom(name, item, false);
    add_fixture_arc(item, item, dep_kind_output, lt1(), w, w);
    add_fixture_arc(item, item, dep_kind_flow, lt1(), w, r);
    add_fixture_arc(item, item, dep_kind_anti, lt1() | eq1(), r, w);
  }
  std::vector<block_record*> loops;
};

// Every out-arc of the item whose sink is in `items`: whether each has the bit.
bool all_marked(int32_t item, const std::vector<int32_t>& sinks, std::uint32_t bit) {
  bool any = false;
  for (const dependence_arc* a = dep_item(item)->dependences_from; a != nullptr; a = a->next_out)
    for (int32_t s : sinks)
      if (a->sink_item == s) {
        any = true;
        if (!marked(a, bit)) return false;
      }
  return any;
}
bool none_marked() {
  for (int32_t i = 1; i <= dep_item_count(); ++i)
    for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out)
      if (marked(a, dep_state_reduction | dep_state_broken)) return false;
  return true;
}

TEST_F(ReductionGraph, ComponentsOfParsedLoops) {
  struct row {
    const char* what;
    const char* body;
    std::vector<int32_t> classes;  // per assignment item
    bool marks;
  };
  const row rows[] = {
      {"one sum", "for (i = 0; i < n; i++) s = s + a[i];", {reduction_class_sum}, true},
      {"two sums of one scalar", "for (i = 0; i < n; i++) { s = s + a[i]; s = s - b[i]; }",
       {reduction_class_sum, reduction_class_sum}, true},
      {"a sum and a product", "for (i = 0; i < n; i++) { s = s + a[i]; s = s * b[i]; }",
       {reduction_class_none, reduction_class_none}, false},
      {"a sum read in the loop", "for (i = 0; i < n; i++) { s = s + a[i]; t = s; }",
       {reduction_class_none, reduction_class_none}, false},
      // The scalar t, not shown private, carries its value around the loop into the sum.
      {"a sum through a scalar", "for (i = 0; i < n; i++) { t = a[i]; s = s + t; }",
       {reduction_class_none, reduction_class_none}, false},
      {"two independent sums", "for (i = 0; i < n; i++) { s = s + a[i]; u = u + b[i]; }",
       {reduction_class_sum, reduction_class_sum}, true},
      {"a product", "for (i = 0; i < n; i++) s = s * a[i];", {reduction_class_product}, true},
      {"a subtrahend", "for (i = 0; i < n; i++) s = a[i] - s;", {reduction_class_none}, false},
      {"a nest, the region the outer loop", "for (i = 0; i < n; i++) for (j = 0; j < n; j++) s = s + c[i][j];",
       {reduction_class_sum}, true},
      // The element's subscript varies with j only, not with the level i that carries the sum.
      {"an array element", "for (i = 0; i < n; i++) for (j = 0; j < n; j++) a[j] = a[j] + c[i][j];",
       {reduction_class_sum}, true},
      {"a double without leave to reassociate", "for (i = 0; i < n; i++) d = d + x[i];", {reduction_class_none}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dep_free_graph();
    ASSERT_TRUE(build(r.body));
    const std::vector<int32_t> items = assignments();
    ASSERT_EQ(items.size(), r.classes.size());
    for (std::size_t k = 0; k < items.size(); ++k) EXPECT_EQ(cls(items[k]), r.classes[k]) << "item " << items[k];
    if (!r.marks) {
      EXPECT_TRUE(none_marked());
    }
    // An accepted item's arcs to itself are REDUCTION, to the rest of its component BROKEN; the
    // DO header, no assignment, is never examined.
    for (int32_t i : items) {
      if (!reduction_class_is_reduction(cls(i))) continue;
      EXPECT_TRUE(all_marked(i, {i}, dep_state_reduction)) << i;
      std::vector<int32_t> others;
      for (int32_t j : items)
        if (j != i && blockconv().tables.group[j] == blockconv().tables.group[i]) others.push_back(j);
      if (!others.empty()) {
        EXPECT_TRUE(all_marked(i, others, dep_state_broken)) << i;
      }
      EXPECT_EQ(blockconv().tables.refs_found[i], 1);
    }
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      if (dep_item(i)->item_statement->type_of_statement != stmt_kind_assignment) {
        EXPECT_EQ(cls(i), 0) << i;
      }
    EXPECT_IR_CONSISTENT();
  }
}

TEST_F(ReductionGraph, ADoubleSumWhereTheBlockAllowsReassociation) {
  ASSERT_TRUE(build("for (i = 0; i < n; i++) d = d + x[i];", &scalar_atom_arcs, false));
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    for (block_record* b = s->block; b != nullptr; b = b->block_outer) b->feature_flags |= feature_roundoff_2;
  dep_graph_postpass();
  EXPECT_EQ(cls(assignments()[0]), reduction_class_sum);
}

TEST_F(ReductionGraph, SelfArcsThatRuleOutAReduction) {
  struct row {
    const char* what;
    int extra;  // 0 none, 1 a second self output arc, 2 an output arc from the I/O reference, 3 from the CALL reference
    int32_t cls;
  };
  const row rows[] = {
      {"the three self arcs", 0, reduction_class_sum},
      {"two self output arcs", 1, reduction_class_none},
      {"an output arc from the I/O reference", 2, reduction_class_none},
      {"an output arc from the CALL reference", 3, reduction_class_none},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dep_free_graph();
    ASSERT_TRUE(build("for (i = 0; i < n; i++) s = s + a[i];", &no_fixture_arcs, false));
    const int32_t item = assignments()[0];
    expression_node* w = atom("s", item, true);
    if (r.extra == 2 || r.extra == 3) {
      expression_node* pseudo = r.extra == 2 ? dep_io_pseudo_reference() : dep_call_pseudo_reference();
      add_fixture_arc(item, item, dep_kind_output, lt1(), pseudo, w);
      add_fixture_arc(item, item, dep_kind_flow, lt1(), w, atom("s", item, false));
    } else {
      self_arcs("s", item);
      if (r.extra == 1) add_fixture_arc(item, item, dep_kind_output, lt1(), w, w);
    }
    dep_graph_postpass();
    EXPECT_EQ(cls(item), r.cls);
  }
}

TEST_F(ReductionGraph, ALoopIndependentAntiArcClosesNoCycle) {
  for (const bool carried : {false, true}) {
    SCOPED_TRACE(carried ? "anti arc with <" : "anti arc with = only");
    dep_free_graph();
    ASSERT_TRUE(build("for (i = 0; i < n; i++) { s = s + a[i]; u = u + s; }", &no_fixture_arcs, false));
    const std::vector<int32_t> items = assignments();
    self_arcs("s", items[0]);
    self_arcs("u", items[1]);
    add_fixture_arc(items[0], items[1], dep_kind_flow, eq1(), atom("s", items[0], true), atom("s", items[1], false));
    add_fixture_arc(items[1], items[0], dep_kind_anti, carried ? lt1() | eq1() : eq1() | 1,
                    atom("s", items[1], false), atom("s", items[0], true));
    dep_graph_postpass();
    const reduction_node_tables& t = blockconv().tables;
    EXPECT_EQ(t.group[items[0]] == t.group[items[1]], carried);
    // One component of two variables is no reduction; apart, each is one.
    const int32_t expected = carried ? reduction_class_none : reduction_class_sum;
    EXPECT_EQ(cls(items[0]), expected);
    EXPECT_EQ(cls(items[1]), expected);
  }
}

// Over the arcs the arc builder proves: an update whose other operands read an element of its own
// variable that the updates write later sees partial values once the updates are reordered, so it
// is no reduction; a read of an element the updates never write leaves the reduction alone.
TEST_F(ReductionGraph, AnUpdateReadingAnElementItsUpdatesWrite) {
  struct row {
    const char* what;
    const char* body;
    int32_t cls;  // of every assignment
  };
  const row rows[] = {
      // gc[i + 1][j][k] is read before the later i that writes it: an anti arc only.
      {"two updates of a triangular nest",
       "for (i = 1; i < n; i++) for (j = 0; j <= i; j++) for (k = 0; k < n; k++) for (l = k + 1; l < n; l++) {\n"
       "  gc[j][k][l] = gc[j][k][l] + k;\n  gc[j][k][l] = gc[j][k][l] + gc[i + 1][j][k] * gb[i - 1][j]; }",
       reduction_class_none},
      {"one update of a triangular nest",
       "for (i = 1; i < n; i++) for (j = 0; j <= i; j++) for (k = 0; k < n; k++) for (l = k + 1; l < n; l++)\n"
       "  gc[j][k][l] = gc[j][k][l] + gc[i + 1][j][k];",
       reduction_class_none},
      {"an element read that a later row writes",
       "for (i = 0; i < 8; i++) for (j = 0; j < i; j++) a[j] = a[j] + a[i] * 3;", reduction_class_none},
      {"an element read that no update writes",
       "for (i = 0; i < n; i++) for (j = 0; j < 50; j++) a[j] = a[j] + a[j + 50] * b[i];", reduction_class_sum},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dep_free_graph();
    loops = parse_loops("int a[100], b[100]; int gb[8][8], gc[9][9][9];\nvoid f(int n)\n{\n    int i, j, k, l;\n" +
                        std::string(r.body) + "\n}\n");
    ASSERT_FALSE(loops.empty());
    run_pointer_analysis();
    ASSERT_TRUE(build_loop_graph(loops[0]));
    dep_graph_postpass();
    const std::vector<int32_t> items = assignments();
    ASSERT_FALSE(items.empty());
    for (int32_t i : items) EXPECT_EQ(cls(i), r.cls) << "item " << i;
    if (r.cls == reduction_class_none) {
      EXPECT_TRUE(none_marked());
    }
  }
}

TEST_F(ReductionGraph, TheWrapperChainOfANestedSum) {
  ASSERT_TRUE(build("for (i = 0; i < n; i++) for (j = 0; j < n; j++) s = s + c[i][j];"));
  const int32_t item = assignments()[0];
  ASSERT_EQ(cls(item), reduction_class_sum);
  const blok_record* r = blockconv().tables.enclosing_blocks[item];
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->block, loops[0]);
  ASSERT_NE(r->next, nullptr);
  EXPECT_EQ(r->next->block, loops[1]);
  EXPECT_EQ(r->next->next, nullptr);
  // The outer loop carries it (the element written does not vary), the inner one, in this graph,
  // only updates it; the inner block's replacement stands in the chain.
  block_record* replacement = loops[1]->block_outer;
  blockconv_record(loops[1], replacement);
  expression_node* chain = reduction_build_wrapper_chain(item);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->type_of_operation, op_new_reduction);
  EXPECT_EQ(chain->left_block(), loops[0]);
  expression_node* inner = chain->right_node();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->type_of_operation, op_reflexive_assign);
  EXPECT_EQ(inner->left_block(), replacement);
  EXPECT_EQ(inner->right_node(), nullptr);
  EXPECT_EQ(reduction_build_wrapper_chain(0), nullptr);
  EXPECT_EQ(reduction_build_wrapper_chain(dep_item_count() + 1), nullptr);
  EXPECT_EQ(reduction_build_wrapper_chain(1), nullptr);  // the DO header
  // Released, the tables are gone and a second release does nothing.
  reduction_release_nest();
  EXPECT_FALSE(blockconv_initialised());
  EXPECT_EQ(reduction_build_wrapper_chain(item), nullptr);
  reduction_release_nest();
  EXPECT_FALSE(blockconv_initialised());
}

// The non-serial test over the graphs the arc builder makes of parsed C: recognition installs the
// reader of its tables, so a reduction may run in parallel exactly where it is carried at every
// loop from its statement out to the region and the element it writes varies with none of them.
TEST_F(ReductionGraph, TheNonSerialTestSeesTheRecognisedReductions) {
  struct row {
    const char* what;
    const char* body;
    std::size_t region;  // the loop whose graph is built (0 the first)
    bool ok;
    std::uint32_t flags = 0;  // block feature flags; with OPTIMIZE, IFs that keep the larger value become MAX
  };
  const row rows[] = {
      {"a dot product", "for (i = 0; i < n; i++) s = s + a[i] * b[i];", 0, true},
      {"a maximum search", "for (i = 0; i < n; i++) if (s < a[i]) s = a[i];", 0, true, feature_optimize_1},
      {"a double dot product with leave to reassociate", "for (i = 0; i < n; i++) d = d + x[i] * x[i];", 0, true,
       feature_roundoff_2},
      {"a sum into an element", "for (i = 0; i < n; i++) a[3] = a[3] + b[i];", 0, true},
      {"a sum over a nest", "for (i = 0; i < n; i++) for (j = 0; j < n; j++) s = s + c[i][j];", 0, true},
      {"a sum over a nest into an element",
       "for (i = 0; i < n; i++) for (j = 0; j < n; j++) a[2] = a[2] + c[i][j];", 0, true},
      {"a sum into an element, the region the inner loop",
       "for (i = 0; i < n; i++) for (j = 0; j < n; j++) a[2] = a[2] + c[i][j];", 1, true},
      // The element varies with the outer loop, which does not carry the sum.
      {"a row sum", "for (i = 0; i < n; i++) for (j = 0; j < n; j++) a[i] = a[i] + c[i][j];", 0, false},
      // Carried by the outer loop, but the element varies with the inner one.
      {"a column sum", "for (i = 0; i < n; i++) for (j = 0; j < n; j++) a[j] = a[j] + c[i][j];", 0, false},
      {"no reduction", "for (i = 0; i < n; i++) s = s * 2 + a[i];", 0, false},
      {"a double without leave to reassociate", "for (i = 0; i < n; i++) d = d + x[i];", 0, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dep_free_graph();
    loops = parse_loops("int a[100], b[100], c[100][100]; double x[100];\nvoid f(int n, int t)\n{\n    int i, j;\n"
                        "    int s; double d;\n" + std::string(r.body) + "\n}\n");
    ASSERT_GT(loops.size(), r.region);
    for (statement_record* st = current_unit_globals.first_statement; st != nullptr; st = st->lexical_succ)
      if (st->block != nullptr) st->block->feature_flags |= r.flags;
    const bool max_search = (r.flags & feature_optimize_1) != 0;
    if (max_search) iftointrinsic_phase();
    run_pointer_analysis();
    ASSERT_TRUE(build_loop_graph(loops[r.region]));
    dep_graph_postpass();
    const std::vector<int32_t> items = assignments();
    ASSERT_EQ(items.size(), 1u);
    if (max_search) {
      EXPECT_EQ(cls(items[0]), reduction_class_maximum);
    }
    nonserial_blocks_reset();
    EXPECT_EQ(nonserial_loop_ok(items[0]), r.ok);
    // Declaring the region loop non-serial keeps every answer: where it is yes, the loop carries
    // the reduction.
    nonserial_blocks_add(loops[r.region]);
    EXPECT_EQ(nonserial_loop_ok(items[0]), r.ok);
    // Without the tables the test sees no reduction.
    reduction_release_nest();
    nonserial_blocks_reset();
    EXPECT_FALSE(nonserial_loop_ok(items[0]));
    EXPECT_IR_CONSISTENT();
  }
}

// --- Wrapper nodes over IR-built nests. ---

class ReductionWrappers : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    u = build_unit("@o do i = 1, n\n@m do j = 1, n\n@k do k = 1, n\n@a s = s + 1\nenddo\nenddo\nenddo");
  }
  block_record* depth(int32_t d) const {
    block_record* b = u["a"]->block;
    while (b != nullptr && b->block_depth != d) b = b->block_outer;
    return b;
  }
  static expression_node* wrapper(int32_t op, block_record* block, expression_node* inner) {
    expression_node* w = expr_new_node(true);
    w->type_of_operation = op;
    if (block != nullptr) w->set_left_block(block);
    if (inner != nullptr) w->set_right_node(inner);
    return w;
  }
  // The depths of the chain's wrappers from the head, then "|" and the tail's operator.
  static std::string chain_of(const expression_node* e) {
    std::string out;
    for (; e != nullptr && e->type_of_operation >= op_reduction && e->type_of_operation <= op_a_reduction;
         e = e->right_node())
      out += std::to_string(reduction_wrapper_block(e)->block_depth) + " ";
    return out + "| " + (e != nullptr ? std::to_string(e->type_of_operation) : "nil");
  }
  ir_unit u;
};

TEST_F(ReductionWrappers, ChainSort) {
  struct row {
    const char* what;
    std::vector<int32_t> depths;
    int32_t outer_kind;  // the kind given to the depth-1 block
    const char* sorted;
  };
  const row rows[] = {
      {"depths 3 1 2, all DOALL", {3, 1, 2}, block_kind_doall, "1 2 3 | 182"},
      {"an outer serial loop is dropped", {3, 1, 2}, block_kind_wrapped_loop, "2 3 | 182"},
      {"one wrapper", {3}, block_kind_doall, "3 | 182"},
      {"twelve wrappers", {3, 1, 2, 3, 2, 1, 1, 3, 2, 2, 3, 1}, block_kind_doall,
       "1 1 1 1 2 2 2 2 3 3 3 3 | 182"},
  };
  for (const row& r : rows) {
    depth(1)->block_kind = r.outer_kind;
    expression_node* chain = expr_make_int_constant(7);
    for (auto d = r.depths.rbegin(); d != r.depths.rend(); ++d) chain = wrapper(op_c_reduction, depth(*d), chain);
    EXPECT_EQ(chain_of(reduction_chain_sort(chain)), r.sorted) << r.what;
  }
}

TEST_F(ReductionWrappers, NodeQueries) {
  EXPECT_FALSE(reduction_stmt_has_node(nullptr));
  statement_record* s = u["a"];
  EXPECT_FALSE(reduction_stmt_has_node(s));
  expression_node* value = s->stmt_expression->right_node();
  expression_node* w = wrapper(op_c_reduction, depth(2), value);
  s->stmt_expression->set_right_node(w);
  EXPECT_TRUE(reduction_stmt_has_node(s));
  EXPECT_EQ(reduction_wrapper_block(w), depth(2));
  EXPECT_EQ(reduction_wrapper_block(value), nullptr);
  EXPECT_EQ(reduction_wrapper_block(nullptr), nullptr);
  // 190 stands for the current statement's block; normalising makes the statement current and
  // puts the chain below the assignment in order.
  expression_node* here = wrapper(op_reduction, nullptr, value);
  s->stmt_expression->set_right_node(wrapper(op_c_reduction, depth(1), wrapper(op_a_reduction, depth(3), here)));
  reduction_stmt_normalize(s);
  EXPECT_EQ(current_unit_globals.current_statement, s);
  EXPECT_EQ(reduction_wrapper_block(here), s->block);
  EXPECT_EQ(chain_of(s->stmt_expression->right_node()), "1 3 3 | 11");
}

TEST_F(ReductionWrappers, AScalarTargetOutsideTheBlockSetsIsLocal) {
  u = build_unit("@do do i = 1, n\n@a s = s + 1\n@b a(i) = 1\nenddo");
  // Without the lifetime tables every block may hold every symbol.
  EXPECT_FALSE(reduction_lhs_is_local(u["a"]));
  current_unit_globals_type& g = current_unit_globals;
  symtab_cells().unit_base_symbol = sym_count();
  g.block_set_words = sym_count() / 32 + 1;
  ASSERT_TRUE(block_set_table_make(g.block_set_table, g.block_count, g.block_set_words));
  g.block_set_max_block = g.block_count;
  EXPECT_TRUE(reduction_lhs_is_local(u["a"]));
  EXPECT_FALSE(reduction_lhs_is_local(u["b"]));
  EXPECT_FALSE(reduction_lhs_is_local(nullptr));
  block_set_add(u.symbol("s"), u["do"]->block);
  EXPECT_FALSE(reduction_lhs_is_local(u["a"]));
  // The unit's own block does not count.
  block_set_table_free(g.block_set_table);
  ASSERT_TRUE(block_set_table_make(g.block_set_table, g.block_count, g.block_set_words));
  block_set_add(u.symbol("s"), u.unit_block);
  EXPECT_TRUE(reduction_lhs_is_local(u["a"]));
  block_set_table_free(g.block_set_table);
}

// --- Block conversion records. ---

class BlockConversions : public ReductionWrappers {};

TEST_F(BlockConversions, BestKnownReplacements) {
  blockconv_module_init();
  block_record* a = depth(1);
  block_record* b = depth(2);
  block_record* c = depth(3);
  block_record* d = u.unit_block;
  EXPECT_EQ(blockconv_best_known(a), a);
  blockconv_record(a, b);
  blockconv_record(b, c);
  EXPECT_EQ(blockconv_best_known(a), c);
  EXPECT_EQ(blockconv_best_known(b), c);
  blockconv_record(a, d);
  EXPECT_EQ(blockconv_best_known(a), d);
  EXPECT_EQ(blockconv_best_known(b), c);
  EXPECT_EQ(blockconv_best_known(d), d);
}

TEST_F(BlockConversions, TablesStartClearAndGoWithTheRelease) {
  blockconv_module_init();
  blockconv_alloc_arrays(4);
  const reduction_node_tables& t = blockconv().tables;
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(t.group[i], 0);
    EXPECT_EQ(t.reduction_class[i], 0);
    EXPECT_EQ(t.read_ref[i], nullptr);
    EXPECT_EQ(t.enclosing_blocks[i], nullptr);
  }
  blok_record* r = blok_record_new(depth(2));
  EXPECT_EQ(r->block, depth(2));
  EXPECT_EQ(r->depth, 2);
  EXPECT_EQ(r->next, nullptr);
  blockconv_record(depth(1), depth(2));
  blockconv_release();
  EXPECT_FALSE(t.allocated());
  EXPECT_EQ(blockconv().blok_records, nullptr);
  EXPECT_EQ(blockconv().conversions, nullptr);
  EXPECT_EQ(blockconv_best_known(depth(1)), depth(1));
  blockconv_release();
}

TEST_F(BlockConversions, ACycleIsReportedNotFollowedForever) {
  expect_internal_error_in_ir("block conversion cycle", [&] {
    blockconv_module_init();
    blockconv_record(depth(1), depth(2));
    blockconv_record(depth(2), depth(1));
    blockconv_best_known(depth(1));
  });
}

}  // namespace
}  // namespace lor::test
