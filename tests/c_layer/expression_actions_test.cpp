// The expression actions: operator translation, result C types per operator family, expression
// lists, the initializer copy and the pointer-analysis notes.
#include <gtest/gtest.h>

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/initmgr.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/switch_block.hpp"
#include "ir/exprutil.hpp"
#include "parser_test_support.hpp"

namespace lor {
namespace {

// Calls the expression actions directly on small type chains and trees, and parses C texts where
// whole declarations or functions are needed. The type tests build operands with node() and
// compare the result by kind, by qualifiers or by pointer identity, because some results are an
// operand's own chain and others are new nodes. The list and copy tests walk the left and right
// links of the nodes they get back. The initializer copy runs between initmgr_begin() and
// initmgr_end().
c_type_node* node(std::uint32_t kind, std::uint32_t qualifiers = 0, c_type_node* next = nullptr) {
  c_type_node* n = ctype_new_node(false);
  n->kind = kind;
  n->qualifiers = qualifiers;
  n->next = next;
  return n;
}

class ExpressionActions : public test::parser_fixture {};

TEST_F(ExpressionActions, TranslationTables) {
  struct row {
    int32_t code, ir, pseudo;
  } rows[] = {{cop_paren, op_paren, 0},
              {cop_call, op_call, 0},
              {cop_comma, op_list, 0},
              {cop_cast, op_cast, 0},
              {cop_assign, op_assign, 499},
              {cop_constant, op_constant, 0},
              {cop_add_assign, op_unused, 500},
              {cop_bit_xor_assign, op_unused, 509},
              {cop_postinc, op_unused, 495},
              {cop_predec, op_unused, 498},
              {cop_concat, op_concat, 0},
              {cop_alignof, op_unused, 713},
              {cop_reserved, op_unused, 0},
              {cop_range, op_range, 0},
              {cop_first - 1, op_unused, 0},
              {cop_last + 1, op_unused, 0}};
  // Add-assign has no operator of its own and is known only by its pseudo-intrinsic, 500, whereas
  // plain assign has both. Codes just below cop_first and just above cop_last must yield op_unused
  // and 0 instead of reading outside the tables.
  for (const row& r : rows) {
    EXPECT_EQ(ir_operator_of_c_operator(r.code), r.ir) << r.code;
    EXPECT_EQ(pseudo_intrinsic_of_c_operator(r.code), r.pseudo) << r.code;
  }
}

TEST_F(ExpressionActions, ResultTypesOfArithmetic) {
  struct row {
    const char* name;
    int32_t code;
    std::uint32_t left, left_q, right, right_q, kind, kind_q;
  } rows[] = {
      {"short + short", cop_add, ctype_short, 0, ctype_short, 0, ctype_int, 0},
      {"int + unsigned", cop_add, ctype_int, 0, ctype_int, ctype_qualifier_unsigned, ctype_int, ctype_qualifier_unsigned},
      {"unsigned + int", cop_add, ctype_int, ctype_qualifier_unsigned, ctype_int, 0, ctype_int, ctype_qualifier_unsigned},
      {"long + unsigned", cop_add, ctype_long, 0, ctype_int, ctype_qualifier_unsigned, ctype_long, 0},
      {"float * float", cop_multiply, ctype_float, 0, ctype_float, 0, ctype_float, 0},
      {"char < char", cop_lt, ctype_char, 0, ctype_char, 0, ctype_int, 0},
      {"char << long", cop_left_shift, ctype_char, 0, ctype_long, 0, ctype_int, 0},
      {"~ short", cop_complement, ctype_int, 0, ctype_short, 0, ctype_int, 0},
      {"- char", cop_negate, ctype_int, 0, ctype_char, 0, ctype_int, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The unary rows carry their operand on the right. A long holds all values of a 32-bit
    // unsigned int, so long + unsigned stays signed. A shift takes its type from the promoted left
    // operand alone, so char << long is int.
    const c_type_node* t = cexpr_result_ctype(r.code, node(r.left, r.left_q), node(r.right, r.right_q));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, r.kind);
    EXPECT_EQ(t->qualifiers & ctype_qualifier_unsigned, r.kind_q);
  }
  switch_block.float_to_double = 1;
  EXPECT_EQ(cexpr_result_ctype(cop_multiply, node(ctype_float), node(ctype_float))->kind, ctype_double);
  // A compound assignment gets no result type from this function: it returns null, which a caller
  // has to expect.
  EXPECT_EQ(cexpr_result_ctype(cop_multiply_assign, node(ctype_int), node(ctype_int)), nullptr);
}

TEST_F(ExpressionActions, ResultTypesOfPointers) {
  c_type_node* char_pointer = node(ctype_pointer, 0, node(ctype_char));
  // The pointer operand's own chain comes back, not a copy, so a change to the result would also
  // change the operand.
  EXPECT_EQ(cexpr_result_ctype(cop_add, node(ctype_int), char_pointer), char_pointer);
  EXPECT_EQ(cexpr_result_ctype(cop_minus, char_pointer, node(ctype_int)), char_pointer);
  // A pointer difference is long when pointers and ints differ in size, int when they do not.
  EXPECT_EQ(cexpr_result_ctype(cop_minus, char_pointer, char_pointer)->kind, ctype_long);
  switch_block.c_pointer_size = 4;
  EXPECT_EQ(cexpr_result_ctype(cop_minus, char_pointer, char_pointer)->kind, ctype_int);
  // The address of a decayed designator is that pointer with its count word cleared.
  c_type_node* decayed = node(ctype_pointer, 0, node(ctype_function));
  decayed->tag_or_count = 1;
  // The count of 1 marks a pointer that came from a function or array designator. Taking its
  // address adds no further level, unlike char_pointer below, which gets a new pointer node in
  // front.
  EXPECT_EQ(cexpr_result_ctype(cop_address, nullptr, decayed), decayed);
  EXPECT_EQ(decayed->tag_or_count, 0);
  c_type_node* address = cexpr_result_ctype(cop_address, nullptr, char_pointer);
  EXPECT_EQ(address->kind, ctype_pointer);
  EXPECT_EQ(address->next, char_pointer);
  // A member of a const structure is const; the member's own chain keeps its qualifiers.
  c_type_node* member = node(ctype_int);
  // The const has to go on a copy. The member's chain belongs to the structure's declaration, and
  // a change there would make the member const in non-const objects too.
  const c_type_node* m = cexpr_result_ctype(cop_member, node(ctype_struct, ctype_qualifier_const), member);
  EXPECT_EQ(m->qualifiers & ctype_qualifier_const, ctype_qualifier_const);
  EXPECT_EQ(member->qualifiers, 0u);
  EXPECT_EQ(cexpr_result_ctype(cop_indirection, nullptr, char_pointer)->kind, ctype_char);
}

TEST_F(ExpressionActions, ListsAndTheirTailCache) {
  expression_node* list = nullptr;
  for (int32_t i = 1; i <= 3; ++i) list = cexpr_list_append_tail(list, expr_make_int_constant(i));
  int32_t values = 0;
  // Builds a decimal number from the elements, 1, 12, 123, so one comparison proves both order and
  // completeness.
  for (expression_node* c = list; c != nullptr; c = c->right_node()) values = values * 10 + c->left_node()->left_value();
  EXPECT_EQ(values, 123);
  // The head cell keeps a link to the last cell in scratch0, which lets an append find the end
  // without walking the list.
  EXPECT_EQ(list->scratch0.node()->left_node()->left_value(), 3);
  // A cell is linked in as it stands.
  expression_node* joined = cexpr_list_append(cexpr_list_append(nullptr, expr_make_int_constant(9)), list);
  // The second argument is already a list cell, so it becomes the tail directly; wrapped in
  // another cell it would be a nested list.
  EXPECT_EQ(joined->right_node(), list);
}

TEST_F(ExpressionActions, InitializerCopyOfDeepLeftNesting) {
  initmgr_begin();
  expression_node* tree = expr_make_int_constant(0);
  // Each step puts the tree so far on the left, giving 25 additions nested to the left with 1 to
  // 25 on their right sides and 0 at the bottom.
  for (int32_t i = 1; i <= 25; ++i) tree = expr_make_op(tree, op_add, expr_make_int_constant(i));
  expression_node* copy = cexpr_copy_to_initializer_pool(tree);
  int32_t sum = 0;
  int32_t nodes = 0;
  const expression_node* e = copy;
  for (; e->type_of_operation == op_add; e = e->left_node()) {
    EXPECT_NE(e, tree);
    sum += e->right_node()->left_value();
    ++nodes;
  }
  EXPECT_EQ(nodes, 25);
  // 1 + 2 + ... + 25 = 25 * 26 / 2 = 325, so no operand was lost or copied twice.
  EXPECT_EQ(sum, 325);
  EXPECT_EQ(cexpr_copy_to_initializer_pool(nullptr), nullptr);
  initmgr_end();
}

TEST_F(ExpressionActions, AddressNotesAndKeptSideEffects) {
  // The assignment inside sizeof is not evaluated in C, so it is allowed in a file-level
  // initializer and must give no message.
  parse_units(
      "int a[4]; int *p; int x; int n = sizeof(x = 1);\n"
      "void f(void) { int *q; q = a; *p = 1; q = &x; x++; }\n");
  EXPECT_EQ(errors(), "");
  // a decays and x has its address taken; p is dereferenced. The lists hold them, the query stays
  // conservative.
  EXPECT_FALSE(ptr_address_taken_list().empty());
  EXPECT_FALSE(ptr_address_valued_list().empty());
  EXPECT_TRUE(ptr_symbol_is_address_taken(ptr_address_valued_list().front()));
}

TEST_F(ExpressionActions, HostVaArgAndOffsetofParseAndType) {
  // The typedef t checks the offset while parsing: d is aligned to 8 bytes after c, so the array
  // has 1 element. Another offset would make the size -1, and the refusal would show in errors().
  parse_units(
      "typedef __builtin_va_list va_list;\n"
      "struct s { char c; double d; };\n"
      "typedef char t[__builtin_offsetof(struct s, d) == 8 ? 1 : -1];\n"
      "double g(int n, ...) { va_list ap; double d; __builtin_va_start(ap, n);\n"
      "  d = __builtin_va_arg(ap, double); __builtin_va_end(ap); return d; }\n");
  EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace lor
