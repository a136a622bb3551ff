#include "restructure/substexpr.hpp"

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "scalar/simplify.hpp"

namespace lor {
namespace {

struct subst_state {
  bool initialised = false;
  const expression_node* replacement = nullptr;
  int32_t symbol = 0;
  block_record* block = nullptr;
  int32_t peel_limit = 0;
  // Whether the initialiser had to start the global utilities, the simplifier, the logical model.
  bool started_globalutil = false;
  bool started_simplifier = false;
  bool started_logical = false;
};
subst_state state;

bool replaced_here(const expression_node* n) {
  const int32_t op = n->type_of_operation;
  if (op == op_loop_index) return state.block != nullptr && n->left.block() == state.block;
  return op == op_ref_use && state.symbol != 0 && n->right_value() == state.symbol;
}

// The node in the word becomes a copy of the replacement.
void put_copy(expr_word& word) {
  expression_node* old = word.node();
  expr_dispose(old);
  word.set_node(expr_copy(state.replacement));
}

}  // namespace

void expr_substitute_symbol(const expression_node* replacement, expression_node*& slot, int32_t symbol,
                            block_record* block) {
  state.replacement = replacement;
  state.symbol = symbol;
  state.block = block;
  if (slot == nullptr || replacement == nullptr) return;
  // Along one operand the walk goes on in place; the right subtrees it leaves for later wait on an
  // explicit stack, so neither a long sum nor a long list nests calls.
  expr_walk_stack<expression_node*> nested;
  nested.push(slot);
  while (!nested.empty()) {
    expression_node* next = nested.pop();
    while (next != nullptr) {
      expression_node* n = next;
      next = nullptr;
      const int32_t op = n->type_of_operation;
      expression_node* remembered = nullptr;
      if (op_has_left(op) && n->left.node() != nullptr) {
        if (replaced_here(n->left.node()))
          put_copy(n->left);
        else
          remembered = n->left.node();
      }
      if (op_has_right(op) && n->right.node() != nullptr) {
        if (replaced_here(n->right.node())) {
          put_copy(n->right);
          next = remembered;
        } else if (remembered != nullptr) {
          nested.push(n->right.node());
          next = remembered;
        } else {
          next = n->right.node();
        }
      } else {
        next = remembered;
      }
    }
  }
}

void subst_module_init() {
  state = subst_state{};
  state.initialised = true;
  state.peel_limit = 2;
  state.started_globalutil = !global_utilities_initialised();
  if (state.started_globalutil) global_utilities_module_init();
  state.started_simplifier = !simplify_initialised();
  if (state.started_simplifier) simplify_module_init();
  state.started_logical = !logical_initialised();
  if (state.started_logical) logical_module_init();
}

// The three modules offer no flag-only clear; their resets put them back to the state before
// their initialiser ran, which their next initialiser writes over anyway.
void subst_module_release() {
  if (state.started_globalutil) global_utilities_module_reset();
  if (state.started_simplifier) simplify_seam_reset();
  if (state.started_logical) logical_module_reset();
  state.started_globalutil = state.started_simplifier = state.started_logical = false;
}

bool subst_initialised() { return state.initialised; }
void subst_clear_initialised() { state.initialised = false; }
int32_t subst_peel_limit() { return state.peel_limit; }

void subst_module_reset() { state = subst_state{}; }

}  // namespace lor
