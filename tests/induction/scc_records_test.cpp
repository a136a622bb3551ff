// The SCC record kit: sorted edges, members, the free lists, the node kinds, the lone-control
// test, the arc filter of the SCC search and the level masks; deep skeletons walked without
// recursion.
#include "ir_analysis/scc_records.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "induction/recconv_skeleton.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "support/clean_state.hpp"
#include "support/dep_fixture_graph.hpp"

namespace lor::test {
namespace {

// The tests build records, nodes and arcs by hand instead of parsing a program, then check what
// the record functions return. The setup clears the shared state before it initialises the record
// module, and the end of each test resets the dependence items. Several tests free cells and
// allocate again, comparing addresses to see a freed cell come back, so no other allocation of
// that kind may slip in between.
class scc_records_test : public ::testing::Test {
 protected:
  void SetUp() override {
    clean_state();
    sccrec_module_init();
  }
  void TearDown() override { dependence_items_reset(); }
  // Items 1..n over statements of the given kinds.
  void items_of_kinds(const std::vector<int32_t>& kinds) {
    // The items keep raw pointers into stmts_, so it gets its full size before an address is taken
    // and must not be resized while the items are installed. Item 1 points to stmts_[0], item 2 to
    // stmts_[1].
    stmts_.assign(kinds.size(), statement_record{});
    std::vector<dependence_item> items;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      stmts_[k].type_of_statement = kinds[k];
      items.push_back(dependence_item{.item_statement = &stmts_[k]});
    }
    install_items(items);
  }
  std::deque<statement_record> stmts_;
};

std::string edges_of(const scc_record& r) {
  std::string out;
  for (const scc_edge_cell* e = r.succ_edges; e != nullptr; e = e->next)
    out += std::to_string(e->target->number) + ":" + std::to_string(e->edge_flags) + " ";
  return out;
}

TEST_F(scc_records_test, EdgesStaySortedAndATwiceAddedEdgeIsOne) {
  scc_record r[10];
  for (int32_t k = 0; k < 10; ++k) r[k].number = k;
  sccrec_add_edge(&r[1], &r[5], 1, 0, 0);
  sccrec_add_edge(&r[1], &r[2], 2, 0, 0);
  sccrec_add_edge(&r[1], &r[9], 4, 0, 0);
  sccrec_add_edge(&r[1], &r[5], 8, 0, 0);
  // Targets were added as 5, 2, 9, 5 and come out by number. The second edge to 5 is merged into
  // the first, flags 1 and 8 giving 9, so the predecessor count of r[5] stays at 1.
  EXPECT_EQ(edges_of(r[1]), "2:2 5:9 9:4 ");
  EXPECT_EQ(r[5].pred_count, 1);
  EXPECT_EQ(r[2].pred_count, 1);
  // A chain given back is reused before the store grows.
  scc_edge_cell* chain = r[1].succ_edges;
  sccrec_free_edges(chain);
  scc_edge_cell* again = sccrec_edge_alloc();
  EXPECT_EQ(again, chain);
}

TEST_F(scc_records_test, MembersAppendInOrderAndComeBackFromTheFreeList) {
  scc_record r;
  sccrec_add_use(3, &r, 0);
  sccrec_add_use(1, &r, 11);
  sccrec_add_use(7, &r, 0);
  std::vector<int32_t> items;
  for (const scc_member* m = r.members; m != nullptr; m = m->next) items.push_back(m->item);
  EXPECT_EQ(items, (std::vector<int32_t>{3, 1, 7}));
  EXPECT_EQ(r.members->next->class_code, 11);
  scc_member* first = r.members;
  // The address is only compared, never followed. The allocator resets item and next but not this
  // word, so a caller cannot count on it being null in a reused cell.
  first->arguments = reinterpret_cast<expression_node*>(&r);  // the allocator keeps this word
  sccrec_free_uses(r.members);
  EXPECT_EQ(r.members, nullptr);
  scc_member* m = sccrec_use_alloc();
  EXPECT_EQ(m, first);
  EXPECT_EQ(m->item, 0);
  EXPECT_EQ(m->next, nullptr);
  EXPECT_EQ(m->arguments, reinterpret_cast<expression_node*>(&r));
}

TEST_F(scc_records_test, NodeKindsAndTheKindTable) {
  block_record b;
  b.block_kind = 20;
  EXPECT_EQ(sccrec_new_node(&b, 4)->construct_class, 0);
  b.block_kind = block_kind_box;
  scc_node* n = sccrec_new_node(&b, 4);
  EXPECT_EQ(n->construct_class, block_kind_box);
  EXPECT_EQ(n->value, 4);
  EXPECT_EQ(sccrec_new_node(nullptr, 0)->construct_class, 0);
  // Each pair is a statement kind and the block kind expected for it. Several statements share a
  // block kind, as 45, 47 and 49 all give 4.
  const int32_t table[][2] = {{12, 12}, {17, 12}, {18, 14}, {19, 13}, {21, 15}, {23, 15}, {24, 16}, {39, 1},
                              {42, 3},  {43, 3},  {45, 4},  {47, 4},  {49, 4},  {51, 6},  {53, 7},  {60, 2},
                              {66, 9},  {68, 8},  {70, 11}, {1, 0},   {20, 0}};
  for (const auto& row : table) EXPECT_EQ(sccrec_block_kind_for_statement(row[0]), row[1]) << row[0];
  // From level 1 on, the tested mask for level n covers the lowest 1 + 3n bits: 4 bits give 15, 7
  // give 0x7F and, at level 10, 31 give 0x7FFFFFFF. Level 0 has no bit at all.
  EXPECT_EQ(scc_level_masks[0], 0u);
  EXPECT_EQ(scc_level_masks[1], 15u);
  EXPECT_EQ(scc_level_masks[2], 0x7Fu);
  EXPECT_EQ(scc_level_masks[10], 0x7FFFFFFFu);
  EXPECT_TRUE(sccrec_dir_carried(dep_level_bits(3, dep_dir_greater)));
  EXPECT_FALSE(sccrec_dir_carried(dep_level_bits(3, dep_dir_equal) | 1u));
}

TEST_F(scc_records_test, LoneControlStatements) {
  items_of_kinds({stmt_kind_do, stmt_kind_assignment, stmt_kind_enddo});
  scc_record none;
  EXPECT_TRUE(sccrec_node_single_statement(nullptr));
  EXPECT_TRUE(sccrec_node_single_statement(&none));
  scc_node root;
  scc_record r;
  r.loop_nest = &root;
  // The node's items are a range from first_item to last_item, so equal ends mean one item. The
  // kind of its statement then decides: a DO passes, an assignment does not.
  root.first_item = root.last_item = 1;
  EXPECT_TRUE(sccrec_node_single_statement(&r));  // a DO alone
  root.first_item = root.last_item = 2;
  EXPECT_FALSE(sccrec_node_single_statement(&r));  // one assignment
  root.first_item = 1;
  root.last_item = 3;
  EXPECT_FALSE(sccrec_node_single_statement(&r));  // two items
}

TEST_F(scc_records_test, TheArcFilter) {
  items_of_kinds({stmt_kind_assignment, stmt_kind_assignment});
  dep_graph().region_level = 1;
  const std::uint32_t equal1 = dep_level_bits(1, dep_dir_equal);
  const std::uint32_t less1 = dep_level_bits(1, dep_dir_less);
  struct row {
    std::uint32_t state;
    std::uint32_t directions;
    bool constraints_matter;
    bool ignored;
  };
  // Broken arcs are ignored even when constraints matter. The IF constraint is ignored only when
  // they do not, whereas an LV arc binds even then, although it has no level bits.
  const row rows[] = {
      {dep_state_broken, less1, true, true},
      {dep_state_broken_by_question, less1, true, true},
      {dep_state_if_constraint, less1, false, true},
      {dep_state_if_constraint, less1, true, false},
      {dep_state_goto_constraint | dep_state_v_constraint, equal1, false, true},
      {dep_state_lv_constraint, 1u, false, false},
      {0, 1u, true, true},  // no level bits
      {0, less1, true, false},
  };
  for (const row& r : rows) {
    dependence_arc a;
    a.source_item = 1;
    a.sink_item = 2;
    a.kind_state = dep_kind_flow | r.state;
    a.directions = r.directions;
    EXPECT_EQ(sccrec_arc_ignored(&a, r.constraints_matter), r.ignored) << r.state << " " << r.directions;
    EXPECT_EQ(sccrec_node_class_test(&a, r.constraints_matter ? 1 : 0), r.ignored);
  }
  // Both items in one loop whose chain cell is marked: an arc without "=" at that level is
  // ignored, one with "=" binds.
  sccrec_range_cell* top = sccrec_new_range(nullptr);
  sccrec_range_cell* loop = sccrec_new_range(nullptr);
  loop->parent = top;
  loop->mark = 1;
  sccrec_item_chains() = sccrec_item_chains_type{{1, 1}, {loop, loop}};
  dependence_arc a;
  a.source_item = 1;
  a.sink_item = 2;
  a.kind_state = dep_kind_flow;
  a.directions = less1;
  EXPECT_TRUE(sccrec_arc_ignored(&a, true));
  a.directions = less1 | equal1;
  EXPECT_FALSE(sccrec_arc_ignored(&a, true));
  // With the mark gone the same "<" arc binds again, so it is the mark and not the shared loop
  // that lets it be ignored.
  loop->mark = 0;
  a.directions = less1;
  EXPECT_FALSE(sccrec_arc_ignored(&a, true));
}

// Skeletons a hundred thousand nodes deep are searched and freed on explicit stacks.
TEST_F(scc_records_test, AHundredThousandDeepSkeletonIsSearchedAndFreed) {
  constexpr int32_t n = 100000;
  std::vector<block_record> blocks(n);
  scc_node* root = sccrec_new_node(&blocks[0], 0);
  scc_node* x = root;
  for (int32_t k = 1; k < n; ++k) {
    scc_node* c = sccrec_new_node(&blocks[static_cast<std::size_t>(k)], 0);
    c->parent = x;
    x->children = c;
    x = c;
  }
  // The node sought is the far end of a chain with one child per node, so the search has to go
  // through the whole depth.
  EXPECT_EQ(recconv_find_node(root, &blocks[n - 1]), x);
  EXPECT_EQ(recconv_find_node(root, nullptr), nullptr);
  sccrec_free_nodes(root);
  EXPECT_EQ(root, nullptr);
  // The last node freed is the deepest; it comes back first, cleared.
  scc_node* again = sccrec_new_node(nullptr, 7);
  EXPECT_EQ(again, x);
  EXPECT_EQ(again->children, nullptr);
  EXPECT_EQ(again->value, 7);
}

}  // namespace
}  // namespace lor::test
