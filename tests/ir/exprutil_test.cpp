// Building, copying and comparing expressions: constructors, the deep copy of deep and long
// trees, expr_match under each switch, parents, parentheses and the header symbol.
#include "ir/exprutil.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "expr_fixture.hpp"
#include "foundation/storage_test_support.hpp"
#include "ir/expr_typing.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

// Checks how expression trees are built, copied, compared and stripped of parentheses, and how the
// symbol of a unit heading is found. Copying and comparing vouch for each other: a comparison
// gives 0 for equal trees and 3 for different ones, so a copy has to compare as 0 until one of its
// nodes is changed. Trees of about 100,000 levels, leaning right and then left, would exhaust the
// call stack if an operation recursed once per level. The node count serves as a measure too,
// since it grows only when no freed node is left to reuse.
class Exprutil : public test::expr_test {};

TEST_F(Exprutil, ConstructorsTypeWhatTheyBuild) {
  const int32_t x = var("x", 14);
  // A sum that lacks an operand stays untyped, with type and shape 0, while a section without
  // bounds still gets shape 1.
  expression_node* half = op(ref(x), op_add, nullptr);
  EXPECT_EQ(half->type, 0);
  EXPECT_EQ(half->shape, 0);
  EXPECT_EQ(op(nullptr, op_section, nullptr)->shape, 1);

  // The smallest int shows that a negative payload survives being widened into the node's word and
  // read back.
  expression_node* k = num(INT_MIN);
  EXPECT_EQ(k->type_of_operation, op_constant);
  EXPECT_EQ(k->left_value(), INT_MIN);
  EXPECT_EQ(k->type, 14);
  EXPECT_EQ(k->shape, 2);

  const int32_t a = var("a", 18, 1);
  // The shape of 0 also sets aside the type passed in: 14 is given, but the reference takes 18 and
  // shape 1 from the symbol. With shape 2, below, both given values stand.
  expression_node* r = expr_make_symref_typed(a, op_ref_use, 14, 0);  // a shape of 0: the symbol's
  EXPECT_EQ(r->type, 18);
  EXPECT_EQ(r->shape, 1);
  expression_node* given = expr_make_symref_typed(a, op_ref_def, 13, 2);
  EXPECT_EQ(given->type, 13);
  EXPECT_EQ(given->shape, 2);
  EXPECT_EQ(given->right_value(), a);
  // Symbol 0 stands for no symbol, so there is no type to take and the node stays at 0.
  EXPECT_EQ(expr_make_symref_typed(0, op_ref_use, 0, 0)->type, 0);

  expression_node* n = expr_make_not(ref(x));
  EXPECT_EQ(n->type_of_operation, op_not);
  EXPECT_EQ(n->type, 14);
  expression_node* pair = expr_make_pair(7, nullptr);
  EXPECT_EQ(pair->type_of_operation, op_clause);
  EXPECT_EQ(pair->left_value(), 7);
  EXPECT_EQ(pair->type, 0);
}

TEST_F(Exprutil, CallsOverArgumentCells) {
  const int32_t a = var("a", 1 /* typed below */, 1);
  // This must come before ref(a), since a reference takes its type from the symbol when it is
  // built.
  sym_fetch(a)->type = 14;
  const int32_t b = var("b", 13);
  expression_node* call = expr_make_call_n(intrinsic_max, 2, ref(a), ref(b));
  EXPECT_EQ(call->type_of_operation, op_intrinsic_call);
  EXPECT_EQ(call->left_value(), intrinsic_max);
  // The arguments form a chain of cells, a then b, each with its element in left and the next cell
  // in right; the last right is empty.
  expression_node* first = call->right_node();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->type_of_operation, op_list);
  EXPECT_EQ(first->left_node()->right_value(), a);
  EXPECT_EQ(first->right_node()->left_node()->right_value(), b);
  EXPECT_EQ(first->right_node()->right_node(), nullptr);
  EXPECT_EQ(call->type, 14);   // MAX has no result type: the first argument's
  EXPECT_EQ(first->type, 14);  // each cell its element's type
  EXPECT_EQ(first->right_node()->type, 13);
  // Building the call is enough to record the intrinsic as used.
  EXPECT_TRUE(intrinsic_used(intrinsic_max));
  test::expect_internal_error("expr_nil passed", [] { expr_make_call1(nullptr); });
}

