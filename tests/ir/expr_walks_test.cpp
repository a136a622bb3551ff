// Reference walks and substitutions: the base walks over member, subscript, cast and dereference
// chains, the reference tests, renaming with and without a target, retargeting, indirect stores,
// named constants and the structure type.
#include "ir/expr_walks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "expr_fixture.hpp"
#include "foundation/storage_test_support.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

// Checks on small hand-built trees how the walks find the symbol or node at the base of an access
// chain, and how renaming, retargeting and substitution rewrite references. SetUp makes five
// symbols before each test; the tests build trees from their numbers through ref and op, and most
// expectations compare the number held in a reference's right field. Tests that rewrite often keep
// pointers to inner nodes or copies from before the call, which lets them tell a change in place
// from a copy. Where statements matter, they are plain local records linked by hand.
class ExprWalks : public test::expr_test {
 protected:
  void SetUp() override {
    expr_test::SetUp();
    // Type 27 makes s a structure and type 5 makes p an address; shape 1 makes f, a and p arrays,
    // while i is a scalar.
    s = var("s", 27);
    f = var("f", 14, 1);
    i = var("i", 14);
    a = var("a", 14, 1);
    p = var("p", 5, 1);
  }
  // s.f[i]: a subscript over a member selection.
  expression_node* member_element() { return op(op(ref(s), op_member, ref(f)), op_subscript, ref(i)); }
  // Symbol numbers, not pointers; 0 is what the symbol walks return when they find no base.
  int32_t s = 0, f = 0, i = 0, a = 0, p = 0;
};

TEST_F(ExprWalks, BaseWalksPassTheirOwnOperators) {
  expression_node* e = member_element();
  // The tree is subscript(member(s, f), i). The deep walk goes on through the member selection to
  // s, while the reference walk settles on the selected member f.
  EXPECT_EQ(expr_base_symbol_deep(e), s);
  EXPECT_EQ(expr_base_reference_symbol(e), f);
  EXPECT_EQ(expr_base_variable_node(e, true)->right_value(), s);
  EXPECT_EQ(expr_base_or_member_node(e)->type_of_operation, op_member);

  // A dereference splits the walks: the deep one passes it and reaches p, the member walk stops on
  // the dereference node itself, and the variable walk gives null.
  expression_node* deref = op(nullptr, op_deref, ref(p));
  EXPECT_EQ(expr_base_or_member_node(deref), deref);
  EXPECT_EQ(expr_base_symbol_deep(deref), p);
  EXPECT_EQ(expr_base_variable_node(deref, false), nullptr);

  // Casts and parentheses are looked through by every walk; an address-of by none.
  expression_node* wrapped = op(nullptr, op_paren, op(nullptr, op_cast, ref(i)));
  expression_node* address = op(nullptr, op_address, ref(i));
  EXPECT_EQ(expr_base_symbol_deep(wrapped), i);
  EXPECT_EQ(expr_base_node_deep(wrapped)->right_value(), i);
  EXPECT_EQ(expr_base_variable_node(wrapped, false)->right_value(), i);
  EXPECT_EQ(expr_base_or_member_node(wrapped)->right_value(), i);
  EXPECT_EQ(expr_base_reference_node(wrapped)->right_value(), i);
  EXPECT_EQ(expr_base_symbol_deep(address), 0);
  EXPECT_EQ(expr_base_variable_node(address, false), nullptr);
  EXPECT_EQ(expr_base_reference_symbol(address), 0);
  EXPECT_EQ(expr_base_reference_symbol(nullptr), 0);
}

