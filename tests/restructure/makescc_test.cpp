// The SCC table of loop distribution: members, ordered edges with merged flags, the spare record,
// the levels of skeleton nodes, and the skeletons built over IR loop bodies.
#include "restructure/makescc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "loops/scc_components.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/child_process.hpp"
#include "support/clean_state.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {
namespace {

class makescc_test : public ::testing::Test {
 protected:
  void SetUp() override { clean_state(); }
  void TearDown() override { dependence_items_reset(); }
  // Items 1 .. n in the given SCCs, with arcs (source, sink, state flags[, level-1 direction]).
  void items(const std::vector<int32_t>& sccs, int32_t count, const std::vector<std::vector<int32_t>>& arcs) {
    items_.assign(sccs.size(), dependence_item{});
    arcs_.assign(arcs.size(), dependence_arc{});
    // Arcs go to the front of their source's list: the table's later arcs come first.
    for (std::size_t k = arcs.size(); k-- > 0;) {
      dependence_arc& a = arcs_[k];
      a.source_item = arcs[k][0];
      a.sink_item = arcs[k][1];
      a.kind_state = static_cast<std::uint32_t>(arcs[k][2]) << 16;
      if (arcs[k].size() > 3) {
        a.kind_state |= dep_kind_flow;
        a.directions = dep_level_bits(1, static_cast<std::uint32_t>(arcs[k][3]));
      }
      dependence_item& from = items_[static_cast<std::size_t>(a.source_item - 1)];
      a.next_out = from.dependences_from;
      from.dependences_from = &a;
    }
    install_items(items_);
    scc_components().count = count;
    scc_components().item_scc = sccs;
  }
  std::vector<dependence_item> items_;
  std::vector<dependence_arc> arcs_;
};

std::string makescc_edges(const scc_record& r) {
  std::string out;
  for (const scc_edge_cell* e = r.succ_edges; e != nullptr; e = e->next)
    out += std::to_string(e->target->number) + ":" + std::to_string(e->edge_flags) + " ";
  return out;
}

TEST_F(makescc_test, TheTableHoldsMembersAndOneOrderedEdgePerPair) {
  // Dependence arcs (a reduction 64) and LV-constraint arcs (32) make edges, their flags ORed per
  // pair; V-, IF- and GOTO-constraint arcs (1, 2, 4) join statements of one component and make
  // none, nor do broken arcs (16, 8).
  const int32_t eq = static_cast<int32_t>(dep_dir_equal);
  items({1, 1, 2, 3}, 3,
        {{1, 4, 2}, {1, 3, 1}, {2, 3, 4}, {1, 2, 8, eq}, {3, 4, 32}, {2, 4, 16, eq}, {2, 3, 64, eq}, {1, 3, 32},
         {1, 4, 0, eq}});
  scc_table_build();
  const makescc_table_type& t = makescc_table();
  ASSERT_EQ(t.records.size(), 5u);
  EXPECT_EQ(t.records[4].number, 4);  // the spare
  EXPECT_EQ(t.records[4].level, -1);
  EXPECT_EQ(makescc_edges(t.records[1]), "2:96 3:0 ");
  EXPECT_EQ(makescc_edges(t.records[2]), "3:32 ");
  EXPECT_EQ(makescc_edges(t.records[3]), "");
  EXPECT_EQ(t.records[2].pred_count, 1);
  EXPECT_EQ(t.records[3].pred_count, 2);
  std::vector<int32_t> members;
  for (const scc_member* m = t.records[1].members; m != nullptr; m = m->next) members.push_back(m->item);
  EXPECT_EQ(members, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(t.records[1].level, -1);
}

TEST_F(makescc_test, ConstructKindsAndClasses) {
  const struct {
    int32_t kind;
    bool loop;
  } kinds[] = {{1, true}, {12, false}, {17, false}, {18, false}, {19, false}, {20, true},
               {21, false}, {23, false}, {24, false}, {39, true}};
  for (const auto& k : kinds) {
    statement_record s;
    s.type_of_statement = k.kind;
    EXPECT_EQ(scc_is_loop_construct(&s), k.loop) << k.kind;
  }
  EXPECT_FALSE(scc_is_loop_construct(nullptr));
  const int32_t expected[18] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int32_t c = 0; c <= 17; ++c) EXPECT_EQ(scc_loop_type_class(c), expected[c]) << c;
  const child_result r = run_in_child([] { scc_loop_type_class(18); });
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("No RETURN encountered in function: Makescc_oneifablock"), std::string::npos);
}