// A tree whose left spine is depth nodes deep, with scratch words set on every node.
expression_node* left_spine(int32_t depth) {
  // Level k adds one sum and one constant, so depth 2 gives ((0 + 1) + 2) with 5 nodes, and depth
  // 25 gives 51. The sum at level k carries k in scratch0 and -k in scratch2.
  expression_node* t = expr_make_int_constant(0);
  for (int32_t k = 1; k <= depth; ++k) {
    t = expr_make_op(t, op_add, expr_make_int_constant(k));
    t->scratch0.set_value(k);
    t->scratch2.set_value(-k);
  }
  return t;
}

TEST_F(Exprutil, CopiesAreDeepEqualAndIndependent) {
  expression_node* t = left_spine(25);
  const int32_t before = expr_node_count();
  expression_node* c = expr_copy(t);
  // 51 nodes become 102, so each node was copied exactly once. The count is exact because no freed
  // nodes are waiting; those would be reused before the registry grew.
  EXPECT_EQ(expr_node_count(), 2 * before);
  // The first switch brings the scratch words into the comparison, so they must have been copied
  // as well.
  EXPECT_EQ(expr_match(t, c, true, false, false, false, false, false), 0);
  EXPECT_EQ(c->scratch2.value(), -25);
  EXPECT_NE(c, t);
  EXPECT_NE(c->left_node(), t->left_node());
  // This is the constant 24 one level below the top of the copy. Had the copy shared it with the
  // source, both would change and still compare equal.
  c->left_node()->right_node()->set_left_value(99);
  EXPECT_EQ(same(t, c), 3);
  EXPECT_EQ(expr_copy(nullptr), nullptr);

  // Payload fields are copied as they are, never followed.
  const int32_t x = var("x", 14);
  expression_node* r = ref(x);
  // A reference has no left operand, so this number is no node; a copy that followed it would read
  // an invalid address.
  r->set_left_value(12345);
  expression_node* rc = expr_copy(r);
  EXPECT_EQ(rc->right_value(), x);
  EXPECT_EQ(rc->left_value(), 12345);
}

TEST_F(Exprutil, LongListsCopyAndCompareWithoutDeepRecursion) {
  // A right-leaning list of 100000 cells whose elements are sums: every cell leaves a pending
  // left operand, so the copy keeps nesting only in steps of its small stack.
  expression_node* l = nullptr;
  for (int32_t k = 0; k < 100000; ++k) l = op(op(num(k), op_add, num(1)), op_list, l);
  expression_node* c = expr_copy(l);
  EXPECT_EQ(same(l, c), 0);
  // The cell built first, for k = 0, ends up last. Changing its sum from 0 + 1 to -1 + 1 puts the
  // only difference at the far end, so the comparison has to run the whole list to find it.
  expression_node* last = c;
  while (last->right.is_set()) last = last->right_node();
  last->left_node()->left_node()->set_left_value(-1);
  EXPECT_EQ(same(l, c), 3);
}

TEST_F(Exprutil, LeftDeepChainsCopyCompareStripAndFreeWithoutDeepRecursion) {
  // ((((0 + 1) + 2) + ...) as a C sum of many terms, every term in parentheses.
  expression_node* t = num(0);
  // Each round adds a sum, a pair of parentheses and a constant, which makes 1 + 3 * 99999 =
  // 299998 nodes in one tree.
  for (int32_t k = 1; k < 100000; ++k) t = op(t, op_add, op(nullptr, op_paren, num(k)));
  expression_node* c = expr_copy(t);
  EXPECT_EQ(same(t, c), 0);
  expr_strip_parentheses(c, true, false);
  EXPECT_EQ(c->right_node()->type_of_operation, op_constant);
  // Only the copy was stripped; the source still has its parentheses, so the two now differ.
  EXPECT_EQ(same(t, c), 3);
  const int32_t used = expr_node_count();
  expr_dispose(c);
  expr_dispose(t);
  // Taking as many nodes as were ever registered must not enlarge the registry. That holds only if
  // the parenthesis nodes removed by the stripping were freed too, besides those of both trees.
  for (int32_t k = 0; k < used; ++k) expr_new_node(false);
  EXPECT_EQ(expr_node_count(), used);
}

