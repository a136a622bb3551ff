// Term arrays, right association and canonical order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "symbolic/algebra_fixture.hpp"
#include "symbolic/algebra_terms.hpp"

namespace lor {
namespace {

// Exercises the step that gives equal sums and products one shape: chains are nested to the right,
// their operands gathered in term arrays, sorted by hash with constants last, and linked again.
// Right association comes before canonical ordering, as the helper does, because the ordering
// works along right-nested chains. The arrays are indexed from 1, and a test that fills one frees
// it. Several tests walk trees with their own stack or build very deep ones, where recursion could
// exhaust the call stack.
class terms_test : public test::algebra_test {
 protected:
  std::string canonical(const std::string& text) {
    expression_node* e = term(text);
    alg_right_associate(e);
    alg_canonicalize(e);
    return test::print_term(e);
  }
};

TEST_F(terms_test, arrays_grow_by_their_capacity) {
  algebra_term_array a;
  termarray_init(a);
  // Reading an unset element gives null instead of failing, and that includes index 0, which lies
  // below the first element.
  for (int32_t i = 0; i <= 30; ++i) EXPECT_EQ(termarray_get(a, i), nullptr);
  expression_node* x = term("x");
  EXPECT_EQ(termarray_set(a, 25, x), 25);
  EXPECT_EQ(a.count, 25);
  EXPECT_EQ(a.capacity, 200);
  EXPECT_EQ(termarray_get(a, 25), x);
  EXPECT_EQ(termarray_get(a, 24), nullptr);
  EXPECT_EQ(termarray_get(a, 26), nullptr);
  EXPECT_EQ(termarray_set(a, 450, x), 450);
  // 650 is the former capacity 200 plus the requested index 450.
  EXPECT_EQ(a.capacity, 650);
  EXPECT_EQ(termarray_get(a, 25), x);  // kept across the growth
  // The return value is the count, meaning the highest index set so far, not the index just
  // written. Filling a gap at 3 therefore still returns 450.
  EXPECT_EQ(termarray_set(a, 3, x), 450);
  termarray_free(a);
  EXPECT_EQ(a.count, -1);
  EXPECT_EQ(a.overflow, nullptr);
  EXPECT_EQ(termarray_get(a, 1), nullptr);
}

TEST_F(terms_test, compaction_keeps_the_order) {
  algebra_term_array a;
  termarray_init(a);
  expression_node* t[3] = {term("a"), term("b"), term("c")};
  termarray_set(a, 1, t[0]);
  termarray_set(a, 3, t[1]);
  termarray_set(a, 5, t[2]);
  // Thirteen even positions from 6 to 30 join the three set above, which makes the 16 elements
  // expected after compaction.
  for (int32_t i = 6; i <= 30; i += 2) termarray_set(a, i, t[i % 3]);
  termarray_compact(a);
  EXPECT_EQ(a.count, 16);
  EXPECT_EQ(a.compacted_count, 16);
  EXPECT_EQ(termarray_get(a, 1), t[0]);
  EXPECT_EQ(termarray_get(a, 2), t[1]);
  EXPECT_EQ(termarray_get(a, 3), t[2]);
  EXPECT_EQ(termarray_get(a, 4), t[0]);  // element 6
  EXPECT_EQ(termarray_get(a, 17), nullptr);
  termarray_free(a);
}

TEST_F(terms_test, chains_and_factors) {
  expression_node* e = term("a + (b + c)");
  expression_node* last = nullptr;
  EXPECT_EQ(alg_chain_length(e, last, true), 3);
  // The last node reported is the final operator, here b + c, not the final operand.
  EXPECT_EQ(last, e->right_node());
  EXPECT_EQ(alg_chain_length(term("(a + b) + c"), last, true), 2);
  // With the flag false, operands nested on the left are counted too; with it true only the right
  // spine is followed, so a + b counts as one operand.
  EXPECT_EQ(alg_chain_length(term("(a + b) + c"), last, false), 3);
  algebra_term_array a;
  termarray_init(a);
  // By now last points into a different tree, so filling the array must not rely on its incoming
  // value.
  termarray_from_chain(a, e, last);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(test::print_term(termarray_get(a, 3)), "c");
  // An argument list is a chain as well. The array is refilled, not appended to: the count is 3
  // again, not 6.
  termarray_from_chain(a, term("MIN(x, y, 3)")->right_node(), last);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(test::print_term(termarray_get(a, 3)), "3");
  expression_node* sum = term("2 * x * y + z + w * 3");
  alg_right_associate(sum);
  // Factors of successive terms go into one flat list, so the boundary between y and z is no
  // longer visible. The sum has to be right-associated first because the text parses with left
  // nesting.
  termarray_sum_factors(a, sum);
  std::string factors;
  for (int32_t i = 1; i <= a.count; ++i) factors += test::print_term(termarray_get(a, i)) + " ";
  EXPECT_EQ(factors, "2 x y z w 3 ");
  termarray_sum_factors(a, term("x * y"));
  EXPECT_EQ(a.count, 2);
  termarray_free(a);
}

TEST_F(terms_test, right_association) {
  expression_node* e = term("((a * b) * c) * d");
  alg_right_associate(e);
  EXPECT_EQ(test::print_term(e), "a*(b*(c*d))");
  expression_node* root = e;
  expression_node* last = nullptr;
  EXPECT_EQ(alg_chain_length(root, last, true), 4);
  // Inner chains under other operators are associated too.
  expression_node* f = term("MIN((a + b) + c, 1) - ((x .AND. y) .AND. z)");
  alg_right_associate(f);
  EXPECT_EQ(test::print_term(f), "MIN(a+(b+c),1)-(x.AND.(y.AND.z))");
  // A long left-nested sum rotates without deep recursion.
  expression_node* sum = term("x");
  for (int32_t i = 0; i < 100000; ++i) sum = expr_make_op(sum, op_add, term("y"));
  alg_rehash_tree(sum);
  alg_right_associate(sum);
  EXPECT_EQ(alg_chain_length(sum, last, true), 100001);
  // Chains nested 100,000 deep are put in order without deep recursion: ((x * 2 + 1) * 2 + 1) ...
  expression_node* nest = term("x");
  // Each level is built as (1 + nest) * 2 with the constant first, so the sort has work to do
  // inside the sum, while the product already has its constant last.
  for (int32_t i = 0; i < 100000; ++i)
    nest = expr_make_op(expr_make_op(alg_make_node(1, 14), op_add, nest), op_multiply, alg_make_node(2, 14));
  alg_rehash_tree(nest);
  alg_right_associate(nest);
  alg_canonicalize(nest);
  EXPECT_EQ(nest->left_node()->type_of_operation, op_add);  // the variable term before the constant
  EXPECT_EQ(nest->left_node()->right_node()->left.value(), 1);
}

// Every node of the tree with its signature, in preorder.
std::vector<std::pair<int32_t, std::uint32_t>> signed_nodes(const expression_node* e) {
  std::vector<std::pair<int32_t, std::uint32_t>> out;
  std::vector<const expression_node*> stack{e};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    out.emplace_back(n->type_of_operation, alg_signature(n));
    // The operator decides whether a side holds a child node, since a side can also hold a plain
    // value. The right side is pushed first so that the left is popped first, which gives
    // preorder.
    if (op_has_right(n->type_of_operation)) stack.push_back(n->right.node());
    if (op_has_left(n->type_of_operation)) stack.push_back(n->left.node());
  }
  return out;
}

TEST_F(terms_test, associating_and_sorting_at_once_rehashes_as_the_two_steps_do) {
  // Signatures all cleared first: the calls (which the canonical order does not enter) and their
  // argument lists must get theirs all the same.
  const char* const cases[] = {
      "x + f(b + a) + 1",
      "(a * b) * c + g(h(y + x), 2 * z)",
      "((x + y) + f(z) * 2) * (3 + w)",
      "f(g((c + b) + a), (2 * y) * x) * 4",
      "h(x)",
  };
  for (const char* text : cases) {
    expression_node* two_steps = term(text);
    expression_node* at_once = term(text);
    // With the signatures cleared, a node that either route failed to rehash would show up as a
    // difference below, not pass on an old value.
    alg_clear_signatures(two_steps);
    alg_clear_signatures(at_once);
    alg_right_associate(two_steps);
    alg_canonicalize(two_steps);
    alg_right_associate_and_sort(at_once);
    EXPECT_EQ(test::print_term(at_once), test::print_term(two_steps)) << text;
    // Printed text alone would not reveal a wrong or absent signature, so the nodes are compared
    // one by one.
    EXPECT_EQ(signed_nodes(at_once), signed_nodes(two_steps)) << text;
    EXPECT_TRUE(alg_exprs_equal(at_once, two_steps)) << text;
  }
}

TEST_F(terms_test, canonical_order) {
  // Variable terms by ascending hash, then constants by ascending hash: 4 hashes below 2, and 2
  // below 3.
  EXPECT_LT(static_cast<int32_t>(alg_hash_of(term("4"))), static_cast<int32_t>(alg_hash_of(term("2"))));
  expression_node* s = term("3 + x + 2 + y");
  alg_right_associate(s);
  alg_canonicalize(s);
  const std::string printed = test::print_term(s);
  // Which of x and y comes first depends on their hashes, so the test works out the expected
  // order. The comparison is signed, and an unsigned one could disagree when the top bit is set.
  const bool x_first = static_cast<int32_t>(alg_hash_of(term("x"))) < static_cast<int32_t>(alg_hash_of(term("y")));
  EXPECT_EQ(printed, x_first ? "x+(y+(2+3))" : "y+(x+(2+3))");
  // The same product built another way becomes structurally equal.
  expression_node* p = term("(a * b) * c");
  expression_node* q = term("c * (a * b)");
  alg_right_associate(p);
  alg_canonicalize(p);
  alg_right_associate(q);
  alg_canonicalize(q);
  EXPECT_TRUE(alg_exprs_equal(p, q)) << test::print_term(p) << " vs " << test::print_term(q);
  // A call inside a sum is ordered as a whole; its arguments stay as they are.
  expression_node* c = term("x + f(b + a) + 1");
  alg_right_associate(c);
  alg_canonicalize(c);
  int32_t calls = 0;
  std::vector<expression_node*> stack{c};
  while (!stack.empty()) {
    expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    if (n->type_of_operation == op_call) {
      ++calls;
      // The right side of the call is its argument list, whose first item is b + a. Finding b
      // still on the left shows the argument was not sorted.
      EXPECT_EQ(n->right_node()->left_node()->left_node()->right.value(), sym("b"));
      continue;
    }
    if (op_has_left(n->type_of_operation)) stack.push_back(n->left_node());
    if (op_has_right(n->type_of_operation)) stack.push_back(n->right_node());
  }
  // Without this count the check inside the loop could be skipped unnoticed.
  EXPECT_EQ(calls, 1);
}

TEST_F(terms_test, sort_partitions_constants_to_the_end) {
  algebra_term_array a;
  termarray_init(a);
  const char* texts[] = {"5", "x", "-inf", "y * z", "2 + 3", "1", "w"};
  for (int32_t i = 0; i < 7; ++i) termarray_set(a, i + 1, term(texts[i]));
  termarray_sort(a);
  for (int32_t i = 1; i <= 3; ++i) EXPECT_TRUE(alg_has_variable_leaf(termarray_get(a, i))) << i;
  for (int32_t i = 4; i <= 7; ++i) EXPECT_FALSE(alg_has_variable_leaf(termarray_get(a, i))) << i;
  for (int32_t i = 1; i < 7; ++i) {
    // Elements 3 and 4 are the last variable term and the first constant; the hash order starts
    // afresh there, so that pair is not compared.
    if (i == 3) continue;
    EXPECT_LE(static_cast<int32_t>(alg_hash_of(termarray_get(a, i))),
              static_cast<int32_t>(alg_hash_of(termarray_get(a, i + 1))));
  }
  termarray_free(a);
  // An array element or an intrinsic call counts as variable even when its arguments are
  // constants, whereas operators over constants and inf do not.
  EXPECT_TRUE(alg_has_variable_leaf(term("a(1)")));
  EXPECT_TRUE(alg_has_variable_leaf(term("MIN(1, 2)")));
  EXPECT_FALSE(alg_has_variable_leaf(term("(1 + 2) * 3 ** 4 / inf")));
  EXPECT_TRUE(alg_has_variable_leaf(term("1 + x")));
  expression_node* chain = term("v + (u + (2 + w))");
  alg_sort_chain(chain);
  expression_node* last = nullptr;
  EXPECT_EQ(alg_chain_length(chain, last, true), 4);
  // Since last is the final operator node, its right operand is the end of the chain, where the
  // constant 2 must have moved.
  EXPECT_EQ(test::print_term(last->right_node()), "2");
  EXPECT_EQ(canonical("2 + 1"), canonical("1 + 2"));
}

}  // namespace
}  // namespace lor
