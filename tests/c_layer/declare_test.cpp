// The declare action, the declaration type checks, initializer checks and array sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_declare.hpp"
#include "c_layer/c_declare_checks.hpp"
#include "c_layer/c_literals.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/switch_block.hpp"
#include "ir/operator_tables.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "parser_test_support.hpp"

namespace lor::test {
namespace {

// A chain of the kinds, first node first, in the unit's pool.
c_type_node* chain_of(const std::vector<std::uint32_t>& kinds) {
  c_type_node* head = nullptr;
  // link is the place where the next node goes: head at first, then the last node's next. The
  // order is kept and an empty list returns null.
  c_type_node** link = &head;
  for (std::uint32_t k : kinds) {
    c_type_node* n = ctype_new_node(false);
    n->kind = k;
    *link = n;
    link = &n->next;
  }
  return head;
}

// The value sits in the left slot of a single node, so -5 needs no negation operator around it.
expression_node* int_constant(int32_t value) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_constant;
  n->type = 14;
  n->shape = 2;
  n->set_left_value(value);
  return n;
}

// A brace list of the elements (list cells, operator 72).
expression_node* list_of(const std::vector<expression_node*>& elements) {
  expression_node* head = nullptr;
  expression_node* last = nullptr;
  for (expression_node* e : elements) {
    // The element hangs on the left of its cell and the right links to the next cell. An element
    // may itself be such a list, which is how nested braces are built; no elements give null.
    expression_node* cell = expr_new_node(true);
    cell->type_of_operation = op_list;
    cell->set_left_node(e);
    if (last == nullptr) {
      head = cell;
    } else {
      last->set_right_node(cell);
    }
    last = cell;
  }
  return head;
}

// A reference to the symbol of an identifier or literal text.
expression_node* reference_to(const std::string& text, int32_t space) {
  expression_node* e = nullptr;
  c_type_node* type = nullptr;
  // The call fills both e and type; the C type is dropped because the callers here need only the
  // expression.
  cprimary_symbol(cs(text.c_str()), space, false, e, type);
  return e;
}

// A variable of the current scope with the chain.
int32_t variable(const std::string& name, c_type_node* chain) {
  // Does by hand what a parsed declaration would do: declares the name, writes the changed class
  // back with sym_put, then attaches the type chain to the symbol.
  const int32_t symbol = c_actions_declare_name(cs(name.c_str()), c_actions_space_ordinary);
  symbol_record* r = sym_fetch(symbol);
  r->symbol_class = sym_class_variable;
  sym_put(r);
  ctype_set_for_symbol(symbol, chain, true);
  return symbol;
}

// Calls the checks directly, without parsing a text. A test moves to a new line before it provokes
// a message, captures stderr around the call and turns the output back into a message number with
// message_of().
class DeclareChecks : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    // No parse runs in these tests, so the unit is started by hand, after the base set-up and
    // before a test makes nodes or symbols.
    cunit_start();
  }
  // Each check reports on a token of its own line (one line repeats no message).
  void next_line() {
    token_record* t = token_make(IDENTIFIER, "x");
    t->line = ++line_;
    c_set_diagnostic_token(t);
  }
  // The message number written (its text up to any "%s", the longest that matches), -1 none, -2
  // an unknown text.
  static int message_of(const std::string& out) {
    // Output that matches no known text gives -2, so it cannot pass for silence in a row that
    // expects -1.
    int found = out.empty() ? -1 : -2;
    std::size_t longest = 0;
    for (int n = 0; n < c_message_count; ++n) {
      const char* text = c_message_text(n);
      if (text == nullptr) continue;
      std::string head(text);
      // Without a "%s", find returns npos and substr keeps the whole text, so such a message is
      // matched in full.
      head = head.substr(0, head.find("%s"));
      // One message may begin with the text of another, so the longest match wins whatever the
      // numbering. The ": " in front ties the match to the start of the message text. A message
      // that opens with "%s" has an empty head and can never be chosen, since its size 0 does not
      // exceed longest.
      if (head.size() > longest && out.find(": " + head) != std::string::npos) {
        longest = head.size();
        found = n;
      }
    }
    return found;
  }
  int32_t line_ = 0;
};

