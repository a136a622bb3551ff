// Memory-management reference data on parsed C nests: the loop records, reductions, cache-line
// groups, reuse distances and the reasons the collection fails.
#include "loops/memory_management_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/graph_build.hpp"
#include "foundation/abstract_data.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "options/option_resolution.hpp"
#include "support/c_graph_fixture.hpp"

namespace lor::test {
namespace {

class memdata_test : public c_graph_fixture {
 protected:
  // The nest of the text's loops, outermost first, innermost last; the collection's verdict.
  bool collect(const std::string& body, const std::string& decls = "int a[16][16], b[16][16], c[16];\nint s, y;\n") {
    loops_ = parse_loops(decls + "void f(void) {\n  int i, j, k;\n  " + body + "\n}\n");
    if (loops_.empty()) return false;
    adt_module_init();
    option_cells.int_value[resolution_cells::int_cacheline] = 32;
    return memdata_setup(loops_.front(), loops_.back(), false);
  }
  // The reference records of the symbol of the name, in the order they were made.
  std::vector<const mem_reference*> refs_of(const char* name) {
    std::vector<const mem_reference*> out;
    for (const mem_reference* r : memdata_references())
      if (sym_name_text(r->symbol) == name) out.push_back(r);
    return out;
  }
  static std::string sym_name_text(int32_t symbol);
  std::vector<block_record*> loops_;
};

std::string memdata_test::sym_name_text(int32_t symbol) {
  char buffer[64];
  int32_t length = 0;
  sym_name(symbol, buffer, sizeof buffer, length);
  return std::string(buffer, static_cast<size_t>(length));
}

TEST_F(memdata_test, ElevenLoopsFailTenDoNot) {
  auto nest = [](int n) {
    std::string text;
    for (int k = 0; k < n; ++k) text += "for (x" + std::to_string(k) + " = 0; x" + std::to_string(k) + " < 2; x" +
                                         std::to_string(k) + "++) ";
    return text + "c[x0] = 1;";
  };
  auto decls = [](int n) {
    std::string d = "int c[4];\nint";
    for (int k = 0; k < n; ++k) d += std::string(k ? ", " : " ") + "x" + std::to_string(k);
    return d + ";\n";
  };
  EXPECT_TRUE(collect(nest(10), decls(10)));
  EXPECT_EQ(memdata().mem_number_of_loops, 10);
  EXPECT_FALSE(collect(nest(11), decls(11)));
  memdata_teardown();
}

TEST_F(memdata_test, LoopRecordsAndReductions) {
  ASSERT_TRUE(collect("for (i = 0; i < 16; i++) for (j = 0; j < 8; j += 2) s = s + c[i];"));
  const memdata_state& m = memdata();
  ASSERT_EQ(m.mem_number_of_loops, 2);
  EXPECT_EQ(m.loops[1].mem_block_trip_count, 16);
  EXPECT_EQ(m.loops[2].mem_block_trip_count, 4);
  EXPECT_EQ(m.loops[2].mem_loop_increment, 2);
  EXPECT_EQ(m.loops[1].mem_type_of_block, mem_block_serial);
  EXPECT_EQ(memdata_get_loop_number(loops_[1]), 2);
  EXPECT_EQ(memdata_loop_of_block(nullptr), 0);
  // s = s + c[i] reduces over the loops whose index c[i] uses: i only.
  EXPECT_EQ(m.loops[1].mem_reductions, 1);
  EXPECT_EQ(m.loops[2].mem_reductions, 0);
  EXPECT_EQ(m.mem_number_of_statements, 1);
  // c[i] = c[i] + b[i][j]: a reduction over j only.
  ASSERT_TRUE(collect("for (i = 0; i < 16; i++) for (j = 0; j < 16; j++) c[i] = c[i] + b[i][j];"));
  EXPECT_EQ(m.loops[1].mem_reductions, 0);
  EXPECT_EQ(m.loops[2].mem_reductions, 1);
  // b[i][j] moves with both loops, with unit stride along j; c[i] misses j.
  EXPECT_EQ(m.loops[2].mem_stride_1_refs, 1);
  EXPECT_EQ(m.loops[1].mem_stride_1_refs, 0);
  // The target c[i] is a reference of its own (the reduced one is the c[i] read): it moves with
  // i and misses j.
  EXPECT_EQ(m.loops[2].mem_vectors, 1);
  EXPECT_EQ(m.loops[1].mem_vectors, 2);
  EXPECT_EQ(m.loops[2].mem_missing_index_refs, 1);
  EXPECT_EQ(m.loops[1].mem_missing_index_refs, 0);
  EXPECT_NE(memdata_dump_loop_counts().find("mem_#_reductions = 1"), std::string::npos);
  EXPECT_NE(memdata_dump_private().find("End dump of private memory management data"), std::string::npos);
  // The rankings put the loop with the most reductions first.
  memdata_rank_by_reductions();
  EXPECT_EQ(m.rankings[mem_rank_reductions][1], 2);
  EXPECT_EQ(m.rankings[mem_rank_reductions][2], 1);
  memdata_rank_by_missing();
  EXPECT_EQ(m.rankings[mem_rank_missing][1], 2);
  memdata_rank_by_stride_1();
  EXPECT_EQ(m.rankings[mem_rank_stride_1][1], 2);
  for (auto rank : {memdata_rank_by_non_1d_missing, memdata_rank_by_appearances, memdata_rank_by_non_1d_appearances})
    rank();  // all counts 0: the loops keep their order
  EXPECT_EQ(m.rankings[mem_rank_non_1d_appearances][1], 2) << "ties: the first smallest goes last";
  EXPECT_TRUE(memdata_any_vector_loop()) << "j has both kinds";
  EXPECT_TRUE(memdata_teardown());
}

TEST_F(memdata_test, CacheLineGroupsAndReuseDistances) {
  std::string sum = "a[i][j]";
  for (int k = 1; k <= 8; ++k) sum += " + a[i][j + " + std::to_string(k) + "]";
  ASSERT_TRUE(collect("for (i = 0; i < 8; i++) for (j = 0; j < 7; j++) s = " + sum + ";"));
  EXPECT_EQ(memdata().elements_per_line, 8);
  std::vector<const mem_reference*> a = refs_of("a");
  ASSERT_EQ(a.size(), 9u);
  std::vector<int32_t> offsets, groups;
  for (const mem_reference* r : a) {
    offsets.push_back(r->offset);
    groups.push_back(r->group_number);
  }
  // Eight elements to a line: offsets 0 to 7 in the first group, 8 leads the next.
  const int32_t lead = groups[0];
  EXPECT_GT(lead, 0);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(groups[k], -lead) << k;
  EXPECT_EQ(groups[8], lead + 1);
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // a[i][j] and a[i][j + 2]: a reuse distance of 2 along j, none along i.
  ASSERT_TRUE(collect("for (i = 0; i < 16; i++) for (j = 0; j < 7; j++) s = a[i][j] + a[i][j + 2];"));
  EXPECT_EQ(memdata().loops[2].mem_max_temporal_reuse_distance, 2);
  EXPECT_EQ(memdata().loops[1].mem_max_temporal_reuse_distance, 0);
  EXPECT_EQ(memdata_count_subscripts(), 2);
  // Along i (16 trips) a[i][j] sweeps one long loop at e = 8, j (7 trips) is short.
  const mem_reference* first = refs_of("a").front();
  EXPECT_EQ(memdata_long_index_loops(first->expression, 8, true, false), 1);
  EXPECT_EQ(memdata_long_index_loops(first->expression, 4, false, false), 2);
  EXPECT_EQ(memdata().loops[1].mem_appearances_in_mi_refs, 1);
  EXPECT_EQ(memdata().loops[2].mem_appearances_in_non_1d_mi, 1);
  // Both loops move every reference: no loop has a missing-index reference.
  EXPECT_FALSE(memdata_any_vector_loop());
  EXPECT_FALSE(memdata().mem_data_collection_successful);
  memdata_teardown();
}

TEST_F(memdata_test, UnsupportedOperatorsAndDirectionsFailTheCollection) {
  ASSERT_TRUE(collect("for (i = 0; i < 8; i++) for (j = 0; j < 7; j++) c[i] = a[i][j];"));
  // An operator-6 node in the body.
  statement_record* body = loops_.back()->block_first->lexical_succ;
  ASSERT_EQ(body->type_of_statement, stmt_kind_assignment);
  expression_node* six = expr_new_node(true);
  six->type_of_operation = op_intrinsic_name;
  body->stmt_expression->set_right_node(six);
  EXPECT_FALSE(memdata_setup(loops_.front(), loops_.back(), false));
  // A call statement in the body (an expression statement, kind 1) fails the collection.
  EXPECT_FALSE(collect("for (i = 0; i < 8; i++) for (j = 0; j < 7; j++) { c[i] = a[i][j]; g(); }",
                       "int a[16][16], c[16];\nvoid g(void);\n"));
  // Directions: = everywhere marks the loops; a > without a < outside fails.
  ASSERT_TRUE(collect("for (i = 0; i < 8; i++) for (j = 0; j < 7; j++) c[i] = a[i][j];"));
  memdata_apply_directions({0, 2, 0});
  EXPECT_TRUE(memdata().mem_data_collection_successful);
  EXPECT_TRUE(memdata().all_equal);
  // The mark is memory management's own; loop serialization's word-11 bits stay clear.
  EXPECT_TRUE(loops_[1]->mem_all_directions_equal && loops_[0]->mem_all_directions_equal);
  EXPECT_EQ(loops_[0]->block_flags & (block_flag_no_concurrent_reduction | block_flag_serialized_vector), 0u);
  ASSERT_TRUE(collect("for (i = 0; i < 8; i++) for (j = 0; j < 7; j++) c[i] = a[i][j];"));
  memdata_apply_directions({0, 1, 4});
  EXPECT_TRUE(memdata().mem_data_collection_successful) << "a > inside a <";
  EXPECT_FALSE(memdata().all_equal);
  memdata_apply_directions({0, 4, 2});
  EXPECT_FALSE(memdata().mem_data_collection_successful);
  // The dependence graph's directions per loop: c[i] is written at every j, = at i.
  run_pointer_analysis();
  loops_.front()->arc_limit = -1;
  EXPECT_TRUE(memdata_setup(loops_.front(), loops_.back(), true));
  EXPECT_EQ(memdata().loops[1].mem_composite_direction, 2);
  EXPECT_NE(memdata().loops[2].mem_composite_direction & 1, 0) << memdata().loops[2].mem_composite_direction;
  memdata_teardown();
}

}  // namespace
}  // namespace lor::test
