// Pragma item readers and option setters: numbers with their bounds, name lists, distinct pairs,
// schedule clauses, routine lists and dependence-graph letters, read back where the kernel keeps
// them (option values, the next loop's block, the routine lists, the pair list).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_pragma_items.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "c_layer/c_statement_actions.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/switch_block.hpp"
#include "options/option_directives.hpp"
#include "pragma_test_support.hpp"

namespace lor::test {
namespace {

using pragma_items = pragma_fixture;

// A function whose body starts with the pragma line (line 2).
std::string in_function(const std::string& line, const std::string& body = "  n = 1;\n") {
  return "int f(int n) {\n" + line + "\n" + body + "  return n;\n}\n";
}

// One numeric item placed inside a function body. An empty warnings string means that the parse
// must write nothing at all.
struct number_row {
  const char* line;
  int32_t option;
  int32_t value;       // the value set
  bool file_level;     // set for the file (else for the next construct only)
  std::string warnings;
};

// Each row goes through the whole parse, so it checks the bound, the warning and the scope
// together. The cthreshold row with -4294967396 is chosen with care: cut to 32 bits it would be
// exactly -100, which is in range, so only the expected warning shows that the comparison was made
// on the wide value. The 0x3 row is no number to the reader: it warns, yields 0, and that 0 is
// still stored.
TEST_F(pragma_items, NumericItemsClipToTheirBounds) {
  const number_row rows[] = {
      {"#pragma _LOR cthreshold (-200)", 35, -100, true, warning(2, "minimum cthreshold of -100 assumed.")},
      {"#pragma _LOR cthreshold (50)", 35, 50, true, ""},
      {"#pragma _LOR arclimit (6000)", 64, 5000, false, warning(2, "maximum arclimit of 5000 assumed.")},
      {"#pragma _LOR limit (-1)", 36, 0, false, warning(2, "minimum limit of 0 assumed.")},
      {"#pragma _LOR minconcurrent (1000000)", 57, 999999, true, warning(2, "maximum minconcurrent of 999999 assumed.")},
      {"#pragma _LOR minvector (100)", 37, 100, true, ""},
      {"#pragma _LOR minvectorconcurrent (7)", 67, 7, true, ""},
      {"#pragma _LOR hoist_loop_invariants (9)", 107, 3, true, warning(2, "maximim hoist_loop_invariants of 3 assumed.")},
      // The option's own maximum is the bound, whatever the message text says.
      {"#pragma _LOR optimize (9)", 17, 6, true, warning(2, "maximum optimize of 5 assumed.")},
      {"#pragma _LOR roundoff (5)", 18, 4, true, warning(2, "maximum roundoff of 3 assumed.")},
      {"#pragma _LOR scalaroptimize (5)", 72, 5, true, ""},
      {"#pragma _LOR each_invariant_if_growth (6000)", 73, 5000, true,
       warning(2, "maximum eachinvariantifgrowth of 100 assumed.")},
      {"#pragma _LOR max_invariant_if_growth (60000)", 74, 50000, true,
       warning(2, "maximum maxinvariantifgrowth of 1000 assumed.")},
      // Numbers accumulate in 64 bits: far past the 32-bit range they still get the bound.
      {"#pragma _LOR arclimit (99999999999999999999)", 64, 5000, false, warning(2, "maximum arclimit of 5000 assumed.")},
      {"#pragma _LOR cthreshold (-4294967396)", 35, -100, true, warning(2, "minimum cthreshold of -100 assumed.")},
      {"#pragma _LOR optimize (0x3)", 17, 0, true, warning(2, "Unrecognized pragma: \"#pragma _LOR optimize ( 0x3 )   \".")},
  };
  for (const number_row& row : rows) {
    SCOPED_TRACE(row.line);
    // gtest runs SetUp once per test, not once per row. Calling it again keeps the values of one
    // row out of the next, which matters because several rows share an option and others expect 0.
    SetUp();
    EXPECT_EQ(parse(in_function(row.line)), row.warnings);
    EXPECT_EQ(current(row.option), row.value);
    // An item for the next construct must leave the file value at 0, while a file-level item shows
    // up in both the file value and the current one.
    EXPECT_EQ(file(row.option), row.file_level ? row.value : 0);
    // The line is used up in every row, even where the value was clipped or the number was
    // unreadable, so no text directive is left behind.
    EXPECT_EQ(directive_statements(), std::vector<std::string>{});
  }
}

// Unlike a value out of bounds, a syntax error keeps the line: its tokens come back as a text
// directive and the option is not touched.
TEST_F(pragma_items, ANumberItemWithASyntaxErrorIsDroppedUnchanged) {
  const struct {
    const char* line;
    const char* message;
    const char* text;
  } rows[] = {
      {"#pragma _LOR optimize 3", "A left parenthesis was expected but not found.", "text: # pragma _LOR optimize 3"},
      {"#pragma _LOR optimize (x)", "integer constant expected.", "text: # pragma _LOR optimize ( x )"},
      {"#pragma _LOR optimize (3", "A right parenthesis was expected but not found.", "text: # pragma _LOR optimize ( 3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    SetUp();
    EXPECT_EQ(parse(in_function(row.line)), warning(2, row.message));
    // In the last row the 3 has already been read when the parenthesis turns out to be missing, so
    // a value may be stored only after the closing parenthesis has been seen.
    EXPECT_EQ(current(17), 0);
    EXPECT_EQ(directive_statements(), std::vector<std::string>{row.text});
  }
}

TEST_F(pragma_items, ParseIntAccumulatesInSixtyFourBits) {
  // This is one more than the largest 32-bit signed value, so a narrower accumulator would not
  // return it.
  EXPECT_EQ(pragma_parse_int(cs("2147483648")), 2147483648LL);
  EXPECT_EQ(pragma_parse_int(cs("-12")), -12);
  // Too large for 64 bits but still short enough to be read, the number stops at the maximum
  // instead of wrapping around.
  EXPECT_EQ(pragma_parse_int(cs("99999999999999999999999999999999")), std::numeric_limits<std::int64_t>::max());
  // Past 32 characters, or with another character: message 45 and 0.
  ::testing::internal::CaptureStderr();
  // The text has 33 characters, one past the limit, so it is refused outright rather than held at
  // the maximum like the number above.
  EXPECT_EQ(pragma_parse_int(cs("123456789012345678901234567890123")), 0);
  EXPECT_EQ(pragma_parse_int(cs("12u")), 0);
  // Both refused texts write into the same capture, so this proves at least one message, not one
  // for each.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unrecognized pragma"), std::string::npos);
}

// Values for the next construct reach the next loop's block, and the one after it sees the file's.
TEST_F(pragma_items, UnrollValuesReachTheNextLoopOnly) {
  EXPECT_EQ(parse("int a[100];\nvoid f(int n) {\n  int i;\n#pragma _LOR unroll (4, 2)\n"
                  "  for (i = 0; i < n; i++) a[i] = 0;\n  for (i = 0; i < n; i++) a[i] = 1;\n}\n"),
            "");
  const std::vector<block_record*> loops = loop_blocks();
  // The count is asserted, not just expected, because the lines below index both loops.
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_EQ(loops[0]->unroll, 4);
  EXPECT_EQ(loops[0]->unroll2, 2);
  EXPECT_EQ(loops[0]->unroll3, 0);
  EXPECT_EQ(loops[1]->unroll2, 0);
  EXPECT_EQ(current(102), 0);

  SetUp();
  // The three values are clipped one by one, with warnings in argument order: 1000000 becomes
  // 999999, -1 becomes 0, and 5 passes. No loop follows in this body to take them, so they can
  // still be read as current values after the parse.
  EXPECT_EQ(parse(in_function("#pragma _LOR unroll (1000000, -1, 5)")),
            warning(2, "maximum unroll of 999999 assumed.") + warning(2, "minimum unroll2 of 0 assumed."));
  EXPECT_EQ(current(38), 999999);
  EXPECT_EQ(current(65), 0);
  EXPECT_EQ(current(102), 5);
}

// The names minvector and minvectorconcurrent differ only in their ending, so the test makes sure
// that 100 lands in option 37 and in its own block field, with option 67 and the other field still
// 0.
TEST_F(pragma_items, MinvectorGoesToItsOptionAlone) {
  parse("int a[100];\nvoid f(int n) {\n  int i;\n#pragma _LOR minvector (100)\n"
        "  for (i = 0; i < n; i++) a[i] = 0;\n}\n");
  EXPECT_EQ(file(37), 100);
  EXPECT_EQ(file(67), 0);
  ASSERT_EQ(loop_blocks().size(), 1u);
  EXPECT_EQ(loop_blocks()[0]->min_vector_length, 100);
  EXPECT_EQ(loop_blocks()[0]->minvectorconcurrent, 0);
}

TEST_F(pragma_items, ArlIsSetForTheFileOrGlobally) {
  parse("#pragma _LOR arl (7)\nint f(int n) {\n  return n;\n}\n");
  // The 7 written before the function ends up as 4 in the global value. Inside a function, as
  // below, the item sets the file value and leaves the global one at 0.
  EXPECT_EQ(global(101), 4);
  SetUp();
  EXPECT_EQ(parse(in_function("#pragma _LOR arl (-1)")), warning(2, "minimum arl of 0 assumed."));
  EXPECT_EQ(file(101), 0);
  EXPECT_EQ(global(101), 0);
  SetUp();
  parse(in_function("#pragma _LOR arl (2)"));
  EXPECT_EQ(file(101), 2);
  EXPECT_EQ(global(101), 0);
  // Without the prefix the number is read first, then the line passes through.
  SetUp();
  EXPECT_EQ(parse(in_function("#pragma arl (2)")), "");
  EXPECT_EQ(file(101), 0);
}

TEST_F(pragma_items, ScheduleClausesSetTheLoopSchedule) {
  // The settings build up over lines: the first gives the thread count, the second gives two
  // clauses after one set word, and all three are then read from the same schedule.
  parse(in_function("#pragma _LOR numthreads (300)\n#pragma _LOR set chunksize (16) schedtype (gss)"));
  EXPECT_EQ(errors(), warning(2, "maximum numthreads of 255 assumed."));
  EXPECT_EQ(pragma_loop_schedule().thread_count, 255);
  EXPECT_EQ(pragma_loop_schedule().chunk_size, 16);
  EXPECT_EQ(pragma_loop_schedule().schedule_kind, 2);

  SetUp();
  // Zero is refused, not raised to a minimum, so the 4 of the line before stays in force. An
  // unknown schedule name likewise leaves the kind at 0.
  parse(in_function("#pragma _LOR numthreads (4)\n#pragma _LOR numthreads (0)\n#pragma _LOR schedtype (static)"));
  EXPECT_EQ(errors(), warning(3, "zero or negative numthreads not allowed, pragma ignored.") +
                          warning(4, "Unrecognized pragma: \"#pragma _LOR schedtype ( static )   \"."));
  EXPECT_EQ(pragma_loop_schedule().thread_count, 4);
  EXPECT_EQ(pragma_loop_schedule().schedule_kind, 0);

  SetUp();
  // The two ends are treated differently: 2000000 is cut to 1000000 and stored, while -3 is
  // ignored and so leaves that 1000000 in place.
  parse(in_function("#pragma _LOR chunksize (2000000)\n#pragma _LOR chunksize (-3)"));
  EXPECT_EQ(errors(), warning(2, "maximum chunksize of 1,000,000 assumed.") +
                          warning(3, "zero or negative chunksize not allowed, pragma ignored."));
  EXPECT_EQ(pragma_loop_schedule().chunk_size, 1000000);

  SetUp();
  // The word limit is a valid item directly after the prefix, but not as a clause after set.
  EXPECT_EQ(parse(in_function("#pragma _LOR set limit (3)")),
            warning(2, "Unrecognized pragma: \"#pragma _LOR set limit ( 3 )   \"."));
}

TEST_F(pragma_items, LoopsCarryTheScheduleWord) {
  parse("int a[100];\nvoid f(int n) {\n  int i;\n#pragma _LOR numthreads (2)\n#pragma _LOR schedtype (simple)\n"
        "#pragma _LOR chunksize (4)\n  for (i = 0; i < n; i++) a[i] = 0;\n}\n");
  ASSERT_EQ(loop_blocks().size(), 1u);
  EXPECT_EQ(loop_blocks()[0]->scratch2, loop_schedule_pack(2, 5, 4));
}

TEST_F(pragma_items, RoutineListsGoToTheOptionDirectives) {
  // At file level the scope is global (mode 2); the list runs newest first.
  parse("#pragma _LOR noipa (f, g)\nint h(int n) {\n  return n;\n}\n");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(routine_names(kernel_option_values.global_lists[list_noipa]), (std::vector<std::string>{"g", "f"}));
  // Besides filling the list, the line sets option 44 in the global values.
  EXPECT_EQ(global(44), 1);

  // Inside a function the scope is "here": the next construct's list, and the here-scope flag.
  SetUp();
  // The noipa word is accepted without the prefix, which inline is not.
  parse(in_function("#pragma noipa (f, g)"));
  EXPECT_EQ(routine_names(kernel_option_values.next_construct_lists[list_noipa]), (std::vector<std::string>{"g", "f"}));
  EXPECT_TRUE(pragma_here_scope_flag());

  // inline needs the prefix; a named scope; names separated by blanks.
  SetUp();
  parse("#pragma inline (a)\n#pragma _LOR inline routine (a b)\nint h(int n) {\n  return n;\n}\n");
  // The unprefixed line adds nothing here; both names, a included, come from the second line.
  EXPECT_EQ(routine_names(kernel_option_values.unit_lists[list_inline]), (std::vector<std::string>{"b", "a"}));

  // Something after the list: message 174 and nothing is applied.
  SetUp();
  EXPECT_EQ(parse("#pragma ipa (a) x\nint h(int n) {\n  return n;\n}\n"),
            warning(1, "Something else found where the End of Directive was expected.") +
                warning(1, "Unrecognized pragma: \"#pragma ipa ( a ) x   \"."));
  EXPECT_EQ(kernel_option_values.global_lists[list_ipa], nullptr);
}

TEST_F(pragma_items, HereScopeListsEndWithTheNextStatement) {
  // The mode is set before the parse because the list and flag are expected to be gone afterwards;
  // in the test above, which does not set it, they are still there.
  switch_block.inline_ipa_mode = 1;
  parse(in_function("#pragma _LOR inline here (g)"));
  EXPECT_FALSE(pragma_here_scope_flag());
  EXPECT_EQ(kernel_option_values.next_construct_lists[list_inline], nullptr);
}

TEST_F(pragma_items, DependencegraphLetters) {
  // The letters are applied from left to right. The i sets option 88, then the o warns about the
  // earlier request but still sets option 89, so both are on. Reversing the letters, as below,
  // changes which loop the warning names.
  EXPECT_EQ(parse(in_function("#pragma _LOR dependencegraph (io)")),
            warning(2, "dependence analysis previously requested for inner loop."));
  EXPECT_EQ(current(88), 1);
  EXPECT_EQ(current(89), 1);

  SetUp();
  EXPECT_EQ(parse(in_function("#pragma _LOR dependencegraph (ts)")), "");
  EXPECT_EQ(current(87), 1);
  SetUp();
  EXPECT_EQ(parse(in_function("#pragma _LOR dependencegraph (oi)")),
            warning(2, "dependence analysis previously requested for outer loop."));
  SetUp();
  // With no letters at all the line still sets options 88 and 87.
  EXPECT_EQ(parse(in_function("#pragma _LOR dependencegraph")), "");
  EXPECT_EQ(current(88), 1);
  EXPECT_EQ(current(87), 1);
  SetUp();
  EXPECT_EQ(parse(in_function("#pragma _LOR dependencegraph (ix)")),
            warning(2, "Unrecognized pragma: \"#pragma _LOR dependencegraph ( ix )   \"."));
  // The i took effect before the x was refused, and it is not undone. The line is nevertheless
  // consumed.
  EXPECT_EQ(current(88), 1);
  EXPECT_EQ(directive_statements(), std::vector<std::string>{});
}

TEST_F(pragma_items, NoSideEffectsMarksFunctions) {
  // The three names cover three cases: f is not declared, g is a declared function, and v is a
  // variable. Only g passes without a warning.
  EXPECT_EQ(parse("int v; extern int g(int);\nint h(int n) {\n#pragma _LOR no side effects (f, g, v)\n  return n;\n}\n"),
            warning(3, "'#pragma no side effects' function f not defined.") +
                warning(3, "'#pragma no side effects' symbol v is not a function."));
  int32_t f = 0;
  int32_t g = 0;
  sym_lookup_text(cs("f"), f, 0, ns_ordinary);
  sym_lookup_text(cs("g"), g, 0, ns_ordinary);
  // These must stop the test on failure, since the symbols are fetched and dereferenced below.
  ASSERT_GT(f, 0);
  ASSERT_GT(g, 0);
  EXPECT_NE(sym_fetch(f)->flags & flag_builtin_routine, 0u);
  EXPECT_NE(sym_fetch(g)->flags & flag_builtin_routine, 0u);
  ASSERT_NE(sym_fetch(f)->ctype, nullptr);
  EXPECT_EQ(sym_fetch(f)->ctype->kind, static_cast<std::uint32_t>(ctype_function));
  ASSERT_NE(sym_fetch(f)->ctype->next, nullptr);
  EXPECT_EQ(sym_fetch(f)->ctype->next->kind, static_cast<std::uint32_t>(ctype_int));
  // The directive keeps every name in the order written, including the v that was warned about.
  EXPECT_EQ(directive_statements(), (std::vector<std::string>{"[257](f)(g)(v)"}));
}

TEST_F(pragma_items, DistinctItemsMakePointerPairs) {
  // Four of the five names are known, which gives 4 * 3 / 2 = 6 pairs. A star before the name or
  // empty brackets after it set the indirect flag for that side, so p and r have it, and q and s
  // do not.
  parse("int *p, *q, r[4], s;\nint h(int n) {\n#pragma _LOR distinct (*p, q, r[], unknown, s)\n  return n;\n}\n");
  EXPECT_EQ(errors(), "");
  int32_t p = 0, q = 0, r = 0, s = 0;
  sym_lookup_text(cs("p"), p, 0, ns_ordinary);
  sym_lookup_text(cs("q"), q, 0, ns_ordinary);
  sym_lookup_text(cs("r"), r, 0, ns_ordinary);
  sym_lookup_text(cs("s"), s, 0, ns_ordinary);
  // Newest item first; every later item paired with it; the unknown name is skipped.
  const std::vector<ptr_distinct_pair> expected = {
      {s, r, false, true}, {s, q, false, false}, {s, p, false, true},
      {r, q, true, false}, {r, p, true, true}, {q, p, false, true},
  };
  const std::vector<ptr_distinct_pair>& pairs = ptr_pair_list();
  ASSERT_EQ(pairs.size(), expected.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pairs[i].a, expected[i].a);
    EXPECT_EQ(pairs[i].b, expected[i].b);
    EXPECT_EQ(pairs[i].a_indirect, expected[i].a_indirect);
    EXPECT_EQ(pairs[i].b_indirect, expected[i].b_indirect);
  }

  // A "[" without "]" makes the line unrecognized; without the prefix it passes through.
  SetUp();
  EXPECT_EQ(parse(in_function("#pragma _LOR distinct (a[1])")),
            warning(2, "Unrecognized pragma: \"#pragma _LOR distinct ( a [ 1 ] )   \"."));
  SetUp();
  EXPECT_EQ(parse(in_function("#pragma distinct (a, b)")), "");
  EXPECT_TRUE(ptr_pair_list().empty());
}

TEST_F(pragma_items, PairsOfAFinishedUnitArePruned) {
  ptr_record_pair(3, 5, false, false);
  ptr_record_pair(2, 2, false, false);  // the same object: not a pair
  ptr_record_pair(9, 1, true, false);
  EXPECT_EQ(ptr_pair_list().size(), 2u);
  // The limit itself is kept: the pair 3 and 5 stays, while 9 and 1 goes because one member above
  // 5 is enough to drop a pair.
  ptr_prune_pairs(5);
  ASSERT_EQ(ptr_pair_list().size(), 1u);
  EXPECT_EQ(ptr_pair_list()[0].a, 3);
}

// The setters are called directly, with no parse and no reset between rows. That works because
// each row reads only its own option, and 3 lies within the bounds that the parsed items show.
TEST_F(pragma_items, SettersWriteTheirOptionsAtTheirScopes) {
  const struct {
    void (*set)(int32_t);
    int32_t option;
    bool file_level;
  } rows[] = {
      {&pragma_set_arclimit, 64, false},   {&pragma_set_cthreshold, 35, true},
      {&pragma_set_each_invariant_if_growth, 73, true}, {&pragma_set_hoist_loop_invariants, 107, true},
      {&pragma_set_limit, 36, false},      {&pragma_set_max_invariant_if_growth, 74, true},
      {&pragma_set_minconcurrent, 57, true}, {&pragma_set_minvector, 37, true},
      {&pragma_set_minvectorconcurrent, 67, true}, {&pragma_set_optimize, 17, true},
      {&pragma_set_roundoff, 18, true},    {&pragma_set_scalaroptimize, 72, true},
      {&pragma_set_unroll, 38, false},     {&pragma_set_unroll2, 65, false},
      {&pragma_set_unroll3, 102, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.option);
    row.set(3);
    EXPECT_EQ(current(row.option), 3);
    EXPECT_EQ(file(row.option), row.file_level ? 3 : 0);
  }
  pragma_set_depgraph_s(true);
  EXPECT_EQ(current(87), 1);
  pragma_set_depgraph_s(false);
  EXPECT_EQ(current(87), 0);
  // False selects the outer loop's option, 89, and must leave the inner loop's, 88, alone.
  pragma_set_depgraph_level(false);
  EXPECT_EQ(current(89), 1);
  EXPECT_EQ(current(88), 0);
}

TEST_F(pragma_items, RoutineNamePushKeepsNewestFirst) {
  // The list starts as null, and each push changes this variable so that it points to the new
  // head.
  routine_name_record* list = nullptr;
  routine_name_push(list, cs("first"));
  routine_name_push(list, cs("second"));
  EXPECT_EQ(routine_names(list), (std::vector<std::string>{"second", "first"}));
  // This list hangs on a local variable and not on the kernel's option values, so the test has to
  // free it itself.
  opt_free_name_list(list);
}

}  // namespace
}  // namespace lor::test
