#include "induction/structexp.hpp"

#include "dependence/index_expressions.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "parallel/loop_records.hpp"

namespace lor {
namespace {

bool exprfree_flag = false;

void settle_plain(full_stmt_state& s) {
  if (s.code >= stmt_state_pending) s.code = stmt_state_pending;
  s.parallel_levels = 0;
  s.list_record = nullptr;
}

// Settles statements first..last of the states: plainly, or from the tree's saved copy in
// restoring mode.
void settle(full_stmt_states& states, const loop_nest_tree* tree, int32_t first, int32_t last) {
  for (int32_t k = first; k <= last; ++k) {
    if (!states.holds(k)) continue;
    full_stmt_state& s = states[k];
    if (tree->restoring == 0) {
      settle_plain(s);
      continue;
    }
    if (s.code < stmt_state_pending) continue;
    const full_stmt_states* saved = tree->saved_states;
    if (switch_block.vector_pass_switch != 0 && saved != nullptr && saved->holds(k) &&
        (*saved)[k].code >= stmt_state_pending) {
      s.code = (*saved)[k].code;
      s.parallel_levels = (*saved)[k].parallel_levels;
      s.list_record = (*saved)[k].list_record;
      if (s.parallel_levels == 0) s.code = stmt_state_pending;
    } else {
      s.code = stmt_state_pending;
      s.parallel_levels = 0;
      s.list_record = nullptr;
    }
  }
}

void own(order_statement_owners& owners, int32_t k, loop_nest_tree* tree, int32_t entry) {
  if (owners.holds(k)) owners[k] = order_statement_owner{tree, entry};
}

bool loop_in_table(const block_record* loop) {
  const carried_loop_table& t = carried_loops();
  for (int32_t k = 1; k <= t.count && static_cast<std::size_t>(k) <= t.entries.size(); ++k)
    if (t.entry(k).loop == loop) return true;
  return false;
}

bool index_in_table(int32_t symbol) {
  const carried_loop_table& t = carried_loops();
  for (int32_t k = 1; k <= t.count && static_cast<std::size_t>(k) <= t.entries.size(); ++k)
    if (t.entry(k).index_symbol == symbol) return true;
  return false;
}

bool no_table() { return carried_loops().count <= 0; }

bool iteration_node(int32_t op) { return op == op_loop_sdi || op == op_loop_index; }

bool free_walk(const expression_node* e) {
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use) return !index_in_table(e->right_value());
  if (op == op_subscript) return exprfree_index_is_free(indexexpr_of_subscript(e)) && free_walk(e->left_node());
  if (iteration_node(op)) return !loop_in_table(e->left_block());
  if (op_has_left(op) && !free_walk(e->left_node())) return false;
  return !op_has_right(op) || free_walk(e->right_node());
}

bool index_free_walk(const expression_node* x) {
  if (!indexexpr_valid(x)) return true;
  const int32_t op = x->type_of_operation;
  if (iteration_node(op)) return !loop_in_table(x->left_block());
  if (op_has_left(op) && !index_free_walk(x->left_node())) return false;
  return !op_has_right(op) || index_free_walk(x->right_node());
}

}  // namespace

void structexp_phase() {}

void order_assign_statement_owners(full_stmt_states& states, order_statement_owners& owners, loop_nest_tree* tree,
                                   int32_t entry, bool siblings) {
  for (int32_t e = entry; tree != nullptr && tree->has_entry(e); e = siblings ? tree->entry(e).next_sibling : 0) {
    const full_loop_record& r = tree->entry(e);
    if (r.current_alternative != nullptr) {
      order_assign_statement_owners(states, owners, r.current_alternative, r.level, true);
    } else {
      int32_t s = r.first_stmt;
      if (e != tree->count && tree->entry(e + 1).level == r.level + 1) {
        for (int32_t c = e + 1; tree->has_entry(c); c = tree->entry(c).next_sibling) {
          const full_loop_record& inner = tree->entry(c);
          settle(states, tree, s, inner.first_stmt - 1);
          for (int32_t k = s; k < inner.first_stmt; ++k) {
            if (states.holds(k)) states[k].decision_level = 0;
            own(owners, k, tree, e);
          }
          order_assign_statement_owners(states, owners, tree, c, false);
          s = inner.last_stmt + 1;
          if (inner.next_sibling == 0) break;
        }
      }
      const int32_t end = r.next_sibling != 0 ? tree->entry(r.next_sibling).first_stmt - 1 : states.high;
      settle(states, tree, s, end);
      for (int32_t k = s; k <= end; ++k)
        if (states.holds(k) && states[k].code >= stmt_state_serial) own(owners, k, tree, e);
    }
    if (!siblings) break;
  }
}

void structexp_expand_reference(full_stmt_states& states, order_statement_owners& owners, loop_nest_tree* tree) {
  order_assign_statement_owners(states, owners, tree, 1, true);
}

bool structexp_expr_is_free(const expression_node* expression) { return no_table() || free_walk(expression); }

bool exprfree_index_is_free(const expression_node* index_expression) {
  return no_table() || index_free_walk(index_expression);
}

void exprfree_module_init() {
  exprfree_flag = true;
  carried_loops().entries.clear();
  carried_loops().count = -1;
}

bool exprfree_initialised() { return exprfree_flag; }

void structexp_module_reset() { exprfree_flag = false; }

}  // namespace lor