TEST_F(ExprWalks, CopiesWithANewBaseOperator) {
  expression_node* e = op(ref(a), op_subscript, ref(i));
  // Only the base of the chain is retagged, and only in the copy: the source keeps its use of a,
  // and the subscript i stays a use in the copy.
  expression_node* c = expr_copy_set_base_op(e, op_ref_def);
  EXPECT_EQ(c->left_node()->type_of_operation, op_ref_def);
  EXPECT_EQ(e->left_node()->type_of_operation, op_ref_use);
  EXPECT_EQ(c->right_node()->type_of_operation, op_ref_use);
  // A tree without a base reference is accepted here and copied unchanged, whereas
  // expr_copy_set_base_op stops with an internal error on the same kind of tree.
  expression_node* k = expr_copy_retag_base(num(3), op_ref_def);
  EXPECT_EQ(k->type_of_operation, op_constant);
  test::expect_internal_error("missing op_symbol", [] {
    expr_operator_tables_init();
    expression_nodes_module_init();
    expr_copy_set_base_op(expr_make_int_constant(3), op_ref_def);
  });
}

TEST_F(ExprWalks, ReferenceTests) {
  expression_node* call_args = list({num(1), ref(i)});  // the symbol in the last cell
  EXPECT_TRUE(expr_reads_symbol(i, call_args));
  EXPECT_TRUE(expr_references_symbol_direct(i, call_args));
  EXPECT_TRUE(expr_has_symbol_reference(call_args, i));
  // An op_ref_list reference is not a read, yet it still counts as a direct reference to the
  // symbol.
  EXPECT_FALSE(expr_reads_symbol(i, list({ref(i, op_ref_list)})));
  EXPECT_TRUE(expr_references_symbol_direct(i, list({ref(i, op_ref_list)})));
  EXPECT_FALSE(expr_reads_symbol(i, nullptr));

  // A plain use declares nothing; an op_ref_list reference does, as does the base of a subscript,
  // here a in a[10].
  EXPECT_FALSE(expr_declares_symbol(ref(i), i));
  EXPECT_TRUE(expr_declares_symbol(list({ref(a), ref(i, op_ref_list)}), i));
  EXPECT_TRUE(expr_declares_symbol(op(ref(a), op_subscript, num(10)), a));
  // A subscript of another array ends its path, even when its subscript names the symbol.
  EXPECT_FALSE(expr_declares_symbol(op(ref(a), op_subscript, ref(i, op_ref_list)), i));

  // Each pair keeps its code in left and the next pair in right, so finding 7 means following the
  // chain past 3.
  expression_node* clauses = expr_make_pair(3, expr_make_pair(7, nullptr));
  EXPECT_TRUE(expr_has_clause_code(clauses, 7));
  EXPECT_FALSE(expr_has_clause_code(clauses, 5));
}

TEST_F(ExprWalks, RefsOnlyAndAssignmentTargets) {
  block_record* loop = reinterpret_cast<block_record*>(&s);  // only compared, never read
  expression_node* index = expr_new_node(true);
  index->type_of_operation = op_loop_index;
  index->set_left_block(loop);
  // The permitted leaves are constants, references to i and the loop index of the given block. The
  // sum with a fails, and so does an index node that names another block, here null.
  EXPECT_TRUE(expr_refs_only(op(ref(i), op_add, index), loop, i));
  EXPECT_FALSE(expr_refs_only(op(ref(i), op_add, ref(a)), loop, i));
  EXPECT_TRUE(expr_refs_only(num(1), nullptr, i));
  expression_node* other_index = expr_copy(index);
  other_index->set_left_block(nullptr);
  EXPECT_FALSE(expr_refs_only(other_index, loop, i));

  // a[i] = x, with parent links threaded through scratch0.
  expression_node* ra = ref(a);
  expression_node* ri = ref(i);
  expression_node* element = op(ra, op_subscript, ri);
  expression_node* assign = op(element, op_assign, num(0));
  ra->scratch0.set_node(element);
  ri->scratch0.set_node(element);
  element->scratch0.set_node(assign);
  // The subscript i is only read to find the element, so it is no target. The base a is one,
  // because it lies on the left path subscript, then assignment, and a store into the element is a
  // store into a.
  EXPECT_FALSE(expr_is_assignment_target(ri, element));
  EXPECT_TRUE(expr_is_assignment_target(ra, element));
  EXPECT_TRUE(expr_is_assignment_target(element, assign));
  EXPECT_FALSE(expr_is_assignment_target(assign, nullptr));
}