// One call of cdecl_check_type and its outcome. flags and storage are separate words of the call,
// and a sign can arrive in either: "signed unsigned" takes signed from the first and unsigned from
// the second.
struct type_case {
  const char* what;
  std::vector<std::uint32_t> kinds;
  std::uint32_t flags;
  std::uint32_t storage;
  bool in_struct;
  bool definition;
  int32_t first_count;  // tag_or_count of the first node
  int expected;         // message, -1 accepted
};

TEST_F(DeclareChecks, TypeCombinations) {
  // In the bit-field rows the count of the first node is the width: 33 is refused for an int, 0 is
  // accepted. In the rows that start with an array it is the number of elements.
  const std::vector<type_case> cases = {
      {"pointer only", {ctype_pointer}, 0, 0, false, false, 0, -1},
      {"signed unsigned", {ctype_int}, flag_signed, cflag_unsigned, false, false, 0, 22},
      {"static extern", {ctype_int}, 0, cflag_static | cflag_extern, false, false, 0, 7},
      {"typedef static", {ctype_int}, 0, cflag_typedef | cflag_static, false, false, 0, 7},
      {"register function", {ctype_function, ctype_int}, 0, cflag_register, false, false, 0, 8},
      {"bit-field 33", {ctype_bit_field, ctype_int}, 0, 0, true, false, 33, 51},
      {"bit-field 0", {ctype_bit_field, ctype_int}, 0, 0, true, false, 0, -1},
      {"bit-field float", {ctype_bit_field, ctype_float}, 0, 0, true, false, 3, 50},
      {"array of bit-fields", {ctype_array, ctype_bit_field, ctype_int}, 0, 0, true, false, 2, 49},
      {"void x", {ctype_void}, 0, 0, false, false, 0, 20},
      {"typedef void", {ctype_void}, 0, cflag_typedef, false, false, 0, -1},
      {"void *p", {ctype_pointer, ctype_void}, 0, 0, false, false, 0, -1},
      {"function returning array", {ctype_function, ctype_array, ctype_int}, 0, 0, false, false, 0, 16},
      {"definition not a function", {ctype_int}, 0, 0, false, true, 0, 16},
      {"member function", {ctype_function, ctype_int}, 0, 0, true, false, 0, 6},
      {"long char", {ctype_long, ctype_char}, 0, 0, false, false, 0, 12},
      {"long float", {ctype_long, ctype_float}, 0, 0, false, false, 0, 22},
      {"short float", {ctype_short, ctype_float}, 0, 0, false, false, 0, 22},
      {"unsigned enum", {ctype_enum}, 0, cflag_unsigned, false, false, 0, 22},
      {"two base kinds", {ctype_int, ctype_double}, 0, 0, false, false, 0, 13},
      {"two adjectives", {ctype_long, ctype_short}, 0, 0, false, false, 0, 11},
      {"long double", {ctype_long_double}, 0, 0, false, false, 0, -1},
      {"inner missing count", {ctype_array, ctype_array, ctype_int}, 0, 0, false, false, 3, 10},
  };
  for (const type_case& c : cases) {
    c_type_node* chain = chain_of(c.kinds);
    chain->tag_or_count = c.first_count;
    // Gives an inner array no count. In "inner missing count" the chain then reads as int x[3][],
    // where only the outermost count could be left out.
    if (c.kinds.size() >= 2 && c.kinds[1] == ctype_array) chain->next->tag_or_count = 0;
    next_line();
    ::testing::internal::CaptureStderr();
    // The last two arguments are the quiet and the reference switch. Both are off, so a refusal
    // must also write its message.
    const bool ok = cdecl_check_type(chain, static_cast<int32_t>(c.flags), static_cast<int32_t>(c.storage),
                                     c.in_struct, c.definition, false, false);
    const std::string out = ::testing::internal::GetCapturedStderr();
    // Result and message are checked apart: a silent refusal fails the row, and so does a message
    // on an accepted type.
    EXPECT_EQ(ok, c.expected == -1) << c.what;
    EXPECT_EQ(message_of(out), c.expected) << c.what << ": " << out;
  }
}

