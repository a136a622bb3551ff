// Block symbol sets: the answers before the tables exist, membership through origins, walks,
// clearing ranges of blocks, copying, and new blocks.
#include "ir/block_sets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

constexpr int32_t set_words = 2;

// Both tables with a set for each block numbered 1 .. max_block.
void make_tables(int32_t max_block) {
  current_unit_globals_type& g = current_unit_globals;
  g.block_set_max_block = max_block;
  g.block_set_words = set_words;
  for (block_symbol_set_table* t : {&g.block_set_table, &g.block_set2_table}) {
    t->lo = 1;
    heap_allocate(t->sets, static_cast<std::uint32_t>(sizeof(bit_word*) * static_cast<std::size_t>(max_block)));
    heap_allocate(t->storage,
                  static_cast<std::uint32_t>(sizeof(bit_word) * set_words * static_cast<std::size_t>(max_block)));
    std::memset(t->storage, 0, sizeof(bit_word) * set_words * static_cast<std::size_t>(max_block));
    for (int32_t n = 0; n < max_block; ++n) t->sets[n] = t->storage + n * set_words;
  }
}

std::vector<int32_t> members(const block_record* b) {
  std::vector<int32_t> v;
  for (int32_t m = block_set_next(0, b); m != 0 && v.size() < 100; m = block_set_next(m, b)) v.push_back(m);
  return v;
}

class BlockSets : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    u = test::build_unit("x = a + b\ndo i = 1, n\nenddo\ndo j = 1, n\nenddo");
    a = u.symbol("a");
    b = u.symbol("b");
    symtab_cells().unit_base_symbol = sym_count();
    unit = u.unit_block;
    loop1 = unit->block_inner;
    loop2 = loop1->block_next;
  }
  // A symbol made after the unit's own, copied from `origin`.
  static int32_t generated(int32_t origin) {
    symbol_record* r = sym_new(0, false);
    r->origin = origin;
    r->flags |= flag_generated;
    sym_put(r);
    return r->number;
  }
  test::ir_unit u;
  int32_t a = 0, b = 0;
  block_record* unit = nullptr;
  block_record* loop1 = nullptr;
  block_record* loop2 = nullptr;
};

TEST_F(BlockSets, WithoutTablesEverySymbolCountsAndNothingIsListed) {
  block_set_add(a, unit);
  EXPECT_TRUE(block_set_contains(b, unit));
  EXPECT_TRUE(block_set2_contains(b, loop1));
  EXPECT_EQ(block_set_next(0, unit), 0);
  EXPECT_FALSE(block_set_nonempty(unit));
  EXPECT_FALSE(block_set2_nonempty(unit));
}

TEST_F(BlockSets, MembersAndSymbolsMadeFromThem) {
  make_tables(current_unit_globals.block_count);
  const int32_t copy_of_a = generated(a);
  block_set_add(copy_of_a, loop1);  // stored as a
  block_set_add(b, loop1);
  EXPECT_EQ(members(loop1), (std::vector<int32_t>{a, b}));
  EXPECT_TRUE(block_set_contains(a, loop1));
  EXPECT_TRUE(block_set_contains(copy_of_a, loop1));
  EXPECT_FALSE(block_set_contains(a, loop2));
  EXPECT_FALSE(block_set2_contains(a, loop1));
  EXPECT_TRUE(block_set_nonempty(loop1));
  EXPECT_FALSE(block_set_nonempty(loop2));
  // A symbol whose origin chain ends above the unit's symbols counts as a member.
  const int32_t orphan = generated(0);
  EXPECT_TRUE(block_set_contains(generated(orphan), loop2));
}

TEST_F(BlockSets, ClearingCopyingAndBlocksBeyondTheTables) {
  make_tables(current_unit_globals.block_count);
  for (block_record* blk : {unit, loop1, loop2}) {
    block_set_add(a, blk);
    block_set2_add(b, blk);
  }
  block_set_init(unit, loop1);
  EXPECT_FALSE(block_set_nonempty(unit));
  EXPECT_FALSE(block_set_nonempty(loop1));
  EXPECT_TRUE(block_set_nonempty(loop2));
  EXPECT_TRUE(block_set2_nonempty(loop1));

  block_sets_copy(loop2, loop1);
  EXPECT_TRUE(block_set_contains(a, loop1));
  EXPECT_TRUE(block_set2_contains(b, loop1));

  // A block made after the tables has no entries: adding does nothing, every symbol counts.
  block_record* late = add_block(block_kind_box, u.at_line(1), u.at_line(1));
  ASSERT_GT(block_ptr_to_num(late, false), current_unit_globals.block_set_max_block);
  block_sets_copy(loop2, late);
  EXPECT_EQ(members(late), std::vector<int32_t>{});
  EXPECT_TRUE(block_set_contains(b, late));
  EXPECT_FALSE(block_set_nonempty(late));

  block_sets_release();
  EXPECT_FALSE(current_unit_globals.block_set_table.exists());
  EXPECT_FALSE(current_unit_globals.block_set2_table.exists());
}

TEST_F(BlockSets, ANewBlockStartsWithEmptySets) {
  make_tables(current_unit_globals.block_count + 1);
  const int32_t next = current_unit_globals.block_count + 1;
  current_unit_globals.block_set_table.sets[next - 1][0] = 0xFF;
  current_unit_globals.block_set2_table.sets[next - 1][0] = 0xFF;
  block_record* fresh = block_new_record();
  ASSERT_EQ(block_ptr_to_num(fresh, false), next);
  EXPECT_FALSE(block_set_nonempty(fresh));
  EXPECT_FALSE(block_set2_nonempty(fresh));
}

// Tables of sets made on demand (the lifetime sets'): every block reads the one shared empty set
// until its first member; a member of one block is no member of another, clearing a block leaves
// the others, and a block beyond the tables still counts every symbol.
TEST_F(BlockSets, TablesOnDemandGiveABlockItsOwnSetWithItsFirstMember) {
  current_unit_globals_type& g = current_unit_globals;
  const int32_t words = sym_count() / 32 + 1;
  g.block_set_words = words;
  ASSERT_TRUE(block_set_table_make(g.block_set_table, g.block_count, words));
  ASSERT_TRUE(block_set_table_make(g.block_set2_table, g.block_count, words));
  g.block_set_max_block = g.block_count;
  for (block_record* blk : {unit, loop1, loop2}) {
    EXPECT_FALSE(block_set_nonempty(blk));
    EXPECT_FALSE(block_set_contains(a, blk));
  }
  block_set_add(a, loop1);
  block_set2_add(b, loop2);
  block_set_add(b, loop1);
  EXPECT_EQ(members(loop1), (std::vector<int32_t>{std::min(a, b), std::max(a, b)}));
  EXPECT_EQ(members(unit), std::vector<int32_t>{});
  EXPECT_EQ(members(loop2), std::vector<int32_t>{});
  EXPECT_TRUE(block_set2_contains(b, loop2));
  EXPECT_FALSE(block_set2_contains(b, loop1));
  block_sets_copy(loop1, unit);
  EXPECT_EQ(members(unit), members(loop1));
  block_set_init(loop1, nullptr);
  EXPECT_FALSE(block_set_nonempty(loop1));
  EXPECT_TRUE(block_set_contains(a, unit));
  block_set_add(b, loop1);
  EXPECT_EQ(members(loop1), std::vector<int32_t>{b});
  block_sets_release();
  EXPECT_FALSE(g.block_set_table.exists());
  EXPECT_FALSE(g.block_set2_table.exists());
  EXPECT_EQ(g.block_set_table.own_sets, nullptr);
}

}  // namespace
}  // namespace lor