TEST_F(makescc_test, LevelsCountLoopConstructsDownTheTree) {
  scc_node root, sibling, loop_child, if_child, deep;
  root.next = &sibling;
  root.children = &loop_child;
  loop_child.construct_class = block_kind_while;
  loop_child.next = &if_child;
  if_child.construct_class = block_kind_unit;
  if_child.children = &deep;
  deep.construct_class = block_kind_unit_header;
  scc_set_levels(&root, 1, 1);
  EXPECT_EQ(root.level, 1);
  EXPECT_EQ(sibling.level, 1);
  EXPECT_EQ(loop_child.level, 2);
  EXPECT_EQ(loop_child.loop_count, 2);
  EXPECT_EQ(if_child.loop_count, 2);
  EXPECT_EQ(deep.level, 3);
  EXPECT_EQ(deep.loop_count, 2);
}

// Dependence items for the body of an IR-built loop (the statements between its DO and its loop
// end, numbered 1.. in lexical order) with loop distribution's header and depth tables: an opener
// (block IF, DO, begin box) encloses what follows up to its closer, an ELSE IF or ELSE encloses its
// own part (standing itself beside the IF), a closer belongs to the construct it closes. SCCs are
// given by tag; every other item is in SCC `rest`.
class makescc_skeleton_test : public ::testing::Test {
 protected:
  void TearDown() override { dependence_items_reset(); }

  void body(const std::string& text, const std::vector<std::pair<std::string, int32_t>>& sccs, int32_t rest) {
    start_ir();
    item_of_.clear();
    unit_ = build_unit(text);
    block_record* loop = unit_.loops.at("L");
    items_.clear();
    std::vector<int32_t> header, depth, scc;
    std::vector<int32_t> open;  // item numbers of the enclosing headers
    for (statement_record* s = loop->block_first->lexical_succ; s != loop->block_last; s = s->lexical_succ) {
      const int32_t item = static_cast<int32_t>(items_.size()) + 1;
      items_.push_back(dependence_item{.item_statement = s});
      item_of_[s] = item;
      const int32_t k = s->type_of_statement;
      if (k == stmt_kind_else_if || k == stmt_kind_else) open.pop_back();
      header.push_back(open.empty() ? 0 : open.back());
      depth.push_back(static_cast<int32_t>(open.size()));
      if (k == stmt_kind_block_if || k == stmt_kind_do || k == stmt_kind_begin_box || k == stmt_kind_else_if ||
        k == stmt_kind_else) open.push_back(item);
      if (k == stmt_kind_end_if || k == stmt_kind_enddo || k == stmt_kind_end_box) open.pop_back();
      scc.push_back(rest);
    }
    for (const auto& [tag, n] : sccs) scc[static_cast<std::size_t>(item(tag) - 1)] = n;
    install_items(items_, loop);
    int32_t count = 0;
    for (int32_t n : scc) count = std::max(count, n);
    scc_components() = scc_component_numbering{count, scc, header, depth};
    scc_table_build();
    EXPECT_IR_CONSISTENT();
  }
  int32_t item(const std::string& tag) const { return item_of_.at(unit_[tag]); }
  statement_record* stmt(int32_t item) const { return items_[static_cast<std::size_t>(item - 1)].item_statement; }
  scc_record& scc(int32_t n) { return makescc_table().records[static_cast<std::size_t>(n)]; }

  ir_unit unit_;
  std::vector<dependence_item> items_;
  std::map<const statement_record*, int32_t> item_of_;
};