TEST_F(DeclareChecks, QuietAndCompletion) {
  // A chain without a base type gets an int node; quiet gives the same result without a message.
  c_type_node* chain = chain_of({ctype_pointer});
  EXPECT_TRUE(cdecl_check_type(chain, 0, 0, false, false, false, false));
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->kind, ctype_int);
  c_type_node* missing = nullptr;
  // The chain is passed by reference, so even a null one can be completed: the variable receives a
  // new int node.
  EXPECT_TRUE(cdecl_check_type(missing, 0, 0, false, false, false, false));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->kind, ctype_int);
  c_type_node* bad = chain_of({ctype_void});
  ::testing::internal::CaptureStderr();
  // A plain void object is message 20 in the table above; the sixth argument suppresses the text
  // and the result is still false.
  EXPECT_FALSE(cdecl_check_type(bad, 0, 0, false, false, true, false));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // long float passes with extra_type_combinations.
  switch_block.extra_type_combinations = 1;
  // The same two kinds are refused with message 22 in TypeCombinations, where the switch is off.
  c_type_node* long_float = chain_of({ctype_long, ctype_float});
  EXPECT_TRUE(cdecl_check_type(long_float, 0, 0, false, false, false, false));
  switch_block.extra_type_combinations = 0;
}

TEST_F(DeclareChecks, IncompleteStructAndParameterArrays) {
  // The tag becomes a structure that is given no members, so the checks see an incomplete type.
  const int32_t tag = c_actions_declare_name(cs("s"), c_actions_space_tag);
  symbol_record* t = sym_fetch(tag);
  t->symbol_class = sym_class_structure;
  sym_put(t);
  const auto check = [&](std::vector<std::uint32_t> kinds, std::uint32_t storage, bool is_reference) {
    c_type_node* chain = chain_of(kinds);
    // The tag is written into struct nodes at any depth, so a pointer to the structure names the
    // same tag as a plain object.
    for (c_type_node* n = chain; n != nullptr; n = n->next)
      if (n->kind == ctype_struct) n->tag_or_count = tag;
    next_line();
    next_line();
    ::testing::internal::CaptureStderr();
    const bool ok = cdecl_check_type(chain, 0, static_cast<int32_t>(storage), false, false, false, is_reference);
    return std::make_pair(ok, message_of(::testing::internal::GetCapturedStderr()));
  };
  // An object of the incomplete structure is refused because its size is unknown. A pointer to it
  // needs no size, and an extern declaration checked as a reference may leave the type to be
  // completed later.
  EXPECT_EQ(check({ctype_struct}, 0, false), std::make_pair(false, 32));
  EXPECT_EQ(check({ctype_pointer, ctype_struct}, 0, false), std::make_pair(true, -1));
  EXPECT_EQ(check({ctype_struct}, cflag_extern, true), std::make_pair(true, -1));
  // An undefined tag number is error 32 too.
  c_type_node* untagged = chain_of({ctype_struct});
  next_line();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(cdecl_check_type(untagged, 0, 0, false, false, false, false));
  EXPECT_EQ(message_of(::testing::internal::GetCapturedStderr()), 32);
  // At parameter scope the outermost array loses its count.
  cscope_open();
  // The adjustment depends on the scope level, so the test first makes sure that the scope just
  // opened is level 1.
  ASSERT_EQ(current_scope_level(), 1);
  c_type_node* parameter = chain_of({ctype_array, ctype_int});
  parameter->tag_or_count = 5;
  EXPECT_TRUE(cdecl_check_type(parameter, 0, 0, false, false, false, false));
  // The 5 of int a[5] is overwritten in the caller's own node, since a C parameter of array type
  // is really a pointer and its count means nothing.
  EXPECT_EQ(parameter->tag_or_count, 0);
}

