// Loop lifetime sets: the capacity table, collection into the two sets of each loop, trimming by
// the live sets at the loop's edges (mode 0), replacement (mode 1), assertion property 64, and the
// short-memory path.
#include "scalar/loop_lifetime.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/dataflow.hpp"
#include "scalar/lifetime.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor::test {
namespace {

TEST(loop_lifetime_capacity, Table) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 2048},   {5, 2048},   {10, 2048}, {11, 1104}, {30, 1104},
                                               {31, 792},   {100, 792},  {101, 856}, {128, 856}, {200, 1000},
                                               {300, 1200}, {1000, 2275}, {2000, 3792}};
  for (const auto& [n, c] : cases) EXPECT_EQ(lifetime_block_set_capacity(n), c) << n;
  for (int32_t n : {129, 301, 999, 1001, 5000}) EXPECT_GT(lifetime_block_set_capacity(n), n);
}

class loop_lifetime_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    dataflow_module_init();
    assertdb_module_init();
  }

  void build(const std::string& text) {
    unit_ = build_unit(text, builder_options{block_kind_wrapped_loop});
    loop_ = unit_.loops.at("d");
    current_unit_globals.root_block->feature_flags |= feature_optimize_2;
    loop_->feature_flags |= feature_optimize_2;
    // The block sets keep symbols up to the unit's base symbol.
    symtab_cells().unit_base_symbol = sym_count();
    // Local variables whose addresses are not taken: only globals outlive the unit.
    switch_block.pointer_analysis_switch = 0;
    for (const auto& [name, s] : unit_.variables) sym_fetch(s)->level = 1;
  }

  std::string names(bool first) const {
    std::set<std::string> out;
    for (const auto& [name, s] : unit_.variables) {
      const bool in = first ? block_set_contains(s, loop_) : block_set2_contains(s, loop_);
      if (in) out.insert(name);
    }
    std::string text;
    for (const std::string& n : out) text += (text.empty() ? "" : " ") + n;
    return "{" + text + "}";
  }
  std::string first() const { return names(true); }
  std::string second() const { return names(false); }

  ir_unit unit_;
  block_record* loop_ = nullptr;
};

const char* const loop_text =
    "@a x = 1\n"
    " t = 0\n"
    "@d do i = 1, n\n"
    " t = i\n"
    " y = x + t\n"
    " w = i\n"
    " enddo\n"
    "@z z = y\n";

TEST_F(loop_lifetime_test, CollectionFillsBothSets) {
  build(loop_text);
  EXPECT_TRUE(lifetime_allocate_block_sets());
  EXPECT_EQ(current_unit_globals.block_set_max_block, 2048);
  EXPECT_EQ(second(), "{i n t x}");  // n is read by the DO line inside the loop
  EXPECT_EQ(first(), "{i t w y}");
}

// Every one of the C + 1 sets starts cleared, also those of blocks not made yet.
TEST_F(loop_lifetime_test, SetsBeyondTheBlocksStartCleared) {
  build(loop_text);
  ASSERT_TRUE(lifetime_allocate_block_sets());
  const block_symbol_set_table& t = current_unit_globals.block_set_table;
  for (int32_t n = current_unit_globals.block_count + 1; n <= current_unit_globals.block_set_max_block; ++n) {
    ASSERT_TRUE(bitset_is_empty(t.sets[n - t.lo], current_unit_globals.block_set_words)) << n;
  }
}

TEST_F(loop_lifetime_test, NoRequestNoTables) {
  unit_ = build_unit(loop_text, builder_options{block_kind_wrapped_loop});
  symtab_cells().unit_base_symbol = sym_count();
  EXPECT_FALSE(lifetime_allocate_block_sets());
  EXPECT_FALSE(current_unit_globals.block_set_table.exists());
  lifetime_init();
  lifetime_analysis(0);
  EXPECT_FALSE(current_unit_globals.block_set_table.exists());
}

TEST_F(loop_lifetime_test, ModeZeroTrimsToLiveVariables) {
  build(loop_text);
  const std::string before = ir_check();
  lifetime_init();
  lifetime_analysis(0);
  // t and w are assigned before being read and not read after the loop; y is read after it.
  EXPECT_EQ(second().find('t'), std::string::npos) << second();
  EXPECT_NE(second().find('x'), std::string::npos) << second();
  EXPECT_NE(first().find('y'), std::string::npos) << first();
  EXPECT_EQ(first().find('w'), std::string::npos) << first();
  EXPECT_EQ(first().find('t'), std::string::npos) << first();
  EXPECT_EQ(ir_check(), before);
}

TEST_F(loop_lifetime_test, ModeOneReplacesBySetsLiveOnTheEdges) {
  build("@a x = 1\n v = 2\n@d do i = 1, n\n y = x\n enddo\n@z z = y + v\n");
  const std::string before = ir_check();
  lifetime_init();
  lifetime_analysis(1);
  EXPECT_EQ(ir_check(), before);
  // v is never read in the loop but live on its entry edge.
  EXPECT_NE(second().find('v'), std::string::npos) << second();
  EXPECT_NE(first().find('v'), std::string::npos) << first();
}

TEST_F(loop_lifetime_test, PropertySixtyFourKeepsOutOfTheFirstSet) {
  build(loop_text);
  switch_block.assertions_on = 1;
  assertdb_add_property(unit_.variables.at("y"), 64, loop_);
  EXPECT_TRUE(lifetime_allocate_block_sets());
  EXPECT_EQ(first().find('y'), std::string::npos) << first();
  lifetime_init();
  lifetime_analysis(1);
  EXPECT_EQ(first().find('y'), std::string::npos) << first();
}

TEST_F(loop_lifetime_test, TableAllocationFailureGivesCapacityZero) {
  build(loop_text);
  Lqqmrk();
  heap_set_limit(heap_bytes_obtained());
  EXPECT_FALSE(lifetime_allocate_block_sets());
  heap_set_limit(heap_no_limit);
  EXPECT_EQ(current_unit_globals.block_set_max_block, 0);
  EXPECT_FALSE(current_unit_globals.block_set_table.exists());
  lifetime_analysis(0);  // stops at its table check
  heap_release();
}

TEST_F(loop_lifetime_test, TreeNeedsSets) {
  build(loop_text);
  EXPECT_TRUE(lifeset_tree_needs_sets(current_unit_globals.root_block));
  loop_->feature_flags = 0;
  EXPECT_FALSE(lifeset_tree_needs_sets(current_unit_globals.root_block));
  loop_->feature_flags = 0x8000;
  EXPECT_TRUE(lifeset_tree_needs_sets(loop_));
}

}  // namespace
}  // namespace lor::test
