/*
 * Rewrites a normalised expression, in which subtraction appears as added negative terms, into the
 * form the rest of the IR uses. algir_to_ir runs the steps in order: powers become products,
 * chains are right-associated and sorted, subtractions are restored, and the result is folded. The
 * restoring walk is bottom-up, so a sign pulled out of a product is there for the enclosing sum,
 * and a difference made from a sum is there for the enclosing relation. Nodes are replaced through
 * cells, which lets the root itself change.
 */
#include "symbolic/algebra_ir.hpp"

#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir_analysis/work_estimate.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_fold.hpp"
#include "symbolic/algebra_terms.hpp"

namespace lor {
namespace {

struct algebra_ir_state {
  bool initialised = false;
};
algebra_ir_state st;

// Builds a scalar node that takes over l and r. A null l leaves the left side unset, as the
// negations need. The hash comes last, once the operator, operands and type are set.
expression_node* algir_make(int32_t op, expression_node* l, expression_node* r, int32_t type) {
  expression_node* x = expr_new_node(true);
  x->type_of_operation = op;
  if (l != nullptr) x->set_left_node(l);
  x->set_right_node(r);
  x->type = type;
  x->shape = expr_shape_scalar;
  alg_hash_expr(x);
  return x;
}

// The cells of the elements of the chain of operator op starting at node.
void algir_chain_cells(expression_node* node, int32_t op, std::vector<alg_cell>& cells) {
  // Follows right links only, so the chain must already be right-associated: a + (b + c) yields
  // the cells of a, b and c, while a left operand with the same operator counts as one element.
  while (true) {
    cells.push_back(alg_left_cell(node));
    expression_node* r = node->right.node();
    if (r == nullptr || r->type_of_operation != op) {
      cells.push_back(alg_right_cell(node));
      return;
    }
    node = r;
  }
}

bool algir_is_relation(int32_t op) { return op_is_relational(op); }

void algir_restore_sum(alg_cell cell) {
  expression_node* top = cell.get();
  std::vector<alg_cell> terms;
  algir_chain_cells(top, op_add, terms);
  std::vector<expression_node*> collected;
  bool remains = false;
  // Each moved term leaves a zero in its cell, which keeps the chain's shape and the other cells
  // valid. INT32_MIN stays where it is because its negation does not fit in 32 bits.
  for (const alg_cell& c : terms) {
    expression_node* t = c.get();
    int32_t v = 0;
    if (t->type_of_operation == op_negate) {
      expression_node* x = t->right.node();
      // The link is cut before the negation is freed, because its operand lives on in the
      // collected list.
      t->right.clear();
      expr_free_node(t);
      collected.push_back(x);
      c.set(alg_make_node(0, x->type));
    } else if (alg_get_integer_constant(t, v) && v < 0 && v != INT32_MIN) {
      t->set_left_value(-v);
      alg_hash_expr(t);
      collected.push_back(t);
      c.set(alg_make_node(0, t->type));
    } else if (!alg_is_integer_constant_value(t, 0)) {
      remains = true;
    }
  }
  if (collected.empty()) return;
  alg_rehash_chain(top);
  expression_node* s = collected.back();
  // Builds from the last collected term backwards: moved terms y and 3 give 3 + y.
  for (std::size_t i = collected.size() - 1; i-- > 0;) s = algir_make(op_add, s, collected[i], s->type);
  // With only zeros left the chain is dropped, so (-x) + (-y) becomes -(y + x) rather than 0 - (y
  // + x). The type is read before top is disposed.
  if (!remains) {
    const int32_t type = top->type;
    expr_dispose(top);
    cell.set(algir_make(op_negate, nullptr, s, type));
  } else {
    cell.set(algir_make(op_subtract, top, s, top->type));
  }
}

void algir_restore_product(alg_cell cell) {
  expression_node* top = cell.get();
  std::vector<alg_cell> factors;
  algir_chain_cells(top, op_multiply, factors);
  int32_t count = 0;
  for (const alg_cell& c : factors) {
    expression_node* f = c.get();
    int32_t v = 0;
    if (alg_get_integer_constant(f, v) && v < 0 && v != INT32_MIN) {
      f->set_left_value(-v);
      alg_hash_expr(f);
      ++count;
    }
  }
  alg_rehash_chain(top);
  // An even number of flipped signs cancels out: (-2) * x * (-3) becomes 2 * x * 3, while (-2) * x
  // becomes -(2 * x).
  if (count % 2 == 1) cell.set(algir_make(op_negate, nullptr, top, top->type));
}

// Turns a - b .LT. 0 into a .LT. b, for any relational operator. The relation takes over both
// operands, so the subtraction's links are cleared before that node is freed.
void algir_restore_relation(expression_node* n) {
  expression_node* l = n->left.node();
  if (!alg_is_integer_constant_value(n->right.node(), 0) || l == nullptr || l->type_of_operation != op_subtract) return;
  expression_node* zero = n->right.node();
  expr_free_node(zero);
  n->set_left_node(l->left.node());
  n->set_right_node(l->right.node());
  l->left.clear();
  l->right.clear();
  expr_free_node(l);
  alg_hash_expr(n);
}

}  // namespace

void algebra_ir_module_init() { st.initialised = true; }
bool algebra_ir_initialised() { return st.initialised; }
void algebra_ir_seam_reset() { st = algebra_ir_state{}; }

void algir_restore_subtractions(expression_node*& e) {
  if (e == nullptr) return;
  // Post order with an explicit stack; the elements of a sum or product chain are the children of
  // the chain's top node, so a chain of any length is handled at once.
  struct item {
    alg_cell cell;
    bool post;
  };
  std::vector<item> stack{{alg_cell(e), false}};
  while (!stack.empty()) {
    item it = stack.back();
    stack.pop_back();
    // The cell is read again on the second visit, and by then its operands have been rewritten.
    // This is how x + (-2) * y works: the product first becomes -(2 * y), and the sum then moves
    // it out to give x - 2 * y.
    expression_node* n = it.cell.get();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (!it.post) {
      stack.push_back({it.cell, true});
      if (op == op_add || op == op_multiply) {
        std::vector<alg_cell> cells;
        algir_chain_cells(n, op, cells);
        for (const alg_cell& c : cells) stack.push_back({c, false});
      } else {
        if (op_has_left(op)) stack.push_back({alg_left_cell(n), false});
        if (op_has_right(op)) stack.push_back({alg_right_cell(n), false});
      }
      continue;
    }
    if (op == op_add)
      algir_restore_sum(it.cell);
    else if (op == op_multiply)
      algir_restore_product(it.cell);
    else if (algir_is_relation(op))
      algir_restore_relation(n);
    else
      alg_hash_expr(n);
  }
  // Operands were replaced beneath nodes that had already been hashed, so the whole tree is hashed
  // again.
  alg_rehash_tree(e);
}

bool algir_expand_powers(expression_node*& e) {
  bool expanded = false;
  std::vector<alg_cell> stack;
  if (e != nullptr) stack.push_back(alg_cell(e));
  while (!stack.empty()) {
    const alg_cell c = stack.back();
    stack.pop_back();
    expression_node* n = c.get();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_power) {
      int32_t k = 0;
      expression_node* exponent = n->right.node();
      if (exponent != nullptr && exponent->type_of_operation == op_constant && alg_get_constant(exponent, k) &&
          k > 0) {
        expression_node* base = n->left.node();
        expression_node* p = base;
        // The original base serves as the first factor and each further factor is a fresh copy, so
        // no node has two parents. An exponent of 3 makes two copies, and an exponent of 1 leaves
        // just the base.
        for (int32_t i = 1; i < k; ++i) p = algir_make(op_multiply, p, alg_copy_rehashed(base), n->type);
        // Detaches the base, now part of the product, so that disposing the power frees only the
        // exponent and the node itself.
        n->left.clear();
        expr_dispose(n);
        c.set(p);
        expanded = true;
      }
      continue;
    }
    if (op_has_left(op)) stack.push_back(alg_left_cell(n));
    if (op_has_right(op)) stack.push_back(alg_right_cell(n));
  }
  if (expanded) alg_rehash_tree(e);
  return expanded;
}

bool algir_to_ir(expression_node*& e, int32_t feature) {
  // Expansion builds left-leaning products, so it must come before the right-association that
  // algir_chain_cells relies on. Folding follows the restore step, which leaves zeros in the sums.
  const bool expanded = algir_expand_powers(e);
  alg_right_associate_and_sort(alg_cell(e));
  algir_restore_subtractions(e);
  alg_fold_tree(alg_cell(e), feature);
  return expanded;
}

int32_t algir_size(const expression_node* e) {
  int32_t work = 0, calls = 0;
  par_estimate_work(nullptr, work, calls, nullptr, nullptr, e);
  return work;
}

expression_node* algir_pick_smaller(expression_node*& a, expression_node*& b, int32_t /*feature*/) {
  expression_node* kept = nullptr;
  // On a tie a is kept. Both callers' pointers are then cleared, leaving the returned pointer as
  // the sole owner.
  if (algir_size(b) < algir_size(a)) {
    expr_dispose(a);
    kept = b;
  } else {
    expr_dispose(b);
    kept = a;
  }
  a = nullptr;
  b = nullptr;
  return kept;
}

}  // namespace lor
