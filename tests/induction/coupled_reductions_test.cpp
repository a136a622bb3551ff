// Coupled reductions over the graphs of parsed C loops (the graph build with an arc step that
// proves nothing): what is recorded for the engine and which arcs get marked; the arc filter, the
// base symbols and the type rule as tables.
#include "induction/coupled_reductions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/reduction_class_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/reduction_classify.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"
#include "support/named_cases.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor::test {
namespace {

// Parses small C loops, builds their dependence graph and asks for the coupled reduction that
// starts at the first assignment, then checks the class, the two tables filled for each item and
// the marks on the arcs. A test calls build() first and query() after it, because the tables are
// sized from the current graph; arcs changed or added in between are part of what the query sees.
// The remaining tests call the smaller rules directly: which arcs are ignored, when a temporary
// counts as local, which symbol an expression is based on, and which types and classes are
// accepted.
class CoupledGraph : public c_graph_fixture {
 protected:
  void SetUp() override {
    c_graph_fixture::SetUp();
    reduction_class_tables_init();
  }
  // Wraps the loop in a function with fixed declarations, so bodies may use only a, b, c, n, p, i,
  // j, s, t and q. The previous graph is dropped first. Only the first parsed loop gets a graph,
  // and the result is false when no loop was parsed, before loops[0] is touched.
  bool build(const std::string& body) {
    const std::string text =
        "struct r { int v; };\nint a[100], b[100], c[100][100];\n"
        "void f(int n, struct r *p)\n{\n    int i, j, s, t; int *q;\n" + body + "}\n";
    dep_free_graph();
    loops = parse_loops(text);
    return !loops.empty() && build_graph(loops[0], &scalar_atom_arcs);
  }
  static std::vector<int32_t> assignments() { return assignment_items(); }
  // The entry for the item: the class, and the tables it filled.
  int32_t query(int32_t item) {
    // Items are numbered from 1 and index the tables directly, hence one slot more than there are
    // items. Assigning the whole table also clears what an earlier query left.
    const std::size_t size = static_cast<std::size_t>(dep_item_count()) + 1;
    groups.assign(size, 0);
    masks.assign(size, 0);
    int32_t cls = 0;
    coupled_module_init();
    reduction_coupled_group(item, cls, groups, masks, order_statement_owners{});
    return cls;
  }
  std::vector<block_record*> loops;
  // Both tables are indexed by item number and hold the answer of the latest query only.
  std::vector<int32_t> groups;
  std::vector<std::uint32_t> masks;
};

// True only if there is at least one arc among the items and every such arc is marked; without
// arcs it returns false, so a graph that lost them cannot pass. An arc from an item to itself
// counts, while arcs leading out of the list are passed over.
bool arcs_marked_between(const std::vector<int32_t>& items) {
  bool any = false;
  for (int32_t i : items)
    for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out)
      for (int32_t j : items)
        if (a->sink_item == j) {
          any = true;
          if ((a->kind_state & dep_state_reduction) == 0) return false;
        }
  return any;
}

// Looks at the whole graph, not just the assignments, so a refused group must not have left a mark
// anywhere.
bool any_marked() {
  for (int32_t i = 1; i <= dep_item_count(); ++i)
    for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out)
      if ((a->kind_state & dep_state_reduction) != 0) return true;
  return false;
}

TEST_F(CoupledGraph, Components) {
  struct row {
    const char* what;
    const char* body;
    int32_t cls;
  };
  // The accepted rows show that a subtraction (s - b[i]) and an accumulator on the right (3 + s)
  // still belong to a sum. Each refused row breaks one condition, such as mixing a sum with a
  // product or passing the value on through t.
  const row rows[] = {
      {"two sums of one scalar", "for (i = 0; i < n; i++) { s = s + a[i]; s = s + b[i]; }", reduction_class_sum},
      {"three sums", "for (i = 0; i < n; i++) { s = s + a[i]; s = s - b[i]; s = 3 + s; }", reduction_class_sum},
      {"a chain through a temporary", "for (i = 0; i < n; i++) { t = s + a[i]; s = t + b[i]; }", reduction_class_none},
      {"a sum and a product", "for (i = 0; i < n; i++) { s = s + a[i]; s = s * b[i]; }", reduction_class_none},
      {"a pointer's closing write", "for (i = 0; i < n; i++) { q = q + a[i]; q = q + b[i]; }", reduction_class_none},
      {"a member through a pointer has no symbol", "for (i = 0; i < n; i++) { p->v = p->v + a[i]; p->v = p->v + b[i]; }",
       reduction_class_none},
      // The arcs carry only the outer loop: the inner one, around the statements, would run its
      // iterations in another order.
      {"a mask without < at the inner loop",
       "for (i = 0; i < n; i++) for (j = 0; j < n; j++) { s = s + c[i][j]; s = s + c[j][i]; }", reduction_class_none},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    dep_free_graph();
    ASSERT_TRUE(build(r.body));
    const std::vector<int32_t> items = assignments();
    ASSERT_FALSE(items.empty());
    // Only the first assignment is asked about, yet the checks below cover all of them: the one
    // query has to fill in the entries of the other members too.
    EXPECT_EQ(query(items[0]), r.cls);
    // A refusal must leave no trace: no arc marked, and the group of each assignment still 0.
    if (r.cls == reduction_class_none) {
      EXPECT_FALSE(any_marked());
      for (int32_t i : items) EXPECT_EQ(groups[i], 0) << i;
      continue;
    }
    EXPECT_TRUE(arcs_marked_between(items));
    for (int32_t i : items) {
      EXPECT_EQ(groups[i], r.cls) << i;
      // The mask holds '<' at level 1 and nothing else, which says that the reduction is carried
      // by the single loop of these rows.
      EXPECT_EQ(masks[i], dep_level_bits(1, dep_dir_less)) << i;
    }
  }
}

