#include "ir/equivalence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decls_fixture.hpp"
#include "foundation/switch_block.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor::test {
namespace {

class equivalence_test : public decls_test {
 protected:
  // A variable in the group at the offset.
  static int32_t member(int32_t group, int32_t offset, std::uint32_t extra_flags = 0) {
    symbol_record* r = sym_new(0, false);
    r->symbol_class = sym_class_variable;
    r->type = 14;
    r->shape = shape_scalar;
    r->flags |= flag_equivalenced | extra_flags;
    r->last_sym = -group;
    r->offset = offset;
    return r->number;
  }
  static int32_t plain() {
    symbol_record* r = sym_new(0, false);
    r->symbol_class = sym_class_variable;
    r->shape = shape_scalar;
    r->level = 1;
    return r->number;
  }
  static void groups(int32_t count) { sym_live_counts().equivalence_group_count = count; }
  // The group's chain from its head, at most 20 steps.
  static std::vector<int32_t> chain(int32_t group) {
    std::vector<int32_t> out;
    for (int32_t s = equiv_group_head(group); s != 0 && out.size() < 20; s = equiv_chain_next(s)) out.push_back(s);
    return out;
  }
  static bool in_set(range_set_id id, int32_t symbol) {
    const bit_word* set = range_property_set(id);
    return set != nullptr && bitset_test(set, range_index(symbol), range_sets_words());
  }
};

TEST_F(equivalence_test, HeadIsTheSmallestOffsetAndTheChainVisitsEveryMemberOnce) {
  groups(1);
  const int32_t a = member(1, 8), b = member(1, 0), c = member(1, 4);
  equiv_headers_alloc();
  EXPECT_EQ(equiv_group_head(1), b);
  EXPECT_EQ(chain(1), (std::vector<int32_t>{b, c, a}));
  EXPECT_EQ(equiv_chain_group(a), 1);
  EXPECT_EQ(equiv_member_offset(a), 8);
  EXPECT_EQ(equiv_member_offset(c), 4);
}

TEST_F(equivalence_test, EqualSmallestOffsetsGiveTheHeadToALaterMemberWithFlagBit7) {
  groups(2);
  const int32_t a = member(1, 0), b = member(1, 0, 0x80);
  const int32_t c = member(2, 0), d = member(2, 0);
  equiv_headers_alloc();
  EXPECT_EQ(equiv_group_head(1), b);
  EXPECT_EQ(chain(1), (std::vector<int32_t>{b, a}));
  EXPECT_EQ(equiv_group_head(2), c);
  EXPECT_EQ(chain(2), (std::vector<int32_t>{c, d}));
}

TEST_F(equivalence_test, GroupAndNextAreKeptApartForLargeNumbers) {
  // With group x 1000000 + next in one signed word, group 2500 overflows.
  groups(3000);
  const int32_t a = member(2500, 4), b = member(2500, 0), c = member(2999, 0);
  equiv_headers_alloc();
  EXPECT_EQ(equiv_chain_group(a), 2500);
  EXPECT_EQ(equiv_chain_group(c), 2999);
  EXPECT_EQ(chain(2500), (std::vector<int32_t>{b, a}));
  EXPECT_EQ(equiv_chain_next(a), 0);
  // A group number outside the heads' range is not linked.
  const int32_t stray = member(3001, 0);
  equiv_headers_free();
  equiv_headers_alloc();
  EXPECT_EQ(equiv_chain_group(stray), 0);
}

TEST_F(equivalence_test, UpdateExtendsTheChainsForNewSymbols) {
  groups(1);
  const int32_t a = member(1, 4), b = member(1, 8);
  equiv_setup_offsets();
  const int32_t extent = equiv_chain_extent();
  plain();
  const int32_t c = member(1, 0);
  const int32_t d = member(1, 12);
  equiv_setup_offsets();
  EXPECT_GT(equiv_chain_extent(), extent);
  EXPECT_EQ(equiv_chain_extent(), sym_count());
  EXPECT_EQ(equiv_group_head(1), c);
  EXPECT_EQ(chain(1), (std::vector<int32_t>{c, d, a, b}));  // d goes in directly after the head
  EXPECT_EQ(equiv_member_offset(b), 8);
  EXPECT_EQ(equiv_member_offset(d), 12);
  // Another group count builds afresh.
  groups(2);
  const int32_t e = member(2, 0);
  equiv_setup_offsets();
  EXPECT_EQ(equiv_head_extent(), 2);
  EXPECT_EQ(equiv_group_head(2), e);
}

TEST_F(equivalence_test, FillingWithoutArraysIsAnInternalError) {
  groups(1);
  member(1, 0);
  expect_internal_error_in_ir("equiv_header not allocated", [] { equiv_headers_fill(); });
}

TEST_F(equivalence_test, RangeOfTheWholeTableAndItsSets) {
  while (sym_count() < 40) plain();
  equiv_range_set(0, 0);
  EXPECT_EQ(range_count(), 40);
  EXPECT_EQ(range_symbol(0), 1);
  EXPECT_EQ(range_index(40), 39);
  range_sets_alloc();
  EXPECT_EQ(range_sets_words(), 2);
  equiv_range_set(11, 20);
  EXPECT_EQ(range_count(), 10);
  EXPECT_EQ(range_index(15), 4);
  EXPECT_EQ(range_index(25), 0);
}

TEST_F(equivalence_test, SymbolsEnterTheSetsTheirPropertiesSelect) {
  const int32_t base = sym_count();
  const int32_t level0 = plain();
  sym_fetch(level0)->level = 0;
  const int32_t array = plain();
  sym_fetch(array)->shape = shape_array;
  sym_fetch(array)->rank = 1;
  const int32_t bits = plain();
  sym_fetch(bits)->flags |= flag_call_visible | flag_formal_parameter | flag_volatile;
  const int32_t addressed = plain();
  sym_fetch(addressed)->flags2 |= flags2_aliased;
  const int32_t structure = plain();
  sym_fetch(structure)->symbol_class = sym_class_structure;
  sym_fetch(structure)->flags2 |= flags2_has_descriptor;
  const int32_t record = plain();
  sym_fetch(record)->type = 27;
  sym_fetch(record)->struct_def = structure;
  const int32_t dims = plain();
  sym_fetch(dims)->symbol_class = sym_class_dimension_record;
  equiv_range_set(base + 1, sym_count());
  range_sets_alloc();
  range_sets_fill();
  EXPECT_TRUE(in_set(range_static, level0));
  EXPECT_FALSE(in_set(range_static, array));
  EXPECT_TRUE(in_set(range_aggregate, array));
  EXPECT_TRUE(in_set(range_bit7, bits));
  EXPECT_TRUE(in_set(range_bit0, bits));
  EXPECT_TRUE(in_set(range_bit24, bits));
  EXPECT_FALSE(in_set(range_bit24, array));
  EXPECT_TRUE(in_set(range_addressed, addressed));
  EXPECT_TRUE(in_set(range_bit24, record));
  EXPECT_TRUE(in_set(range_aggregate, record));
  EXPECT_FALSE(in_set(range_aggregate, structure));
  EXPECT_TRUE(in_set(range_members, level0));
  for (int32_t id = 0; id < range_set_count; ++id) EXPECT_FALSE(in_set(static_cast<range_set_id>(id), dims)) << id;
  EXPECT_EQ(range_sets_filled_first(), base + 1);
  EXPECT_EQ(range_sets_filled_last(), sym_count());
}

TEST_F(equivalence_test, PointerBasedSymbolsAddTheIndexOfTheirValueOnlyInsideTheRange) {
  const int32_t base = sym_count();
  const int32_t a = plain(), b = plain(), c = plain();
  sym_fetch(a)->flags |= flag_pointer_based;
  sym_fetch(a)->value = 20;  // index 19: outside a range of three
  sym_fetch(b)->flags |= flag_pointer_based;
  sym_fetch(b)->value = 3;  // index 2: c
  sym_fetch(c)->flags |= flag_pointer_based;
  sym_fetch(c)->value = 0;  // index -1
  equiv_range_set(base + 1, base + 3);
  range_sets_alloc();
  range_sets_fill();
  const bit_word* set = range_property_set(range_bit24);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set[0], 0x7u);
  EXPECT_EQ(bitset_count(range_property_set(range_addressed), range_sets_words()), 3);
}

