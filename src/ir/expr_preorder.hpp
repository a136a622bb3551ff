// A depth-first walk of an expression tree, left operand before right, on an explicit stack: trees
// can be as deep as a statement is long (x = 1 + 1 + ... nests to the left once per term), so a
// walk that recursed with the tree would overflow the stack.
#pragma once
#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"

namespace lor {

// What a visit tells the walk: go below the node, skip what is below it, or end the walk there.
enum class preorder_step { descend, skip, stop };

// Calls visit(node) for each node in preorder and answers the node at which a visit answered stop,
// nil when the walk ran to its end. Works on const and non-const trees.
template <typename Node, typename Visit>
Node* expr_preorder(Node* root, Visit visit) {
  std::vector<Node*> pending;
  Node* e = root;
  while (true) {
    if (e == nullptr) {
      if (pending.empty()) return nullptr;
      e = pending.back();
      pending.pop_back();
      continue;
    }
    const preorder_step step = visit(e);
    if (step == preorder_step::stop) return e;
    if (step == preorder_step::skip) {
      e = nullptr;
      continue;
    }
    const int32_t op = e->type_of_operation;
    Node* right = op_has_right(op) ? e->right.node() : nullptr;
    if (op_has_left(op)) {
      if (right != nullptr) pending.push_back(right);
      e = e->left.node();
    } else {
      e = right;
    }
  }
}

}  // namespace lor