// The chain follows the flow arcs; a member's other read of what the chain writes, reached by
// anti arcs only (read before a later iteration writes it), would see partial values once the
// updates are reordered.
TEST_F(CoupledGraph, AMemberReadingWhatTheChainWritesLater) {
  // The graph is built again for each case because the body edits its arcs. a[i + 1] is never a[0]
  // here, but the arc step proves nothing, so arcs at that read exist to be edited.
  for (const bool anti : {false, true}) {
    SCOPED_TRACE(anti ? "anti arcs from the other read" : "no arc at the other read");
    ASSERT_TRUE(build("for (i = 0; i < n; i++) { a[0] = a[0] + b[i]; a[0] = a[0] + a[i + 1]; }"));
    const std::vector<int32_t> items = assignments();
    ASSERT_EQ(items.size(), 2u);
    // The other read: the second operand of the second member's sum.
    const expression_node* other = dep_item(items[1])->item_statement->stmt_expression->right_node()->right_node();
    ASSERT_NE(other, nullptr);
    // Guards the path through the tree above: the node has to be a[i + 1], or the loop below would
    // edit the wrong arcs.
    ASSERT_EQ(other->type_of_operation, op_subscript);
    bool found = false;
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
        const bool into = a->sink_ref == other;
        const bool from = a->source_ref == other;
        found = found || from;
        // No write reaches the read; its anti arcs stay in the first case only.
        if (into || (from && !anti)) a->kind_state = dep_kind_input;
      }
    // Without an arc starting at the read, both cases would see the same graph and the anti case
    // would test nothing.
    EXPECT_TRUE(found);
    EXPECT_EQ(query(items[0]), anti ? reduction_class_none : reduction_class_sum);
  }
}

// The same two sums are accepted in the table of components, so the added arc alone, assumed and
// running from the last member back to the first, turns the answer into none.
TEST_F(CoupledGraph, AnAssumedArcLeavingTheLastMember) {
  ASSERT_TRUE(build("for (i = 0; i < n; i++) { s = s + a[i]; s = s + b[i]; }"));
  const std::vector<int32_t> items = assignments();
  add_fixture_arc(items[1], items[0], dep_kind_flow | dep_kind_assumed, dep_level_bits(1, dep_dir_less));
  EXPECT_EQ(query(items[0]), reduction_class_none);
  EXPECT_FALSE(any_marked());
}

TEST_F(CoupledGraph, ArcFilter) {
  // Two unrelated sums serve only to give two items in textual order, so that 0 to 1 is a forward
  // arc and 1 to 0 a backward one.
  ASSERT_TRUE(build("for (i = 0; i < n; i++) { s = s + a[i]; t = t + b[i]; }"));
  const std::vector<int32_t> it = assignments();
  const std::uint32_t lt = dep_level_bits(1, dep_dir_less);
  const std::uint32_t gt = dep_level_bits(1, dep_dir_greater);
  const std::uint32_t eq = dep_level_bits(1, dep_dir_equal);
  struct row {
    const char* what;
    int32_t source, sink;  // positions in it
    std::uint32_t kind, directions, state;
    bool flow_only, ignored;
  };
  // A backward or self arc needs a direction other than '=' to count, since within one iteration a
  // statement cannot reach itself or an earlier one. The two forward anti rows differ only in
  // flow_only, which alone decides whether the arc is ignored.
  const row rows[] = {
      {"broken", 0, 1, dep_kind_flow, eq, dep_state_broken, false, true},
      {"input", 0, 1, dep_kind_input, eq, 0, false, true},
      {"forward flow", 0, 1, dep_kind_flow, eq, 0, true, false},
      {"forward anti, flow only", 0, 1, dep_kind_anti, eq, 0, true, true},
      {"forward anti", 0, 1, dep_kind_anti, eq, 0, false, false},
      {"backward =", 1, 0, dep_kind_flow, eq, 0, false, true},
      {"backward <", 1, 0, dep_kind_anti, lt, 0, true, false},
      {"self >", 0, 0, dep_kind_output, gt, 0, true, false},
      {"self =", 0, 0, dep_kind_output, eq | 1, 0, false, true},
  };
  for (const row& r : rows) {
    dependence_arc* a = add_fixture_arc(it[static_cast<std::size_t>(r.source)], it[static_cast<std::size_t>(r.sink)],
                                        r.kind, r.directions);
    // The state is added with |= because the kind is stored in the same word and must survive.
    a->kind_state |= r.state;
    EXPECT_EQ(coupled_arc_ignored(a, r.flow_only), r.ignored) << r.what;
  }
}

