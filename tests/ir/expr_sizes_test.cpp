/*
 * Builds small symbols and expression trees and checks the byte sizes, character lengths and
 * integer values worked out from them. The fixture supplies a one-routine unit, character symbols,
 * C type nodes and tree builders, and each test passes these to the queries and compares either a
 * number or the printed text of the resulting tree. A symbol's length field links the character
 * tests: a positive value is the length itself, and a negative one is the negated number of the
 * symbol that holds the length. The last case runs in a child process because it expects the call
 * to end with a failure status.
 */
#include "ir/expr_sizes.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "c_types/cpdata_type_node.hpp"
#include "decls_fixture.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "messages/message_reporter.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

class expr_sizes_test : public decls_test {
 protected:
  void SetUp() override {
    decls_test::SetUp();
    u = build_unit("@h subroutine f\n@d kind 156\n@x x = 1\n");
  }
  // Type 4 is the character type here. Pass a positive length for a constant, or -s to make symbol
  // s hold the length.
  int32_t chars(const char* name, int32_t length) {
    const int32_t s = sym(name, sym_class_variable, 4);
    sym_fetch(s)->length = length;
    return s;
  }
  // The symbol's C type: one node of the kind (its size stands for the object's).
  void give_ctype(int32_t s, ctype_kind kind) {
    // The symbol keeps a pointer into nodes, so the node has to be stored there before its address
    // is taken.
    nodes.push_back(c_type_node{});
    nodes.back().kind = kind;
    sym_fetch(s)->ctype = &nodes.back();
  }
  static expression_node* ref(int32_t s) { return expr_make_symref(s, op_ref_use); }
  static expression_node* num(int32_t v) { return expr_make_int_constant(v); }
  static expression_node* substring(int32_t s, expression_node* lower, expression_node* upper) {
    return expr_make_op(ref(s), op_substring, expr_make_op(lower, op_range, upper));
  }

  ir_unit u;
  // A deque, because push_back leaves references to its existing elements valid; with a vector, a
  // second give_ctype could leave the first symbol's ctype dangling.
  std::deque<c_type_node> nodes;
};

TEST_F(expr_sizes_test, ByteSizesOfExpressions) {
  const int32_t i = sym("i", sym_class_variable, 14);
  EXPECT_EQ(expr_byte_size(ref(i)), 4);
  EXPECT_EQ(expr_byte_size(nullptr), -1);
  // A structure reference and an array section take the size of the object's C type.
  const int32_t rec = sym("rec", sym_class_variable, 27);
  give_ctype(rec, ctype_long_double);
  EXPECT_EQ(expr_byte_size(ref(rec)), 16);
  const int32_t arr = sym("arr", sym_class_variable, 14, shape_array);
  give_ctype(arr, ctype_double);
  // The section 1:2 has elements of type 14, which take 4 bytes, while the C type given to arr
  // takes 8. The expected 8 therefore shows which of the two is used.
  expression_node* section = expr_make_op(ref(arr), op_subscript, expr_make_op(num(1), op_section, num(2)));
  section->shape = shape_array;
  EXPECT_EQ(expr_byte_size(section), 8);
  // Substrings with constant bounds.
  const int32_t c = chars("c", 10);
  // Both bounds count: 7 - 3 + 1 = 5. With the bounds swapped, 3 - 7 + 1 = -3 is raised to 0.
  EXPECT_EQ(expr_byte_size(substring(c, num(3), num(7))), 5);
  EXPECT_EQ(expr_byte_size(substring(c, num(7), num(3))), 0);
  const int32_t n = sym("n", sym_class_variable, 14);
  // One bound that is not constant makes the size unknown, -1, even though c itself has the fixed
  // length 10.
  EXPECT_EQ(expr_byte_size(substring(c, num(3), ref(n))), -1);
  // An element of a character array: the symbol's size.
  const int32_t carr = chars("carr", 6);
  sym_fetch(carr)->shape = shape_array;
  expression_node* element = expr_make_op(ref(carr), op_subscript, num(2));
  element->type = 4;
  EXPECT_EQ(expr_byte_size(element), 6);
}

