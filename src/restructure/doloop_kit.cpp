// Doloopkit: DO loops around statement ranges (see the header).
#include "restructure/doloop_kit.hpp"

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctype_conversions.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

struct doloopkit_state {
  bool initialised = false;
  statement_record* saved_current = nullptr;  // the unit's current statement during a wrap
};
doloopkit_state st;

// The tag that marks a run of records the full linking passes over.
constexpr int32_t origloop_run_tag = 34;

// The array grown by one entry at its end, which takes the statement.
void append_succ(statement_record* s, statement_record* entry) {
  flow_link_array grown = flow_new_succ_array(s->flow_succ_count + 1);
  for (int32_t i = 0; i < s->flow_succ_count; ++i) grown[i] = s->flow_succs[i];
  grown[s->flow_succ_count] = entry;
  s->flow_succs = grown;
  ++s->flow_succ_count;
}
void append_pred(statement_record* s, statement_record* entry) {
  flow_link_array grown = flow_new_pred_array(s->flow_pred_count + 1);
  for (int32_t i = 0; i < s->flow_pred_count; ++i) grown[i] = s->flow_preds[i];
  grown[s->flow_pred_count] = entry;
  s->flow_preds = grown;
  ++s->flow_pred_count;
}

bool carries_run_tag(const original_loop_record* r) {
  return r->vector_reason == origloop_run_tag || r->concurrent_reason == origloop_run_tag;
}

void raise_unit_depth(int32_t depth) {
  if (depth > current_unit_globals.max_loop_depth) current_unit_globals.max_loop_depth = depth;
}

// The records of the sibling chain from `first` get `parent` as their parent, and they and all
// their descendants one more depth: a preorder walk through first child and next sibling, climbing
// back by the parent links, without recursion.
void deepen_subtree(original_loop_record* first, original_loop_record* parent) {
  for (original_loop_record* r = first; r != nullptr; r = r->origloop_next) r->origloop_outer = parent;
  // A bound on the steps keeps a damaged tree from looping.
  int64_t steps = 2 * static_cast<int64_t>(current_unit_globals.origloop_count) + 16;
  original_loop_record* r = first;
  while (r != nullptr && steps-- > 0) {
    ++r->origloop_depth;
    raise_unit_depth(r->origloop_depth);
    if (r->origloop_inner != nullptr) {
      r = r->origloop_inner;
      continue;
    }
    while (r != nullptr && r->origloop_next == nullptr) {
      r = r->origloop_outer;
      if (r == parent) return;
    }
    if (r == nullptr) return;
    r = r->origloop_next;
  }
}

}  // namespace

block_record* doloop_wrap_range(expression_node* control, statement_record* first, statement_record* last,
                                bool keep_links, int32_t message, bool lexical) {
  st.saved_current = current_unit_globals.current_statement;
  statement_record* end = nullptr;
  statement_record* head = nullptr;
  if (!lexical) {
    stmt_create(end, stmt_kind_enddo, nullptr, last->line, 0, nullptr, last, false, nullptr, nullptr);
    stmt_create(head, stmt_kind_do, control, first->line, 0, first, nullptr, false, nullptr, nullptr);
  } else {
    stmt_create(end, stmt_kind_enddo, nullptr, last->line, 0, nullptr, flow_previous_lexical_executable(last), false,
                nullptr, last);
    stmt_create(head, stmt_kind_do, control, first->line, 0, flow_next_lexical_executable(first, false), nullptr, false,
                first, nullptr);
  }
  msg_report_stmt(doloop_msg_inserted_mark, head);
  msg_report_stmt(message, head);
  if (end->block != head->block) msg_report_p1(msg_internal_error, cs("bad block nesting"));
  if (!keep_links) {
    statement_record* exit = end->flow_succ_count > 0 ? end->flow_succs[0] : nullptr;
    if (exit != nullptr) {
      for (int32_t i = 0; i < exit->flow_pred_count; ++i) {
        if (exit->flow_preds[i] == end) {
          exit->flow_preds[i] = head;
          break;
        }
      }
    }
    if (end->flow_succ_count > 0) end->flow_succs[0] = head;
    append_succ(head, exit);
    append_pred(head, end);
  }
  block_record* loop = add_block(block_kind_wrapped_loop, head, end);
  current_unit_globals.current_statement = st.saved_current;
  st.saved_current = nullptr;
  return loop;
}