TEST_F(DeclareChecks, ArraySizes) {
  ::testing::internal::CaptureStderr();
  expression_node* none = nullptr;
  // A missing size, as in int a[], gives 0, which stays distinct from the -1 of a refused size.
  EXPECT_EQ(cdecl_array_size(none), 0);
  expression_node* ten = int_constant(10);
  EXPECT_EQ(cdecl_array_size(ten), 10);
  EXPECT_EQ(ten, nullptr);  // disposed
  // Counts in 64 bits, as the host's LP64 model allows.
  expression_node* wide = reference_to("4294967296", c_actions_space_literal);
  // This is 2^32, one more than 32 unsigned bits hold. The wide values come from literal texts
  // because int_constant takes only an int32_t.
  EXPECT_EQ(cdecl_array_size(wide), int64_t{4294967296});
  expression_node* widest = reference_to("9223372036854775807", c_actions_space_literal);
  // The largest count a signed 64-bit result can carry; the literal one higher is refused in the
  // cases below.
  EXPECT_EQ(cdecl_array_size(widest), INT64_MAX);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  struct size_case {
    expression_node* expr;
    int message;
  };
  const int32_t v = variable("v", chain_of({ctype_int}));
  // A use of v built by hand, with the symbol number in the right slot. Its value is not known at
  // compile time, so it cannot be an array size.
  expression_node* variable_ref = expr_new_node(true);
  variable_ref->type_of_operation = op_ref_use;
  variable_ref->type = 14;
  variable_ref->set_right_value(v);
  // Constants that are zero or negative get message 26; a variable and counts beyond the 64-bit
  // signed range get message 9.
  const std::vector<size_case> cases = {
      {int_constant(0), 26},
      {int_constant(-5), 26},
      {variable_ref, 9},
      // Beyond 63 bits: never a wrapped count.
      {reference_to("9223372036854775808", c_actions_space_literal), 9},
      {reference_to("18446744073709551615UL", c_actions_space_literal), 9},
  };
  for (const size_case& c : cases) {
    // The function takes its argument by reference and may clear it, so it works on a local copy
    // of the pointer in the const row.
    expression_node* e = c.expr;
    next_line();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cdecl_array_size(e), -1);
    EXPECT_EQ(message_of(::testing::internal::GetCapturedStderr()), c.message);
  }
}

// An array type's bytes stay within ctype_size_limit (2^60 - 1): beyond it error 179, at any
// depth of the chain; counts beyond 32 bits below it are taken.
TEST_F(DeclareChecks, ArrayBytesStayWithinTheLayoutsLimit) {
  const auto check = [&](std::vector<std::uint32_t> kinds, std::vector<int64_t> counts) {
    c_type_node* chain = chain_of(kinds);
    // Counts go to the array nodes in order and other kinds are passed over, so the single count
    // of a pointer to an array reaches the second node.
    size_t k = 0;
    for (c_type_node* n = chain; n != nullptr && k < counts.size(); n = n->next)
      if (n->kind == ctype_array) n->tag_or_count = counts[k++];
    next_line();
    ::testing::internal::CaptureStderr();
    const bool ok = cdecl_check_type(chain, 0, 0, false, false, false, false);
    return std::make_pair(ok, message_of(::testing::internal::GetCapturedStderr()));
  };
  // 2^31 elements of one byte: one more than a signed 32-bit count holds, yet far below the limit.
  EXPECT_EQ(check({ctype_array, ctype_char}, {int64_t{1} << 31}), std::make_pair(true, -1));
  // 3 * 2^32 * 8 is 3 * 2^35 bytes, still well within 2^60 - 1.
  EXPECT_EQ(check({ctype_array, ctype_array, ctype_double}, {3, int64_t{1} << 32}), std::make_pair(true, -1));
  // With one-byte elements the count equals the bytes, so this row and the next meet the limit
  // exactly and exceed it by one.
  EXPECT_EQ(check({ctype_array, ctype_char}, {ctype_size_limit}), std::make_pair(true, -1));
  EXPECT_EQ(check({ctype_array, ctype_char}, {ctype_size_limit + 1}), std::make_pair(false, 179));
  // The count alone is below the limit, but with four bytes for an int the array takes 2^61 bytes.
  EXPECT_EQ(check({ctype_array, ctype_int}, {int64_t{1} << 59}), std::make_pair(false, 179));
  // 2^62 * 8 is 2^65, which wraps to 0 in 64 bits. A test of the finished product would accept it,
  // so the overflow has to be noticed before or during the multiplication.
  EXPECT_EQ(check({ctype_array, ctype_array, ctype_char}, {int64_t{1} << 62, 8}), std::make_pair(false, 179));
  // The pointer itself is small; the array behind it is measured all the same.
  EXPECT_EQ(check({ctype_pointer, ctype_array, ctype_char}, {INT64_MAX}), std::make_pair(false, 179));
}