TEST_F(expr_sizes_test, SymbolSizesFollowTheTypeSizes) {
  const int32_t r = sym("r", sym_class_variable, 17);
  bool constant = false;
  expression_node* length = nullptr;
  EXPECT_EQ(sym_byte_size(r, constant, false, length), 4);
  EXPECT_TRUE(constant);
  // The size of type 17 depends on this switch: 4 bytes before the change, 8 once it is 0.
  switch_block.autodouble_real_mode = 0;
  EXPECT_EQ(sym_byte_size(r, constant, false, length), 8);
  const int32_t st = sym("st", sym_class_structure, 0);
  // For a structure symbol the size in bytes is read from rank, so v reaches 24 through its
  // struct_def.
  sym_fetch(st)->rank = 24;
  const int32_t v = sym("v", sym_class_variable, 27);
  sym_fetch(v)->struct_def = st;
  EXPECT_EQ(sym_byte_size(v, constant, false, length), 24);
  const int32_t c = chars("c", 10);
  EXPECT_EQ(sym_byte_size(c, constant, false, length), 10);
  // With the third argument true the declared length of 10 is left out and the answer is 1.
  EXPECT_EQ(sym_byte_size(c, constant, true, length), 1);
  EXPECT_EQ(text(sym_size_node(c, false)), "10");
  EXPECT_EQ(sym_size_node(c, false)->type, typeoptions.size_type);
}

TEST_F(expr_sizes_test, CharacterLengthsOfSymbols) {
  const int32_t n = sym("n", sym_class_variable, 14);
  // The length held by t, whose value expression n + 1 is not constant.
  const int32_t t = sym("t", sym_class_variable, 14);
  // The flag and value_expr go together: the flag marks the symbol as defined by the expression.
  sym_fetch(t)->flags |= flag_value_is_expression;
  sym_fetch(t)->value_expr = expr_make_op(ref(n), op_add, num(1));
  const int32_t c = chars("c", -t);
  char_length l = sym_char_length(c, false);
  EXPECT_FALSE(l.constant);
  EXPECT_TRUE(l.ok);
  ASSERT_NE(l.expression, nullptr);
  EXPECT_EQ(l.expression->type_of_operation, op_intrinsic_call);  // the length of c
  l = sym_char_length(c, true);
  // The second argument true returns the defining expression in place of the intrinsic call. The
  // text puts the operator number first, so this is n + 1.
  EXPECT_EQ(text(l.expression), "(11 n 1)");
  // A length symbol marked symbolic and defined by no expression: a reference to it.
  const int32_t h = sym("h", sym_class_variable, 14);
  sym_fetch(h)->flags2 |= flags2_readonly;
  const int32_t ch = chars("ch", -h);
  l = sym_char_length(ch, false);
  EXPECT_EQ(text(l.expression), "h");
  EXPECT_FALSE(l.constant);
  // A constant value is kept in the symbol's length.
  const int32_t k = sym("k", sym_class_variable, 14);
  sym_fetch(k)->flags |= flag_value_is_expression;
  sym_fetch(k)->value_expr = num(12);
  const int32_t ck = chars("ck", -k);
  l = sym_char_length(ck, false);
  EXPECT_TRUE(l.constant);
  EXPECT_EQ(l.length, 12);
  // The query writes to the symbol: the length changes from -k to 12, so the link to k is gone
  // afterwards.
  EXPECT_EQ(sym_fetch(ck)->length, 12);
  // Fixed answers.
  EXPECT_EQ(sym_char_length(chars("c10", 10), false).length, 10);
  // A character symbol of length 0 counts as one character, unless flags2_implicit_length is set,
  // as for star below, where the length is not constant.
  EXPECT_EQ(sym_char_length(chars("c0", 0), false).length, 1);
  EXPECT_EQ(sym_char_length(sym("b", sym_class_variable, 2), false).length, 1);
  EXPECT_FALSE(sym_char_length(n, false).ok);
  const int32_t star = chars("star", 0);
  sym_fetch(star)->flags2 |= flags2_implicit_length;
  EXPECT_FALSE(sym_char_length(star, false).constant);
}

TEST_F(expr_sizes_test, CharacterLengthsOfExpressions) {
  const int32_t a = chars("a", 3), b = chars("b", 4);
  expression_node* both = expr_make_op(ref(a), op_concat, ref(b));
  both->type = 4;
  char_length l = expr_char_length(both, false);
  EXPECT_TRUE(l.constant);
  EXPECT_EQ(l.length, 7);
  const int32_t n = sym("n", sym_class_variable, 14);
  const int32_t v = chars("v", -n);
  sym_fetch(n)->flags2 |= flags2_readonly;
  expression_node* mixed = expr_make_op(ref(a), op_concat, ref(v));
  mixed->type = 4;
  l = expr_char_length(mixed, false);
  EXPECT_FALSE(l.constant);
  // The constant 3 of a and the length n of v are joined in an addition, since no single number
  // can be given.
  EXPECT_EQ(text(l.expression), "(11 3 n)");
  EXPECT_EQ(expr_constant_character_length(mixed), -1);
  EXPECT_EQ(expr_constant_character_length(both), 7);
  // Substrings: constant bounds, an upper bound of 0, no range.
  EXPECT_EQ(expr_char_length(substring(a, num(2), num(3)), false).length, 2);
  // 0 - 2 + 1 = -1, which again becomes 0.
  EXPECT_EQ(expr_char_length(substring(a, num(2), num(0)), false).length, 0);
  expression_node* whole = expr_make_op(ref(b), op_substring, nullptr);
  whole->type = 4;
  EXPECT_EQ(expr_char_length(whole, false).length, 4);
  // A non-character value is as long as its type.
  EXPECT_EQ(expr_char_length(ref(n), false).length, 4);
}