// The skeleton below a node, one node a line, indented by level: the tag of its header statement,
// its class, its item range, its level and loop count.
std::string makescc_shape(const ir_unit& u, const std::map<const statement_record*, int32_t>& item_of,
                          const std::vector<dependence_item>& items, const scc_node* root) {
  std::map<int32_t, std::string> tag_of;
  for (const auto& [tag, s] : u.tags)
    if (const auto it = item_of.find(s); it != item_of.end()) tag_of[it->second] = tag;
  std::string out;
  std::vector<const scc_node*> pending{root};
  while (!pending.empty()) {
    const scc_node* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    out += std::string(static_cast<std::size_t>(2 * n->level), ' ') + tag_of[n->header_item] + " class " +
           std::to_string(n->construct_class) + " items " + std::to_string(n->first_item) + ".." +
           std::to_string(n->last_item) + " level " + std::to_string(n->level) + " loops " +
           std::to_string(n->loop_count) + "\n";
    EXPECT_EQ(n->block != nullptr ? n->block->block_first : nullptr,
              items[static_cast<std::size_t>(n->header_item - 1)].item_statement);
    for (const scc_node* c = n->children; c != nullptr; c = c->next) EXPECT_EQ(c->parent, n);
    if (n->next != nullptr) {
      EXPECT_EQ(n->next->prev, n);
      EXPECT_EQ(n->next->parent, n->parent);
    }
    pending.push_back(n->next);
    pending.push_back(n->children);
  }
  return out;
}

const char* const makescc_nested_ifs =
    "@L do i = 1, n\n"
    "  @x x = 1\n"
    "  @inner do j = 1, m\n"
    "    @if1 if (c) then\n"
    "      @a a(j) = 1\n"
    "      @a2 a(j + 1) = 2\n"
    "    @end1 endif\n"
    "    @if2 if (d) then\n"
    "      @b b(j) = 2\n"
    "    @end2 endif\n"
    "  @innerend enddo\n"
    "enddo\n";

TEST_F(makescc_skeleton_test, SkeletonsFollowTheConstructsAroundTheMembers) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, int32_t>> sccs;
    const char* shape;  // of SCC 1
    int32_t contiguous;  // one chain of nodes, only openers and closers between levels
  } cases[] = {
      {"a member at the loop body's top level has no nest", {{"x", 1}}, "", 0},
      {"two members in one IF share its node", {{"a", 1}, {"a2", 1}},
       "  inner class 4 items 4..5 level 1 loops 2\n"
       "    if1 class 12 items 4..5 level 2 loops 2\n", 1},
      {"members in consecutive IFs are siblings under the common loop", {{"a", 1}, {"b", 1}},
       "  inner class 4 items 4..8 level 1 loops 2\n"
       "    if1 class 12 items 4..4 level 2 loops 2\n"
       "    if2 class 12 items 8..8 level 2 loops 2\n", 0},
      {"headers and closers as members", {{"if1", 1}, {"end1", 1}, {"innerend", 1}},
       "  inner class 4 items 3..10 level 1 loops 2\n"
       "    if1 class 12 items 6..6 level 2 loops 2\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body(makescc_nested_ifs, c.sccs, 2);
    scc_build_skeletons(-1);
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(makescc_shape(unit_, item_of_, items_, scc(1).loop_nest), c.shape);
    for (const scc_member* m = scc(1).members; m != nullptr; m = m->next) {
      // Each member hangs under the innermost node around it.
      EXPECT_EQ(m->node, makescc_table().item_node[static_cast<std::size_t>(m->item - 1)]);
      if (m->node != nullptr) EXPECT_EQ(stmt(m->node->header_item), stmt(scc_item_header(m->item)));
      else EXPECT_EQ(scc_item_depth(m->item), 0);
    }
    EXPECT_EQ(scc(1).contiguous, c.contiguous);
  }
}

TEST_F(makescc_skeleton_test, TheRestOfTheLoopGetsEveryConstruct) {
  body(makescc_nested_ifs, {{"a", 1}, {"b", 1}}, 2);
  scc_construct_loops(-1);
  EXPECT_IR_CONSISTENT();
  // The direction marks leave the loop of a block that is no concurrent candidate serial.
  EXPECT_EQ(makescc_shape(unit_, item_of_, items_, scc(2).loop_nest),
            "  inner class 1 items 3..10 level 1 loops 2\n"
            "    if1 class 12 items 5..6 level 2 loops 2\n"
            "    if2 class 12 items 9..9 level 2 loops 2\n");
}

