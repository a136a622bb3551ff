// Unitflagwalk: DO-loop index retyping (see the header).
#include "restructure/unit_flag_walk.hpp"

#include <algorithm>
#include <vector>

#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir/typecasting.hpp"

namespace lor {
namespace {

// State that one run shares between the clause scan and the retyping. The cells point into the
// clause list of a loop header, so replacing a cell's left operand changes the loop itself.
struct unit_flag_walk_state {
  bool flags[7] = {};
  expression_node* index_cell = nullptr;
  expression_node* lower_cell = nullptr;
  expression_node* upper_cell = nullptr;
  expression_node* step_cell = nullptr;
};
unit_flag_walk_state st;

constexpr int32_t loop_index_type = 14;

// The flag that asks for the retyping of a block kind; -1 for none.
int32_t flag_of_kind(int32_t kind) {
  // Only flags 0 to 5 belong to a block kind. Flag 6 never comes out of this mapping: it selects
  // how retyping forms the final value, and cannot ask for a retyping by itself.
  switch (kind) {
    case block_kind_doall: return 0;
    case block_kind_doall_group: return 1;
    case block_kind_wrapped_loop: return 2;
    case block_kind_forall: return 3;
    case block_kind_recurrence: return 4;
    case block_kind_reduction: return 5;
    default: return -1;
  }
}

bool is_ref(int32_t op) { return op_is_reference(op); }

expression_node* cell_value(const expression_node* cell) { return cell != nullptr ? cell->left_node() : nullptr; }

// The statement inserted lexically before the edge's target, the edge running through it.
void place_on_edge(statement_record* source, statement_record* target, expression_node* assignment, int32_t line) {
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, assignment, line, 0, nullptr, nullptr, true, target, nullptr);
  // The direct edge has to go: left in place, it would let control pass from source to target
  // without running the assignment.
  flow_remove_edge(source, target, true);
  flow_add_edge(source, made);
  flow_add_edge(made, target);
}

// Makes the left side of an assignment to the old index. The result is a fresh tree, so one index
// can serve several assignments and v stays with the caller, who disposes of it.
expression_node* target_of(const expression_node* v) {
  if (is_ref(v->type_of_operation)) {
    expression_node* t = expr_copy(v);
    t->type_of_operation = op_ref_def;
    return t;
  }
  return expr_copy_set_base_op(v, op_ref_def);
}

// The intrinsic calls (operator 65) that most closely enclose a reference to the symbol, in
// preorder (an outer call before the calls inside it). Explicit stack.
void enclosing_intrinsic_calls(expression_node* root, int32_t symbol, std::vector<expression_node*>& calls) {
  struct frame {
    expression_node* node;
    expression_node* call;
  };
  std::vector<frame> pending{{root, nullptr}};
  while (!pending.empty()) {
    const frame f = pending.back();
    pending.pop_back();
    expression_node* e = f.node;
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      if (e->right_value() == symbol && f.call != nullptr &&
          (calls.empty() || std::find(calls.begin(), calls.end(), f.call) == calls.end()))
        calls.push_back(f.call);
      continue;
    }
    if (op == op_constant) continue;
    expression_node* call = op == op_intrinsic_call ? e : f.call;
    // Pushed before the left operand so that the left one is popped, and therefore visited, first.
    if (op_has_right(op) && e->right_node() != nullptr) pending.push_back({e->right_node(), call});
    if (op_has_left(op) && e->left_node() != nullptr) pending.push_back({e->left_node(), call});
  }
}

}  // namespace

void unit_flag_walk_retype_indices(bool f0, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, block_record* block) {
  // Cells left from an earlier run would point into another tree and would also defeat the test in
  // the walk that no index has been recorded yet.
  st = unit_flag_walk_state{};
  const bool given[7] = {f0, f1, f2, f3, f4, f5, f6};
  for (int i = 0; i < 7; ++i) st.flags[i] = given[i];
  unit_flag_walk_blocks(block != nullptr ? block : current_unit_globals.root_block);
}

void unit_flag_walk_scan_clauses(expression_node* e) {
  std::vector<expression_node*> pending;
  if (e != nullptr) pending.push_back(e);
  while (!pending.empty()) {
    expression_node* n = pending.back();
    pending.pop_back();
    const int32_t op = n->type_of_operation;
    // The walk goes on through the right operand only. The value in the left operand is not
    // searched, so nothing inside a bound can be taken for a clause of this loop.
    if (op >= op_do_index && op <= op_do_step) {
      if (op == op_do_index) st.index_cell = n;
      if (op == op_do_initial) st.lower_cell = n;
      if (op == op_do_limit) st.upper_cell = n;
      if (op == op_do_step) st.step_cell = n;
      if (n->right_node() != nullptr) pending.push_back(n->right_node());
      continue;
    }
    if (is_ref(op) || op == op_constant) continue;
    if (op_has_right(op) && n->right_node() != nullptr) pending.push_back(n->right_node());
    if (op_has_left(op) && n->left_node() != nullptr) pending.push_back(n->left_node());
  }
}

