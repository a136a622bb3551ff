// The intrinsic table: the 25 definitions, lookup by name (binary search over names in code
// order), name texts, argument counts and signatures, sized result types, the actual-argument
// check and the builtin names entered with the table.
#include "ir/intrinsic_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "c_types/cpdata_type_node.hpp"
#include "expr_fixture.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "messages/notation.hpp"

namespace lor {
namespace {

// Runs the table's public functions against a table that is already filled when a test body
// starts, then adds entries of its own through intrinsic_define. Entries are reached either by
// code or by name, and the two ways can disagree: an entry may answer by code while the name
// search misses it. Several tests define code 600 with no replace flag, which works only while
// that code is still undefined, so each test needs a freshly filled table. Options in switch_block
// and typeoptions are shared state that changes the answers, so they are set before the calls that
// depend on them.
class IntrinsicTable : public test::expr_test {
 protected:
  // The field starts as question marks, so a position that intrinsic_name_text leaves unwritten
  // shows up in the comparison. The text is bounded by the width, not by a terminator.
  static std::string name_text(int32_t code, int32_t width) {
    std::string field(static_cast<std::size_t>(width), '?');
    intrinsic_name_text(code, field.data(), width);
    return field;
  }
};

TEST_F(IntrinsicTable, DefinitionsFillThePoolAndTheSignatures) {
  EXPECT_EQ(intrinsic_name_pool_count(), 225);
  EXPECT_EQ(intrinsic_pair_counter(), 43);
  int32_t named = 0;
  // A code without a definition has name length 0, so this loop counts the defined codes over the
  // whole code range.
  for (int32_t code = 0; code < intrinsic_code_count; ++code) named += intrinsic_name_length(code) > 0 ? 1 : 0;
  EXPECT_EQ(named, 25);
  // A specific name leads to its generic one: MAX0 has its own code, 465, but its generic code is
  // that of MAX, 464.
  EXPECT_EQ(intrinsic_generic_code(intrinsic_max0), intrinsic_max);
  std::uint32_t flags = 0;
  EXPECT_EQ(intrinsic_flags(intrinsic_op_postinc, flags), 0x93001u);
  int32_t type = -1;
  EXPECT_EQ(intrinsic_result_type(intrinsic_dble, type), 18);
  EXPECT_EQ(intrinsic_arg_count(intrinsic_cmplx), 2);
  EXPECT_FALSE(intrinsic_type_classes_initialised());  // cleared again after the fill
}

// The leading blank is part of a name, so "MAX" finds nothing while " MAX" gives 464. Trailing
// blanks do not count: " MAX   " gives 464 as well. An unknown or empty name gives 0.
TEST_F(IntrinsicTable, LookupByName) {
  const struct {
    const char* name;
    int32_t code;
  } cases[] = {{" MAX", 464},  {"MAX", 0},   {"max", 0},    {" INT", 317},   {" REAL", 588},
               {" DBLE", 140}, {" CMPLX", 95}, {" MOD", 481}, {" MAX0", 465}, {" MIN", 474},
               {" MIN0", 475}, {" DOTPRODUCT", 174}, {" MAX   ", 464}, {" ZZZ", 0}, {"", 0}};
  for (auto c : cases) EXPECT_EQ(intrinsic_lookup(cs(c.name)), c.code) << '"' << c.name << '"';
  // The operator pseudo-intrinsics are defined in operator order, not in collating order, so the
  // binary search finds only the last of them.
  const char* pseudo[] = {" OPPOSTINC",    " OPPOSTDEC",     " OPPREINC",     " OPPREDEC",    " OPASSIGN",
                          " OPPLUSEQUALS", " OPMINUSEQUALS", " OPSTAREQUALS", " OPSLASHEQUALS", " OPMODEQUALS",
                          " OPLSHEQUALS",  " OPRSHEQUALS",   " OPANDEQUALS",  " OPOREQUALS",   " OPNOTEQUALS"};
  for (const char* name : pseudo)
    EXPECT_EQ(intrinsic_lookup(cs(name)), std::string(name) == " OPNOTEQUALS" ? 509 : 0) << name;
  // From here on the lookup hides entries whose flags lack 0x1. The switch acts at lookup time, on
  // a table that was filled before it was set.
  switch_block.restrict_lookup = 1;
  EXPECT_EQ(intrinsic_lookup(cs(" DOTPRODUCT")), 0);  // its flags lack 0x1
  EXPECT_EQ(intrinsic_lookup(cs(" MAX")), 464);
}

// A code without a name gets a placeholder of 11 characters holding the code in five digits.
// Either kind of text is padded with blanks or cut to the field: code 123 in 20 characters ends in
// nine blanks, and in 8 characters it stops after "<int#001".
TEST_F(IntrinsicTable, NameTexts) {
  EXPECT_EQ(name_text(123, 20), "<int#00123>         ");
  EXPECT_EQ(name_text(123, 8), "<int#001");
  EXPECT_EQ(name_text(intrinsic_none, 11), "<int#00715>");
  EXPECT_EQ(name_text(intrinsic_max, 6), " MAX  ");
  EXPECT_EQ(name_text(intrinsic_dotproduct, 4), " DOT");
}

// A count is checked against a range for each intrinsic: MAX refuses one argument and takes five,
// CMPLX takes one or two. Code 12 accepts a count of 0, and its signature below is empty.
TEST_F(IntrinsicTable, ArgumentCountsAndSignatures) {
  const struct {
    int32_t code, count;
    bool ok;
  } counts[] = {{intrinsic_max, 1, false}, {intrinsic_max, 5, true},   {intrinsic_cmplx, 1, true},
                {intrinsic_cmplx, 2, true}, {intrinsic_cmplx, 3, false}, {intrinsic_int, 1, true},
                {intrinsic_int, 2, false},  {intrinsic_mod, 2, true},   {12, 0, true}};
  for (auto c : counts) EXPECT_EQ(intrinsic_arg_count_ok(c.code, c.count), c.ok) << c.code << " " << c.count;

  // Bit n of a mask stands for type code n, so 0x7F801 accepts code 0 and codes 11 to 18.
  const std::uint32_t numeric = 0x7F801;  // 0, 11..18
  std::uint32_t mask = 0, usage = 0;
  intrinsic_arg_signature(intrinsic_max, 3, mask, usage);  // every argument checks against pair 1
  EXPECT_EQ(mask, numeric);
  EXPECT_EQ(usage, 3u);
  intrinsic_arg_signature(intrinsic_cmplx, 1, mask, usage);
  // The first argument of CMPLX also accepts type code 20 (0x100000); the second does not.
  EXPECT_EQ(mask, numeric | 0x100000u);
  intrinsic_arg_signature(intrinsic_cmplx, 2, mask, usage);
  EXPECT_EQ(mask, numeric);
  // With no pair to read, both outputs are set to 0, so nothing is left over from the call before.
  intrinsic_arg_signature(12, 1, mask, usage);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(usage, 0u);

  // Widening by the usage word: code 14 stands for the integer codes of the integer size option.
  switch_block.integer_size = 8;
  // The three pairs share the mask 0x4001, codes 0 and 14, and differ in the usage word. With
  // integer size 8 the wide code is 15: usage 0x8 replaces the whole mask by bit 15, so code 0
  // goes too, 0x10 adds bit 15 to the mask, and 0x3 leaves the mask alone.
  intrinsic_define(cs(" WIDEN"), 600, 600, 0, 0, {{0x4001, 0x8}, {0x4001, 0x10}, {0x4001, 0x3}}, false, false);
  intrinsic_arg_signature(600, 1, mask, usage);
  EXPECT_EQ(mask, 1u << 15);
  intrinsic_arg_signature(600, 2, mask, usage);
  EXPECT_EQ(mask, 0x4001u | (1u << 15));
  intrinsic_arg_signature(600, 3, mask, usage);
  EXPECT_EQ(mask, 0x4001u);
}

TEST_F(IntrinsicTable, SizedResultTypes) {
  EXPECT_EQ(intrinsic_result_type_sized(intrinsic_max0), 14);
  EXPECT_EQ(intrinsic_result_type_sized(intrinsic_max), 0);
  typeoptions.default_integer_type = 15;
  typeoptions.double_precision_type = 19;
  // The three definitions carry the same flag word, so the declared type alone decides the result:
  // 14 becomes the default integer type 15, 18 becomes the double precision type 19, and 22 is
  // returned as declared.
  intrinsic_define(cs(" SIZED"), 600, 600, 0x2000000, 14, {}, false, false);
  intrinsic_define(cs(" SIZED2"), 601, 601, 0x2000000, 18, {}, false, false);
  intrinsic_define(cs(" SIZED3"), 602, 602, 0x2000000, 22, {}, false, false);
  EXPECT_EQ(intrinsic_result_type_sized(600), 15);
  EXPECT_EQ(intrinsic_result_type_sized(601), 19);
  EXPECT_EQ(intrinsic_result_type_sized(602), 22);  // outside 9..21
}

// The last two arguments of intrinsic_define are replace and merge. With neither set, a second
// definition of a code is dropped whole, so type 14 survives the attempt to make it 18.
TEST_F(IntrinsicTable, RedefinitionNeedsReplaceOrAMergeOfTheLastName) {
  intrinsic_define(cs(" FIRST"), 600, 600, 0x1, 14, {{0x4001, 3}}, false, false);
  intrinsic_define(cs(" OTHER"), 600, 600, 0x2, 18, {}, false, false);  // ignored
  int32_t type = 0;
  EXPECT_EQ(intrinsic_result_type(600, type), 14);
  // A merge combines the parts differently: the flags are joined (0x1 | 0x10 = 0x11), the new pair
  // is added to the old one, giving two arguments, and the result type is overwritten, 14 by 17.
  intrinsic_define(cs(" FIRST"), 600, 600, 0x10, 17, {{0x20001, 3}}, false, true);  // merged
  std::uint32_t flags = 0;
  EXPECT_EQ(intrinsic_flags(600, flags), 0x11u);
  EXPECT_EQ(intrinsic_arg_count(600), 2);
  EXPECT_EQ(intrinsic_result_type(600, type), 17);
  EXPECT_EQ(intrinsic_lookup(cs(" FIRST")), 0);  // 600 is not in collating order after " REAL"
  EXPECT_EQ(intrinsic_name_length(600), 6);
  intrinsic_define(cs(" XLAST"), 601, 601, 0, 0, {}, false, false);
  intrinsic_define(cs(" FIRST"), 600, 600, 0x40, 0, {}, false, true);  // not the last name: ignored
  EXPECT_EQ(intrinsic_flags(600, flags), 0x11u);
  // A replacement keeps nothing of the old entry: the flags are 0x4 alone, not joined with 0x11,
  // both pairs are gone and the name is the new one.
  intrinsic_define(cs(" NEWER"), 600, 600, 0x4, 0, {}, true, false);  // replaced
  EXPECT_EQ(intrinsic_flags(600, flags), 0x4u);
  EXPECT_EQ(intrinsic_arg_count(600), 0);
  EXPECT_EQ(name_text(600, 6), " NEWER");
}

// An intrinsic that may be passed as an actual argument stores no message. A refused one returns
// false, stores a message naming it and raises the exit severity, so the count must be read as 0
// before INT is tried.
TEST_F(IntrinsicTable, ActualArgumentCheckReportsTheIntrinsic) {
  EXPECT_TRUE(intrinsic_check_actual_arg(intrinsic_mod));
  EXPECT_TRUE(intrinsic_check_actual_arg(intrinsic_dotproduct));
  EXPECT_EQ(notation_stored_count(), 0);
  EXPECT_FALSE(intrinsic_check_actual_arg(intrinsic_int));
  ASSERT_EQ(notation_stored_count(), 1);
  const message_record* m = notation_stored(1);
  EXPECT_EQ(m->message_class, 1);
  EXPECT_EQ(m->identifier, 258);
  // The parameter text is cut at its trimmed length before comparing; the leading blank stays
  // because it belongs to the name.
  EXPECT_EQ(std::string(m->param1.c, static_cast<std::size_t>(m->param1.trimmed_length())), " INT");
  EXPECT_EQ(rt_get_exit_severity(), severity_errors);
  EXPECT_FALSE(intrinsic_check_actual_arg(667));
}

TEST_F(IntrinsicTable, SystemBuiltinsAreEnteredWithTheTable) {
  builtin_node* node = nullptr;
  ASSERT_TRUE(builtin_lookup_text(cs("_HALT"), node));
  EXPECT_EQ(node->call_flag, 1);
  EXPECT_EQ(node->flags_or, flag_builtin_routine);
  ASSERT_NE(node->result_ctype, nullptr);
  EXPECT_EQ(node->result_ctype->kind, ctype_short);
  builtin_node* other = nullptr;
  ASSERT_TRUE(builtin_lookup_text(cs("_WRITE_GPR"), other));
  EXPECT_EQ(other->call_flag, 0);
  // The pointers are compared, not the kinds: the builtins share one result type node, so a change
  // made through one of them would show in the other.
  EXPECT_EQ(other->result_ctype, node->result_ctype);  // one node for all

  // The order matters: the builtin names are cleared, the switch is turned off, and only then is
  // the table filled again, since the fill reads the switch. The intrinsics come back without the
  // builtins.
  builtin_module_init();
  switch_block.system_builtins = 0;
  intrinsic_table_init();
  EXPECT_FALSE(builtin_lookup_text(cs("_HALT"), node));
  EXPECT_EQ(intrinsic_lookup(cs(" MAX")), 464);
}

}  // namespace
}  // namespace lor
