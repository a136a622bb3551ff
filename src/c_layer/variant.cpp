/*
 * Decides whether an expression's value can change with a given symbol or loop block, by walking
 * its operand tree until one leaf says yes; a null expression yields false.
 */
#include "c_layer/variant.hpp"

#include <vector>

#include "dependence/reference_atoms.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"

namespace lor {

namespace {

constexpr int32_t op_pair = 76;
constexpr int32_t op_guarded = 79;

// The leaves that decide: a variable reference, a loop-index node of a block.
bool leaf_variant(const expression_node* e, const block_record* block, int32_t symbol, bool only_this_symbol) {
  const int32_t op = e->type_of_operation;
  if (op >= op_ref_use && op <= op_ref_list) {
    const int32_t s = e->right_value();
    // This test comes first so that a match counts even when the graph holds no write to the
    // symbol.
    if (s == symbol) return true;
    // With the flag set, references to other symbols never count, but a loop-index node of the
    // block still does.
    if (only_this_symbol) return false;
    return !dep_symbol_unwritten_in_graph(s);
  }
  if (op == op_loop_index) return e->left.block() == block;
  return false;
}

}  // namespace

// Variant, with the operands it visits on an explicit stack.
bool Variant(const expression_node* expression, const block_record* block, int32_t symbol, bool only_this_symbol) {
  std::vector<const expression_node*> stack;
  if (expression != nullptr) stack.push_back(expression);
  while (!stack.empty()) {
    const expression_node* e = stack.back();
    stack.pop_back();
    if (leaf_variant(e, block, symbol, only_this_symbol)) return true;
    const int32_t op = e->type_of_operation;
    const expression_node* l = op_has_left(op) ? e->left.node() : nullptr;
    const expression_node* r = op_has_right(op) ? e->right.node() : nullptr;
    // The left operand of operation 76 and the right one of 79 are dropped, so a reference to the
    // symbol there does not count.
    if (op == op_pair) l = nullptr;
    if (op == op_guarded) r = nullptr;
    if (r != nullptr) stack.push_back(r);
    if (l != nullptr) stack.push_back(l);
  }
  return false;
}

}  // namespace lor