TEST_F(Exprutil, MatchSwitches) {
  const int32_t x = var("x", 14);
  const int32_t y = var("y", 14);
  const int32_t arr = var("arr", 14, 1);
  const int32_t arr2 = var("arr2", 14, 1);
  const int32_t five = var("five", 14);
  symbol_record* f = sym_fetch(five);
  // Without this flag the value would not count: x has none and does not match a constant even
  // with the switch on.
  f->flags |= flag_value_known;
  f->value = 5;
  expression_node* k7_14 = num(7);
  expression_node* k7_15 = num(7);
  k7_15->type = 15;

  // A result of 0 means equal and 3 different. The second switch lets a definition pass as a use
  // but not the list form, while the third makes the list and read forms match each other.
  struct {
    const char* what;
    expression_node* a;
    expression_node* b;
    bool sw[6];  // scratch, 2 as 1, alike, constant values, integer constants, scalar refs
    int32_t result;
  } cases[] = {
      {"both nil", nullptr, nullptr, {}, 0},
      {"one nil", ref(x), nullptr, {}, 3},
      {"known value vs its constant", ref(five), num(5), {0, 0, 0, 1, 0, 0}, 0},
      {"constant vs known value", num(5), ref(five), {0, 0, 0, 1, 0, 0}, 0},
      {"known value without the switch", ref(five), num(5), {}, 3},
      {"unknown value", ref(x), num(5), {0, 0, 0, 1, 0, 0}, 3},
      {"constants of two integer types", k7_14, k7_15, {}, 3},
      {"the same with the switch", k7_14, k7_15, {0, 0, 0, 0, 1, 0}, 0},
      {"scalars with the switch", ref(x), ref(y), {0, 0, 0, 0, 0, 1}, 0},
      {"arrays with the switch", ref(arr), ref(arr2), {0, 0, 0, 0, 0, 1}, 3},
      {"scalars without it", ref(x), ref(y), {}, 3},
      {"definition vs use", ref(x, op_ref_def), ref(x), {}, 3},
      {"definition as use", ref(x, op_ref_def), ref(x), {0, 1, 0, 0, 0, 0}, 0},
      {"list form vs use", ref(x, op_ref_list), ref(x), {0, 1, 0, 0, 0, 0}, 3},
      {"references alike", ref(x, op_ref_list), ref(x, op_ref_read), {0, 0, 1, 0, 0, 0}, 0},
      {"sums", op(ref(x), op_add, num(1)), op(ref(x), op_add, num(1)), {}, 0},
      {"operand order", op(ref(x), op_add, num(1)), op(num(1), op_add, ref(x)), {}, 3},
  };
  for (auto& c : cases) {
    EXPECT_EQ(expr_match(c.a, c.b, c.sw[0], c.sw[1], c.sw[2], c.sw[3], c.sw[4], c.sw[5]), c.result) << c.what;
  }

  // Scratch words count only with their switch.
  expression_node* s1 = ref(x);
  expression_node* s2 = ref(x);
  s1->scratch0.set_value(1);
  EXPECT_EQ(expr_match(s1, s2, false, false, false, false, false, false), 0);
  EXPECT_EQ(expr_match(s1, s2, true, false, false, false, false, false), 3);
  // Types and shapes count below the operator.
  expression_node* d = op(ref(x), op_add, num(1));
  d->type = 18;
  EXPECT_EQ(same(op(ref(x), op_add, num(1)), d), 3);
  // An operator-77 node without operands never matches, not even itself.
  expression_node* u = expr_new_node(true);
  u->type_of_operation = op_unmatched;
  EXPECT_EQ(same(u, u), 3);
}