// The answer carried down a tree (expr_child_is_assignment_target) is the answer of the climb from
// every node, over random trees of assignments, subscripts, sums and dereferences.
TEST_F(ExprWalks, CarriedAssignmentTargetsAgreeWithTheClimb) {
  // The fixed seed gives the same sequence of draws on every run, so a failing round can be
  // repeated.
  std::mt19937 random(52);
  const int32_t ops[] = {op_assign, op_subscript, op_add, op_deref};
  std::function<expression_node*(int32_t)> grow = [&](int32_t depth) -> expression_node* {
    // Leaves are built anew each time rather than shared, because scratch0 has room for one parent
    // only.
    if (depth == 0 || random() % 4 == 0) return random() % 2 == 0 ? ref(a) : num(1);
    const int32_t code = ops[random() % 4];
    // The right side is grown in its own statement: argument evaluation order is unspecified in
    // C++, so growing both sides inside the call could consume the random numbers in another order
    // under another compiler.
    expression_node* right = grow(depth - 1);
    return op(code == op_deref ? nullptr : grow(depth - 1), code, right);
  };
  int32_t targets = 0;
  for (int32_t round = 0; round < 300; ++round) {
    expression_node* root = grow(7);
    struct item {
      expression_node* node;
      expression_node* parent;
      bool target;
    };
    // The root has no parent and so starts as no target; that matches what the climb answers for a
    // null parent.
    std::vector<item> pending{{root, nullptr, false}};
    std::vector<item> seen;
    while (!pending.empty()) {
      const item it = pending.back();
      pending.pop_back();
      // A node is popped before its children are pushed, so its parent link and its own answer are
      // settled before any child is judged.
      it.node->scratch0.set_node(it.parent);
      seen.push_back(it);
      const int32_t code = it.node->type_of_operation;
      // These leaves hold a value or a symbol number in their fields, not operands to descend
      // into.
      if (code == op_constant || code == op_ref_use) continue;
      for (expression_node* child : {op_has_left(code) ? it.node->left_node() : nullptr,
                                     op_has_right(code) ? it.node->right_node() : nullptr}) {
        if (child == nullptr) continue;
        // The child's answer comes from its parent and the parent's answer alone, with no climb;
        // the loop below compares it with the climb.
        pending.push_back({child, it.node, expr_child_is_assignment_target(child, it.node, it.target)});
      }
    }
    for (const item& it : seen) {
      ASSERT_EQ(it.target, expr_is_assignment_target(it.node, it.parent)) << "round " << round;
      targets += it.target ? 1 : 0;
    }
  }
  EXPECT_GT(targets, 100);  // the trees hold targets, not only reads
}

TEST_F(ExprWalks, RenamingWithATargetChangesOnlyThatElement) {
  statement_record stmt;
  const int32_t t = var("t", 14);
  const int32_t j = var("j", 14);
  // a[i] + a[j] + a: with the target a[i], only a[i] becomes t.
  expression_node* element = op(ref(a), op_subscript, ref(i));
  // Type 13 differs from t's 14, so the check below can show that the rewritten node keeps the
  // element's type. It is set before the target is copied, which keeps the two equal.
  element->type = 13;
  expression_node* e = op(op(element, op_add, op(ref(a), op_subscript, ref(j))), op_add, ref(a));
  // The target has to be a separate copy, since element itself is overwritten by the renaming; the
  // match is by content, not by node.
  expression_node* target = expr_copy(element);
  expr_replace_symbol(e, a, t, target, &stmt);
  const expression_node* first = e->left_node()->left_node();
  EXPECT_EQ(first->type_of_operation, op_ref_use);
  EXPECT_EQ(first->right_value(), t);
  EXPECT_EQ(first, element);  // changed in place
  EXPECT_EQ(first->shape, 2);
  EXPECT_EQ(first->type, 13);
  EXPECT_EQ(e->left_node()->right_node()->left_node()->right_value(), a);  // a[j] stays
  EXPECT_EQ(e->right_node()->right_value(), a);                          // plain references too
  EXPECT_NE(stmt.stmt_flags & stmt_flag_restructured, 0u);

  // Without a target every plain reference is renamed.
  statement_record untouched;
  expression_node* g = op(ref(a), op_subscript, ref(i));
  expr_replace_symbol(g, a, t, nullptr, nullptr);
  EXPECT_EQ(g->left_node()->right_value(), t);
  // The first call has already turned the only a in g into t, so this one finds nothing to rename
  // and must leave the statement's flags at 0.
  expr_replace_symbol(g, a, t, nullptr, &untouched);
  EXPECT_EQ(untouched.stmt_flags, 0u);
}