TEST_F(DeclareChecks, InitializerCounts) {
  // An array without a count takes the number of elements; a string its length plus one.
  c_type_node* array = chain_of({ctype_array, ctype_int});
  expression_node* four = list_of({int_constant(1), int_constant(2), int_constant(3), int_constant(4)});
  // cinit_check returns true on failure, the reverse of cdecl_check_type. The cursor is passed by
  // reference and becomes null once all the elements are used.
  EXPECT_FALSE(cinit_check(array, four, true));
  EXPECT_EQ(four, nullptr);
  EXPECT_EQ(array->tag_or_count, 4);
  c_type_node* chars = chain_of({ctype_array, ctype_char});
  expression_node* text = reference_to("\"hello\"", c_actions_space_literal);
  EXPECT_FALSE(cinit_check(chars, text, true));
  // Five characters and the terminating NUL make 6.
  EXPECT_EQ(chars->tag_or_count, 6);
  // char[3] = "abc" fits unless the NUL needs room.
  for (int nul_room : {0, 1}) {
    switch_block.initializer_needs_nul_room = static_cast<std::uint8_t>(nul_room);
    // Chain and literal are made anew in both rounds, since a check can change the chain's count
    // and use up the expression.
    c_type_node* three = chain_of({ctype_array, ctype_char});
    three->tag_or_count = 3;
    expression_node* abc = reference_to("\"abc\"", c_actions_space_literal);
    next_line();
    ::testing::internal::CaptureStderr();
    // With the switch at 1 the text needs four places and has three, which is message 62; at 0 the
    // NUL is dropped without a message.
    EXPECT_EQ(cinit_check(three, abc, true), nul_room == 1);
    EXPECT_EQ(message_of(::testing::internal::GetCapturedStderr()), nul_room == 1 ? 62 : -1);
  }
  switch_block.initializer_needs_nul_room = 0;
  // Three elements for an array of two: the leftover is the caller's error 62.
  c_type_node* two = chain_of({ctype_array, ctype_int});
  two->tag_or_count = 2;
  expression_node* three_elements = list_of({int_constant(1), int_constant(2), int_constant(3)});
  // The result is false although an element is left over; a caller has to look at the cursor as
  // well to notice the excess.
  EXPECT_FALSE(cinit_check(two, three_elements, true));
  EXPECT_NE(three_elements, nullptr);
  // A nested list with two elements for a scalar is error 62.
  c_type_node* scalar = chain_of({ctype_int});
  // The outer list has one cell, and its element is the list {1, 2}: the form int x = {{1, 2}}.
  // The excess lies in the inner list, so the check reports it itself.
  expression_node* nested = list_of({list_of({int_constant(1), int_constant(2)})});
  next_line();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(cinit_check(scalar, nested, false));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("too many initializer elements"), std::string::npos);
  // Null chain fails, empty cursor passes, void cannot be initialized.
  expression_node* none = nullptr;
  EXPECT_TRUE(cinit_check(nullptr, none, false));
  EXPECT_FALSE(cinit_check(scalar, none, false));
  expression_node* one = int_constant(1);
  EXPECT_TRUE(cinit_check(chain_of({ctype_void}), one, false));
}

