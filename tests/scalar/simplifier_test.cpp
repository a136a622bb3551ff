// The expression simplifier on tables of typed trees: the linear forms (sums, products, exact
// quotients), the operator rules, the rewrite rules and the folding of relations, logical
// operators and intrinsic calls, with the safe forms where the rules would change what C computes.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/switch_block.hpp"
#include "scalar/simplify_folding.hpp"
#include "scalar/simplify_rules.hpp"
#include "simplifier_fixture.hpp"
#include "support/ir_c_evaluator.hpp"

namespace lor::test {
namespace {

constexpr int32_t all = simplify_all_permissions;
// An empty mask still lets through rewrites that hold for all floating values, such as -(-d) to d;
// the bits permit those that may change a floating result.
constexpr int32_t none = 0;

// One row of a table. The tree is given as a function, so it is built just before its check, and
// expected is in the notation of the fixture's text.
struct expectation {
  const char* what;
  std::function<expression_node*()> tree;
  int32_t mask;
  const char* expected;
};

class SimplifierTable : public simplifier_test {
 protected:
  void check(const std::vector<expectation>& cases) {
    for (const expectation& c : cases) {
      expression_node* t = c.tree();
      // The text has to be taken first, because simplified rewrites the tree and then frees it.
      const std::string before = text(t);
      EXPECT_EQ(simplified(t, c.mask), c.expected) << c.what << ": " << before << " under mask " << c.mask;
    }
  }
};

// A quotient is divided out when the divisor goes into each coefficient and the constant: (4i + 2)
// / 2 gives 2i + 1. With 4i + 3 it must stay, since for i = -1 C computes -1 / 2 = 0 where 2i + 1
// would give -1. A real x + 0 needs bit 0x40 because -0.0 + 0 is +0.0, so dropping the zero
// changes the sign.
TEST_F(SimplifierTable, LinearForms) {
  check({
      {"x + 0", [] { return op(v("i"), op_add, k(0)); }, all, "i"},
      {"x * 1", [] { return op(v("i"), op_multiply, k(1)); }, all, "i"},
      {"x / 1", [] { return op(v("i"), op_divide, k(1)); }, all, "i"},
      {"+x", [] { return un(8, v("i")); }, all, "i"},
      {"-(-x) int", [] { return un(op_negate, un(op_negate, v("i"))); }, all, "i"},
      {"-(-x) double", [] { return un(op_negate, un(op_negate, v("d"))); }, none, "d"},
      {"real x + 0 without 0x40", [] { return op(v("d"), op_add, k(0)); }, none, "(d+0)"},
      {"real x + 0 with 0x40", [] { return op(v("d"), op_add, k(0)); }, 0x40, "d"},
      {"2x + 3x", [] { return op(op(k(2), op_multiply, v("i")), op_add, op(k(3), op_multiply, v("i"))); }, all,
       "(i*5)"},
      {"(i + 1) - (i - 1)", [] { return op(op(v("i"), op_add, k(1)), op_subtract, op(v("i"), op_subtract, k(1))); },
       all, "2"},
      {"i - i", [] { return op(v("i"), op_subtract, v("i")); }, all, "0"},
      {"6 / 3", [] { return op(k(6), op_divide, k(3)); }, all, "2"},
      {"7 / 2", [] { return op(k(7), op_divide, k(2)); }, all, "3"},
      {"-7 / 2 truncates", [] { return op(k(-7), op_divide, k(2)); }, all, "-3"},
      {"(4i + 2) / 2", [] { return op(op(op(k(4), op_multiply, v("i")), op_add, k(2)), op_divide, k(2)); }, all,
       "((i*2)+1)"},
      {"(4i + 3) / 2 stays", [] { return op(op(op(k(4), op_multiply, v("i")), op_add, k(3)), op_divide, k(2)); },
       all, "(((i*4)+3)/2)"},
      {"7 % 2", [] { return op(k(-7), 36, k(2)); }, all, "-1"},
      {"bits", [] { return op(op(k(12), 37, k(10)), 38, k(1)); }, all, "9"},
      {"~0", [] { return un(40, k(0)); }, all, "-1"},
      {"a constant alone", [] { return k(5); }, all, "5"},
      {"sums over a wrapper stay apart", [] { return op(v("i"), op_add, paren(op(v("i"), op_add, k(1)))); }, all,
       "(i+paren((i+1)))"},
  });
}

TEST_F(SimplifierTable, ConstantsThatOverflowStaySeparateAndMergeNothing) {
  // The two constants add up to 2147483648, one more than an int holds, so they are not combined.
  // The expected text shows that the merge is given up as a whole: the two i terms do not become
  // i*2 either, though the terms are reordered.
  expression_node* t = op(op(v("i"), op_add, k(2147483647)), op_add, op(v("i"), op_add, k(1)));
  EXPECT_EQ(simplified(t), "(((i+1)+i)+2147483647)");
}

TEST_F(SimplifierTable, AnExpressionHoldingOnlyAConstantAnswersChanged) {
  bool changed = false;
  EXPECT_EQ(simplified(k(5), all, &changed), "5");
  // The return value is true although the text is the same, so it does not by itself mean that the
  // tree differs. simplify_reportable_change gives the narrower answer and is asked right after
  // the call it concerns.
  EXPECT_TRUE(changed);
  EXPECT_FALSE(simplify_reportable_change());
  // A null tree is accepted and answers unchanged.
  expression_node* none_expr = nullptr;
  EXPECT_FALSE(simplify_expr(none_expr, 0, all));
}

TEST_F(SimplifierTable, CastsAndNamedConstants) {
  // 300 does not fit a char and wraps to 300 - 256 = 44. The long, float and unsigned casts stay
  // because a bare constant would lose the type they give. The double cast can go, as the constant
  // takes the real type itself. The unsigned cast reads (int) because the text leaves out the
  // sign.
  check({
      {"(char)300", [] { return cast_as("c", k(300)); }, all, "44"},
      {"(int)i", [] { return cast_as("i", v("i")); }, all, "i"},
      {"(long)5 keeps its cast", [] { return cast_as("l", k(5)); }, all, "(long)5"},
      {"(double)3", [] { return cast_as("d", k(3)); }, all, "3.0"},
      {"(float)3 prints as a double literal", [] { return cast_as("fl", k(3)); }, all, "(float)3"},
      {"(unsigned)5", [] { return cast_as("u", k(5)); }, all, "(int)5"},
  });
  // A named constant of type 9 with the value 2 does not fit: not substituted.
  const int32_t flag_symbol = sym("k");
  // The record of k is changed by hand into a constant of known value, as there is no such name
  // among the declarations. The reference gets type 9 as well, since v made it while building from
  // an int variable.
  symbol_record* r = sym_fetch(flag_symbol);
  r->type = 9;
  r->flags |= flag_value_known;
  r->value = 2;
  expression_node* ref = v("k");
  ref->type = 9;
  EXPECT_EQ(simplified(ref), "k");
  r->value = 1;
  // A new reference is needed, because simplified has freed the first. The value 1 fits type 9, so
  // this time it replaces the name.
  ref = v("k");
  ref->type = 9;
  EXPECT_EQ(simplified(ref), "1");
}

// Unsigned arithmetic wraps, so the rules for signed sums do not carry over. If u + 5 < 7 became u
// < 2, then u = 4294967295 would turn true into false, since u + 5 wraps to 4. The cases show that
// even the harmless u + 0 and u * 1 are left as they are.
TEST_F(SimplifierTable, UnsignedOperandsKeepTheirNodes) {
  check({
      {"u + 0", [] { return op(v("u"), op_add, k(0)); }, all, "(u+0)"},
      {"u * 1", [] { return op(v("u"), op_multiply, k(1)); }, all, "(u*1)"},
      {"(u + 1) - 1", [] { return op(op(v("u"), op_add, k(1)), op_subtract, k(1)); }, all, "((u+1)-1)"},
      {"u < 1", [] { return op(v("u"), op_lt, k(1)); }, all, "(u<1)"},
  });
}

// When an argument of a routine shrinks from an expression to a bare variable, it is wrapped in
// paren, which keeps it distinct from f(i), where the variable itself was passed. An intrinsic's
// argument gets no wrapper.
TEST_F(SimplifierTable, ArgumentsOfCalls) {
  check({
      {"f(i + 0)", [] { return call("f", op(v("i"), op_add, k(0))); }, all, "f(paren(i))"},
      {"f(i)", [] { return call("f", v("i")); }, all, "f(i)"},
      {"MAX(i + 0, j)", [] { return intrinsic(intrinsic_max, {op(v("i"), op_add, k(0)), v("j")}); }, all,
       "I464(i,j)"},
  });
}

// The result of i && i is (i!=0) and not i, because C's && gives 0 or 1: for i = 5 it is 1. With
// calls both operands stay, since the second call may answer differently and has effects of its
// own. The two double quotients need bit 0x100, as trading a division for a product rounds
// differently. Offsets move from the pointer into the subscript, so (p + 3)[i] becomes p[3 + i].
TEST_F(SimplifierTable, RewriteRules) {
  check({
      {"!(a <= b)", [] { return un(op_not, op(v("i"), 19, v("j"))); }, all, "(i>j)"},
      {"!(a < b)", [] { return un(op_not, op(v("i"), op_lt, v("j"))); }, all, "!(i<j)"},
      {"!(a == b)", [] { return un(op_not, op(v("d"), 20, v("e"))); }, none, "(d!=e)"},
      {"a + (-5)", [] { return op(v("i"), op_add, k(-5)); }, all, "(i-5)"},
      {"(-1) * x", [] { return op(k(-1), op_multiply, v("i")); }, all, "-i"},
      {"(a/b)/c doubles", [] { return op(op(v("d"), op_divide, v("e")), op_divide, v("d")); }, 0x100, "(d/(e*d))"},
      {"(a/b)/(d/e) doubles", [] { return op(op(v("d"), op_divide, v("e")), op_divide, op(v("e"), op_divide, v("d"))); },
       0x100, "(d/(e*(e/d)))"},
      {"&a[0]", [] { return un(op_address, op(v("a"), op_subscript, k(0))); }, all, "a"},
      {"&a[i]", [] { return un(op_address, op(v("a"), op_subscript, v("i"))); }, all, "(a+i)"},
      {"*p", [] { return un(op_deref, v("p")); }, all, "p[0]"},
      {"*f", [] { return un(op_deref, v("f")); }, all, "f"},
      {"(p + 3)[i]", [] { return op(op(v("p"), op_add, k(3)), op_subscript, v("i")); }, all, "p[(3+i)]"},
      {"(p - i)[0]", [] { return op(op(v("p"), op_subtract, v("i")), op_subscript, k(0)); }, all, "p[-i]"},
      {"a && a for int a", [] { return op(v("i"), 25, v("i")); }, all, "(i!=0)"},
      {"f() && f()", [] { return op(call("f", v("i")), 25, call("f", v("i"))); }, all, "(f(i)&&f(i))"},
      {"i & i", [] { return op(v("i"), 37, v("i")); }, all, "i"},
      {"i ^ i", [] { return op(v("i"), 39, v("i")); }, all, "0"},
  });
}

TEST_F(SimplifierTable, RuleChangeFlags) {
  // a + (-5) becomes a - 5 without the change flag; (-1) * x counts as a change of type.
  expression_node* t = expr_make_op(v("i"), op_add, k(-5));
  std::uint8_t changed = 0;
  // The node rules are called directly, so the result comes from them alone and not from the
  // linear forms, which also rewrite sums.
  simplify_node_rules(t, changed);
  EXPECT_EQ(text(t), "(i-5)");
  EXPECT_EQ(changed, 0);
  expr_dispose(t);
  t = expr_make_op(v("i"), op_add, un(op_negate, v("j")));
  // The flag still holds 0 from the first call, so the 1 checked below was set by this one.
  simplify_node_rules(t, changed);
  EXPECT_EQ(text(t), "(i-j)");
  EXPECT_EQ(changed, 1);
  expr_dispose(t);
}

// A constant call folds to its value, but MOD(7, 0) has none and must stay a call. Arguments are
// simplified even if the call itself cannot fold, as MIN(i, 3 + 0) shows.
TEST_F(SimplifierTable, IntrinsicConversionsAndProducts) {
  check({
      {"INT(k) of an int variable", [] { return intrinsic(intrinsic_int, {v("k")}); }, all, "I317(k)"},
      {"INT(5)", [] { return intrinsic(intrinsic_int, {k(5)}); }, all, "5"},
      {"MOD(-7, 2)", [] { return intrinsic(intrinsic_mod, {k(-7), k(2)}); }, all, "-1"},
      {"MOD(7, 0)", [] { return intrinsic(intrinsic_mod, {k(7), k(0)}); }, all, "I481(7,0)"},
      {"MAX(1, 5, 3)", [] { return intrinsic(intrinsic_max, {k(1), k(5), k(3)}); }, all, "5"},
      {"MIN(i, 3 + 0)", [] { return intrinsic(intrinsic_min, {v("i"), op(k(3), op_add, k(0))}); }, all, "I474(i,3)"},
  });
  // The argument already has the type the conversion gives, so the call drops away and leaves the
  // variable.
  expression_node* real_arg = intrinsic(intrinsic_real, {v("fl")});
  EXPECT_EQ(simplified(real_arg), "fl");
  // A call without arguments comes back without its list.
  expression_node* empty = expr_make_call(intrinsic_max, nullptr, false);
  // The null list is the edge case: the call must survive as a node, still without arguments.
  simplify_expr(empty, 0, all);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->right_node(), nullptr);
  expr_dispose(empty);
}

TEST_F(SimplifierTable, AnIntrinsicNeverFoldedKeepsItsArguments) {
  // The entry is defined before the call is built, so that code 600 is known to the table. The i +
  // 0 inside must come through untouched, unlike in MAX(i + 0, j), where it becomes i.
  intrinsic_define(cs(" ZZKEEP"), 600, 600, 0x40000, 14, {{0xFFFFFFFFu, 3}}, false, false);
  expression_node* t = intrinsic(600, {op(v("i"), op_add, k(0))});
  EXPECT_EQ(simplified(t), "I600((i+0))");
}

// Constants gather on one side: i + 5 < 7 becomes i < 2. That i < i + 1 is 1 rests on signed
// overflow being undefined in C. The address of a variable is not null, but a pointer's value is
// unknown, so p == 0 stays. 1 && x may give x itself if x is already 0 or 1, as a relation is; a
// plain i has to become i != 0. In 0 && f(i) C does not call f, so the call can go, while in f(i)
// && 0 it must be kept.
TEST_F(SimplifierTable, Relations) {
  check({
      {"i + 5 < 7", [] { return op(op(v("i"), op_add, k(5)), op_lt, k(7)); }, all, "(i<2)"},
      {"3 < 5", [] { return op(k(3), op_lt, k(5)); }, all, "1"},
      {"i < i + 1", [] { return op(v("i"), op_lt, op(v("i"), op_add, k(1))); }, all, "1"},
      {"d < e under 0", [] { return op(v("d"), op_lt, v("e")); }, none, "(d<e)"},
      {"&x == 0", [] { return op(un(op_address, v("i")), 20, k(0)); }, all, "0"},
      {"&x != 0", [] { return op(un(op_address, v("i")), 21, k(0)); }, all, "1"},
      {"&st.x != 0", [] { return op(un(op_address, op(v("st"), op_member, v("x"))), 21, k(0)); }, all, "1"},
      {"p == 0 stays", [] { return op(v("p"), 20, k(0)); }, all, "(p==0)"},
      {"1 && (i < j)", [] { return op(k(1), 25, paren(op(v("i"), op_lt, v("j")))); }, all, "paren((i<j))"},
      {"i && 1", [] { return op(v("i"), 25, k(1)); }, all, "(i!=0)"},
      {"0 && f(i)", [] { return op(k(0), 25, call("f", v("i"))); }, all, "0"},
      {"1 || f(i)", [] { return op(k(1), 27, call("f", v("i"))); }, all, "1"},
      {"f(i) && 0 keeps the call", [] { return op(call("f", v("i")), 25, k(0)); }, all, "(f(i)&&0)"},
      {"i && 0", [] { return op(v("i"), 25, k(0)); }, all, "0"},
  });
  // With the C rules switched off the call is dropped as well. The switch is global state, so it
  // is changed after the table, whose cases expect the rules to be on.
  switch_block.simplify_c_rules = 0;
  EXPECT_EQ(simplified(op(call("f", v("i")), 25, k(0))), "0");
}

// --- Safe forms: where the rules as written would change what C computes. ---

TEST_F(SimplifierTable, ZeroDividedByAnExpression) {
  check({
      {"0 / i", [] { return op(k(0), op_divide, v("i")); }, all, "0"},
      {"0 / f(i) keeps the call", [] { return op(k(0), op_divide, call("f", v("i"))); }, all, "(0/f(i))"},
      {"0 / d is not 0 for a floating d", [] { return op(k(0), op_divide, v("d")); }, all, "(0/d)"},
      {"f(i) * 0 keeps the call", [] { return op(call("f", v("i")), op_multiply, k(0)); }, all, "(f(i)*0)"},
      {"i * 0", [] { return op(v("i"), op_multiply, k(0)); }, all, "0"},
  });
}

// The result is known in advance, 0 for && and 1 for ||, but C evaluates the left operand first.
// One call or volatile read anywhere in it therefore keeps the whole operator.
TEST_F(SimplifierTable, EverySideEffectOfALogicalOperandCounts) {
  // Either order of the sum puts the call somewhere other than the first term of the form.
  check({
      {"(j + f(i)) && 0", [] { return op(op(v("j"), op_add, call("f", v("i"))), 25, k(0)); }, all,
       "((j+f(i))&&0)"},
      {"(f(i) + j) && 0", [] { return op(op(call("f", v("i")), op_add, v("j")), 25, k(0)); }, all,
       "((f(i)+j)&&0)"},
      {"(j + vi) || 1 reads a volatile", [] { return op(op(v("j"), op_add, v("vi")), 27, k(1)); }, all,
       "((j+vi)||1)"},
  });
}

TEST_F(SimplifierTable, VolatileReadsAreSideEffects) {
  expression_node* t = v("vi");
  EXPECT_TRUE(simplify_has_side_effects(t));
  expr_dispose(t);
  t = op(v("i"), op_add, v("j"));
  EXPECT_FALSE(simplify_has_side_effects(t));
  expr_dispose(t);
  t = call("f", v("i"));
  EXPECT_TRUE(simplify_has_side_effects(t));
  // The same tree is asked again and answers differently, so the answer depends on the routine's
  // symbol at the time of asking and is not stored in the tree. The flag stays set from here on,
  // which is why the table below uses no call.
  sym_fetch(sym("f"))->flags |= flag_builtin_routine;
  EXPECT_FALSE(simplify_has_side_effects(t));
  expr_dispose(t);
  check({
      {"vi - vi reads twice", [] { return op(v("vi"), op_subtract, v("vi")); }, all, "(vi-vi)"},
      {"vi * 0", [] { return op(v("vi"), op_multiply, k(0)); }, all, "(vi*0)"},
  });
}

// Writing 2 * d as d + d gives the same floating value, so it needs no permission bit, but it
// evaluates the operand twice. A volatile would then be read twice where C reads it once, so 2 *
// vd keeps its product.
TEST_F(SimplifierTable, TwoTimesAOnlyForAnOperandWithoutSideEffects) {
  switch_block.mult_two_as_add = 1;
  check({
      {"2 * d", [] { return op(k(2), op_multiply, v("d")); }, none, "(d+d)"},
      {"2 * vd", [] { return op(k(2), op_multiply, v("vd")); }, none, "(2*vd)"},
  });
}

// If d is NaN, d <= e is false and its negation is 1, while d > e is 0. The swap is thus made
// under 0x80 or 0x100 and not under 0x40. The negation of == needs no bit, since d != e is true
// for NaN as well.
TEST_F(SimplifierTable, NegatedOrderRelationsOfFloatingOperands) {
  check({
      {"!(d <= e) under 0", [] { return un(op_not, op(v("d"), 19, v("e"))); }, none, "!(d<=e)"},
      {"!(d >= e) under 0x40", [] { return un(op_not, op(v("d"), op_ge, v("e"))); }, 0x40, "!(d>=e)"},
      {"!(d <= e) under 0x80", [] { return un(op_not, op(v("d"), 19, v("e"))); }, 0x80, "(d>e)"},
      {"!(d >= e) under 0x100", [] { return un(op_not, op(v("d"), op_ge, v("e"))); }, 0x100, "(d<e)"},
  });
}

// Truncating twice equals truncating once by the product: 7 / 2 / 3 is 3 / 3 = 1, and 7 / 6 is 1.
// The product must be a constant that fits: 65536 * 65536 is 4294967296, too large for an int.
// Pulling out a sign works for signed operands, as -7 / 2 is -(7 / 2) = -3. It fails for unsigned
// ones: with u = 1, -u / 2 is 2147483647, while -(u / 2) is 0.
TEST_F(SimplifierTable, IntegerQuotientsChainOnlyOverConstants) {
  check({
      {"(i / 2) / 3", [] { return op(op(v("i"), op_divide, k(2)), op_divide, k(3)); }, all, "(i/6)"},
      {"(i / j) / 3", [] { return op(op(v("i"), op_divide, v("j")), op_divide, k(3)); }, all, "((i/j)/3)"},
      {"(i / 2) / j", [] { return op(op(v("i"), op_divide, k(2)), op_divide, v("j")); }, all, "((i/2)/j)"},
      {"(i / 65536) / 65536 would overflow",
       [] { return op(op(v("i"), op_divide, k(65536)), op_divide, k(65536)); }, all, "((i/65536)/65536)"},
      {"i + (-i)/2 pulls the negation out", [] { return op(v("j"), op_add, op(un(op_negate, v("i")), op_divide, k(2))); },
       all, "(j-(i/2))"},
      {"no negation out of an unsigned quotient",
       [] { return op(v("u2"), op_add, op(un(op_negate, v("u")), op_divide, v("u2"))); }, all, "(u2+(-u/u2))"},
  });
}

// Regrouping may bring int terms together that C added in long, and their sum could overflow. The
// casts in the expected texts prevent it: for i = 2000000000, i * 2 does not fit an int, but
// (long)i * 2 is 4000000000. The same holds for -(long)i when i is the smallest int. In l + i + 1
// the order is kept, so i + 1 is not computed in int.
TEST_F(SimplifierTable, SumsNeverComputeNarrowerThanTheirType) {
  check({
      // C computes l + j, then i + that, in long; i + j would be an int sum.
      {"i + (l + j)", [] { return op(v("i"), op_add, op(v("l"), op_add, v("j"))); }, all, "((i+(long)j)+l)"},
      {"l + i + i", [] { return op(op(v("l"), op_add, v("i")), op_add, v("i")); }, all, "(l+((long)i*2))"},
      {"l + i + 1 keeps its order", [] { return op(op(v("l"), op_add, v("i")), op_add, k(1)); }, all, "((l+i)+1)"},
      {"l - l - i", [] { return op(op(v("l"), op_subtract, v("l")), op_subtract, v("i")); }, all, "-(long)i"},
      {"pointer difference is long", [] { return op(v("p"), op_subtract, v("pq")); }, all, "(p-pq)"},
      {"p - p", [] { return op(v("p"), op_subtract, v("p")); }, all, "0"},
      {"(p + 1) - p", [] { return op(op(v("p"), op_add, k(1)), op_subtract, v("p")); }, all, "1"},
  });
  expression_node* t = op(v("p"), op_subtract, v("p"));
  simplify_expr(t, 0, all);
  // The text "0" does not show a type, so it is checked here: the difference of two pointers is a
  // long, and so must be the constant that replaces it.
  EXPECT_EQ(t->type, 15);
  expr_dispose(t);
}

// For NaN, d != d is 1 and both d == d and d <= d are 0, the opposite of what folding equal
// operands would give. The loop shows that no permission bit tried here lifts this, not even all
// of them.
TEST_F(SimplifierTable, FloatingSelfComparisonsNeverFold) {
  for (int32_t mask : {none, 0x80, 0x100, all}) {
    check({
        {"d != d", [] { return op(v("d"), 21, v("d")); }, mask, "(d!=d)"},
        {"d == d", [] { return op(v("d"), 20, v("d")); }, mask, "(d==d)"},
        {"d <= d", [] { return op(v("d"), 19, v("d")); }, mask, "(d<=d)"},
    });
  }
  // Other floating relations do change under the full mask: d + 1 < 7 becomes d < 6.0, with the
  // constant in real type.
  check({{"d < e under 0x100", [] { return op(v("d"), op_lt, v("e")); }, 0x100, "(d<e)"},
         {"d + 1 < 7 under 0x7ffff", [] { return op(op(v("d"), op_add, k(1)), op_lt, k(7)); }, all, "(d<6.0)"}});
}

// Moving a constant across to a constant adds no arithmetic at run time: i - 5 < 7 becomes i < 12,
// and 12 fits. Moving it to a variable does, so i + 1 < j must not become i < j - 1, which
// overflows when j is the smallest int.
TEST_F(SimplifierTable, BalancedRelationsThatCouldOverflowStayUnbalanced) {
  check({
      {"i + 1 < j", [] { return op(op(v("i"), op_add, k(1)), op_lt, v("j")); }, all, "((i+1)<j)"},
      {"i - 5 < 7", [] { return op(op(v("i"), op_subtract, k(5)), op_lt, k(7)); }, all, "(i<12)"},
      {"i < j", [] { return op(v("i"), op_lt, v("j")); }, all, "(i<j)"},
      {"a + 2b - c < d + b",
       [] {
         return op(op(op(v("i"), op_add, op(k(2), op_multiply, v("j"))), op_subtract, v("k")), op_lt,
                   op(v("l"), op_add, v("j")));
       },
       all, "(((i+(j*2))-k)<(l+j))"},
  });
  // Running it: with j the smallest integer, i + 1 < j and i < j - 1 differ.
  expression_node* t = op(op(v("i"), op_add, k(1)), op_lt, v("j"));
  // Simplification changes the tree in place, so the original is copied beforehand.
  expression_node* original = expr_copy(t);
  simplify_expr(t, 0, all);
  ir_c_env env;
  env.variables[sym("i")] = c_value{c_kind::sint, 5, 0};
  env.variables[sym("j")] = c_value{c_kind::sint, INT32_MIN, 0};
  const c_eval_result a = ir_c_evaluate(original, env, c_eval_mode::strict);
  // Wrapping mode makes a wrong rewrite visible. The original computes 6 < INT_MIN, which is 0; in
  // i < j - 1 the right side would wrap to INT_MAX, and 5 < INT_MAX is 1.
  const c_eval_result b = ir_c_evaluate(t, env, c_eval_mode::wrapping);
  ASSERT_TRUE(a.ok && b.ok) << a.why << b.why;
  EXPECT_TRUE(c_same(a.value, b.value)) << c_value_text(a.value) << " vs " << c_value_text(b.value);
  expr_dispose(t);
  expr_dispose(original);
}

TEST_F(SimplifierTable, MovingTheTargetToTheFront) {
  // Makes a plain variable the target by turning its use into a definition, and gives the
  // assignment the target's type. This does not suit an element, whose root is a subscript; that
  // case is built by hand further down.
  auto assign = [](expression_node* target, expression_node* value) {
    target->type_of_operation = op_ref_def;
    expression_node* n = expr_make_op(target, op_assign, value);
    n->type = target->type;
    return n;
  };
  // With a move target of 1, an operand equal to the assigned variable comes first, if the
  // operator allows it. j * i is swapped, j - i is not, and in (j + i) + k the target is brought
  // up from the inner sum, which leaves j + k as the other operand.
  expression_node* t = assign(v("i"), op(v("j"), op_multiply, v("i")));
  EXPECT_EQ(simplified(t, all, nullptr, 1), "(i=(i*j))");
  t = assign(v("i"), op(v("j"), op_multiply, v("i")));
  EXPECT_EQ(simplified(t, all, nullptr, 0), "(i=(j*i))");
  t = assign(v("i"), op(v("j"), op_subtract, v("i")));
  EXPECT_EQ(simplified(t, all, nullptr, 1), "(i=(j-i))");
  t = assign(v("i"), op(op(v("j"), op_add, v("i")), op_add, v("k")));
  EXPECT_EQ(simplified(t, all, nullptr, 1), "(i=(i+(j+k)))");
  // A long target with int terms: i + j would sum in int where C summed in long.
  t = assign(v("l"), expr_make_op(expr_make_op(v("i"), op_add, v("l")), op_add, v("j")));
  // Both sums are set to long by hand, so the case does not depend on the type expr_make_op picks.
  t->right_node()->type = 15;
  t->right_node()->left_node()->type = 15;
  simplify_expr(t, 1, all);
  EXPECT_EQ(text(t), "(l=((i+l)+j))");
  expr_dispose(t);
  // An element target: the moved copy reads the element, so its array is used, not stored (a
  // stored base in the value made arc marking read its temporary as stored, and dead code then
  // dropped the element's first assignment).
  expression_node* element = op(v("a"), op_subscript, v("i"));
  // In an element target the array reference is the definition; the subscript node above it keeps
  // its operation.
  element->left_node()->type_of_operation = op_ref_def;
  t = expr_make_op(element, op_assign, op(v("j"), op_multiply, op(v("a"), op_subscript, v("i"))));
  t->type = element->type;
  simplify_expr(t, 1, all);
  EXPECT_EQ(text(t), "(a[i]=(a[i]*j))");
  // The text prints uses and definitions alike, so the nodes themselves are compared: the copy's
  // array must be a use, while the target's stays a definition.
  const expression_node* copy = t->right_node()->left_node();
  ASSERT_EQ(copy->type_of_operation, op_subscript);
  EXPECT_EQ(copy->left_node()->type_of_operation, op_ref_use);
  EXPECT_EQ(t->left_node()->left_node()->type_of_operation, op_ref_def);
  expr_dispose(t);
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

TEST_F(SimplifierTable, Predicates) {
  expression_node* zero = k(0);
  expression_node* one = k(1);
  EXPECT_TRUE(simplify_is_zero_constant(zero));
  EXPECT_FALSE(simplify_is_zero_constant(one));
  expression_node* element = op(v("a"), op_subscript, v("i"));
  expression_node* deref = un(op_deref, v("p"));
  expression_node* sum = op(v("i"), op_add, v("j"));
  EXPECT_TRUE(simplify_expr_is_simple(element));
  EXPECT_TRUE(simplify_expr_is_simple(deref));
  EXPECT_FALSE(simplify_expr_is_simple(sum));
  // Array and pointer chains of one element type.
  const c_type_node* array = ctype_of_symbol(sym("a"), true);
  const c_type_node* pointer = ctype_of_symbol(sym("p"), true);
  EXPECT_TRUE(simplify_pointer_types_match(array, pointer));
  EXPECT_FALSE(simplify_pointer_types_match(array, ctype_of_symbol(sym("i"), true)));
  // Builds the type pointer to int[10] by hand, a pointer node in front of a copy of the chain of
  // a. No declared variable has this type.
  c_type_node* to_array = ctype_new_node(false);
  to_array->kind = ctype_pointer;
  to_array->next = ctype_copy_chain(array, false);
  EXPECT_TRUE(simplify_pointer_to_array(pointer, to_array));
  EXPECT_FALSE(simplify_pointer_to_array(pointer, pointer));
  // Starts at 1, so that the 0 checked below shows the call has cleared it.
  std::uint8_t flag = 1;
  // The operands are converted to type 14, the type of an int. The char gets a cast, and i already
  // has the type and stays bare.
  expression_node* typed = simplify_apply_conversions(op(v("c"), op_add, v("i")), 14, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(text(typed), "((int)c+i)");
  expression_node* bit = v("k");
  EXPECT_FALSE(simplify_is_bit_symbol_use(bit));
  // Only the symbol changes here, not the node built earlier, so the predicate must be looking at
  // the symbol's type.
  sym_fetch(sym("k"))->type = 1;
  EXPECT_TRUE(simplify_is_bit_symbol_use(bit));
  for (expression_node* e : {zero, one, element, deref, sum, typed, bit}) expr_dispose(e);

  EXPECT_TRUE(value_fits_type(14, INT32_MIN));
  EXPECT_FALSE(value_fits_type(12, 300));
  EXPECT_TRUE(value_fits_type(9, 1));
  // This limit is what keeps the named constant of value 2 from being substituted in
  // CastsAndNamedConstants.
  EXPECT_FALSE(value_fits_type(9, 2));
  EXPECT_TRUE(value_fits_type(18, 123456789));
  // Type 5 accepts no constant here, not even 0.
  EXPECT_FALSE(value_fits_type(5, 0));
  EXPECT_TRUE(const_subst_allowed(14));
  EXPECT_TRUE(const_subst_allowed(9));
  // Substitution is a narrower question than fitting and looks at the type alone; type 15, a long,
  // is refused.
  EXPECT_FALSE(const_subst_allowed(15));
  EXPECT_FALSE(const_subst_allowed(5));
}

TEST_F(SimplifierTable, FoldingPredicates) {
  // A form without terms has the value 0 and so counts as the null pointer.
  linear_form null_form;
  EXPECT_TRUE(form_is_null_pointer(null_form));
  linear_form address;
  form_push_term(address, un(op_address, v("i")), 1, 0, false);
  EXPECT_FALSE(form_is_null_pointer(address));
  // Both start at -1, a value no relation yields, so a result that was not written would be
  // noticed.
  int32_t value = -1, type = -1;
  EXPECT_TRUE(address_compare_null(20, address, value, type));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(address_compare_null(21, address, value, type));
  EXPECT_EQ(value, 1);
  // Equality with null can be decided for an address, but the order relation 18, <, is left open.
  EXPECT_FALSE(address_compare_null(18, address, value, type));
  // Codes 22 and 23 are > and >=, so 3 > 2 gives 1 and 2 >= 3 gives 0.
  EXPECT_TRUE(relation_fold_integers(22, 3, 2, value, type));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(relation_fold_integers(23, 2, 3, value, type));
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(form_is_logical_valued(address));
  linear_form relation;
  // The relation sits inside a paren node, and the test for a 0 or 1 value has to see through it.
  form_push_term(relation, paren(op(v("i"), op_lt, v("j"))), 1, 0, false);
  EXPECT_TRUE(form_is_logical_valued(relation));
  form_clear(address, true);
  form_clear(relation, true);
  // All-constant arguments come out as pairs, the list disposed.
  expression_node* list = expr_make_op(op(k(2), op_add, k(3)), op_list, expr_make_op(k(7), op_list, nullptr));
  // Arguments are numbered from 1, so two of them need three entries, and entry 0 is not read
  // here.
  intrinsic_argument args[3];
  ASSERT_TRUE(args_fold_constants(list, args, 2));
  EXPECT_EQ(args[1].value, 5);
  EXPECT_EQ(args[2].value, 7);
  list = expr_make_op(op(v("i"), op_add, k(0)), op_list, expr_make_op(k(7), op_list, nullptr));
  // On failure the list stays with the caller and has to be disposed of below, but its arguments
  // have already been simplified: i + 0 is now i. After a success the old pointer must not be used
  // again.
  EXPECT_FALSE(args_fold_constants(list, args, 2));
  EXPECT_EQ(text(list->left_node()), "i");
  expr_dispose(list);
}

}  // namespace
}  // namespace lor::test