TEST_F(ExprWalks, RetargetingKeepsTheKindOfReference) {
  statement_record stmt;
  const int32_t t = var("t", 14);
  // a[i] = a[i] + 1 with a[i] replaced by t: the target keeps its defining reference.
  expression_node* e = op(op(ref(a, op_ref_def), op_subscript, ref(i)), op_assign,
                          op(op(ref(a), op_subscript, ref(i)), op_add, num(1)));
  expression_node* target = op(ref(a), op_subscript, ref(i));
  expression_node* replacement = ref(t);
  // Both occurrences of a[i] match the target, although the left one has a defining base and the
  // target a use. Each result then takes its reference kind from the base it replaces.
  expr_retarget_if_equal(e, target, replacement, &stmt);
  EXPECT_EQ(e->left_node()->type_of_operation, op_ref_def);
  EXPECT_EQ(e->left_node()->right_value(), t);
  EXPECT_EQ(e->right_node()->left_node()->type_of_operation, op_ref_use);
  EXPECT_EQ(e->right_node()->left_node()->right_value(), t);
  EXPECT_NE(stmt.stmt_flags & stmt_flag_restructured, 0u);
  EXPECT_EQ(replacement->type_of_operation, op_ref_use);  // copied, not consumed
}

TEST_F(ExprWalks, ReplacingASymbolByAnExpression) {
  // x + y with x := (i * 2): every reference to x becomes its own copy.
  const int32_t x = var("x", 14);
  expression_node* e = op(ref(x), op_add, op(ref(x), op_multiply, ref(i)));
  expression_node* value = op(ref(i), op_multiply, num(2));
  // The tree is x + x * i, so it becomes (i * 2) + (i * 2) * i. The pointer checks below show that
  // the two products share no operand with each other or with value, so a later change in place to
  // one cannot reach the others.
  expr_replace_symbol_by_expr(x, e, value);
  EXPECT_EQ(e->left_node()->type_of_operation, op_multiply);
  EXPECT_EQ(e->right_node()->left_node()->type_of_operation, op_multiply);
  EXPECT_NE(e->left_node()->left_node(), value->left_node());
  EXPECT_NE(e->left_node()->left_node(), e->right_node()->left_node()->left_node());
}

TEST_F(ExprWalks, IndirectStoresMarkThePointer) {
  expression_node* rp = ref(p);
  // The new reference kind lands on the pointer under the dereference, not on the dereference
  // node.
  expr_mark_indirect_target(op(nullptr, op_deref, rp), op_ref_read);
  EXPECT_EQ(rp->type_of_operation, op_ref_read);
  // Parentheses alone make no indirect store, so the variable inside keeps its kind.
  expression_node* direct = ref(i);
  expr_mark_indirect_target(op(nullptr, op_paren, direct), op_ref_read);
  EXPECT_EQ(direct->type_of_operation, op_ref_use);
  // Without a C type an array subscript is no pointer subscript.
  expression_node* ra = ref(a);
  expr_mark_indirect_target(op(ra, op_subscript, ref(i)), op_ref_read);
  EXPECT_EQ(ra->type_of_operation, op_ref_use);
}

