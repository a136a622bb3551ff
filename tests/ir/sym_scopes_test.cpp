// Scopes: names bind and unbind across nested scopes, saved state comes back on leaving, symbols
// move outward; and implicit typing by the first character.
#include "ir/sym_scopes.hpp"

#include <gtest/gtest.h>

#include <set>

#include "foundation/storage_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "ir/symutil.hpp"
#include "symtab_fixture.hpp"

namespace lor {
namespace {

using Scopes = test::symtab_test;

implicit_type_entry& implicit(char c) { return sym_live_unit().implicit_types[static_cast<unsigned char>(c)]; }

TEST_F(Scopes, AnInnerNameHidesTheOuterOneUntilTheScopeIsLeft) {
  const int32_t outer_i = symbol("i");
  scope_enter(0);
  EXPECT_EQ(current_scope_level(), 1);
  const int32_t inner_i = symbol("i");
  EXPECT_NE(inner_i, outer_i);
  EXPECT_EQ(sym_fetch(inner_i)->level, 1);
  EXPECT_EQ(sym_fetch(inner_i)->prev_binding, outer_i);
  EXPECT_EQ(symbol("i"), inner_i);
  scope_enter(0);
  const int32_t deepest_i = symbol("i");
  EXPECT_EQ(sym_fetch(deepest_i)->prev_binding, inner_i);
  scope_leave(0, false, false, false);
  EXPECT_EQ(bound("i"), inner_i);
  scope_leave(0, false, false, false);
  EXPECT_EQ(current_scope_level(), 0);
  EXPECT_EQ(bound("i"), outer_i);
  EXPECT_EQ(symbol("i"), outer_i);
  EXPECT_EQ(sym_fetch(inner_i)->number, inner_i);  // the inner symbol stays in the table

  // Without scoped lookup an outer name counts as found.
  switch_block.scoped_lookup = 0;
  symutil_module_init();
  const int32_t x = symbol("x");
  scope_enter(0);
  EXPECT_EQ(symbol("x"), x);
}

TEST_F(Scopes, LeavingReloadsTheImplicitTableAndCountsFromTheParent) {
  scope_enter(0);
  std::uint8_t conflict = 9;
  sym_implicit_set_range('a', 'c', 0, 4, 8, 1, conflict);
  EXPECT_EQ(conflict, 0);
  EXPECT_EQ(implicit('b').type, 4);
  sym_live_counts().common_block_count = 5;
  sym_live_unit().unit_class = 2;
  scope_enter(0);  // inherits the live state
  EXPECT_EQ(implicit('b').type, 4);
  EXPECT_EQ(implicit('b').set_here, 0);
  scope_leave(0, false, false, false);
  scope_leave(0, false, false, false);
  EXPECT_EQ(implicit('b').type, 17);
  EXPECT_EQ(sym_live_counts().common_block_count, 0);
  EXPECT_EQ(sym_live_unit().unit_class, 4);

  // Kinds 2 and 3 hand their counts outward; the unit state still comes back.
  scope_enter(2);
  sym_live_counts().common_block_count = 3;
  sym_live_unit().unit_class = 2;
  scope_leave(0, false, false, false);
  EXPECT_EQ(sym_live_counts().common_block_count, 3);
  EXPECT_EQ(sym_live_unit().unit_class, 4);
}

TEST_F(Scopes, RangeSettingsConflictOnlyWhenSetTwiceInOneScope) {
  std::uint8_t conflict = 0;
  sym_implicit_set_range('a', 'c', 0, 14, 0, 0, conflict);
  EXPECT_EQ(conflict, 0);
  sym_implicit_set_range('a', 'c', 0, 17, 0, 0, conflict);
  EXPECT_EQ(conflict, 1);
  scope_enter(0);
  sym_implicit_set_range(' ', 'b', 0, 14, 0, 0, conflict);  // blank first: the last only
  EXPECT_EQ(conflict, 0);
  EXPECT_EQ(implicit('b').type, 14);
  EXPECT_EQ(implicit('a').type, 17);
  sym_implicit_set_range('b', 'b', 0, 18, 0, 0, conflict);
  EXPECT_EQ(conflict, 1);
  sym_implicit_set_range('x', 'y', 3, 0, 0, 0, conflict);
  EXPECT_EQ(implicit('x').mode, 3);
  EXPECT_EQ(implicit('x').type, 17);
}

TEST_F(Scopes, ImplicitTypingByTheFirstCharacter) {
  struct {
    const char* name;
    int32_t type;
  } cases[] = {{"k", 14}, {"Index", 14}, {"x", 17}, {"Zeta", 17}, {"_tmp", 0}, {"n9", 14}};
  for (auto c : cases) {
    const int32_t n = symbol(c.name);
    sym_apply_implicit_type(n);
    EXPECT_EQ(sym_fetch(n)->type, c.type) << c.name;
  }
  std::uint8_t conflict = 0;
  sym_implicit_set_range('c', 'c', 0, 4, 12, 1, conflict);
  const int32_t c = symbol("chr");
  sym_apply_implicit_type(c);
  EXPECT_EQ(sym_fetch(c)->type, 4);
  EXPECT_EQ(sym_fetch(c)->length, 12);
  EXPECT_EQ(sym_fetch(c)->flags2, flags2_implicit_length);
  // The size switches choose the codes.
  switch_block.integer_size = 8;
  switch_block.real_size = 8;
  sym_implicit_defaults();
  EXPECT_EQ(implicit('i').type, 15);
  EXPECT_EQ(implicit('A').type, 18);
}

TEST_F(Scopes, FinishingAScopeTypesShapesAndLowersItsSymbols) {
  scope_enter(0);
  const int32_t k = symbol("k");
  sym_fetch(k)->symbol_class = sym_class_variable;
  const int32_t untyped_default = symbol("j");  // class 0 takes a type but no shape
  const int32_t sub = symbol("s");
  sym_fetch(sub)->symbol_class = sym_class_subroutine;
  const int32_t kept = symbol("x");
  sym_fetch(kept)->flags2 = flags2_typed_elsewhere;
  scope_leave(0, false, true, false);
  EXPECT_EQ(sym_fetch(k)->type, 14);
  EXPECT_EQ(sym_fetch(k)->shape, shape_scalar);
  EXPECT_EQ(sym_fetch(k)->level, 0);
  EXPECT_EQ(sym_fetch(untyped_default)->type, 14);
  EXPECT_EQ(sym_fetch(untyped_default)->shape, shape_unknown);
  EXPECT_EQ(sym_fetch(sub)->type, 0);
  EXPECT_EQ(sym_fetch(sub)->shape, shape_unknown);
  EXPECT_EQ(sym_fetch(kept)->type, 0);
  EXPECT_EQ(bound("k"), 0);
}

TEST_F(Scopes, ANewChainHeadKeepsTheScopeOpen) {
  scope_enter(0);
  const int32_t a = symbol("a");
  scope_leave(a, false, false, false);
  EXPECT_EQ(current_scope_level(), 1);
  EXPECT_EQ(current_scope()->chain_head, a);
  EXPECT_EQ(bound("a"), 0);  // the chain's names were given up
}

TEST_F(Scopes, SwitchingRebindsTheTargetsNames) {
  scope_enter(0);
  const int32_t a = symbol("a");
  std::uint8_t conflict = 0;
  sym_implicit_set_range('q', 'q', 0, 4, 0, 0, conflict);
  scope_record* unit = current_scope();
  scope_leave(0, false, false, true);  // kept for a later switch
  EXPECT_EQ(bound("a"), 0);
  EXPECT_EQ(implicit('q').type, 17);
  scope_switch(unit);
  EXPECT_EQ(current_scope(), unit);
  EXPECT_EQ(current_scope_level(), 1);
  EXPECT_EQ(unit->parent, outermost_scope());
  EXPECT_EQ(bound("a"), a);
  EXPECT_EQ(implicit('q').type, 4);
}

TEST_F(Scopes, PoppingReleasesTheSymbolsOfTheClosedScopes) {
  const int32_t x = symbol("x");
  scope_enter(0);
  symbol("x");
  scope_enter(0);
  symbol("y");
  int32_t level = current_scope_level();
  scope_pop_to_level(level, 1);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(current_scope_level(), 0);
  EXPECT_EQ(sym_count(), x);
  EXPECT_EQ(bound("x"), x);
  EXPECT_EQ(bound("y"), 0);
}

TEST_F(Scopes, LoweringMovesASymbolOutward) {
  scope_enter(0);
  scope_enter(0);
  const int32_t a = symbol("a");
  const int32_t b = symbol("b");
  sym_lower_scope(a, false);
  EXPECT_EQ(sym_fetch(a)->level, 1);
  EXPECT_EQ(chain(current_scope()), std::vector<int32_t>{b});
  EXPECT_EQ(chain(current_scope()->parent), std::vector<int32_t>{a});
  EXPECT_EQ(current_scope()->parent->saved_symbol_count, a);  // it now keeps a from release
  EXPECT_EQ(bound("a"), a);
  sym_lower_scope(b, true);
  EXPECT_EQ(sym_fetch(b)->level, 0);
  EXPECT_TRUE(chain(current_scope()).empty());
  EXPECT_EQ(chain(outermost_scope()), std::vector<int32_t>{b});
  EXPECT_EQ(bound("b"), 0);  // to the outermost scope it gives its name up
  // From an enclosing scope to the outermost: the enclosing chain loses it.
  sym_lower_scope(a, true);
  EXPECT_TRUE(chain(current_scope()->parent).empty());
  EXPECT_EQ(chain(outermost_scope()), (std::vector<int32_t>{a, b}));

  sym_move_to_scope(b, outermost_scope(), current_scope());
  EXPECT_EQ(sym_fetch(b)->level, 2);
  EXPECT_EQ(chain(current_scope()), std::vector<int32_t>{b});
  EXPECT_EQ(chain(outermost_scope()), std::vector<int32_t>{a});
}

TEST_F(Scopes, LoweringOntoAnOccupiedNameIsAnInternalError) {
  test::expect_internal_error("Already occupied", [] {
    test::start_symbol_table();
    int32_t n = 0;
    symbol_record* rec = nullptr;
    sym_find_or_create(cs("a"), n, rec, 0, ns_ordinary);
    scope_enter(0);
    sym_find_or_create(cs("a"), n, rec, 0, ns_ordinary);
    sym_lower_scope(n, false);
  });
}

}  // namespace
// The index of the outermost chain answers what a walk of the chain answers, through links at the
// head, head cuts, freed numbers taken again, and changes under the head; a stamp taken earlier
// keeps answering the chain as it was then.
TEST_F(Scopes, TheOutermostIndexAnswersWhatTheChainHolds) {
  auto walked = [] {
    std::set<int32_t> on;
    for (int32_t n = outermost_scope()->chain_head; n >= 1 && n <= sym_count(); n = sym_fetch(n)->scope_next)
      on.insert(n);
    return on;
  };
  auto check = [&](const char* step) {
    const std::uint64_t stamp = scope_outermost_stamp();
    const std::set<int32_t> on = walked();
    for (int32_t v = 0; v <= sym_count() + 2; ++v)
      EXPECT_EQ(scope_outermost_holds(v, stamp), on.count(v) == 1) << step << ", symbol " << v;
    return stamp;
  };
  ASSERT_NE(outermost_scope(), nullptr);
  const int32_t a = symbol("a");
  const int32_t b = symbol("b");
  const std::uint64_t first = check("two symbols");
  const int32_t c = symbol("c");
  check("a link at the head");
  sym_release_above(b, true);
  check("the head freed");
  EXPECT_FALSE(scope_outermost_holds(c, first));  // not yet on the chain then
  // Freed numbers taken again by symbols of an inner scope, then one moved out to the head.
  sym_release_above(a, true);
  scope_enter(0);
  const int32_t inner = symbol("d");
  EXPECT_EQ(inner, b);
  check("a number taken again inside");
  sym_move_newest_to_outermost(inner);
  check("moved out to the head");
  const std::uint64_t before = check("unchanged");
  // Taken out from under the head: the next reading walks the chain again.
  sym_move_to_scope(a, outermost_scope(), current_scope());
  check("taken from under the head");
  EXPECT_TRUE(scope_outermost_holds(a, before));
  EXPECT_TRUE(scope_outermost_holds(a, first));
  scope_leave(0, false, false, false);
  check("the inner scope left");
}

}  // namespace lor
