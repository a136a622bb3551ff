// The dependence graph dump of a fixture graph, as golden text.
#include "dependence/graph_dump.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/direction_words.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "support/child_process.hpp"
#include "support/dep_fixture_graph.hpp"
#include "support/ir_builder.hpp"
#include "symbolic/questions.hpp"

namespace lor::test {
namespace {

// A loop of three statements: a flow arc on a from s1 to s2 (carried and not), an assumed output
// arc on the I/O pseudo reference, a broken anti arc, a V-Constraint arc; the atoms of a; two groups.
class GraphDump : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    switch_block_reset();
    builder_options o;
    o.loop_block_kind = block_kind_wrapped_loop;
    u = build_unit("x = 0\n@do do i = 1, n\n@s1 a(i) = x\n@s2 y = a(i - 1)\n@s3 write y\nenddo", o);
    loop = u["do"]->block;
    g = std::make_unique<fixture_graph>(loop);
    g->groups({1, 2, 2, 2, 1});
    g->reach(2, 1);
    g->reach(1, 2);
    g->forward(2);
    s1 = fixture_graph::item(u["s1"]);
    s2 = fixture_graph::item(u["s2"]);
    s3 = fixture_graph::item(u["s3"]);
    write_a = u["s1"]->stmt_expression->left_node();
    read_a = u["s2"]->stmt_expression->right_node();
    write_a->scratch1.set_value(s1);
    read_a->scratch1.set_value(s2);
    dep_graph().atom_symbols.push_back({u.symbol("a"), 0, read_a, write_a});
    g->arc(s1, s2, dep_kind_flow, lt(1) | eq(1) | 1, write_a, read_a);
    g->arc(s2, s3, dep_kind_output | dep_kind_assumed, lt(1) | eq(1) | 1, dep_io_pseudo_reference(),
           dep_io_pseudo_reference());
    g->arc(s2, s1, dep_kind_anti, lt(1), read_a, write_a)->kind_state |= dep_state_broken;
    g->arc(s3, s3, 0, eq(1), nullptr, nullptr, false)->kind_state |= dep_state_v_constraint;
    dep_arcs().loop_direction_summary[static_cast<std::size_t>(block_ptr_to_num(loop, true))] = 3;
  }
  std::string dump(const dep_dump_sections& s) {
    return listing_of([&] { dep_dump_graph(s); });
  }
  ir_unit u;
  block_record* loop = nullptr;
  std::unique_ptr<fixture_graph> g;
  int32_t s1 = 0, s2 = 0, s3 = 0;
  expression_node* write_a = nullptr;
  expression_node* read_a = nullptr;
};

std::string golden(const std::string& name) {
  return read_file(std::string(LOR_SOURCE_DIR) + "/tests/dependence/golden/dump_" + name + ".txt");
}

// Both position modes and each section flag; with none of the four sections set, all four.
TEST_F(GraphDump, SectionsAndPositionModes) {
  struct row {
    const char* name;
    dep_dump_sections sections;
  };
  const row rows[] = {
      {"all", {}},
      {"numbered", {.arcs = true, .names = true, .statement_numbering = true}},
      {"items", {.items = true}},
      {"atoms", {.atoms = true}},
      {"groups", {.groups = true, .statement_numbering = true}},
  };
  for (const row& r : rows) EXPECT_EQ(dump(r.sections), golden(r.name)) << r.name;
}

// An arc's question and the explanation block, only with the question switch on.
TEST_F(GraphDump, QuestionsOnAndOff) {
  const int32_t n = ir_variable(u, "n");
  questions_module_init();
  questions_begin_nest(1);
  questions_set_direction(3);
  questions_add_scalar_const(n, op_gt, 8);
  const int32_t q = questions_group_list();
  questions_end_nest();
  dep_item(s2)->dependences_from->next_out->question = q;
  EXPECT_TRUE(dep_graph_has_questions());
  EXPECT_EQ(dump({.arcs = true, .names = true}), golden("questions_on"));
  switch_block.question_switch = 0;
  EXPECT_EQ(dump({.arcs = true, .names = true}), golden("questions_off"));
}

TEST_F(GraphDump, Positions) {
  struct row {
    int32_t item;
    bool with_statement;
    int32_t line;
    bool numbering;
    const char* text;
  };
  const row rows[] = {
      {2, false, 0, true, "stmt 4(2)"}, {2, false, 0, false, "line 3"},   {0, true, -1000000, true, "stmt 4"},
      {0, true, -1000000, false, "line 3"}, {0, false, -1000000, true, "line ????"}, {0, false, 17, false, "line 17"},
  };
  for (const row& r : rows)
    EXPECT_EQ(listing_of([&] { dep_dump_position(r.item, r.with_statement ? u["s1"] : nullptr, r.line, r.numbering); }),
              r.text);
}

// -dependencegraph asks for the whole dump with causes after the loop's graph is built.
TEST_F(GraphDump, TheOptionWritesTheWholeDump) {
  EXPECT_EQ(listing_of([&] { dep_dump_graph_if_requested(loop); }), "");
  loop->block_flags3 |= block_flag3_graph_s;
  EXPECT_EQ(listing_of([&] { dep_dump_graph_if_requested(loop); }), dump({.names = true}));
  EXPECT_NE(dump({.names = true}).find("due to IO"), std::string::npos);
}

// The unit as the region: "the entire program".
TEST_F(GraphDump, TheWholeUnit) {
  fixture_graph whole(u.unit_block);
  EXPECT_EQ(dump({.items = true}).substr(0, 45), "Dependence information for the entire program");
}

}  // namespace
}  // namespace lor::test
