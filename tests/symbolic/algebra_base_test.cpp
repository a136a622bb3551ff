// Algebra terms and signatures: the hash rule bit for bit, the flags, equality, negation in place,
// the variable queries, the integer helpers and the counters.
#include <gtest/gtest.h>

#include <string>

#include "c_layer/ctypeexpr.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/hash_mix.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/typed_constant.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_fixture.hpp"

namespace lor {
namespace {

using test::algebra_test;

TEST(hash_mix_pair_test, given_vectors) {
  EXPECT_EQ(hash_mix_pair(1, 2), 0u);
  // Doubling all ones gives 0xFFFFFFFE; the top bit shifted out flips bit 4, giving 0xFFFFFFEE,
  // and the two low bits come out clear, hence 0xFFFFFFEC.
  EXPECT_EQ(hash_mix_pair(0xFFFFFFFFu, 0), 0xFFFFFFECu);
  // The top bit of a feeds bit 4; mark 8 of a shifts into bit 4 as well.
  EXPECT_EQ(hash_mix_pair(0x80000000u, 0), 0x10u);
  EXPECT_EQ(hash_mix_pair(8, 0), 0x10u | 8u);
}

// A positive value enters the hash as itself, while zero and negative ones enter as 12345 minus
// the value. For 1 the result is (2912 << 1) ^ 16 = 5824 ^ 16 = 5840.
TEST_F(algebra_test, constants_hash_through_12345_minus_value) {
  // 182 << 4 = 2912 mixed with 1 << 4, with 12345 << 4 (for 0), with 12346 << 4 (for -1).
  EXPECT_EQ(alg_signature(alg_make_node(1, 14)), 5840u);
  // 12345 << 4 is 197520, and 5824 ^ 197520 = 202064.
  EXPECT_EQ(alg_signature(alg_make_node(0, 14)), 202064u);
  EXPECT_EQ(alg_signature(alg_make_node(-1, 14)), hash_mix_pair(2912, 12346u << 4));
  expression_node* zero = alg_make_node(0, 14);
  expression_node* other = alg_make_node(12345, 14);
  // 0 is hashed as 12345 - 0, the same as the constant 12345, so the two collide. Equal signatures
  // therefore don't prove equal terms, and alg_exprs_equal has to compare the values too.
  EXPECT_EQ(alg_signature(zero), alg_signature(other));
  EXPECT_FALSE(alg_exprs_equal(zero, other));
  EXPECT_TRUE(alg_exprs_equal(zero, alg_make_node(0, 14)));
  EXPECT_FALSE(alg_exprs_equal(zero, alg_make_node(0, 13)));  // type codes differ
}

TEST_F(algebra_test, symbol_references_and_sums_hash_from_their_operands) {
  expression_node* x = term("x");
  // A reference mixes its operator, 1, with the symbol number plus one, both shifted left by 4 to
  // leave the low four bits to flags and marks.
  const std::uint32_t hx = hash_mix_pair(1u << 4, static_cast<std::uint32_t>(sym("x") + 1) << 4);
  EXPECT_EQ(alg_signature(x), hx);
  expression_node* s = term("x + 1");
  // The operator 11 is mixed with the left operand's signature first and the result with the right
  // one's; 5840 is the signature of the constant 1. Mixing in sequence is what makes x + 1 and 1 +
  // x differ.
  EXPECT_EQ(alg_signature(s), hash_mix_pair(hash_mix_pair(11u << 4, hx), 5840u));
  // Operand order matters; equal trees hash alike.
  EXPECT_NE(alg_hash_of(term("x + 1")), alg_hash_of(term("1 + x")));
  EXPECT_EQ(alg_hash_of(term("x * y + 3")), alg_hash_of(term("x * y + 3")));
}

TEST_F(algebra_test, call_flags) {
  struct row {
    const char* text;
    bool call;
  } rows[] = {
      {"f(x)", true},       // a callee without the attribute bit
      {"h(x)", false},      // a callee the C layer may call through operator 254
      {"MIN(x, 1)", false}, // an intrinsic without side effects
      {"f(x) + 1", false},  // the flag is not passed upward
      {"x", false},
  };
  // alg_is_constant_expr tells only whether the node lacks the call flag, so a plain variable such
  // as x passes as constant here.
  for (const row& r : rows) EXPECT_EQ(!alg_is_constant_expr(term(r.text)), r.call) << r.text;
  // The same callee reached through another node is flagged.
  expression_node* call = term("h(x)");
  // The callee is now an operator node instead of a direct reference, so h loses its exemption.
  // The tree was edited by hand, so the flag shows only after the rehash.
  call->left.set_node(expr_make_op(nullptr, op_deref, call->left.node()));
  alg_rehash_tree(call);
  EXPECT_FALSE(alg_is_constant_expr(call));
  // An intrinsic whose attribute word carries 0x10000 (the C operators with side effects).
  expression_node* inc = expr_make_call_n(intrinsic_op_postinc, 1, term("x"));
  alg_hash_expr(inc);
  EXPECT_FALSE(alg_is_constant_expr(inc));
  EXPECT_TRUE(alg_is_infinity_flagged(alg_make_infinity(1)));
}

// The marks belong to the signature word but not to the hash proper: they are set and cleared on a
// node by separate calls, survive a rehash of that node and reach the parent when it is hashed.
TEST_F(algebra_test, division_marks_pass_upward_and_flags_do_not) {
  expression_node* q = term("x / 2");
  EXPECT_EQ(alg_set_rational_mark(q, false) & alg_sig_rational_mark, alg_sig_rational_mark);
  EXPECT_TRUE(alg_has_rational_mark(q));
  EXPECT_FALSE(alg_has_integral_mark(q));
  alg_set_integral_mark(q, false);
  alg_hash_expr(q);  // a rehash keeps the node's own marks
  EXPECT_TRUE(alg_has_rational_mark(q));
  EXPECT_TRUE(alg_has_integral_mark(q));
  expression_node* s = expr_make_op(q, op_add, term("y"));
  alg_hash_expr(s);
  // Only q was marked, so finding both marks on the sum shows that they came up from its operand.
  EXPECT_EQ(alg_signature(s) & alg_sig_division_marks, alg_sig_division_marks);
  // True as the second argument takes the mark away, where false above set it.
  alg_set_rational_mark(q, true);
  EXPECT_FALSE(alg_has_rational_mark(q));
  alg_clear_division_marks(q);
  EXPECT_EQ(alg_signature(q) & alg_sig_flag_bits, 0u);
  // The call flag is bit 0 and the infinity flag bit 1, the two bits that hash_mix_pair drops,
  // which is why flags stay on their own node.
  EXPECT_EQ(alg_sig_set_call_flag(16), 17u);
  EXPECT_EQ(alg_sig_set_infinity_flag(16), 18u);
  alg_clear_signatures(s);
  EXPECT_EQ(alg_signature(s), 0u);
  // q is the left operand of s, so this shows that clearing goes down the whole tree.
  EXPECT_EQ(alg_signature(q), 0u);
}

// Equality is structural: operand order counts, and x + y differs from y + x. An infinity is not
// equal even to another of the same sign, so callers can't use this test to recognise one.
TEST_F(algebra_test, equality) {
  struct row {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {
      {"x + y * 2", "x + y * 2", true}, {"x + y", "y + x", false}, {"a(i)", "a(i)", true},
      {"MIN(x, 1)", "MIN(x, 1)", true}, {"MIN(x, 1)", "MAX(x, 1)", false}, {"inf", "inf", false},
      {"-inf", "-inf", false},          {"[1 : 2]", "[1 : 2]", true},     {"x", "y", false},
  };
  for (const row& r : rows) EXPECT_EQ(alg_exprs_equal(term(r.a), term(r.b)), r.equal) << r.a << " vs " << r.b;
  // Two null terms are equal; a term and null are not.
  EXPECT_TRUE(alg_exprs_equal(nullptr, nullptr));
  // Typed literals (265) compare the 32 bytes of their constants.
  typed_constant c1, c2, c3;
  tc_set_word(c1, 7, 5);
  tc_set_word(c2, 7, 5);
  tc_set_word(c3, 6, 5);
  // The node holds a pointer to the constant, not a copy, so c1, c2 and c3 must outlive the nodes.
  auto literal = [](typed_constant* c) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op_typed_literal;
    n->set_right_pointer(c);
    n->type = 18;
    alg_hash_expr(n);
    return n;
  };
  EXPECT_TRUE(alg_exprs_equal(literal(&c1), literal(&c2)));
  EXPECT_FALSE(alg_exprs_equal(literal(&c1), literal(&c3)));
  // Only the operator goes into the signature of a typed literal, so its constant has to be
  // compared separately.
  EXPECT_EQ(alg_signature(literal(&c1)), 265u << 4);
  EXPECT_FALSE(alg_exprs_equal(term("x"), nullptr));
}

// The sign goes as far down as it can: into each addend of a sum, the right factor of a product,
// the numerator of a quotient. A range negates and swaps its bounds, [2 : 5] becoming -5 : -2, so
// that the lower one stays first. The term inf is left as it is, while -inf turns into +inf.
TEST_F(algebra_test, negation_in_place) {
  struct row {
    const char* text;
    const char* negated;
  } rows[] = {
      {"3 * x", "3*(x*(-1))"}, {"x / 3", "x*(-1)/3"}, {"x", "x*(-1)"},     {"[2 : 5]", "(-5):(-2)"},
      {"x + 4", "x*(-1)+(-4)"}, {"inf", "inf"},       {"-inf", "+inf"},    {"7", "(-7)"},
  };
  for (const row& r : rows) {
    expression_node* n = alg_negate(term(r.text), 0);
    EXPECT_EQ(test::print_term(n), r.negated) << r.text;
    EXPECT_TRUE(test::signatures_current(n)) << r.text;
  }
  // A long sum negates without a deep call stack.
  expression_node* sum = term("x");
  // Each step puts the old sum on the left, which makes a tree 100000 levels deep; recursing once
  // per level could exhaust the stack.
  for (int32_t i = 0; i < 100000; ++i) sum = expr_make_op(sum, op_add, alg_make_node(1, 14));
  alg_rehash_tree(sum);
  sum = alg_negate(sum, 0);
  // The outermost right operand was the constant 1, so -1 shows that the addends themselves were
  // negated.
  EXPECT_EQ(sum->right_node()->left.value(), -1);
}

TEST_F(algebra_test, variables_degrees_and_substitution) {
  expression_node* x = term("x");
  EXPECT_EQ(alg_var_degree(term("x ** 3"), x), 3);
  EXPECT_EQ(alg_var_degree(term("x * y"), x), 1);
  // A symbolic exponent gives no known degree, so the answer is 0, the same as for a term without
  // x.
  EXPECT_EQ(alg_var_degree(term("x ** n"), x), 0);
  EXPECT_EQ(alg_var_degree(term("y + 2"), x), 0);
  EXPECT_EQ(alg_var_degree(term("x"), term("3")), 0);
  expression_node* e = term("x * y + a(x)");
  EXPECT_TRUE(alg_contains_var(e, x));
  EXPECT_FALSE(alg_contains_var(e, term("z")));
  // Both occurrences are replaced, the one in the subscript included. The result tells whether
  // anything was replaced, so the second call below returns false: no x is left.
  EXPECT_TRUE(alg_substitute_var(e, x, term("z + 1")));
  alg_rehash_tree(e);
  EXPECT_EQ(test::print_term(e), "(z+1)*y+a[z+1]");
  EXPECT_FALSE(alg_substitute_var(e, x, term("0")));
}

TEST_F(algebra_test, loop_nodes) {
  test::ir_unit u = test::build_unit("@l do i = 1, n\n@a x = 1\nenddo\n", {1});
  block_record* loop = u.loops.at("l");
  expression_node* ci = alg_make_ci_node(loop);
  EXPECT_EQ(ci->type_of_operation, op_loop_index);
  // A loop index node is identified by its block's number, so nodes made separately for one loop
  // hash alike.
  EXPECT_EQ(alg_signature(ci), hash_mix_pair(177u << 4, static_cast<std::uint32_t>(block_ptr_to_num(loop, false)) << 4));
  expression_node* e = expr_make_op(ci, op_add, alg_make_node(1, 14));
  alg_hash_expr(e);
  EXPECT_TRUE(alg_refers_to_loop(e, loop));
  EXPECT_FALSE(alg_refers_to_loop(e, u.unit_block));
  EXPECT_TRUE(alg_contains_var(e, alg_make_ci_node(loop)));
  EXPECT_EQ(alg_degree_in(e, 0, loop), 1);
  EXPECT_EQ(alg_enclosing_loop(u["a"]->block), loop);
  // Outside all loops the answer is the root block rather than null.
  EXPECT_EQ(alg_enclosing_loop(u.unit_block), current_unit_globals.root_block);
  EXPECT_EQ(alg_common_loop(u["a"]->block, loop), loop);
  // A null block has no common loop with anything, and the result is null.
  EXPECT_EQ(alg_common_loop(nullptr, loop), nullptr);
}

TEST_F(algebra_test, constant_tests) {
  int32_t v = 0;
  expression_node* c = alg_make_node(7, 17);  // a constant of a real type
  EXPECT_TRUE(alg_get_constant(c, v));
  EXPECT_EQ(v, 7);
  v = 0;
  // The return value alone says whether the constant is of integer type: v is reset to 0 first, so
  // the 7 found afterwards was written by the call that returned false.
  EXPECT_FALSE(alg_get_integer_constant(c, v));
  EXPECT_EQ(v, 7);  // written for every constant
  EXPECT_TRUE(alg_is_integer_constant_value(alg_make_node(3, 14), 3));
  EXPECT_FALSE(alg_is_integer_constant_value(alg_make_node(3, 14), 4));
  EXPECT_TRUE(alg_get_divisor_constant(term("x / 4"), v));
  EXPECT_EQ(v, 4);
  EXPECT_FALSE(alg_get_divisor_constant(term("x / y"), v));
  // 5 is no valid sign, so the -1 below must have been written by the call.
  int32_t sign = 5;
  EXPECT_TRUE(alg_get_infinity_sign(term("-inf"), sign));
  EXPECT_EQ(sign, -1);
  EXPECT_TRUE(alg_is_literal_constant(c));
  EXPECT_FALSE(alg_is_literal_constant(term("inf")));
  EXPECT_FALSE(alg_get_constant(nullptr, v));
  expression_node *a = nullptr, *b = nullptr;
  // The right operand of an intrinsic call is its argument list, and that list, not the call, is
  // what the argument helpers take.
  expression_node* two = term("MIN(x, 2)")->right_node();
  EXPECT_TRUE(alg_two_arguments(two, a, b));
  EXPECT_EQ(b->left.value(), 2);
  EXPECT_FALSE(alg_single_argument(two, a));
  EXPECT_TRUE(alg_single_argument(term("ABS(y)")->right_node(), a));
  // A constant keeps its value in the left operand, a symbol reference its symbol in the right
  // one.
  EXPECT_EQ(a->right.value(), sym("y"));
}

TEST_F(algebra_test, splice_path_removes_and_rehashes) {
  // x + (y + z): remove z along right operands; y + z loses it and becomes y.
  expression_node* e = term("x + (y + z)");
  expression_node* z = e->right_node()->right_node();
  // The operand is cleared before z is freed, so the tree never points to a freed node.
  e->right_node()->right.clear();
  expr_free_node(z);
  alg_splice_path(e, e->right_node(), false, true);
  expression_node* root = e;
  alg_splice_path(root, root->right_node(), true, true);
  EXPECT_EQ(test::print_term(root), "x+y");
  // The copy is hashed from scratch; equal signatures show that splicing brought those along the
  // path up to date.
  expression_node* copy = expr_copy(root);
  alg_rehash_tree(copy);
  EXPECT_EQ(alg_signature(root), alg_signature(copy));
  // A target with both operands stays.
  alg_splice_path(root, root, true, true);
  EXPECT_EQ(test::print_term(root), "x+y");
}

// The C types must be set on the symbols before the terms are matched, as they decide whether a
// conversion is needed.
TEST_F(algebra_test, type_matching_converts_only_what_differs) {
  ctype_set_for_symbol(test::ir_typed_variable(unit, "r", 17), ctype_conversion_node(ctconv_float), true);
  ctype_set_for_symbol(sym("x"), ctype_conversion_node(ctconv_int), true);
  ctype_set_for_symbol(sym("y"), ctype_conversion_node(ctconv_int), true);
  expression_node* x = term("x");
  alg_match_ctype(x, term("y"), 0);  // int to int: nothing
  EXPECT_EQ(x->type_of_operation, op_ref_use);
  // The caller's pointer itself is changed: x now points to the cast, with the old reference as
  // its right operand.
  alg_match_ctype(x, term("r"), 0);  // int to float: a conversion over the term
  EXPECT_EQ(x->type_of_operation, op_cast);
  EXPECT_EQ(x->right_node()->type_of_operation, op_ref_use);
  EXPECT_TRUE(test::signatures_current(x));
  expression_node* none = nullptr;
  // A null term stays null; no conversion is built over nothing.
  alg_match_ctype(none, term("r"), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(algebra_test, integer_helpers_and_counters) {
  EXPECT_EQ(alg_isqrt(250000), 500);
  EXPECT_EQ(alg_isqrt(0), 0);
  EXPECT_EQ(alg_isqrt(-4), 0);
  EXPECT_EQ(alg_isqrt(1), 1);
  // 2147395600 is 46340 squared, the largest square that fits in 32 signed bits; 46341 squared is
  // 2147488281.
  EXPECT_EQ(alg_isqrt(2147395600), 46340);
  const int32_t r = alg_isqrt(2147483647);
  // The root of 2147483647 is about 46340.95, so rounding either down or to the nearest is
  // accepted.
  EXPECT_TRUE(r == 46340 || r == 46341);
  // The result is not negative whatever the signs, and a zero operand gives the absolute value of
  // the other.
  EXPECT_EQ(alg_gcd(12, -18), 6);
  EXPECT_EQ(alg_gcd(-7, 0), 7);
  EXPECT_EQ(alg_gcd(1, 0), 1);
  int32_t id = 0;
  alg_new_id(id);
  EXPECT_EQ(id, 1);
  alg_new_id(id);
  EXPECT_EQ(id, 2);
  char field[8];
  // Each call advances the counter, so after these eleven the next one writes 12, in decimal and
  // padded with zeros to fill the field. The name takes all 8 characters with no terminator, hence
  // the explicit length when it is read.
  for (int32_t k = 0; k < 11; ++k) alg_numbered_name(cs("T"), field, 8);
  alg_numbered_name(cs("T"), field, 8);
  EXPECT_EQ(std::string(field, 8), "T0000012");
  char small[2] = {'?', '?'};
  // The prefix fills the field, so no digit of the counter is written.
  alg_numbered_name(cs("AB"), small, 2);
  EXPECT_EQ(std::string(small, 2), "AB");
  EXPECT_EQ(std::string(alg_digit_table(), 16), "0123456789ABCDEF");
  // These two are only run; no result is checked.
  alg_empty_hook();
  alg_trace_hook(1, 2, 3, 4, 5);
}

// This is a plain TEST without the fixture, so the body starts the algebra itself. 12345 stands
// where the block should be, and hashing must stop with the internal error because it needs that
// block's number.
TEST(algebra_base_death_test, hashing_a_loop_node_without_a_block_stops) {
  test::expect_internal_error_in_ir("blk_ptr_to_num", [] {
    test::start_algebra();
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op_loop_index;
    n->set_left_value(12345);
    alg_hash_expr(n);
  });
}

}  // namespace
}  // namespace lor
