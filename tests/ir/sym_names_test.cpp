// Generated names before output, labels, free names from a base, and dimension records.
#include "ir/sym_names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/storage_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "symtab_fixture.hpp"

namespace lor {
namespace {

class SymbolNames : public test::symtab_test {
 protected:
  // Makes a variable without a name, which is what the naming pass looks for. A nonzero origin
  // marks it as a copy of that symbol.
  static int32_t temporary(int32_t type, int32_t origin = 0) {
    symbol_record* r = sym_new(origin, false);
    r->symbol_class = sym_class_variable;
    r->type = type;
    return r->number;
  }
};

// Every prefix has its own counter, so the first real and the first pointer both get 1 after two
// integers.
TEST_F(SymbolNames, TemporariesAreNamedByTypeSkippingNamesInUse) {
  const int32_t a = temporary(14);
  const int32_t b = temporary(14);
  const int32_t r = temporary(17);
  const int32_t p = temporary(26);
  sym_name_unnamed();
  EXPECT_EQ(name_of(a), "_Lii1");
  EXPECT_EQ(name_of(b), "_Lii2");
  EXPECT_EQ(name_of(r), "_Lrr1");
  EXPECT_EQ(name_of(p), "_Lpp1");
  // Naming also enters the symbol in the lookup table, so the generated name can be found like a
  // declared one.
  EXPECT_EQ(bound("_Lii2"), b);
  EXPECT_EQ(sym_fetch(b)->prev_binding, 0);

  // The counters start again for the next naming; a user's _Lii1 is skipped.
  test::start_symbol_table();
  symbol("_Lii1");
  const int32_t c = temporary(14);
  const int32_t d = temporary(14);
  sym_name_unnamed();
  EXPECT_EQ(name_of(c), "_Lii2");
  EXPECT_EQ(name_of(d), "_Lii3");
}

TEST_F(SymbolNames, CopiesAreNamedAfterTheRootOfTheirCopyChain) {
  const int32_t x = symbol("x");
  sym_fetch(x)->type = 17;
  const int32_t c1 = temporary(17, x);
  // Its origin is itself an unnamed copy; following the chain to x gives _Lx2, not a name built on
  // the name of c1.
  const int32_t c2 = temporary(17, c1);  // a copy of a copy
  // Occupies a suffix in advance, so c3 has to go from 2 to 4.
  symbol("_Lx3");
  const int32_t c3 = temporary(17, x);
  const int32_t def = symbol("point", ns_tags);
  sym_fetch(def)->symbol_class = sym_class_structure;
  symbol_record* var = sym_new(0, false);
  var->type = 27;
  // A variable of structure type takes its head from the tag, here point, and not from a type
  // prefix.
  var->struct_def = def;
  const int32_t v = var->number;
  sym_name_unnamed();
  EXPECT_EQ(name_of(c1), "_Lx1");
  EXPECT_EQ(name_of(c2), "_Lx2");
  EXPECT_EQ(name_of(c3), "_Lx4");
  EXPECT_EQ(name_of(v), "_Lpoint1");
}

TEST_F(SymbolNames, TagsFieldsAndSymbolsOutOfReach) {
  symbol_record* tag = sym_new(0, false);
  tag->symbol_class = sym_class_structure;
  const int32_t s = tag->number;
  symbol_record* e = sym_new(0, false);
  e->symbol_class = sym_class_enum_tag;
  const int32_t en = e->number;
  symbol_record* field = sym_new(0, false);
  field->symbol_class = sym_class_structure_field;
  const int32_t f = field->number;
  scope_enter(0);
  // Made in an inner scope that is left before naming. The pass over the reachable scopes misses
  // it, while sym_ensure_name below still names it by number.
  const int32_t hidden = temporary(14);
  scope_leave(0, false, false, false);  // its chain is out of reach now
  sym_name_unnamed();
  EXPECT_EQ(name_of(s), "_Lss1");
  EXPECT_EQ(name_of(en), "_Lee1");
  EXPECT_EQ(bound("_Lss1", ns_tags), s);
  EXPECT_EQ(name_of(f), "");  // fields are not named here
  EXPECT_EQ(name_of(hidden), "");
  // One at a time the prefixes of structures and enumeration tags are the other way round.
  EXPECT_EQ(name_of(sym_ensure_name(f)->number), "_Lff1");
  EXPECT_EQ(bound("_Lff1", ns_fields), f);
  symbol_record* tag2 = sym_new(0, false);
  tag2->symbol_class = sym_class_structure;
  // The suffix is 2 because the enumeration tag already holds _Lee1 in the same name space.
  EXPECT_EQ(name_of(sym_ensure_name(tag2->number)->number), "_Lee2");
  EXPECT_EQ(name_of(sym_ensure_name(hidden)->number), "_Lii1");
  const int32_t x = symbol("x");
  EXPECT_EQ(name_of(sym_ensure_name(temporary(14, x))->number), "_Lx1");
  EXPECT_EQ(name_of(sym_ensure_name(temporary(14, x))->number), "_Lx2");  // the first free suffix
  // A symbol that already has a name is returned unchanged.
  EXPECT_EQ(sym_ensure_name(x)->number, x);
  symbol_record* dim = sym_new(0, false);
  dim->symbol_class = sym_class_dimension_record;
  EXPECT_EQ(sym_ensure_name(dim->number), nullptr);
}

TEST_F(SymbolNames, LabelsStartAtL2AndSkipUserLabels) {
  const int32_t first = sym_new_label(100);
  EXPECT_EQ(sym_fetch(first)->symbol_class, sym_class_label);
  EXPECT_EQ(sym_fetch(first)->type, 100);
  symbol("l3", ns_labels);
  scope_enter(0);
  const int32_t second = sym_new_label(200);
  // Labels belong to the outermost scope even when made in an inner one, so they survive the
  // scope_leave below and are still named.
  EXPECT_EQ(sym_fetch(second)->level, 0);
  EXPECT_EQ(chain(outermost_scope()).front(), second);
  scope_leave(0, false, false, false);
  sym_name_unnamed();
  EXPECT_EQ(name_of(first), "l2");
  EXPECT_EQ(name_of(second), "l4");
  EXPECT_EQ(bound("l4", ns_labels), second);
  // The text already holds the letter, and length says where the digits go. The counter continues
  // after l4, giving 5.
  char buffer[4] = {'l', ' ', ' ', ' '};
  int32_t length = 1;
  label_number_append(buffer, sizeof buffer, length);
  EXPECT_EQ(std::string(buffer, length), "l5");
}

TEST_F(SymbolNames, TheHeadIsCutSoTheDigitsFitTheLimit) {
  const std::string long_name(62, 'v');
  const int32_t x = symbol(long_name);
  const int32_t copy = temporary(14, x);
  sym_name_unnamed();
  EXPECT_EQ(sym_name_length_limit(), 63);
  // The prefix takes 2 characters and the digit 1, so 60 of the 62 letters remain to reach the
  // limit of 63.
  EXPECT_EQ(name_of(copy), "_L" + std::string(60, 'v') + "1");
  switch_block.name_length = 100;
  EXPECT_EQ(sym_name_length_limit(), 100);
}

TEST_F(SymbolNames, SuffixSearchCountsLikeAnOdometerThenShortens) {
  symbol("t");
  for (int i = 1; i <= 9; ++i) symbol("t" + std::to_string(i));
  char result[8];
  int32_t length = 0;
  // The bare t and t1 to t9 are taken, and t10 would need three characters where only two are
  // allowed.
  EXPECT_FALSE(sym_suffix_search(cs("t"), 1, result, sizeof result, length, 2, 0, 1u));
  ASSERT_TRUE(sym_suffix_search(cs("t"), 1, result, sizeof result, length, 3, 0, 1u));
  EXPECT_EQ(std::string(result, length), "t10");
  symbol("tt");
  for (int i = 1; i <= 9; ++i) symbol("tt" + std::to_string(i));
  // With tt1 to tt9 in use, tt10 would exceed three characters, so the base loses its last letter
  // and the search goes on from t.
  ASSERT_TRUE(sym_suffix_search(cs("tt"), 2, result, sizeof result, length, 3, 0, 1u));
  EXPECT_EQ(std::string(result, length), "t10");  // then from the shorter base t
  // The same search with 1 in place of 0 fails although t10 is still free, so the shorter base is
  // not tried.
  EXPECT_FALSE(sym_suffix_search(cs("tt"), 2, result, sizeof result, length, 3, 1, 1u));
  symbol("t19");
  for (int i = 10; i <= 18; ++i) symbol("t" + std::to_string(i));
  // With t10 to t19 all in use, the last digit wraps to 0 and carries into the one before it.
  ASSERT_TRUE(sym_suffix_search(cs("t"), 1, result, sizeof result, length, 3, 0, 1u));
  EXPECT_EQ(std::string(result, length), "t20");
  // Only the name spaces of the mask count.
  ASSERT_TRUE(sym_suffix_search(cs("t"), 1, result, sizeof result, length, 3, 0, 1u << ns_tags));
  EXPECT_EQ(std::string(result, length), "t");

  symbol_record* r = nullptr;
  // The trailing blanks do not count as part of the base.
  sym_create_unique(cs("t  "), r, ns_ordinary, -1);
  EXPECT_EQ(name_of(r->number), "t20");
}

TEST_F(SymbolNames, NoFreeNameForAUniqueSymbolIsAnInternalError) {
  test::expect_internal_error("symutil: cannot create new name", [] {
    test::start_symbol_table();
    int32_t n = 0;
    symbol_record* rec = nullptr;
    // The name q must be in use before the second call. With 1 as the last argument, where the
    // test above passes -1, no other name is found.
    sym_find_or_create(cs("q"), n, rec, 0, ns_ordinary);
    sym_create_unique(cs("q"), rec, ns_ordinary, 1);
  });
}

TEST_F(SymbolNames, DimensionRecordsHoldSevenBoundPairsEach) {
  const int32_t a = symbol("a");
  // Nine pairs need two records: the first holds seven and the second the remaining two. A
  // record's type field links to the next one, and 0 ends the chain.
  sym_set_rank(a, 9);
  const symbol_record* array = sym_fetch(a);
  EXPECT_EQ(array->rank, 9);
  ASSERT_NE(array->dims, 0);
  const symbol_record* first = sym_fetch(array->dims);
  EXPECT_EQ(first->symbol_class, sym_class_dimension_record);
  ASSERT_NE(first->type, 0);
  EXPECT_EQ(sym_fetch(first->type)->symbol_class, sym_class_dimension_record);
  EXPECT_EQ(sym_fetch(first->type)->type, 0);
  EXPECT_EQ(sym_highest_rank_seen(), 9);

  bound_pair given[9];
  for (int32_t k = 0; k < 9; ++k) given[k] = {100 + k, 200 + k};
  sym_set_bounds(a, bound_pair_list{9, given}, 9);
  // A list shorter than the rank is filled only as far as it goes, yet the full rank of 9 is still
  // reported.
  bound_pair got[3];
  bound_pair_list list{3, got};
  int32_t rank = 0;
  sym_get_bounds(a, list, rank);
  EXPECT_EQ(rank, 9);
  EXPECT_EQ(got[2].lower, 102);
  EXPECT_EQ(got[2].upper, 202);
  bound_pair all[9];
  bound_pair_list whole{9, all};
  sym_get_bounds(a, whole, rank);
  EXPECT_EQ(all[8].lower, 108);  // from the second record
  EXPECT_EQ(all[7].upper, 207);

  // Fetching in a new generation keeps a record's bounds.
  sym_new_generation(0, 0, 0);
  sym_get_bounds(a, whole, rank);
  EXPECT_EQ(all[8].upper, 208);

  const int32_t s = symbol("s");
  // Recognisable values show whether the call wrote to the list; for a symbol of rank 0 it must
  // not.
  bound_pair untouched[1] = {{5, 6}};
  bound_pair_list one{1, untouched};
  sym_get_bounds(s, one, rank);
  EXPECT_EQ(rank, 0);
  EXPECT_EQ(untouched[0].lower, 5);
  sym_fetch(s)->rank = 2;  // a rank without records gives (0, 0) pairs
  sym_get_bounds(s, one, rank);
  EXPECT_EQ(rank, 2);
  EXPECT_EQ(untouched[0].lower, 0);
  // Dimension records are never named.
  sym_name_unnamed();
  EXPECT_EQ(sym_fetch(array->dims)->name, name_none);
}

}  // namespace
}  // namespace lor
