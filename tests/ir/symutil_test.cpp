// The symbol table: lazy resets by generation, creation from templates, lookup and binding by
// name, release from the top, and the statistics report.
#include "ir/symutil.hpp"

#include <gtest/gtest.h>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/storage_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/sym_names.hpp"
#include "support/child_process.hpp"
#include "symtab_fixture.hpp"

namespace lor {
namespace {

using SymbolTable = test::symtab_test;

// Marks and pass words belong to one generation. sym_new_generation does not leave a reset for the
// caller to do: sym_fetch compares a record's stamp with the current generation and resets the
// record on the first fetch after a change. A record reached without sym_fetch could therefore
// still show old marks.
TEST_F(SymbolTable, GenerationsResetMarksAndPassWordsLazily) {
  const int32_t a = sym_new(0, false)->number;
  const int32_t dim = sym_new(0, false)->number;
  // Sets the pass marks together with one flag outside them, so the checks below can tell what a
  // reset clears from what it must leave alone.
  const auto mark = [](int32_t n) {
    symbol_record* r = sym_fetch(n);
    r->flags |= pass_marks | flag_value_known;
    r->pass_word_a = 11;
    r->pass_word_b = 12;
  };
  mark(a);
  mark(dim);
  sym_fetch(dim)->symbol_class = sym_class_dimension_record;
  EXPECT_EQ(sym_fetch(a)->flags, pass_marks | flag_value_known);  // same generation: kept

  // The arguments are the new defaults for pass_word_a, pass_word_b and the mark bits. On the next
  // fetch the mark bits are replaced by 0x80000000, while flag_value_known survives.
  sym_new_generation(0, 0, 0x80000000u);
  symbol_record* r = sym_fetch(a);
  EXPECT_EQ(r->flags, 0x80000000u | flag_value_known);
  EXPECT_EQ(r->pass_word_a, 0);
  EXPECT_EQ(r->pass_word_b, 0);
  EXPECT_EQ(r->stamp, sym_generation());
  // The stamp is now current, so a second fetch must not reset again: 0x80000000 with 0x20000000
  // added reads back as 0xA0000000.
  r->flags |= 0x20000000u;
  EXPECT_EQ(sym_fetch(a)->flags, 0xA0000000u | flag_value_known);  // reset once per generation

  const symbol_record* d = sym_fetch(dim);  // a dimension record keeps every word
  EXPECT_EQ(d->flags, pass_marks | flag_value_known);
  EXPECT_EQ(d->pass_word_a, 11);
  // The stamp moves on even though the marks and words of a dimension record were kept.
  EXPECT_EQ(d->stamp, sym_generation());

  sym_new_generation(0, 0, 0);
  EXPECT_EQ(sym_fetch(a)->flags, flag_value_known);
  // A symbol made in the generation is already stamped with it and takes the defaults.
  sym_new_generation(5, 6, 0);
  const symbol_record* fresh = sym_new(0, false);
  EXPECT_EQ(fresh->stamp, sym_generation());
  EXPECT_EQ(fresh->pass_word_a, 5);
  EXPECT_EQ(fresh->pass_word_b, 6);
}

// A template hands on its class, type and shape but not its name. The origin field leads straight
// to the first symbol copied from, so finding the root takes one step however many copies were
// made in between.
TEST_F(SymbolTable, TemplatesGiveClassTypeShapeAndTheRootOfTheCopyChain) {
  symbol_record* base = sym_new(0, false);
  base->symbol_class = sym_class_variable;
  base->type = 27;
  base->shape = shape_array;
  base->struct_def = 9;
  const int32_t x = base->number;
  const symbol_record* copy = sym_new(x, false);
  EXPECT_EQ(copy->number, x + 1);
  EXPECT_EQ(copy->symbol_class, sym_class_variable);
  EXPECT_EQ(copy->type, 27);
  EXPECT_EQ(copy->shape, shape_array);
  EXPECT_EQ(copy->struct_def, 9);
  EXPECT_EQ(copy->flags, flag_generated);
  EXPECT_EQ(copy->origin, x);
  EXPECT_EQ(copy->name, name_none);
  // The template here is x + 1, whose own origin is x, and it is x that gets recorded.
  EXPECT_EQ(sym_new(copy->number, false)->origin, x);  // a copy of a copy

  sym_fetch(x)->type = 14;
  // x still holds struct_def 9, but its type is now 14, so the copy gets 0.
  EXPECT_EQ(sym_new(x, false)->struct_def, 0);  // only type 27 carries the structure
  // With true as the second argument the new symbol starts a chain of its own, with origin 0, and
  // its number is recorded as the unit's base symbol.
  const symbol_record* unit = sym_new(x, true);
  EXPECT_EQ(unit->origin, 0);
  EXPECT_EQ(symtab_cells().unit_base_symbol, unit->number);
  sym_clear_flag8(unit->number);
  EXPECT_EQ(sym_fetch(unit->number)->flags, 0u);
}

TEST_F(SymbolTable, FindOrCreateTrimsTrailingBlanksUnlessAllBlank) {
  int32_t n = 0;
  symbol_record* r = nullptr;
  EXPECT_TRUE(sym_find_or_create(cs("alpha   "), n, r, 0, ns_ordinary));
  EXPECT_EQ(r, sym_fetch(n));
  EXPECT_EQ(name_of(n), "alpha");
  int32_t again = 0;
  EXPECT_FALSE(sym_find_or_create(cs("alpha"), again, r, 0, ns_ordinary));
  EXPECT_EQ(again, n);
  EXPECT_EQ(bound("alpha"), n);
  EXPECT_EQ(bound("alpha", ns_tags), 0);  // name spaces are separate tables
  // Trimming would leave nothing of an all-blank name, so its three blanks are kept as the name.
  EXPECT_TRUE(sym_find_or_create(cs("   "), n, r, 0, ns_ordinary));
  EXPECT_EQ(name_of(n), "   ");
  // Length 5 cuts the text to "alpha". The symbol is still new, because the earlier "alpha" is in
  // ns_ordinary and this one goes into ns_tags.
  EXPECT_TRUE(sym_find_or_create(cs("alphabet"), n, r, 5, ns_tags));  // an explicit length
  EXPECT_EQ(name_of(n), "alpha");
  EXPECT_EQ(sym_lookup_text(cs(""), n, 0, ns_ordinary), 0);
}

// The list is linked newest first: the head is b, and next_common leads from b to a.
TEST_F(SymbolTable, CommonBlocksAreListedAndCounted) {
  const int32_t a = symbol("a", ns_common_blocks);
  const int32_t b = symbol("b", ns_common_blocks);
  EXPECT_EQ(sym_fetch(b)->symbol_class, sym_class_common_block);
  EXPECT_EQ(sym_live_counts().list_heads[list_head_common_blocks], b);
  EXPECT_EQ(sym_fetch(b)->next_common, a);
  EXPECT_EQ(sym_live_counts().common_block_count, 2);
}

TEST_F(SymbolTable, LabelsAndConstantsLiveInTheOutermostScopeAndAreNeverHidden) {
  const int32_t outer_label = symbol("10", ns_labels);
  scope_enter(0);
  const int32_t v = symbol("v");
  const int32_t label = symbol("20", ns_labels);
  const int32_t constant = symbol("3.5", ns_constants);
  EXPECT_EQ(symbol("10", ns_labels), outer_label);  // found, not hidden by the scope rule
  EXPECT_EQ(sym_fetch(label)->level, 0);
  EXPECT_EQ(sym_fetch(v)->level, 1);
  EXPECT_EQ(chain(current_scope()), std::vector<int32_t>{v});
  // Chains run newest first. Both symbols made inside the inner scope are here, so leaving that
  // scope does not concern them.
  EXPECT_EQ(chain(outermost_scope()), (std::vector<int32_t>{constant, label, outer_label}));
  int32_t n = 0, space = ns_labels;
  EXPECT_EQ(sym_lookup_scoped(cs("20"), n, space), label);
  space = ns_ordinary;
  scope_enter(0);
  // The current level is 2 and v is at level 1, so the scoped lookup returns 0 although the name
  // is still bound.
  EXPECT_EQ(sym_lookup_scoped(cs("v"), n, space), 0);  // at another level: does not count
}

TEST_F(SymbolTable, AVisibleNameTakenAtThisLevelIsReportedAndReturned) {
  const int32_t tag = symbol("s", ns_tags);
  // Each name space has a mask of the other spaces it can see. This bit lets a search for an
  // ordinary name also find tags.
  symtab_cells().visibility_mask[ns_ordinary] = 1u << ns_tags;
  int32_t n = 0;
  symbol_record* r = nullptr;
  EXPECT_FALSE(sym_find_or_create(cs("s"), n, r, 0, ns_ordinary));
  EXPECT_EQ(n, tag);
  ASSERT_EQ(notation_stored_count(), 1);
  EXPECT_EQ(notation_stored(1)->identifier, 206);
  // The message parameter holds a symbol rather than text, which is shown by storing its number
  // negated in the length field.
  EXPECT_EQ(notation_stored(1)->param1_length, -tag);
  int32_t space = ns_ordinary;
  EXPECT_EQ(sym_lookup_scoped(cs("s"), n, space), tag);
  // The name space argument works both ways: it goes in as the space to search and comes back as
  // the space where the symbol was found.
  EXPECT_EQ(space, ns_tags);
  // At another level the visible name does not count: a new ordinary symbol is made.
  scope_enter(0);
  EXPECT_TRUE(sym_find_or_create(cs("s"), n, r, 0, ns_ordinary));
  EXPECT_EQ(notation_stored_count(), 1);
}

// Symbols of the same name share one name entry, and prev_binding links them from the inner to the
// outer one. Unbinding the holder puts its prev_binding back, so that field must stay correct for
// as long as the symbol is bound.
TEST_F(SymbolTable, UnbindingRestoresThePreviousBindingByItsRules) {
  const int32_t outer = symbol("x");
  scope_enter(0);
  const int32_t inner = symbol("x");
  EXPECT_EQ(sym_fetch(inner)->prev_binding, outer);
  EXPECT_EQ(sym_fetch(inner)->name, sym_fetch(outer)->name);
  sym_unbind_name(outer);  // not the holder: nothing changes
  EXPECT_EQ(bound("x"), inner);
  sym_unbind_name(inner);
  EXPECT_EQ(bound("x"), outer);
  sym_unbind_name(inner);  // the name is free (0 or less): the previous binding again
  EXPECT_EQ(bound("x"), outer);
  sym_fetch(outer)->prev_binding = -1;  // detached: the binding stays
  sym_unbind_name(outer);
  EXPECT_EQ(bound("x"), outer);
  sym_fetch(outer)->prev_binding = 0;
  sym_unbind_name(outer);
  EXPECT_EQ(bound("x"), 0);
  sym_unbind_name(sym_new(0, false)->number);  // unnamed: nothing
}

TEST_F(SymbolTable, ReleaseFreesFromTheTopUnbindsAndKeepsChainsSound) {
  const int32_t x = symbol("x");
  const int32_t c1 = symbol("c1", ns_common_blocks);
  scope_enter(0);
  const int32_t inner_x = symbol("x");
  const int32_t label = symbol("99", ns_labels);  // above the mark, in the outermost chain
  symbol("c2", ns_common_blocks);
  ASSERT_EQ(bound("x"), inner_x);
  ASSERT_EQ(sym_live_counts().common_block_count, 2);
  // Everything numbered above c1 goes: the inner x, the label and c2. Each has to be taken out of
  // its name binding, its scope chain and, for c2, the common block list and count, or those would
  // lead to numbers without a record.
  sym_release_above(c1, true);
  EXPECT_EQ(sym_count(), c1);
  EXPECT_EQ(bound("x"), x);
  EXPECT_EQ(bound("99", ns_labels), 0);
  EXPECT_TRUE(chain(current_scope()).empty());
  EXPECT_EQ(chain(outermost_scope()), (std::vector<int32_t>{c1, x}));
  EXPECT_EQ(sym_live_counts().list_heads[list_head_common_blocks], c1);
  EXPECT_EQ(sym_live_counts().common_block_count, 1);
  // The freed numbers come back in order and link into sound chains.
  EXPECT_EQ(symbol("z"), inner_x);
  EXPECT_EQ(symbol("98", ns_labels), label);
  EXPECT_EQ(chain(current_scope()), std::vector<int32_t>{inner_x});
  EXPECT_EQ(chain(outermost_scope()), (std::vector<int32_t>{label, c1, x}));

  // A class-8 symbol on top goes even at or below the mark; the scopes' saved counts follow.
  sym_fetch(sym_count())->symbol_class = sym_class_bank;
  // The mark equals the current count, so ordinarily nothing would be freed. The class alone makes
  // the top symbol, the label, go. The outermost scope's newest symbol is then c1, and its saved
  // count drops to that.
  sym_release_above(sym_count(), false);
  EXPECT_EQ(sym_count(), inner_x);
  EXPECT_EQ(outermost_scope()->saved_symbol_count, c1);
}

TEST_F(SymbolTable, AReleasedNumberHasNoRecord) {
  test::expect_internal_error("thing_number has no storage assigned", [] {
    test::start_symbol_table();
    const int32_t n = sym_new(0, false)->number;
    // Mark 0 frees all symbols, so n is a stale number. Fetching it stops with an internal error
    // instead of returning an old record, so numbers must not be kept across a release that covers
    // them.
    sym_release_above(0, true);
    sym_fetch(n);
  });
}

TEST_F(SymbolTable, CopiedCTypeIsOwnAndAPointerMakesTheShape) {
  const int32_t source = sym_new(0, false)->number;
  const int32_t target = sym_new(0, false)->number;
  // Without a C type on the source the result is null and the target's shape is left as it was.
  EXPECT_EQ(sym_copy_ctype(source, target), nullptr);  // no C type known
  EXPECT_EQ(sym_fetch(target)->shape, shape_unknown);
  c_type_node pointee;
  c_type_node pointer;
  pointer.kind = ctype_pointer;
  pointer.next = &pointee;
  sym_fetch(source)->ctype = &pointer;
  c_type_node* copy = sym_copy_ctype(source, target);
  ASSERT_NE(copy, nullptr);
  // The whole chain is duplicated, not just its first node, so the target does not depend on the
  // two local nodes.
  EXPECT_NE(copy, &pointer);
  EXPECT_EQ(copy->kind, static_cast<std::uint32_t>(ctype_pointer));
  ASSERT_NE(copy->next, nullptr);
  EXPECT_NE(copy->next, &pointee);
  EXPECT_EQ(copy->next->kind, static_cast<std::uint32_t>(ctype_int));
  EXPECT_EQ(sym_fetch(target)->shape, shape_array);
  // A target that already has a C type keeps it, so repeating the call returns the first copy.
  EXPECT_EQ(sym_copy_ctype(source, target), copy);  // a recorded chain is not replaced
}

TEST_F(SymbolTable, MixedCaseAndLabels) {
  struct {
    const char* text;
    bool mixed;
  } cases[] = {{"aB", true}, {"ab", false}, {"AB1", false}, {"", false}, {"x_Y", true}};
  // Mixed means at least one upper and one lower case letter. Digits and underscores count as
  // neither, so "AB1" is not mixed but "x_Y" is.
  for (auto c : cases) EXPECT_EQ(sym_text_has_mixed_case(cs(c.text)), c.mixed) << c.text;
  EXPECT_EQ(std::string(symbol_class_label(1).addr, 8), "Comm Blk");
  EXPECT_EQ(symbol_class_label(19).length(), 0);
  EXPECT_EQ(std::string(symbol_class_label(23).addr, 8), "Enum tag");
  EXPECT_EQ(sym_to_lower('Q'), 'q');
  EXPECT_EQ(sym_to_upper('q'), 'Q');
  EXPECT_EQ(sym_to_upper('1'), '1');
}

TEST_F(SymbolTable, LongNamesRaiseTheNameBufferLength) {
  EXPECT_EQ(sym_name_buffer_length(), 63);
  const std::string long_name(80, 'n');
  const int32_t n = symbol(long_name);
  // The length starts at 63 and grows with the longest name made, so a buffer sized by it before
  // longer names appear can be too short.
  EXPECT_EQ(sym_name_buffer_length(), 80);
  char buffer[10];
  int32_t length = 0;
  sym_name(n, buffer, sizeof buffer, length);
  // The reported length is the number of characters copied, 10, not the 80 of the full name, so a
  // caller cannot tell from it how much was lost.
  EXPECT_EQ(length, 10);  // cut to the buffer
}

TEST_F(SymbolTable, StatisticsReport) {
  // The report is written to the output stream, so it is made in a child process whose output can
  // be compared as a whole.
  const test::child_result none = test::run_in_child([] {
    test::start_symbol_table();
    symtab_print_statistics();
  });
  EXPECT_EQ(none.out, "\n\nSymbol Table Activity:  None\n\n");

  const test::child_result some = test::run_in_child([] {
    switch_block_reset();
    switch_block.statistics_on = 1;
    test::start_symbol_table();
    switch_block.statistics_on = 1;
    symutil_module_init();
    const int32_t n = sym_new(0, false)->number;
    // Four rounds of fetch and put account for the 4 writes and 4 references expected below;
    // creating the symbol adds to neither.
    for (int i = 0; i < 4; ++i) sym_put(sym_fetch(n));
    sym_new_generation(0, 0, 0);
    symtab_print_statistics();
  });
  EXPECT_EQ(some.out,
            "\n\nSymbol Table Activity:         0 reads   \n"
            "                               4 writes  \n"
            "                               4 references\n"
            "                               1 clear extra fields\n"
            "                            100% hit ratio\n\n");
}

}  // namespace
}  // namespace lor