TEST_F(DeclareChecks, StaticInitializersMustBeConstant) {
  const int32_t v = variable("v", chain_of({ctype_int}));
  // Builds a new reference for each use, because a successful check takes the expression and
  // clears the cursor.
  const auto reference = [&] {
    expression_node* e = expr_new_node(true);
    e->type_of_operation = op_ref_use;
    e->type = 14;
    e->set_right_value(v);
    return e;
  };
  expression_node* as_static = reference();
  ::testing::internal::CaptureStderr();
  // The third argument says that the object has static storage. Its value must be known before the
  // program runs, so reading v is refused.
  EXPECT_TRUE(cinit_check(chain_of({ctype_int}), as_static, true));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("is not constant"), std::string::npos);
  expression_node* automatic = reference();
  // An automatic object is initialized when its block is entered, so the same reference is
  // accepted.
  EXPECT_FALSE(cinit_check(chain_of({ctype_int}), automatic, false));
  EXPECT_EQ(automatic, nullptr);
}

TEST_F(DeclareChecks, Dimensions) {
  // int a[3][4]: bounds 0..2 and 0..3; int b[]: 0..0.
  c_type_node* chain = chain_of({ctype_array, ctype_array, ctype_int});
  chain->tag_or_count = 3;
  chain->next->tag_or_count = 4;
  const int32_t a = variable("a", chain);
  cdecl_set_dimensions(a, chain, 2);
  bound_pair pairs[2];
  // The list carries the room available, two pairs, and the array that sym_get_bounds fills; the
  // number of dimensions comes back in rank.
  bound_pair_list list{2, pairs};
  int32_t rank = 0;
  sym_get_bounds(a, list, rank);
  ASSERT_EQ(rank, 2);
  // The pairs hold symbol numbers, not values. Each bound is a constant symbol, and its value has
  // to be fetched from the record.
  const auto value_of = [](int32_t symbol) {
    const symbol_record* r = sym_fetch(symbol);
    EXPECT_EQ(r->symbol_class, sym_class_constant);
    return r->value;
  };
  EXPECT_EQ(value_of(pairs[0].lower), 0);
  // An upper bound is the count less one: 3 gives 2 and, for the second dimension, 4 gives 3.
  EXPECT_EQ(value_of(pairs[0].upper), 2);
  EXPECT_EQ(value_of(pairs[1].upper), 3);
  // The two bounds differ in C type: the lower is long, the upper int.
  EXPECT_EQ(ctype_of_symbol(pairs[0].lower, false)->kind, ctype_long);
  EXPECT_EQ(ctype_of_symbol(pairs[0].upper, false)->kind, ctype_int);
  c_type_node* open = chain_of({ctype_array, ctype_int});
  const int32_t b = variable("b", open);
  cdecl_set_dimensions(b, open, 1);
  bound_pair one[1];
  bound_pair_list list1{1, one};
  sym_get_bounds(b, list1, rank);
  // Symbol numbers are compared here: without a count both bounds are one and the same constant
  // symbol.
  EXPECT_EQ(one[0].upper, one[0].lower);
}

TEST_F(DeclareChecks, SpecifierQualifiers) {
  std::uint32_t q = 0;
  // Qualifiers are gathered from two words: volatile and signed from the second argument, const,
  // unsigned and static from the fourth.
  cdecl_specifier_qualifiers(ctype_int, static_cast<int32_t>(flag_volatile | flag_signed), 0,
                             static_cast<int32_t>(cflag_const | cflag_unsigned | cflag_static), q);
  EXPECT_EQ(q, ctype_qualifier_volatile | ctype_qualifier_signed | ctype_qualifier_const | ctype_qualifier_unsigned |
                   ctype_qualifier_static);
  std::uint32_t p = 0;
  cdecl_specifier_qualifiers(ctype_pointer, static_cast<int32_t>(flag_signed), 0,
                             static_cast<int32_t>(cflag_unsigned | cflag_restrict), p);
  // Signed and unsigned do not apply to a pointer and are left out, while restrict is kept.
  EXPECT_EQ(p, ctype_qualifier_restrict);
}

// --- Through the parser. ---