const char* const makescc_if_else =
    "@L do i = 1, n\n"
    "  @if1 if (c) then\n"
    "    @a a(i) = 1\n"
    "  @else1 else\n"
    "    @b b(i) = 2\n"
    "    @c c(i) = 3\n"
    "  endif\n"
    "enddo\n";

// The IF part and the ELSE part have no construct in common inside the loop: both stay in the nest,
// as siblings at the top.
TEST_F(makescc_skeleton_test, AnElsePartHasItsOwnBlockRecordSharedBySccs) {
  body(makescc_if_else, {{"a", 1}, {"b", 1}, {"c", 2}}, 3);
  scc_build_skeletons(-1);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(makescc_shape(unit_, item_of_, items_, scc(1).loop_nest),
            "  if1 class 12 items 2..2 level 1 loops 0\n"
            "  else1 class 13 items 4..4 level 1 loops 0\n");
  EXPECT_EQ(makescc_shape(unit_, item_of_, items_, scc(2).loop_nest), "  else1 class 13 items 5..5 level 1 loops 0\n");
  const scc_node* else1 = scc(1).loop_nest->next;
  EXPECT_EQ(scc(2).loop_nest->block, else1->block);
  EXPECT_NE(else1->block, unit_["else1"]->block);  // not the loop's block
  EXPECT_EQ(unit_["else1"]->block, unit_.loops.at("L"));
  EXPECT_EQ(else1->block->block_next, nullptr);   // outside the block tree

  // A single SCC built again keeps the cached block and moves its members to the new nodes.
  scc_build_skeletons(2);
  EXPECT_NE(scc(2).loop_nest, nullptr);
  EXPECT_EQ(scc(2).loop_nest->block, else1->block);
  EXPECT_EQ(scc(2).members->node, scc(2).loop_nest);
  // Building all of them anew makes the block records anew, shared again.
  const block_record* before = else1->block;
  scc_build_skeletons(-1);
  EXPECT_NE(scc(2).loop_nest->block, before);
  EXPECT_EQ(scc(2).loop_nest->block, scc(1).loop_nest->next->block);
  EXPECT_IR_CONSISTENT();
}

TEST_F(makescc_skeleton_test, SccNumbersOutsideTheTableBuildNothing) {
  body(makescc_if_else, {{"a", 1}}, 2);
  for (int32_t n : {0, -2, 3, 99}) scc_build_skeletons(n);
  EXPECT_EQ(scc(1).loop_nest, nullptr);
  EXPECT_EQ(scc(2).loop_nest, nullptr);
  scc_construct_loops(1);
  EXPECT_NE(scc(1).loop_nest, nullptr);
  EXPECT_EQ(scc(2).loop_nest, nullptr);
}

// Construct nesting as deep as the items allow, the walks outward and the levels, without recursion.
TEST(makescc_deep_test, AHundredThousandNestedHeadersMakeOneChain) {
  clean_state();
  constexpr int32_t n = 100000;
  std::vector<statement_record> stmts(n);
  std::vector<dependence_item> items(n);
  std::vector<int32_t> scc(n), header(n), depth(n);
  for (int32_t k = 0; k < n; ++k) {
    scc[static_cast<std::size_t>(k)] = k + 2;  // the others one SCC each
    stmts[static_cast<std::size_t>(k)].type_of_statement = stmt_kind_block_if;
    items[static_cast<std::size_t>(k)].item_statement = &stmts[static_cast<std::size_t>(k)];
    header[static_cast<std::size_t>(k)] = k;  // item k + 1 lies in item k
    depth[static_cast<std::size_t>(k)] = k;
  }
  scc[n - 1] = 1;
  install_items(items);
  scc_components() = scc_component_numbering{n, scc, header, depth};
  scc_table_build();
  scc_build_skeletons(1);
  const scc_node* x = makescc_table().records[1].loop_nest;
  ASSERT_NE(x, nullptr);
  int32_t levels = 1;
  for (; x->children != nullptr; x = x->children) ++levels;
  EXPECT_EQ(levels, n - 1);
  EXPECT_EQ(x->level, n - 1);
  EXPECT_EQ(x->header_item, n - 1);
  EXPECT_EQ(makescc_table().records[1].members->node, x);
  dependence_items_reset();
}

}  // namespace
}  // namespace lor::test