TEST_F(Exprutil, PayloadsComparedByOperator) {
  struct {
    int32_t op;
    // Tell whether a difference in that field alone must be noticed. For op_add neither is,
    // because its fields are operands and not payloads.
    bool compares_left, compares_right;
  } rows[] = {{op_ref_use, false, true}, {op_constant, true, false}, {op_intrinsic_call, true, false},
              {op_ref_counted, true, true},        {op_add, false, false},     {op_loop_index, true, false}};
  for (auto r : rows) {
    expression_node a{}, b{};
    a.type_of_operation = b.type_of_operation = r.op;
    EXPECT_TRUE(expr_compare_leaves(&a, &b)) << r.op;
    // The fields are tested one at a time: left is changed, then cleared again before right is
    // set, so each result depends on a single difference.
    b.set_left_value(1);
    EXPECT_EQ(expr_compare_leaves(&a, &b), !r.compares_left) << r.op;
    b.left.clear();
    b.set_right_value(1);
    EXPECT_EQ(expr_compare_leaves(&a, &b), !r.compares_right) << r.op;
  }
  // 162 compares the low two bytes of `right`, 155 the low byte of `left`.
  expression_node a{}, b{};
  a.type_of_operation = b.type_of_operation = op_payload_leaf;
  // 0x10001 and 0x20001 differ only above the low 16 bits, which are 0x0001 in both.
  a.set_right_value(0x10001);
  b.set_right_value(0x20001);
  EXPECT_TRUE(expr_compare_leaves(&a, &b));
  a.type_of_operation = b.type_of_operation = op_payload_item2;
  // The low byte is 0xFF in both. The right fields still hold the different values set above, so a
  // match also shows that right is ignored for this operator.
  a.set_left_value(0x1FF);
  b.set_left_value(0x2FF);
  EXPECT_TRUE(expr_compare_leaves(&a, &b));
  // 149 compares type and shape, 156 only the type.
  a.type_of_operation = b.type_of_operation = op_type_carrier2;
  // Both types are 0 and only the shapes differ, 1 against 0. op_type_carrier2 still matches,
  // whereas op_type_carrier takes the shape into account and does not.
  a.shape = 1;
  EXPECT_TRUE(expr_compare_leaves(&a, &b));
  a.type_of_operation = b.type_of_operation = op_type_carrier;
  EXPECT_FALSE(expr_compare_leaves(&a, &b));
}

TEST_F(Exprutil, ParentsAndSymbolReferences) {
  const int32_t x = var("x", 14);
  expression_node* b = num(2);
  expression_node* sum = op(ref(x), op_add, b);
  expression_node* product = op(sum, op_multiply, num(3));
  // The search goes by node identity, not by equal content, and gives null for the root, which has
  // no parent.
  EXPECT_EQ(expr_find_parent(product, b), sum);
  EXPECT_EQ(expr_find_parent(product, sum), product);
  EXPECT_EQ(expr_find_parent(product, product), nullptr);
  // With nil: the first node with an empty marked field.
  expression_node* args = list({num(1), num(2)});
  expression_node* call = expr_make_call(intrinsic_mod, args, false);
  // The call's own left holds the intrinsic's code and is not a marked field, so the first empty
  // one is the right of the last argument cell.
  EXPECT_EQ(expr_find_parent(call, nullptr), args->right_node());

  EXPECT_TRUE(expr_references_symbol(x, product));
  EXPECT_FALSE(expr_references_symbol(x + 1, product));
  EXPECT_FALSE(expr_references_symbol(x, nullptr));
  expression_node* structure_value = expr_new_node(true);
  structure_value->type_of_operation = op_struct_value;
  // A structure value names its symbol in left instead of right, and the search has to count that
  // as a reference as well.
  structure_value->set_left_value(x);
  EXPECT_TRUE(expr_references_symbol(x, op(structure_value, op_list, nullptr)));
}

