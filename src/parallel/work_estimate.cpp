/*
 * Counts the nodes of an expression tree, keeping pending nodes on its own stack so that deep
 * trees need no recursion.
 */
#include "parallel/work_estimate.hpp"

#include <vector>

#include "ir/expression_nodes.hpp"

namespace lor {

void par_estimate_work(block_record* /*loop*/, int32_t& work, int32_t& calls, statement_record* /*first*/,
                       statement_record* /*last*/, const expression_node* expression) {
  work = 0;
  calls = 0;
  std::vector<const expression_node*> stack;
  if (expression != nullptr) stack.push_back(expression);
  // A null expression leaves work at 0; a sum of two leaves gives 3.
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    ++work;
    if (op_has_left(n->type_of_operation) && n->left.node() != nullptr) stack.push_back(n->left.node());
    if (op_has_right(n->type_of_operation) && n->right.node() != nullptr) stack.push_back(n->right.node());
  }
}

}  // namespace lor