TEST_F(equivalence_test, SetUpBuildsWhatIsMissingAndNothingWhenUnchanged) {
  groups(1);
  member(1, 4);
  const int32_t b = member(1, 0);
  const int32_t v = plain();
  equiv_setup_all();
  EXPECT_EQ(equiv_group_head(1), b);
  EXPECT_EQ(range_count(), sym_count());
  EXPECT_FALSE(in_set(range_bit0, v));
  // Flags changed without freeing the sets are not seen.
  sym_fetch(v)->flags |= flag_formal_parameter;
  const bit_word* before = range_property_set(range_bit0);
  equiv_setup_all();
  EXPECT_EQ(range_property_set(range_bit0), before);
  EXPECT_FALSE(in_set(range_bit0, v));
  // Freed sets are made and filled again.
  range_sets_free();
  equiv_setup_all();
  EXPECT_TRUE(in_set(range_bit0, v));
  // A larger table moves the range and refills.
  const int32_t w = plain();
  sym_fetch(w)->flags |= flag_formal_parameter;
  equiv_setup_all();
  EXPECT_EQ(range_count(), sym_count());
  EXPECT_TRUE(in_set(range_bit0, w));
}

// The address-taken answer of the units below, as pointer analysis gives it.
std::vector<int32_t> taken_symbols;
bool taken_in_test(int32_t symbol) {
  return std::find(taken_symbols.begin(), taken_symbols.end(), symbol) != taken_symbols.end();
}