TEST_F(Exprutil, ParenthesesAreStrippedWhereThePrinterDoesNotNeedThem) {
  const int32_t a = var("a", 14);
  const int32_t b = var("b", 14);
  const int32_t arr = var("arr", 14, 1);
  auto paren = [](expression_node* e) { return op(nullptr, op_paren, e); };
  auto sum = [&] { return op(ref(a), op_add, ref(b)); };

  // With keep: one pair stays around a sum that had two; a lone variable loses its pair.
  expression_node* t = paren(paren(sum()));
  expr_strip_parentheses(t, true, false);
  ASSERT_EQ(t->type_of_operation, op_paren);
  EXPECT_EQ(t->right_node()->type_of_operation, op_add);
  expression_node* v = paren(ref(a));
  expr_strip_parentheses(v, true, false);
  EXPECT_EQ(v->type_of_operation, op_ref_use);
  // Without keep, the pair around the sum goes too.
  expression_node* w = paren(paren(sum()));
  expr_strip_parentheses(w, false, false);
  EXPECT_EQ(w->type_of_operation, op_add);

  // A parenthesised element of an argument list keeps one pair; a subscript loses its own.
  expression_node* call = expr_make_call(intrinsic_mod, list({paren(paren(sum())), paren(ref(b))}), false);
  // Even without keep, an argument retains one pair: ((a + b)) becomes (a + b), and (b) stays
  // although a lone variable elsewhere loses its pair.
  expr_strip_parentheses(call, false, false);
  const expression_node* first = call->right_node()->left_node();
  ASSERT_EQ(first->type_of_operation, op_paren);
  EXPECT_EQ(first->right_node()->type_of_operation, op_add);
  EXPECT_EQ(call->right_node()->right_node()->left_node()->type_of_operation, op_paren);
  expression_node* sub = op(ref(arr), op_subscript, paren(paren(sum())));
  // The subscript goes the other way: both pairs disappear although keep is on.
  expr_strip_parentheses(sub, true, false);
  EXPECT_EQ(sub->right_node()->type_of_operation, op_add);

  // The call still has the parenthesised arguments left by the stripping above, so this tree has
  // pairs around operands, around a call and inside an argument list.
  expression_node* all = op(paren(paren(ref(a))), op_add, paren(call));
  expr_unwrap_all_parentheses(all);
  EXPECT_EQ(all->left_node()->type_of_operation, op_ref_use);
  EXPECT_EQ(all->right_node()->right_node()->left_node()->type_of_operation, op_add);
  expression_node* top = paren(ref(a));
  // The root may itself be a pair of parentheses; after the call the same variable must refer to
  // what was inside.
  expr_unwrap_all_parentheses(top);
  EXPECT_EQ(top->type_of_operation, op_ref_use);
}

TEST_F(Exprutil, HeaderSymbolOfAUnitHeading) {
  const int32_t routine = var("f", 0);
  const int32_t unit = var("unit", 0);
  sym_live_unit().unit_routine_symbol = unit;
  // Both outputs start with values the function must not leave behind, so the checks show that
  // they are written even for a null statement.
  bool found = true;
  int32_t symbol = -1;
  EXPECT_EQ(stmt_header_symbol(nullptr, found, symbol), nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(symbol, 0);

  statement_record s;
  stmt_header_symbol(&s, found, symbol);  // no expression: the unit's routine
  EXPECT_TRUE(found);
  EXPECT_EQ(symbol, unit);

  expression_node* name = ref(routine, op_ref_list);
  expression_node* holder = op(nullptr, op_heading_name, name);
  // The heading has the name under its left operand and a list on the right that refers to the
  // same routine. Comparing the returned pointer with name shows that the node under the heading
  // name was picked, not the one in the list.
  s.stmt_expression = op(holder, op_heading, list({ref(routine, op_ref_read)}));
  EXPECT_EQ(stmt_header_symbol(&s, found, symbol), name);
  EXPECT_TRUE(found);
  EXPECT_EQ(symbol, routine);

  // An expression that is no heading gives nothing, although it refers to the routine; the unit's
  // routine is the answer only when there is no expression at all.
  s.stmt_expression = op(ref(routine), op_add, num(1));
  EXPECT_EQ(stmt_header_symbol(&s, found, symbol), nullptr);
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace lor