TEST(CoupledRules, ATemporaryIsLocalAtEveryCarriedLevel) {
  struct row {
    const char* what;
    int where;  // the block given the local property: 0 none, 1 the outer loop, 2 the inner one
    std::uint32_t mask;
    bool assertions;
    bool local;
  };
  const std::uint32_t both = dep_level_bits(1, dep_dir_less) | dep_level_bits(2, dep_dir_less);
  // Every level carried in the mask has to be covered by the property. With both levels carried, a
  // property at the inner loop leaves level 1 uncovered, while one at the outer loop covers both;
  // with only level 2 carried, the inner one is enough.
  const row rows[] = {
      {"no property", 0, both, true, false},
      {"the inner loop only, both carried", 2, both, true, false},
      {"the outer loop, which covers the inner", 1, both, true, true},
      {"the inner loop only, it alone carried", 2, dep_level_bits(2, dep_dir_less), true, true},
      {"assertions off", 1, both, false, false},
  };
  start_ir();
  ir_unit u = build_unit("@o do i = 1, n\n@m do j = 1, n\n@a t = a(j)\nenddo\nenddo");
  block_record* outer = u["o"]->block;
  block_record* inner = u["m"]->block;
  fixture_graph g(outer);
  const int32_t t = u.symbol("t");
  for (const row& r : rows) {
    // The assertion database is started again for each row, so that a property recorded for an
    // earlier row cannot decide a later one.
    assertdb_module_init();
    assertdb_unit_start();
    asksym_module_init();
    if (r.where != 0) assertdb_add_property(t, 1, r.where == 1 ? outer : inner);
    // Set after the property is added: the last row records the same property as the third and
    // still expects false, so the switch must be obeyed when the property is asked for. It is
    // global, hence put back to 1 at the end of each row.
    switch_block.assertions_on = r.assertions ? 1 : 0;
    EXPECT_EQ(coupled_temp_is_local(t, fixture_graph::item(u["a"]), r.mask), r.local) << r.what;
    switch_block.assertions_on = 1;
  }
}

TEST(CoupledRules, BaseSymbolsAndTypes) {
  start_ir();
  ir_unit u = build_unit("pointer p\n@a x = 1");
  struct base_row {
    const char* text;
    bool member_flag;
    const char* symbol;  // "" none
  };
  // Parentheses and subscripts are looked through, so (s) gives s and a(i) gives a. The flag
  // chooses between the structure and its member for g.f, and anything reached through a pointer
  // has no base symbol.
  const base_row bases[] = {
      {"s", false, "s"},      {"a(i)", false, "a"},     {"(s)", false, "s"},  {"g.f", false, "g"},
      {"g.f", true, "#f"},    {"p->f", false, ""},      {"*p", false, ""},    {"s + 1", false, ""},
  };
  for (const base_row& r : bases) {
    expression_node* e = build_expression(u, r.text);
    const std::string want = r.symbol;
    // A leading '#' asks for a field instead of a variable: "#f" is looked up as f among the
    // unit's fields, and an empty name stands for the result 0.
    const int32_t expected = want.empty() ? 0 : want[0] == '#' ? u.fields.at(want.substr(1)) : u.symbol(want);
    EXPECT_EQ(coupled_base_symbol(e, r.member_flag), expected) << r.text;
  }
  // A cast, unlike parentheses, hides the symbol below it.
  expression_node* cast = expr_make_op(nullptr, op_cast, build_expression(u, "s"));
  EXPECT_EQ(coupled_base_symbol(cast, false), 0);
  struct type_row {
    int32_t type, closing;
    bool ok;
  };
  // The rule depends on the order of the pair: 18 is accepted for 17, but 17 is not for 18. Equal
  // types are not enough either, as 26 for 26 is refused.
  const type_row types[] = {{14, 14, true}, {15, 14, true}, {12, 14, false}, {17, 14, false}, {18, 17, true},
                            {17, 18, false}, {21, 20, true}, {9, 6, true},   {14, 9, false},  {26, 26, false}};
  for (const type_row& r : types)
    EXPECT_EQ(coupled_type_compatible(r.type, r.closing), r.ok) << r.type << " for " << r.closing;
  // These numbers are reduction classes, not the types of the table above, although 17 and 26
  // occur in both.
  for (int32_t c : {5, 10, 17, 26}) EXPECT_FALSE(coupled_class_allowed(c)) << c;
  for (int32_t c : {11, 12, 16}) EXPECT_TRUE(coupled_class_allowed(c)) << c;
}

}  // namespace
}  // namespace lor::test