TEST_F(equivalence_test, FillsOfUnitAfterUnitEqualFreshFills) {
  // Units as the kernel runs them: the file-level symbols stay, each unit adds its routine (the
  // C layer's mark) and locals and frees the locals at its end. Every fill must equal a fill that
  // keeps nothing from earlier units, whatever changed in between: a later unit taking the
  // address of a file-level variable, a local's shape changed between two fills of a unit, file
  // symbols freed and their numbers given to others, the pointer-analysis switch.
  taken_symbols.clear();
  ir_hooks.ptr_symbol_is_address_taken = &taken_in_test;
  const std::uint8_t saved_switch = switch_block.pointer_analysis_switch;
  auto check_fill = [&](const std::string& when) {
    equiv_range_set(0, 0);
    range_sets_alloc();
    range_sets_fill();
    std::vector<std::vector<bit_word>> kept_fill;
    for (int32_t id = 0; id < range_set_count; ++id) {
      const bit_word* set = range_property_set(static_cast<range_set_id>(id));
      kept_fill.emplace_back(set, set + range_sets_words());
    }
    equiv_kept_bits_forget();
    range_sets_fill();
    for (int32_t id = 0; id < range_set_count; ++id) {
      const bit_word* set = range_property_set(static_cast<range_set_id>(id));
      EXPECT_EQ(kept_fill[static_cast<std::size_t>(id)], std::vector<bit_word>(set, set + range_sets_words()))
          << when << ": set " << id;
    }
    // The fresh fill is kept in turn; the next fill starts from it.
  };
  auto file_symbol = [&](int32_t symbol_class, std::uint32_t flags) {
    const int32_t s = plain();
    sym_fetch(s)->level = 0;
    sym_fetch(s)->symbol_class = symbol_class;
    sym_fetch(s)->flags |= flags;
    return s;
  };
  std::vector<int32_t> globals;
  for (int32_t unit = 0; unit < 12; ++unit) {
    const std::string name = "unit " + std::to_string(unit);
    if (unit % 3 == 0) globals.push_back(file_symbol(sym_class_variable, unit % 2 == 0 ? flag_volatile : 0));
    if (unit == 4) taken_symbols.push_back(globals[0]);  // taken by a later unit
    if (unit == 7) switch_block.pointer_analysis_switch = 0;
    const int32_t routine = file_symbol(sym_class_function, 0);
    symtab_cells().c_layer_marks[0] = routine;
    const int32_t mark = sym_count();
    const int32_t a = plain(), b = plain();
    plain();
    sym_fetch(b)->flags |= flag_formal_parameter;
    if (unit % 2 == 1) taken_symbols.push_back(a);
    check_fill(name + ", first fill");
    sym_fetch(a)->shape = shape_array;  // a phase expands the local
    sym_fetch(a)->rank = 1;
    check_fill(name + ", second fill");
    if (unit == 9) {
      // Symbols freed below the routine, their numbers given to symbols of other properties.
      sym_release_above(globals[1] - 1, false);
      globals.resize(1);
      globals.push_back(file_symbol(sym_class_variable, flag_call_visible));
      globals.push_back(file_symbol(sym_class_variable, flag_call_visible));  // where a routine was
      symtab_cells().c_layer_marks[0] = file_symbol(sym_class_function, 0);
      check_fill(name + ", after numbers were reused");
      continue;
    }
    sym_release_above(mark, false);
  }
  switch_block.pointer_analysis_switch = saved_switch;
  ir_hooks.ptr_symbol_is_address_taken = nullptr;
  taken_symbols.clear();
}

TEST_F(equivalence_test, InitialiserForgetsEverything) {
  groups(1);
  member(1, 0);
  equiv_setup_all();
  equiv_module_init();
  EXPECT_TRUE(equiv_initialised());
  EXPECT_EQ(range_count(), 0);
  EXPECT_EQ(equiv_group_head(1), 0);
  EXPECT_EQ(range_property_set(range_members), nullptr);
  modrecur_counts.table_counts[0] = 5;
  modrecur_counts_init();
  EXPECT_TRUE(modrecur_counts.initialised);
  EXPECT_EQ(modrecur_counts.table_counts[0], 0);
}

}  // namespace
}  // namespace lor::test