void unit_flag_walk_blocks(block_record* first) {
  // Each frame is a sibling list and where the walk stands in it; a block's children are walked
  // before the block itself.
  struct frame {
    block_record* block;
    bool children_done;
  };
  std::vector<frame> stack;
  if (first != nullptr) stack.push_back({first, false});
  while (!stack.empty()) {
    frame& f = stack.back();
    block_record* b = f.block;
    if (!f.children_done) {
      // Must be set before the push below: the push may move the stack's storage, after which f no
      // longer refers to a valid frame.
      f.children_done = true;
      if (b->block_inner != nullptr) {
        stack.push_back({b->block_inner, false});
        continue;
      }
    }
    // A loop may come without a step, and retyping then takes 1, so the step of the block before
    // must not linger. The index cell is kept on purpose of the test below: once a loop has been
    // seen, a block without clauses no longer ends the walk.
    st.step_cell = nullptr;
    if (b->block_first != nullptr) unit_flag_walk_scan_clauses(b->block_first->stmt_expression);
    if (st.index_cell == nullptr) {
      // Nothing recorded since the walk began: the rest of this list is not visited.
      stack.pop_back();
      continue;
    }
    statement_record* h = b->block_first;
    const int32_t kind = b->block_kind;
    // These kinds are left through the header's second successor, hence true; the FORALL and DOALL
    // kinds below are left from the block's last statement, hence false.
    if (kind == block_kind_wrapped_loop || kind == block_kind_reduction ||
        kind == block_kind_recurrence) unit_flag_walk_retype_if_not_reference(h, true);
    if (kind == block_kind_forall || kind == block_kind_doall ||
        kind == block_kind_doall_group) unit_flag_walk_retype_if_not_reference(h, false);
    const int32_t flag = flag_of_kind(kind);
    // Runs after the tests above and reads the index cell anew, so when one of them has already
    // retyped the loop, it is the new index that is examined here.
    if (flag >= 0 && st.flags[flag]) unit_flag_walk_retype_if_integer(h, kind == block_kind_wrapped_loop ||
        kind == block_kind_reduction || kind == block_kind_recurrence);
    if (b->block_next != nullptr) {
      f.block = b->block_next;
      f.children_done = false;
    } else {
      stack.pop_back();
    }
  }
}

void unit_flag_walk_retype_if_integer(statement_record* header, bool on_header_exit) {
  const expression_node* v = cell_value(st.index_cell);
  if (v == nullptr || v->type == loop_index_type) return;
  // The mask has bits 11 to 16 set, so type 12 passes as 1 << 12 = 0x1000. The & 31 keeps the
  // shift in range but folds larger codes onto small ones (44 becomes 12), which is why
  // type_is_integer is asked as well.
  if (((1u << static_cast<uint32_t>(v->type & 31)) & 0x1f800u) == 0 || !type_is_integer(v->type)) return;
  unit_flag_walk_retype(header, on_header_exit);
}

void unit_flag_walk_retype_if_not_reference(statement_record* header, bool on_header_exit) {
  const expression_node* v = cell_value(st.index_cell);
  if (v == nullptr) return;
  const int32_t op = v->type_of_operation;
  if (op == op_ref_use || op == op_ref_def || op == op_ref_read) return;
  unit_flag_walk_retype(header, on_header_exit);
}