void origloop_record_create(block_record* k, bool while_loop, bool full_linking) {
  current_unit_globals_type& unit = current_unit_globals;
  original_loop_record* o = origloop_new_record();
  o->origloop_header_line = k->block_first != nullptr ? k->block_first->line : 0;
  o->origloop_end_line = k->block_last != nullptr ? k->block_last->line : 0;
  o->origloop_index = 0;
  if (!while_loop && k->block_first != nullptr) {
    const expression_node* chain = k->block_first->stmt_expression;
    if (chain != nullptr && chain->type_of_operation == do_clause_index) {
      const expression_node* index = chain->left_node();
      if (index != nullptr && index->type_of_operation >= op_ref_use && index->type_of_operation <= op_ref_list)
        o->origloop_index = index->right_value();
    }
  }
  o->origloop_word = 0;
  o->origloop_depth = 1;
  k->orig_loop = o;
  o->vector_reason = 0;
  o->concurrent_reason = 0;
  if (!full_linking) {
    o->origloop_outer = o->origloop_inner = o->origloop_prev = nullptr;
    o->origloop_next = unit.origloop_root;
    if (unit.origloop_root != nullptr) unit.origloop_root->origloop_prev = o;
    unit.origloop_root = o;
    raise_unit_depth(1);
    return;
  }
  // 1. After the previous sibling's record (past a run of tagged records).
  original_loop_record* displaced = nullptr;
  const block_record* prev_block = k->block_prev;
  original_loop_record* op = prev_block != nullptr ? prev_block->orig_loop : nullptr;
  if (op != nullptr) {
    original_loop_record* after = op;
    for (original_loop_record* q = op->origloop_next; q != nullptr && carries_run_tag(q); q = q->origloop_next)
      after = q;
    displaced = after->origloop_next;
    after->origloop_next = o;
    o->origloop_prev = after;
    if (displaced != nullptr) displaced->origloop_prev = nullptr;
  }
  // 2. Before the next sibling's record.
  const block_record* next_block = k->block_next;
  original_loop_record* on = next_block != nullptr ? next_block->orig_loop : nullptr;
  if (on != nullptr) {
    if (on->origloop_prev != nullptr && on->origloop_prev != o) on->origloop_prev->origloop_next = nullptr;
    o->origloop_next = on;
    on->origloop_prev = o;
  } else if (displaced != nullptr) {
    // No next sibling names the record that O displaced: it stays in the chain behind O rather
    // than dropping out of it with the records after it.
    o->origloop_next = displaced;
    displaced->origloop_prev = o;
  }
  // 3. Under the parent.
  // A parent without a record of its own (a region) stands for the nearest enclosing one that has.
  const block_record* parent = k->block_outer;
  while (parent != nullptr && parent->block_kind != block_kind_unit && parent->orig_loop == nullptr)
    parent = parent->block_outer;
  original_loop_record* opar = parent != nullptr ? parent->orig_loop : nullptr;
  if (parent == nullptr || parent->block_kind == block_kind_unit || opar == nullptr) {
    if (prev_block == nullptr && (parent == nullptr || parent == k->block_outer)) {
      // The old head stays in the chain behind O when no next sibling linked it there.
      original_loop_record* old_head = unit.origloop_root;
      if (o->origloop_next == nullptr && old_head != nullptr && old_head != o && old_head->origloop_prev == nullptr) {
        o->origloop_next = old_head;
        old_head->origloop_prev = o;
      }
      unit.origloop_root = o;
    }
    raise_unit_depth(1);
  } else {
    o->origloop_outer = opar;
    o->origloop_depth = opar->origloop_depth + 1;
    raise_unit_depth(o->origloop_depth);
    if (prev_block == nullptr) opar->origloop_inner = o;
  }
  // 4. Over the first child's record.
  const block_record* child = k->block_inner;
  if (child != nullptr && child->orig_loop != nullptr) {
    o->origloop_inner = child->orig_loop;
    deepen_subtree(child->orig_loop, o);
  }
}

bool ctype_access_flag(int32_t symbol, const expression_node* expression) {
  const c_type_node* t = Cexpractions_ubc(ctype_of_symbol(symbol, true), ctype_of_expression(expression, false));
  return t != nullptr && (t->qualifiers & ctype_qualifier_unsigned) != 0;
}

void doloopkit_module_init() {
  st = doloopkit_state{};
  st.initialised = true;
}

bool doloopkit_initialised() { return st.initialised; }

void doloopkit_module_reset() { st = doloopkit_state{}; }

}  // namespace lor