TEST_F(expr_sizes_test, LengthsGivenToSymbols) {
  const int32_t a = chars("a", 9);
  const int32_t s = chars("s", 0);
  sym_set_length_from_expr(ref(a), s);
  EXPECT_EQ(sym_fetch(s)->length, 9);
  const int32_t n = sym("n", sym_class_variable, 14);
  sym_fetch(n)->flags2 |= flags2_readonly;
  const int32_t v = chars("v", -n);
  const int32_t w = chars("w", 0);
  sym_set_length_from_expr(ref(v), w);
  // A length that is not constant is stored as a negated symbol number. The assertion on holder
  // comes before the fetches, which need a valid symbol number.
  const int32_t holder = -sym_fetch(w)->length;
  ASSERT_GT(holder, 0);
  EXPECT_NE(sym_fetch(holder)->flags & flag_value_is_expression, 0u);
  EXPECT_EQ(text(sym_fetch(holder)->value_expr), "n");
}

TEST_F(expr_sizes_test, IntegerValuesOfConstants) {
  int32_t v = -1;
  EXPECT_TRUE(expr_fold_to_int(num(7), v));
  EXPECT_EQ(v, 7);
  const int32_t n = sym("n", sym_class_variable, 14);
  EXPECT_FALSE(expr_fold_to_int(ref(n), v));
  // A failed fold overwrites the output with 0, so the earlier 7 does not survive; callers must go
  // by the returned bool.
  EXPECT_EQ(v, 0);
  bool not_constant = false;
  expression_node* reference = nullptr;
  // Symbol 0 stands for no symbol: the second argument true makes it the constant 1, false makes
  // it not constant.
  EXPECT_EQ(sym_constant_value(0, true, not_constant, reference), 1);
  EXPECT_FALSE(not_constant);
  sym_constant_value(0, false, not_constant, reference);
  EXPECT_TRUE(not_constant);
  EXPECT_EQ(sym_constant_value(constant(42), false, not_constant, reference), 42);
  EXPECT_FALSE(not_constant);
  const int32_t e = sym("e", sym_class_variable, 14);
  sym_fetch(e)->flags |= flag_value_is_expression;
  sym_fetch(e)->value_expr = num(5);
  EXPECT_EQ(sym_constant_value(e, false, not_constant, reference), 5);
  sym_constant_value(n, false, not_constant, reference);
  EXPECT_TRUE(not_constant);
  // When the value is not constant, the last argument receives a reference to the symbol for use
  // in its place.
  EXPECT_EQ(text(reference), "n");
  EXPECT_EQ(sym_element_type_code(n), 14);
  EXPECT_EQ(sym_element_type_code(0), 0);
}

TEST_F(expr_sizes_test, TooLargeIsReportedOnTheDeclaration) {
  const int32_t big = sym("big", sym_class_variable, 14);
  u["d"]->stmt_expression = expr_make_op(nullptr, op_decl_item, nullptr);
  // The declaration statement d lists big, giving the report a statement to be placed on.
  u["d"]->stmt_expression->set_right_node(expr_make_op(expr_make_symref(big, op_ref_list), op_list, nullptr));
  // Taken before the call so that only the difference is tested, whatever was counted earlier.
  const int32_t before = msg_class_count(1);
  sym_report_too_large(big);
  EXPECT_EQ(msg_class_count(1), before + 1);
}

TEST_F(expr_sizes_test, MemberChainWithoutAReferenceStops) {
  child_result r = run_in_child([] {
    expression_node* base = expr_new_node(true);
    // The subscript has array shape but no left operand, so the walk down from the member node
    // meets no symbol reference.
    base->type_of_operation = op_subscript;
    base->shape = shape_array;
    expression_node* m = expr_new_node(true);
    m->type_of_operation = op_member;
    m->set_left_node(base);
    const expression_node* out = nullptr;
    expr_size_find_array_member(m, out);
  });
  EXPECT_NE(r.status, 0);
  // Both streams are joined, so the text is found whichever one it was written to.
  EXPECT_NE((r.out + r.err).find("No RETURN encountered in function: Computeexprsize_findarraysv7e4j"),
            std::string::npos)
      << r.out << r.err;
}

}  // namespace
}  // namespace lor::test