void unit_flag_walk_retype(statement_record* h, bool on_header_exit) {
  block_record* b = h->block;
  expression_node* v = cell_value(st.index_cell);
  if (b == nullptr || v == nullptr) return;
  const int32_t n = sym_new_temp(loop_index_type, true);
  // From here on v is detached from the clause list and owned by this method. It is still needed
  // as the pattern for the assignments to the old index, so it is disposed of only at the end of
  // each path.
  st.index_cell->set_left_node(expr_make_symref(n, op_ref_def));
  const int32_t old_symbol = expr_base_symbol_deep(v);
  // A wrapped loop keeps the old index alive in its body: the first body statement becomes old =
  // new. The other kinds get no such copy; references in their body are renamed to the new symbol
  // instead.
  if (b->block_kind == block_kind_wrapped_loop) {
    statement_record* body = h->flow_succ_count > 0 ? h->flow_succs[0] : nullptr;
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_assignment,
                expr_make_op(target_of(v), op_assign, expr_make_symref(n, op_ref_use)), h->line, 0, body, nullptr,
                false, nullptr, nullptr);
  } else if (old_symbol > 0) {
    unit_flag_walk_rename_in_body(b, old_symbol, n);
  }
  const expression_node* lower = cell_value(st.lower_cell);
  // Here the old index is set to the lower bound ahead of the header and copied from the new index
  // after the block's last statement. No trip count is needed, so the exit-edge assignment below
  // is skipped.
  if (st.flags[6] && b->block_kind == block_kind_wrapped_loop) {
    statement_record* made = nullptr;
    if (lower != nullptr)
      stmt_create(made, stmt_kind_assignment, expr_make_op(target_of(v), op_assign, expr_copy(lower)), h->line, 0, h,
                  nullptr, false, nullptr, nullptr);
    stmt_create(made, stmt_kind_assignment, expr_make_op(target_of(v), op_assign, expr_make_symref(n, op_ref_use)),
                h->line, 0, nullptr, b->block_last, false, nullptr, nullptr);
    expr_dispose(v);
    return;
  }
  expression_node* t = nullptr;
  // The word is a tagged number: positive is a symbol, negative is the negated number of an
  // expression, which is copied because the block keeps its own, and 0 means none. Without flag 6,
  // or with 0, a trip-count node naming the block stands in.
  const int32_t word = b->bound_expressions[block_bound_tripcount];
  if (st.flags[6] && word > 0) t = expr_make_symref(word, op_ref_use);
  if (st.flags[6] && word < 0) t = expr_copy(expr_num_to_ptr(-word, false));
  if (t == nullptr) {
    t = expr_new_node(true);
    t->type_of_operation = op_tripcount;
    t->type = loop_index_type;
    t->shape = shape_scalar;
    t->set_left_block(b);
  }
  const expression_node* step = cell_value(st.step_cell);
  // The final value is lower + trips * step. For a loop from 1 to 10 by 2 there are 5 trips,
  // giving 1 + 5 * 2 = 11, the value a DO index has after the loop. A missing lower bound counts
  // as 0 and a missing step as 1.
  expression_node* value = expr_make_op(lower != nullptr ? expr_copy(lower) : expr_make_int_constant(0), op_add,
                                        expr_make_op(t, op_multiply,
                                                     step != nullptr ? expr_copy(step) : expr_make_int_constant(1)));
  expression_node* assignment = expr_make_op(target_of(v), op_assign, value);
  // On the header, slot 0 leads into the body and slot 1 out of the loop, so the assignment runs
  // on exit and not on each iteration. If the chosen slot does not exist, the unused assignment is
  // disposed of.
  statement_record* source = on_header_exit ? h : b->block_last;
  const int32_t slot = on_header_exit ? 1 : 0;
  statement_record* target = source->flow_succ_count > slot ? source->flow_succs[slot] : nullptr;
  if (target != nullptr)
    place_on_edge(source, target, assignment, h->line);
  else
    expr_dispose(assignment);
  expr_dispose(v);
}

void unit_flag_walk_rename_in_body(block_record* b, int32_t old_symbol, int32_t new_symbol) {
  if (b->block_first == nullptr) return;
  // Both ends are left out: the header already has its new index and its bounds must keep their
  // own references. Statements of nested blocks lie between the ends and are included.
  for (statement_record* s = b->block_first->lexical_succ; s != nullptr && s != b->block_last; s = s->lexical_succ) {
    if (s->stmt_expression == nullptr || !expr_references_symbol_direct(old_symbol, s->stmt_expression)) continue;
    std::vector<expression_node*> calls;
    // Has to come before the renaming, since the calls are found by the old symbol, which is gone
    // from the tree afterwards.
    enclosing_intrinsic_calls(s->stmt_expression, old_symbol, calls);
    expr_replace_symbol(s->stmt_expression, old_symbol, new_symbol, nullptr, s);
    expr_retype_tree(s->stmt_expression, true, 0, false);
    // Inner calls first: an outer call is retyped over its arguments' new types.
    if (typecasting_initialised()) {
      for (auto c = calls.rbegin(); c != calls.rend(); ++c) {
        expression_node* call = *c;
        std::uint8_t changed = 0;
        std::uint8_t failed = 0;
        expr_set_type(call);
        typecast_tree(call, false, changed, failed, 0x7ffff);
      }
      // The calls may have changed type by now, so the operators above them are typed again.
      expr_retype_tree(s->stmt_expression, false, 0, false);
    }
  }
}

void unit_flag_walk_reset() { st = unit_flag_walk_state{}; }

}  // namespace lor
