#include "induction/arrayref.hpp"

#include <algorithm>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/stmtutil.hpp"
#include "parallel/loop_records.hpp"

namespace lor {
namespace {

using loop_list = std::vector<const block_record*>;

void collect_index_loops(const expression_node* x, loop_list& loops) {
  if (!indexexpr_valid(x)) return;
  const int32_t op = x->type_of_operation;
  if (op == op_loop_sdi || op == op_loop_index) {
    const block_record* loop = x->left_block();
    if (std::find(loops.begin(), loops.end(), loop) == loops.end()) loops.push_back(loop);
    return;
  }
  if (op_has_left(op)) collect_index_loops(x->left_node(), loops);
  if (op_has_right(op)) collect_index_loops(x->right_node(), loops);
}

// The first entry (1..n, innermost subscript first) of those that select a pointer; n + 1 when
// none does. Entries start + 1 .. n are then the subscripts above a pointer.
int32_t select_subscripts(int32_t base, int32_t n) {
  int32_t start = n + 1;
  int32_t p = n;
  for (const c_type_node* t = ctype_of_symbol(base, false); t != nullptr; t = t->next, --p) {
    if (t->kind == ctype_array) continue;
    if (t->kind == ctype_pointer) {
      start = p;
      continue;
    }
    break;
  }
  return start;
}

// The loops of the pointer subscripts of the reference at a subscript node.
void reference_subscripts(const expression_node* subscript, loop_list& loops) {
  std::vector<const expression_node*> indexes;  // entry n at position n - 1
  int32_t base = 0;
  for (const expression_node* e = subscript; e != nullptr && base == 0;) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      base = e->right_value();
    } else if (op == op_member) {
      e = e->left_node();
    } else if (op == op_deref || op == op_paren) {
      e = e->right_node();
    } else if (op == op_subscript) {
      indexes.push_back(indexexpr_of_subscript(e));
      e = e->left_node();
    } else {
      return;  // a cast, a call ...: the reference settles nothing
    }
  }
  if (base == 0) return;
  const int32_t n = static_cast<int32_t>(indexes.size());
  const int32_t start = select_subscripts(base, n);
  const int32_t from = start >= 0 ? start + 1 : 1;
  for (int32_t k = from; k <= n; ++k) collect_index_loops(indexes[static_cast<std::size_t>(k - 1)], loops);
}

void walk(const expression_node* e, loop_list& loops) {
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    const expression_node* x = pending.pop();
    const int32_t op = x->type_of_operation;
    if (op_is_reference(op)) continue;
    if (op == op_subscript) {
      reference_subscripts(x, loops);
      continue;
    }
    if (op_has_left(op) && x->left_node() != nullptr) pending.push(x->left_node());
    if (op_has_right(op) && x->right_node() != nullptr) pending.push(x->right_node());
  }
}

void resolve_statement(full_stmt_state& s, const order_statement_owner& owner, const loop_list& loops) {
  int32_t k = s.parallel_levels;
  const loop_nest_tree* tree = owner.tree;
  // Until the statement is settled: a pending count never goes below 0.
  for (int32_t e = owner.entry; tree != nullptr && tree->has_entry(e) && k > 0 && s.parallel_levels > 0;) {
    const full_loop_record& r = tree->entry(e);
    if ((r.flags & loop_record_flag_skip) == 0 && std::find(loops.begin(), loops.end(), r.loop) != loops.end()) {
      if (k == 1) {
        if (--s.parallel_levels <= 0) s.code = stmt_state_pending;
      } else {
        s.parallel_levels = 0;
        s.code = stmt_state_pending;
      }
    }
    --k;
    if (r.parent == e) break;
    e = r.parent;
  }
}

}  // namespace

void arrayref_normalize_phase() {}

void arrayref_collect_subscripts(full_stmt_states& states, const order_statement_owners& owners, int32_t first,
                                 int32_t last) {
  loop_list loops;
  for (int32_t item = first; item <= last; ++item) {
    if (!states.holds(item) || states[item].code <= stmt_state_pending) continue;
    const dependence_item* it = dep_item(item);
    if (it == nullptr || it->item_statement == nullptr) continue;
    loops.clear();
    walk(it->item_statement->stmt_expression, loops);
    if (!loops.empty() && owners.holds(item)) resolve_statement(states[item], owners[item], loops);
  }
}

}  // namespace lor