class Declare : public parser_fixture {
 protected:
  // Parses only the file's first unit and leaves the parser at its end (the routine still
  // defined, before the next unit hands its symbols back).
  void parse_first_unit(const std::string& text) {
    path_ = dir_.file("t.c");
    write_file(path_, text);
    // A failing ASSERT returns only from this helper; the calling test goes on and meets the
    // failure again in its own checks.
    ASSERT_EQ(Lexinit(path_.c_str()), 0);
    cscan_set_more_input(1);
    std::uint8_t errors = 0;
    std::uint8_t optimisable = 0;
    ::testing::internal::CaptureStderr();
    cparse_unit(errors, optimisable);
    // Takes the place of the text an earlier parse left, so a test sees the messages of this unit
    // alone.
    errors_ = ::testing::internal::GetCapturedStderr();
    Lexclose(path_.c_str());
  }
  // A message line; without line directives the file name is two blanks.
  static std::string line_of(const char* heading, int line, const std::string& text) {
    return std::string(heading) + ": line " + std::to_string(line) + ": file   : " + text + "\n";
  }
};

// The symbol number is the return value, and the tests take a positive one as found. The number
// also written to n is not needed.
int32_t bound(const std::string& name) {
  int32_t n = 0;
  return sym_lookup_text(cs(name.c_str()), n, 0, c_actions_space_ordinary);
}

TEST_F(Declare, FunctionDefinitionsStartTheRoutine) {
  // The declaration does not end a unit: a single cparse_unit call reads it and the definition
  // after it.
  parse_first_unit("int f();\nint f() { }\n");
  const int32_t f = bound("f");
  ASSERT_GT(f, 0);
  EXPECT_EQ(sym_fetch(f)->symbol_class, sym_class_function);
  EXPECT_EQ(sym_live_unit().unit_class, sym_class_function);
  // One character is compared by length, so the test does not depend on a terminator after the
  // name.
  EXPECT_EQ(std::string(sym_live_unit().unit_name.c, 1), "f");
  EXPECT_EQ(cunit_start_mark(), f);
  EXPECT_NE(sym_fetch(f)->prev_binding, 0);  // a new symbol over the declaration
  EXPECT_TRUE(cdecl_declaration_seen());
}

TEST_F(Declare, MainIsTheWholeName) {
  // mainly starts with main and mai is the start of main, so a comparison cut to the length of
  // either string would take one of them for the main program.
  for (const char* name : {"main", "mainly", "mai"}) {
    parser_start_clean();
    parse_first_unit(std::string("int ") + name + "() { }\n");
    const int32_t f = bound(name);
    ASSERT_GT(f, 0) << name;
    EXPECT_EQ(sym_fetch(f)->symbol_class, std::string(name) == "main" ? sym_class_main_program : sym_class_function)
        << name;
  }
}

TEST_F(Declare, StorageClassAgainstScope) {
  parse_units("register int r;\n");
  EXPECT_EQ(errors(), line_of("Error", 1, "cannot have register or automatic extern variable \"r\"."));
}

TEST_F(Declare, Redeclarations) {
  // Identical declarations stand; a different type at file level is warning 4 and goes on.
  parse_units("int x;\nint x;\ndouble y;\nint y;\n");
  // The whole output is this one line, so the repeated int x added nothing.
  EXPECT_EQ(errors(), line_of("Warning", 4, "symbol y redefined."));
  parser_start_clean();
  switch_block.redefinition_warning = 0;
  parse_units("double z;\nint z;\n");
  // The same clash becomes an error once the warning switch is 0.
  EXPECT_EQ(errors(), line_of("Error", 2, "symbol z redefined."));
  // The first half of the test got its warning without setting the switch, so 1 is put back for
  // later tests.
  switch_block.redefinition_warning = 1;
}

TEST_F(Declare, ExternThenDefinition) {
  parse_units("extern int x;\nint x;\n");
  const int32_t x = bound("x");
  ASSERT_GT(x, 0);
  // The later plain declaration takes the extern mark away; with it, x would still count as
  // defined elsewhere.
  EXPECT_EQ(sym_fetch(x)->cflags & cflag_extern, 0u);
  EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace lor::test