TEST_F(ExprWalks, AssignmentStatementsOfTheUnitMarkTheirIndirectTargets) {
  // *p = 1 (an assignment), then *p + 0 in a statement of another kind.
  expression_node* target = ref(p);
  expression_node* other = ref(p);
  statement_record first, second;
  first.type_of_statement = stmt_kind_assignment;
  first.stmt_expression = op(op(nullptr, op_deref, target), op_assign, num(1));
  first.lexical_succ = &second;
  second.type_of_statement = stmt_kind_assign_label;
  second.stmt_expression = op(op(nullptr, op_deref, other), op_add, num(0));
  // The walk takes no tree or statement as argument: it starts from the unit's root block, whose
  // statements hang on block_first and then lexical_succ.
  block_record root;
  root.block_first = &first;
  current_unit_globals.root_block = &root;
  stmt_walk_assignment_targets(op_ref_read);
  EXPECT_EQ(target->type_of_operation, op_ref_read);
  EXPECT_EQ(other->type_of_operation, op_ref_use);
}

TEST_F(ExprWalks, NamedConstantsBecomeTheirValues) {
  const int32_t n = var("n", 14);
  symbol_record* rn = sym_fetch(n);
  // A known value is used only with this flag set. The symbol named flag has it too, but its
  // logical type 9 keeps it from being replaced.
  rn->flags |= flag_value_known;
  rn->value = 42;
  const int32_t flag = var("flag", 9);
  sym_fetch(flag)->flags |= flag_value_known;
  const int32_t red = var("red", 14);
  symbol_record* rr = sym_fetch(red);
  rr->flags |= flag_enumerator;
  // An enumerator brings an expression instead of a number, so (n + flag) + red becomes (42 +
  // flag) + (3 + 42).
  rr->value_expr = op(num(3), op_add, ref(n));
  expression_node* e = op(op(ref(n), op_add, ref(flag)), op_add, ref(red));
  expr_substitute_named_constants(e);
  const expression_node* k = e->left_node()->left_node();
  EXPECT_EQ(k->type_of_operation, op_constant);
  EXPECT_EQ(k->left_value(), 42);
  EXPECT_EQ(k->type, 14);
  EXPECT_EQ(e->left_node()->right_node()->type_of_operation, op_ref_use);  // logicals stay
  const expression_node* enumerator = e->right_node();
  EXPECT_EQ(enumerator->type_of_operation, op_add);
  EXPECT_EQ(enumerator->right_node()->type_of_operation, op_constant);  // substituted inside too
  // The enumerator's own expression still refers to n, so the tree received a copy and later uses
  // start from the unchanged original.
  EXPECT_EQ(rr->value_expr->right_node()->type_of_operation, op_ref_use);
}

TEST_F(ExprWalks, StructureTypeOfAnExpression) {
  const int32_t def = var("tag", 0);
  // struct_def holds the symbol number of the structure's definition, and that number is what the
  // function returns.
  sym_fetch(s)->struct_def = def;
  EXPECT_EQ(expr_structure_type(ref(s)), def);
  EXPECT_EQ(expr_structure_type(op(ref(s), op_subscript, ref(i))), def);
  // For a member selection the selected member on the right decides, not the object on the left.
  EXPECT_EQ(expr_structure_type(op(ref(i), op_member, ref(s))), def);
  EXPECT_EQ(expr_structure_type(ref(i)), 0);
  // The constant has no structure type, so the answer comes from the other operand.
  EXPECT_EQ(expr_structure_type(op(num(1), op_add, ref(s))), def);
  expression_node* value = expr_new_node(true);
  value->type_of_operation = op_struct_value;
  value->set_left_value(def);
  EXPECT_EQ(expr_structure_type(value), def);
  // A call gives 0 even when its argument is a structure; the arguments are not consulted.
  EXPECT_EQ(expr_structure_type(expr_make_call_n(intrinsic_max, 1, ref(s))), 0);
}

}  // namespace
}  // namespace lor
