#include "restructure/cleanup.hpp"

#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

struct cleanup_state {
  bool initialised = false;
};
cleanup_state state;

bool ends_construct(int32_t k) {
  return k == stmt_kind_end_logical_where || k == stmt_kind_end_where || k == stmt_kind_enddo ||
         k == stmt_kind_end_forall || k == stmt_kind_end_doall || k == stmt_kind_endcloop ||
         k == stmt_kind_end_doacross || k == stmt_kind_end_do_reduction || k == stmt_kind_end_do_recurrence ||
         k == stmt_kind_end_do;
}

// A statement the flow graph lets delete_statement take out (at most one neighbour on each side).
bool deletable(const statement_record* s) { return s->flow_pred_count <= 1 && s->flow_succ_count <= 1; }

// Removes T unless its label is used; the statement after it no longer carries the label.
void remove_target(statement_record* t) {
  if (cleanup_label_is_used(t)) return;
  statement_record* n = t->lexical_succ;
  if (n != nullptr && n->type_of_statement < stmt_kind_module_heading) n->label = 0;
  delete_statement(t);
}

}  // namespace

bool cleanup_label_is_used(const statement_record* s) {
  if (s == nullptr || s->label < 1 || s->label > sym_count()) return false;
  return (sym_fetch(s->label)->flags & flag_label_used) != 0;
}

bool cleanup_ends_loop_exiting_to(const statement_record* x, const statement_record* t) {
  if (x == nullptr) return false;
  const block_record* b = x->block;
  if (b == nullptr || b->block_last != x) return false;
  const int32_t k = b->block_kind;
  if (!(k == block_kind_wrapped_loop || k == block_kind_while || k == block_kind_doall || k == block_kind_reduction ||
      k == block_kind_recurrence)) return false;
  const statement_record* head = b->block_first;
  return head != nullptr && head->flow_succ_count >= 2 && head->flow_succs[1] == t;
}

void cleanup_remove_target(statement_record* t, statement_record* p) {
  if (t == nullptr) return;
  // A target that labels the end of a construct (the next statement, or the one after it) stays.
  statement_record* n = t->lexical_succ;
  if (n != nullptr && !ends_construct(n->type_of_statement)) n = n->lexical_succ;
  if (n != nullptr && ends_construct(n->type_of_statement) && n->label == t->label) return;
  statement_record* x = t->lexical_pred;
  for (;;) {
    while (x != nullptr && x->type_of_statement >= stmt_kind_first_nonexecutable) x = x->lexical_pred;
    if (x == nullptr) return;
    if (x != p) {
      if (cleanup_ends_loop_exiting_to(x, t)) remove_target(t);
      return;
    }
    switch (p->type_of_statement) {
      case stmt_kind_goto:
        // The GO TO goes with its target; one that the flow graph does not let go keeps the target
        // too, so that its label still stands somewhere.
        if (!deletable(p) || cleanup_label_is_used(t)) return;
        delete_statement(p);
        remove_target(t);
        return;
      case stmt_kind_computed_goto: {
        int32_t times = 0;
        for (int32_t i = 0; i < p->flow_succ_count; ++i)
          if (p->flow_succs[i] == t) ++times;
        if (times == 1) {
          remove_target(t);
          return;
        }
        x = p->lexical_pred;
        continue;
      }
      case stmt_kind_assigned_goto:
      case stmt_kind_assigned_goto_list: case stmt_kind_two_way_if: case stmt_kind_arithmetic_if:
      case stmt_kind_two_way_if2: case stmt_kind_null: case stmt_kind_switch:
        return;
      default:
        remove_target(t);
        return;
    }
  }
}

void cleanup_empty_statements(block_record* b) {
  if (b == nullptr) return;
  statement_record* last = b->block_last;
  statement_record* next = nullptr;
  for (statement_record* s = b->block_first; s != nullptr; s = next) {
    next = s->lexical_succ;
    const bool at_end = s == last;
    const statement_record* before = s->lexical_pred;
    switch (s->type_of_statement) {
      case stmt_kind_continue:
        // A CONTINUE after a logical IF is its controlled statement; after a target it carries the
        // label. One that joins or forks the flow is left alone: delete_statement cannot take it.
        if (!(before != nullptr && (before->type_of_statement == stmt_kind_logical_if ||
                                    before->type_of_statement == stmt_kind_target)) &&
            deletable(s))
          delete_statement(s);
        break;
      case stmt_kind_null:
        if (s->flow_pred_count == 1 && s->flow_succ_count == 1 && (s->stmt_flags & stmt_flag_protected) == 0)
          delete_statement(s);
        break;
      case stmt_kind_target:
        if (s->flow_pred_count == 1) cleanup_remove_target(s, s->flow_preds[0]);
        break;
      default:
        break;
    }
    if (at_end) break;
  }
}

void cleanup_module_init() { state.initialised = true; }
bool cleanup_initialised() { return state.initialised; }
void cleanup_module_reset() { state = cleanup_state{}; }

}  // namespace lor
