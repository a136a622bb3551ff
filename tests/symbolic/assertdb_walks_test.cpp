// The assertion database: entering facts, the six walk modes, deletion through the iterator,
// levels and their map names.
#include <gtest/gtest.h>

#include <algorithm>

#include "assertdb_fixture.hpp"
#include "foundation/sparse_assoc.hpp"
#include "ir/block_delete.hpp"
#include "ir/expression_nodes.hpp"
#include "ir_analysis/engine_lists.hpp"

namespace lor::test {
namespace {

using AssertdbWalks = facts_fixture;

std::string map_name(const sparse_assoc_type* m) {
  return std::string(m->name.c, static_cast<std::size_t>(m->name.trimmed_length()));
}

TEST_F(AssertdbWalks, LevelsAreNamedByTheirCounter) {
  assertdb_level& base = assertdb_base_level();
  EXPECT_EQ(map_name(base.symbol_map), "s_assertdb_000000001");
  EXPECT_EQ(map_name(base.block_map), "b_assertdb_000000001");
  assertdb_level second;
  assertdb_level third;
  assertdb_push_scope(second, 100, 20);
  assertdb_push_scope(third, 100, 20);
  EXPECT_EQ(map_name(second.symbol_map), "s_assertdb_000000002");
  EXPECT_EQ(map_name(third.symbol_map), "s_assertdb_000000003");
  EXPECT_EQ(map_name(third.block_map), "b_assertdb_000000003");
  EXPECT_TRUE(assertdb_is_current_scope(third));
  assertdb_pop_scope(third);
  EXPECT_EQ(third.symbol_map, nullptr);
  assertdb_pop_scope(second);
  assertdb_set_scope(base);
  EXPECT_TRUE(assertdb_is_current_scope(base));
}

// Mode 1 sees the block, its enclosing blocks and block 0, never a nested or a sibling block.
TEST_F(AssertdbWalks, ModeOneSeesTheBlockItsEnclosingBlocksAndTheTopLevel) {
  const int32_t x = var("x");
  for (block_record* b : {static_cast<block_record*>(nullptr), root, outer, inner, other})
    assertdb_add_const_relation(x, op_gt, 0, b);
  struct row {
    block_record* from;
    std::vector<block_record*> seen;  // newest record first
  };
  const std::vector<row> rows = {
      {nullptr, {nullptr}},
      {root, {root, nullptr}},
      {outer, {outer, root, nullptr}},
      {inner, {inner, outer, root, nullptr}},
      {other, {other, root, nullptr}},
  };
  for (const row& r : rows) {
    std::vector<visited> want;
    // The chain runs from the newest record (other) to the oldest (block 0).
    for (block_record* b : {other, inner, outer, root, static_cast<block_record*>(nullptr)})
      if (std::find(r.seen.begin(), r.seen.end(), b) != r.seen.end()) want.push_back({x, b});
    EXPECT_EQ(records(1, x, r.from), want) << block_ptr_to_num(r.from, true);
  }
  EXPECT_EQ(records(0, x, outer), (std::vector<visited>{{x, outer}}));
  EXPECT_EQ(records(2, x, nullptr).size(), 5u);
}

TEST_F(AssertdbWalks, BlockChainsRunInSymbolOrderAndLevelWalksSeeEveryRecordOnce) {
  const int32_t a = var("a");
  const int32_t b = var("b");
  const int32_t c = var("c");
  assertdb_add_const_relation(c, op_lt, 5, outer);
  assertdb_add_const_relation(a, op_lt, 5, outer);
  assertdb_add_const_relation(b, op_lt, 5, outer);
  assertdb_add_const_relation(b, op_lt, 5, inner);
  EXPECT_EQ(records(3, 0, outer), (std::vector<visited>{{a, outer}, {b, outer}, {c, outer}}));
  EXPECT_EQ(records(2, b, nullptr), (std::vector<visited>{{b, inner}, {b, outer}}));
  for (int32_t mode : {4, 5}) {
    std::vector<visited> all = records(mode, 0, nullptr);
    EXPECT_EQ(all.size(), 4u) << mode;
    for (const visited& v : {visited{a, outer}, visited{b, outer}, visited{c, outer}, visited{b, inner}})
      EXPECT_EQ(std::count(all.begin(), all.end(), v), 1) << mode << " " << v;
  }
}

// A pair relation is filed under both symbols; walks by block see it once, under its owner.
TEST_F(AssertdbWalks, APairRelationIsFoundFromBothSymbolsAndSeenOnceByBlock) {
  const int32_t a = var("a");
  const int32_t b = var("b");
  assertdb_add_pair_relation(a, op_le, b, outer);
  EXPECT_EQ(kinds(0, a, outer), std::vector<int32_t>{assertdb_kind_pair});
  EXPECT_EQ(kinds(0, b, outer), std::vector<int32_t>{assertdb_kind_pair});
  EXPECT_EQ(kinds(3, 0, outer), std::vector<int32_t>{assertdb_kind_pair});
  EXPECT_EQ(kinds(4, 0, nullptr), std::vector<int32_t>{assertdb_kind_pair});
  assertdb_iterator it;
  ASSERT_FALSE(assertdb_first(it, 3, 0, outer, 0));
  int32_t s = 0;
  block_record* blk = nullptr;
  std::uint32_t p = 0;
  assertdb_record_props(it, s, blk, p);
  EXPECT_EQ(s, a);
  std::uint32_t bits = 0;
  const expression_node* e = assertdb_entry_value(it, bits, assertdb_mask_all);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type_of_operation, op_le);
  EXPECT_EQ(e->left.node()->right_value(), a);
  EXPECT_EQ(e->right.node()->right_value(), b);
  EXPECT_EQ(assertdb_entry_value(it, bits, assertdb_mask_constant), nullptr);
}

TEST_F(AssertdbWalks, WhatIsEnteredAndWhatIsNot) {
  const int32_t a = var("a");
  const int32_t x = var("x");
  const int32_t n = named_constant("n10", 10);
  const int32_t arr = array("arr");
  assertdb_add_pair_relation(a, op_lt, a, outer);  // a .LT. a: nothing
  assertdb_add_pair_relation(n, op_lt, x, outer);  // 10 .LT. x: x .GT. 10
  assertdb_add_const_relation(arr, op_lt, 3, outer);  // an array carries no relations
  assertdb_add_const_relation(x, 41, 3, outer);  // no relation code
  EXPECT_TRUE(records(2, a, nullptr).empty());
  EXPECT_TRUE(records(2, arr, nullptr).empty());
  assertdb_iterator it;
  ASSERT_FALSE(assertdb_first(it, 2, x, nullptr, 0));
  std::uint32_t bits = 0;
  const expression_node* e = assertdb_entry_value(it, bits, assertdb_mask_all);
  EXPECT_EQ(e->type_of_operation, op_gt);
  EXPECT_EQ(e->left.node()->right_value(), x);
  EXPECT_EQ(e->right.node()->left_value(), 10);
  EXPECT_TRUE(assertdb_next(it));
  // Property bits go on arrays too, but never on a named constant.
  assertdb_add_property(arr, 2, outer);
  assertdb_add_property(n, 2, outer);
  EXPECT_EQ(records(2, arr, nullptr).size(), 1u);
  EXPECT_TRUE(records(0, n, outer).empty());
}

TEST_F(AssertdbWalks, AssertedRelationsTakeTheirForm) {
  const int32_t i = var("i");
  const int32_t m = var("m");
  struct row {
    const char* text;
    int32_t kind_under_i;
  };
  const std::vector<row> rows = {
      {"i < m", assertdb_kind_pair},
      {"i >= 4", assertdb_kind_constant},
      {"i + 1 < m", assertdb_kind_expression},
  };
  for (const row& r : rows) {
    assertdb_clear_all();
    assertdb_assert_relation(expr(r.text), inner, 0, 0);
    EXPECT_EQ(kinds(0, i, inner), std::vector<int32_t>{r.kind_under_i}) << r.text;
  }
  // With the substitution i -> m, a relation on i is entered for m.
  assertdb_clear_all();
  assertdb_assert_relation(expr("i >= 4"), inner, i, m);
  EXPECT_TRUE(kinds(0, i, inner).empty());
  EXPECT_EQ(kinds(0, m, inner), std::vector<int32_t>{assertdb_kind_constant});
}

// An expression over 21 distinct symbols: the first 20 get one entry each, the twenty-first one
// per occurrence.
TEST_F(AssertdbWalks, TheTwentyFirstDistinctSymbolIsEnteredAtEachOccurrence) {
  std::string text = "v1";
  for (int k = 2; k <= 21; ++k) text += " + v" + std::to_string(k);
  text += " + v21 + v1 < 0";
  assertdb_add_expression(expr(text), outer, 0, 0, 0, 0, false);
  EXPECT_EQ(kinds(0, var("v1"), outer).size(), 1u);
  EXPECT_EQ(kinds(0, var("v20"), outer).size(), 1u);
  EXPECT_EQ(kinds(0, var("v21"), outer).size(), 2u);  // two occurrences
  // Walks by block see the entries under the owner, the first symbol met.
  EXPECT_EQ(kinds(3, 0, outer), std::vector<int32_t>{assertdb_kind_expression});
}

// The expression is shared: it goes when its last entry goes.
TEST_F(AssertdbWalks, AnExpressionIsDisposedWithItsLastEntry) {
  const int32_t a = var("a");
  const int32_t b = var("b");
  expression_node* e = expr("a + b < 3");
  assertdb_add_expression(e, outer, 0, 0, 0, 0, false);
  assertdb_iterator it;
  ASSERT_FALSE(assertdb_first(it, 0, a, outer, 0));
  assertdb_delete_current(it, false);
  EXPECT_NE(e->type_of_operation, op_none);  // b's entry holds it
  ASSERT_FALSE(assertdb_first(it, 0, b, outer, 0));
  assertdb_delete_current(it, false);
  EXPECT_EQ(e->type_of_operation, op_none);  // freed
  // An expression without any qualifying symbol is disposed at once.
  expression_node* f = expr("1 < 2");
  assertdb_add_expression(f, outer, 0, 0, 0, 0, false);
  EXPECT_EQ(f->type_of_operation, op_none);
}

TEST_F(AssertdbWalks, DeletingWithDependentsRemovesTheCopies) {
  const int32_t a = var("a");
  const int32_t b = var("b");
  assertdb_add_expression(expr("a + b < 3"), outer, 0, 0, 0, 0, false);
  assertdb_add_const_relation(b, op_gt, 0, outer);
  assertdb_iterator it;
  ASSERT_FALSE(assertdb_first(it, 0, a, outer, 0));
  assertdb_delete_current(it, true);
  EXPECT_TRUE(records(0, a, outer).empty());
  EXPECT_EQ(kinds(0, b, outer), std::vector<int32_t>{assertdb_kind_constant});
}

TEST_F(AssertdbWalks, DeletingThroughTheIteratorLeavesTheWalkGoingOn) {
  const int32_t x = var("x");
  for (int32_t k = 1; k <= 6; ++k) assertdb_add_const_relation(x, op_lt, k, outer);
  assertdb_add_const_relation(x, op_lt, 100, inner);
  // Delete the entries of even constants; the walk meets every entry once.
  std::vector<int32_t> met;
  assertdb_iterator it;
  for (bool end = assertdb_first(it, 2, x, nullptr, 0); !end; end = assertdb_next(it)) {
    std::uint32_t bits = 0;
    const int32_t c = assertdb_entry_value(it, bits, assertdb_mask_all)->right.node()->left_value();
    met.push_back(c);
    if (c % 2 == 0) assertdb_delete_current(it, false);
  }
  EXPECT_EQ(met, (std::vector<int32_t>{100, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(kinds(0, x, outer).size(), 3u);
  EXPECT_TRUE(records(0, x, inner).empty());  // its only entry went, and the record with it
  // The only entry of a record without bits takes the record with it; a record with bits stays.
  assertdb_add_const_relation(x, op_lt, 100, inner);
  ASSERT_FALSE(assertdb_first(it, 0, x, inner, 0));
  assertdb_delete_current(it, false);
  EXPECT_TRUE(assertdb_next(it));
  EXPECT_TRUE(records(0, x, inner).empty());
  assertdb_add_const_relation(x, op_lt, 100, inner);
  assertdb_add_property(x, 64, inner);
  ASSERT_FALSE(assertdb_first(it, 0, x, inner, 0));
  assertdb_delete_current(it, false);
  EXPECT_EQ(records(0, x, inner).size(), 1u);
  // A records-only walk deletes whole records and goes on with the next one.
  assertdb_add_const_relation(x, op_lt, 1, root);
  std::vector<visited> walked;
  for (bool end = assertdb_first(it, 2, x, nullptr, assertdb_walk_records_only); !end; end = assertdb_next(it)) {
    walked.push_back({x, it.record->block});
    assertdb_delete_current(it, false);
  }
  EXPECT_EQ(walked, (std::vector<visited>{{x, root}, {x, inner}, {x, outer}}));
  EXPECT_TRUE(records(2, x, nullptr).empty());
}

TEST_F(AssertdbWalks, WalkFlagsSkipKinds) {
  const int32_t x = var("x");
  assertdb_add_const_relation(x, op_lt, 1, outer);
  assertdb_add_expr_property(expr("x + y"), 8, outer, 0, 0);
  assertdb_add_equality_value(expr("x == 4"), outer, 7, 0, 0);
  EXPECT_EQ(kinds(0, x, outer), (std::vector<int32_t>{assertdb_kind_value, assertdb_kind_property,
                                                      assertdb_kind_constant}));
  EXPECT_EQ(kinds(0, x, outer, assertdb_walk_skip_relations), (std::vector<int32_t>{5, 4}));
  EXPECT_EQ(kinds(0, x, outer, assertdb_walk_skip_properties), (std::vector<int32_t>{5, 3}));
  EXPECT_EQ(kinds(0, x, outer, assertdb_walk_skip_values), (std::vector<int32_t>{4, 3}));
  assertdb_iterator it;
  ASSERT_FALSE(assertdb_first(it, 0, x, outer, 0));
  EXPECT_EQ(assertdb_kind5_value(it), 7);
  ASSERT_FALSE(assertdb_next(it));
  std::uint32_t bits = 0;
  EXPECT_NE(assertdb_entry_value(it, bits, assertdb_mask_property), nullptr);
  EXPECT_EQ(bits, 8u);
  EXPECT_EQ(assertdb_global_mask() & 8u, 8u);
  // A records-only walk has no entry.
  ASSERT_FALSE(assertdb_first(it, 0, x, outer, assertdb_walk_records_only));
  EXPECT_EQ(assertdb_current_kind(it), 0);
}

TEST_F(AssertdbWalks, PropertyBitsAndTheGlobalMask) {
  const int32_t x = var("x");
  EXPECT_FALSE(asksym_lookup_property(x, 16, outer, true, 1));
  assertdb_add_property(x, 16, outer);
  EXPECT_TRUE(asksym_lookup_property(x, 16, inner, true, 1));
  EXPECT_FALSE(asksym_lookup_property(x, 16, other, true, 1));
  assertdb_clear_property(x, 16, outer, 0);
  EXPECT_EQ(assertdb_global_mask() & 16u, 16u);  // the mask keeps the bit
  EXPECT_FALSE(asksym_lookup_property(x, 16, inner, true, 1));
  assertdb_iterator it;
  ASSERT_FALSE(assertdb_first(it, 0, x, outer, assertdb_walk_records_only));
  assertdb_set_record_props(it, 32);
  EXPECT_TRUE(asksym_lookup_property(x, 32, outer, false, 0));
  // One record only: the walk ends at once unless it holds the bits.
  EXPECT_TRUE(assertdb_first_with_property(it, 1, x, inner, 64, true));
  EXPECT_FALSE(assertdb_first_with_property(it, 1, x, inner, 32, true));
}

TEST_F(AssertdbWalks, DroppingAndMovingABlocksRecords) {
  const int32_t x = var("x");
  const int32_t y = var("y");
  assertdb_add_const_relation(x, op_lt, 1, outer);
  assertdb_add_const_relation(y, op_lt, 2, outer);
  assertdb_add_property(y, 64, outer);
  assertdb_add_pair_relation(x, op_lt, y, outer);
  // With the keep flag the record with bits stays, with its entries.
  assertdb_drop_block_assertions(outer, true);
  EXPECT_EQ(records(3, 0, outer), (std::vector<visited>{{y, outer}}));
  EXPECT_EQ(kinds(0, y, outer).size(), 2u);
  EXPECT_TRUE(records(2, x, nullptr).empty());
  // Moving takes entries and bits to the target.
  assertdb_add_const_relation(x, op_lt, 1, outer);
  assertdb_add_const_relation(x, op_lt, 9, inner);
  assertdb_move_block_assertions(outer, inner);
  EXPECT_TRUE(records(3, 0, outer).empty());
  EXPECT_EQ(kinds(0, x, inner).size(), 2u);
  EXPECT_EQ(kinds(0, y, inner).size(), 2u);
  EXPECT_TRUE(asksym_lookup_property(y, 64, inner, false, 0));
  // Without the keep flag everything goes.
  assertdb_drop_block_assertions(inner, false);
  EXPECT_TRUE(records(4, 0, nullptr).empty());
}

// Deleting a block drops its assertions (the IR's hook).
TEST_F(AssertdbWalks, DeletingABlockDropsItsAssertions) {
  const int32_t x = var("x");
  assertdb_add_const_relation(x, op_lt, 1, inner);
  assertdb_add_const_relation(x, op_lt, 2, outer);
  block_delete(inner);
  EXPECT_EQ(records(2, x, nullptr), (std::vector<visited>{{x, outer}}));
}

TEST_F(AssertdbWalks, KillingASymbolRemovesItsCopiesUnderOtherSymbols) {
  const int32_t x = var("x");
  const int32_t y = var("y");
  const int32_t z = var("z");
  assertdb_add_pair_relation(x, op_lt, y, outer);
  assertdb_add_expression(expr("x + z < 4"), inner, 0, 0, 0, 0, false);
  assertdb_add_const_relation(z, op_gt, 0, inner);
  const int32_t w = var("w");
  EXPECT_TRUE(assertdb_has_symbol(x));
  EXPECT_FALSE(assertdb_has_symbol(w));  // nothing filed under it: killing it changes nothing
  assertdb_kill_symbol(x);
  EXPECT_FALSE(assertdb_has_symbol(x));
  EXPECT_TRUE(assertdb_has_symbol(z));
  EXPECT_TRUE(records(2, x, nullptr).empty());
  EXPECT_TRUE(records(2, y, nullptr).empty());
  EXPECT_EQ(kinds(2, z, nullptr), std::vector<int32_t>{assertdb_kind_constant});
  assertdb_add_pair_relation(y, op_lt, z, inner);
  assertdb_remove_record_with_dependents(y, inner);
  EXPECT_EQ(kinds(2, z, nullptr), std::vector<int32_t>{assertdb_kind_constant});
}

TEST_F(AssertdbWalks, CopyingFactsToAnotherSymbolOrBlock) {
  const int32_t x = var("x");
  const int32_t y = var("y");
  const int32_t w = var("w");
  assertdb_add_const_relation(x, op_ge, 1, outer);
  assertdb_add_pair_relation(x, op_lt, y, root);
  assertdb_add_property(x, 1, outer);
  assertdb_add_const_relation(x, op_ge, 5, other);  // not seen from inner
  assertdb_copy_symbol_assertions(x, w, inner);
  EXPECT_EQ(asksym_whatrel_const(w, 0, outer), op_gt);
  EXPECT_EQ(asksym_whatrel_pair(w, y, root), op_lt);
  EXPECT_TRUE(asksym_has_property(w, outer));
  EXPECT_EQ(asksym_canscalar_const(w, op_ge, 5, other), asksym_nothing_known);  // other's fact was not seen

  // A block's facts: everything with mask 0; with a mask only the selected bits; relations only.
  assertdb_add_expr_property(expr("x + y"), 12, outer, 0, 0);
  assertdb_copy_assertions(outer, inner, 0, false);
  EXPECT_EQ(records(3, 0, inner).size(), 3u);  // x, y and w
  EXPECT_EQ(asksym_collect_properties(x, inner, 0), 1u);
  assertdb_copy_assertions(outer, other, 8, false);
  EXPECT_EQ(kinds(0, x, other, assertdb_walk_skip_relations), std::vector<int32_t>{assertdb_kind_property});
  EXPECT_EQ(asksym_collect_properties(x, other, 0), 0u);
  assertdb_drop_block_assertions(other, false);
  assertdb_copy_assertions(outer, other, 0, true);
  EXPECT_EQ(kinds(0, x, other), std::vector<int32_t>{assertdb_kind_constant});
  EXPECT_EQ(asksym_collect_properties(x, other, 0), 0u);
}

TEST_F(AssertdbWalks, MergingLevels) {
  const int32_t x = var("x");
  assertdb_level& base = assertdb_base_level();
  assertdb_add_const_relation(x, op_lt, 3, outer);
  assertdb_level scratch;
  assertdb_push_scope(scratch, 100, 20);
  EXPECT_EQ(asksym_canscalar_const(x, op_lt, 3, outer), asksym_nothing_known);
  assertdb_add_const_relation(x, op_gt, 0, inner);
  assertdb_add_property(x, 4, inner);
  assertdb_merge_scope(scratch, base);
  EXPECT_TRUE(assertdb_is_current_scope(scratch));
  assertdb_pop_scope(scratch);
  assertdb_set_scope(base);
  EXPECT_EQ(asksym_canscalar_const(x, op_lt, 3, inner), asksym_holds);
  EXPECT_EQ(asksym_canscalar_const(x, op_gt, 0, inner), asksym_holds);
  EXPECT_TRUE(asksym_lookup_property(x, 4, inner, true, 0));
  // A popped level holds nothing; walks on it end at once.
  assertdb_set_scope(scratch);
  EXPECT_TRUE(records(4, 0, nullptr).empty());
  assertdb_add_const_relation(x, op_lt, 3, outer);
  assertdb_set_scope(base);
  assertdb_clear_all();
  EXPECT_TRUE(records(4, 0, nullptr).empty());
  EXPECT_EQ(assertdb_global_mask(), 0u);
}

TEST_F(AssertdbWalks, RangeEqualities) {
  expression_node* lo = expr("1");
  expression_node* hi = expr("n");
  expression_node* range = expr_new_node(true);
  range->type_of_operation = op_interval;
  range->set_left_node(lo);
  range->set_right_node(hi);
  expression_node* eq = expr_make_op(expr("x"), op_eq, range);
  EXPECT_TRUE(assertdb_is_range_equality(eq));
  eq->type_of_operation = op_ne;
  EXPECT_TRUE(assertdb_is_range_equality(eq));
  eq->type_of_operation = op_lt;
  EXPECT_FALSE(assertdb_is_range_equality(eq));
  EXPECT_FALSE(assertdb_is_range_equality(expr("x == n")));
  EXPECT_FALSE(assertdb_is_range_equality(nullptr));
}

// The full engine's symbol list collects the block's records with bit 1.
TEST_F(AssertdbWalks, TheEngineListCollectsLoopLocals) {
  engine_lists_module_init();
  const int32_t a = var("a");
  const int32_t b = var("b");
  assertdb_add_property(a, 1, outer);
  assertdb_add_property(b, 64, outer);
  fullsym_collect_asserted(outer);
  ASSERT_NE(engine_symbol_list(), nullptr);
  EXPECT_EQ(engine_symbol_list()->symbol, a);
  EXPECT_EQ(engine_symbol_list()->next, nullptr);
}

TEST_F(AssertdbWalks, UnitEndClearsTheLevel) {
  const int32_t x = var("x");
  assertdb_add_const_relation(x, op_lt, 3, outer);
  assertdb_unit_end();
  EXPECT_TRUE(records(4, 0, nullptr).empty());
  // Before the module start nothing is kept and every walk is empty.
  assertdb_module_reset();
  assertdb_add_const_relation(x, op_lt, 3, outer);
  EXPECT_TRUE(records(2, x, nullptr).empty());
  EXPECT_FALSE(assertdb_set_up());
}

}  // namespace
}  // namespace lor::test
