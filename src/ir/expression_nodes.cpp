#include "ir/expression_nodes.hpp"

#include <cstdio>
#include <cstring>

#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/expr_typing.hpp"
#include "ir/exprutil.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/operator_tables.hpp"

namespace lor {

namespace {

struct expression_nodes_state {
  bool initialised = false;
  typed_registry<expression_node> registry;
  expression_node* free_head = nullptr;
  int32_t node_count = 0;
};
expression_nodes_state state;

constexpr int32_t free_stack_size = 20;

void register_nodes() {
  state.registry.register_type(cs("expression nodes"), expr_nodes_per_chunk);
  state.node_count = 0;
  state.free_head = nullptr;
}

}  // namespace

[[noreturn]] void expr_operand_misuse(int32_t op, char side, const char* what) {
  // The message shows 30 characters of the text: "op 182 left: payload read".
  char text[64];
  std::snprintf(text, sizeof text, "op %d %s: %s", static_cast<int>(op), side == 'L' ? "left" : "right", what);
  expr_internal_error(text);
}

[[noreturn]] void expr_internal_error(const char* text) {
  msg_report_p1(msg_internal_error, cs(text));
  rt_terminate();  // the internal error has stopped the run already
}

expression_node* expr_new_node(bool zero) {
  expression_node* n = state.free_head;
  if (n != nullptr) {
    state.free_head = n->right.node();  // the free list's link, not an operand
  } else {
    n = state.registry.take();
    ++state.node_count;
  }
  if (zero) std::memset(static_cast<void*>(n), 0, sizeof(expression_node));
  return n;
}

void expr_free_node(expression_node*& node) {
  if (node == nullptr) return;
  if (node->type_of_operation == op_string_constant) upcall::conststr_free_hook(node->right);
  node->right.set_node(state.free_head);  // the free list's link, not an operand
  node->type_of_operation = op_none;
  state.free_head = node;
  node = nullptr;
}

void expr_free_tree(expression_node* root) {
  // Right operands are followed in a loop and left operands wait on a fixed stack, so that long
  // lists free without nesting calls; past the stack's 20 entries a left subtree is freed by a
  // nested call of its own.
  expression_node* stack[free_stack_size];
  int32_t depth = 0;
  expression_node* n = root;
  while (true) {
    while (n != nullptr) {
      const int32_t op = n->type_of_operation;
      expression_node* left = op_has_left(op) ? n->left_node() : nullptr;
      expression_node* right = op_has_right(op) ? n->right_node() : nullptr;
      if (left != nullptr) {
        if (depth < free_stack_size)
          stack[depth++] = left;
        else
          expr_free_tree(left);
      }
      expr_free_node(n);
      n = right;
    }
    if (depth == 0) return;
    n = stack[--depth];
  }
}

void expr_dispose(expression_node*& node) {
  if (node == nullptr) return;
  expr_free_tree(node);
  node = nullptr;
}

int32_t expr_ptr_to_num(const expression_node* node, bool quiet) {
  if (node == nullptr) return 0;
  const int32_t number = state.registry.number_of_pointer(node);
  if (number > 0) return number;
  if (quiet) return -1;
  msg_report_p1(msg_internal_error, cs("ptr_to_num"));
  rt_report_missing_return("Exprutil_exprptrtonum");
}

expression_node* expr_num_to_ptr(int32_t number, bool missing_allowed) {
  if (number == 0) return nullptr;
  return state.registry.pointer_of_number(number, missing_allowed);
}

bool expr_pointer_valid(const expression_node* node) { return state.registry.pointer_is_valid(node); }

int32_t expr_node_count() { return state.node_count; }

thing_id expr_pool_reset() {
  if (!state.initialised) expr_internal_error("exprutil not allocated");
  state.registry.deregister();
  register_nodes();
  return state.registry.id();
}

void expression_nodes_module_init() {
  state.initialised = true;
  exprutil_clear_switches();
  expr_typing_module_init();
  register_nodes();
}

bool expression_nodes_initialised() { return state.initialised; }
void expression_nodes_set_initialised(bool value) { state.initialised = value; }

void expr_free_list_clear() { state.free_head = nullptr; }

void expression_nodes_module_reset() { state = expression_nodes_state{}; }

}  // namespace lor
