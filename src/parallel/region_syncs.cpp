#include "parallel/region_syncs.hpp"

#include <iterator>
#include <vector>

#include "ir/directive_codes.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "parallel/microtask.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/pardir.hpp"
#include "parallel/pfor_lowering.hpp"
#include "parallel/runtime_names.hpp"

namespace lor {
namespace {

struct open_section {
  int32_t number = 0;
  statement_record* enter_call = nullptr;
  int32_t sequence = -1;  // an ordered section in a pfor loop: the sync id of its sequence
  int32_t index = 0;      // and the loop's index
  bool by_processor = false;  // a merge section: the sequence runs over the processor ids
};

struct onep_section {
  int32_t name = 0;
  int32_t number = 0;
  statement_record* begin = nullptr;
};

struct region_syncs_state {
  // Critical-section names of the unit walk: the index of an entry is its section number.
  std::vector<int32_t> csec_names;
  // Sections begun and not yet ended, innermost last.
  std::vector<open_section> open_sections;
  // The region's one-processor sections, open ones last.
  std::vector<onep_section> onep_sections;
  int32_t onep_count = 0;
  int32_t barriers = 0;
  // Sync variables by id (0 for an ordered section's own sequence).
  std::vector<int32_t> sync_ids;
};

region_syncs_state st;

bool is_executable(const statement_record* s) { return s->type_of_statement < stmt_kind_first_nonexecutable; }

expression_node* args(std::initializer_list<expression_node*> items) {
  expression_node* list = nullptr;
  for (auto it = std::rbegin(items); it != std::rend(items); ++it) list = expr_make_op(*it, op_list, list);
  return list;
}

// A CALL statement of the call right before `anchor` (after = false) or right after it, in the
// flow graph on the anchor's default edge.
statement_record* insert_call(expression_node* call, statement_record* anchor, bool after, int32_t line,
                              std::uint32_t flags) {
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_call, call, line, 0, after ? nullptr : anchor, after ? anchor : nullptr, false, nullptr,
              nullptr);
  s->stmt_flags |= flags;
  return s;
}

// The name of a section directive: the base variable of the first list element after its code
// cell, or after a name clause there ("critical name (lock)"); 0 when unnamed.
int32_t section_name(const statement_record* d) {
  const expression_node* cell = d->stmt_expression;
  const expression_node* list = cell != nullptr && cell->right.is_set() ? cell->right_node() : nullptr;
  if (list != nullptr && list->type_of_operation == op_clause && list->left_value() == dcode_name)
    list = list->right.is_set() ? list->right_node() : nullptr;
  if (list == nullptr || list->type_of_operation != op_list) return 0;
  const expression_node* base = expr_base_variable_node(list->left_node(), false);
  return base != nullptr && op_is_reference(base->type_of_operation) ? base->right_value() : 0;
}

// A critical section of reduction merges, entered by the processors in the order of their ids.
bool in_processor_order(const statement_record* d) {
  const expression_node* cell = d->stmt_expression;
  const expression_node* next = cell != nullptr && cell->right.is_set() ? cell->right_node() : nullptr;
  return next != nullptr && next->type_of_operation == op_clause && next->left_value() == dcode_ordered;
}

void delete_directive(statement_record* d) {
  expr_dispose(d->stmt_expression);
  d->stmt_expression = nullptr;
  delete_statement(d);
}

// The id of a sync variable in the region, from 0; the table grows. Symbol 0 (an ordered
// section's own sequence) always gets a new id.
int32_t sync_id(int32_t symbol) {
  for (size_t k = 0; k < st.sync_ids.size(); ++k)
    if (symbol != 0 && st.sync_ids[k] == symbol) return static_cast<int32_t>(k);
  st.sync_ids.push_back(symbol);
  return static_cast<int32_t>(st.sync_ids.size() - 1);
}

// The iteration number of the open pfor loop's index, plus the offset.
expression_node* iteration_of(int32_t index, int32_t offset) {
  expression_node* number = expr_make_symref(index, op_ref_use);
  pfor_iteration_number(number);
  if (offset != 0) number = expr_make_op(number, op_subtract, expr_make_int_constant(-offset));
  return number;
}

// The statement whose default flow edge a statement placed lexically after `p` takes.
void edge_leaving(statement_record* p, statement_record*& from, statement_record*& to) {
  while (p != nullptr && (!is_executable(p) || (p->type_of_statement == stmt_kind_null && p->flow_succ_count == 0)))
    p = p->lexical_pred;
  from = p;
  to = nullptr;
  if (p == nullptr || p->flow_succ_count == 0) return;
  if (kind_is_loop_end(p->type_of_statement)) {
    statement_record* head = p->flow_succs[0];
    from = head;
    to = head != nullptr && head->flow_succ_count > 1 ? head->flow_succs[1] : nullptr;
    return;
  }
  to = p->flow_succs[0];
}

void lower_barrier(statement_record* d) {
  const int32_t number = st.barriers++;
  expression_node* call = runtime_names_call(runtime_names_routine::barrier, args({expr_make_int_constant(number)}));
  region_syncs_insert_after(d->lexical_pred, stmt_kind_call, call, d->line);
  delete_directive(d);
}

void lower_end_pfor(statement_record* d) {
  const expression_node* e = d->stmt_expression;
  const expression_node* next = e->right.is_set() ? e->right_node() : nullptr;
  if (next != nullptr && next->type_of_operation == op_clause && next->left_value() == dcode_nowait) {
    delete_directive(d);
    return;
  }
  lower_barrier(d);
}

void lower_onepsec(statement_record* d, bool begin) {
  const int32_t name = section_name(d);
  if (begin) {
    st.onep_sections.push_back(onep_section{name, st.onep_count++, d});
    return;
  }
  auto open = st.onep_sections.end();
  for (auto it = st.onep_sections.rbegin(); it != st.onep_sections.rend(); ++it) {
    if (name == 0 || it->name == name) {
      open = std::next(it).base();
      break;
    }
  }
  if (open == st.onep_sections.end()) return;  // no open section: the directive stays inert
  const onep_section section = *open;
  st.onep_sections.erase(open);
  statement_record* first = section.begin->lexical_succ;
  while (first != d && !is_executable(first)) first = first->lexical_succ;
  if (first == d) {
    delete_directive(section.begin);
    delete_directive(d);
    return;
  }
  statement_record* last = d->lexical_pred;
  while (!is_executable(last)) last = last->lexical_pred;
  expression_node* exit_call = runtime_names_call(runtime_names_routine::exit_onepsec, args({expr_make_int_constant(section.number)}));
  statement_record* exit = region_syncs_insert_after(last, stmt_kind_call, exit_call, d->line);
  expression_node* condition =
      expr_make_op(runtime_names_call(runtime_names_routine::enter_onepsec, args({expr_make_int_constant(section.number)})), op_eq,
                   expr_make_int_constant(0));
  statement_record* if_stmt = nullptr;
  stmt_enclose_in_if(first, exit, condition, section.begin->line, if_stmt);
  if_stmt->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
  for (statement_record* s = exit->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_end_if || s->type_of_statement == stmt_kind_end_logical_if) {
      s->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
      break;
    }
  }
  delete_directive(section.begin);
  delete_directive(d);
}

void lower_variable_sync(statement_record* d) {
  expression_node* e = d->stmt_expression;
  expression_node* list = e->right.is_set() ? e->right_node() : nullptr;
  e->set_right_node(nullptr);
  for (expression_node* c = list; c != nullptr && c->type_of_operation == op_list;
       c = c->right.is_set() ? c->right_node() : nullptr) {
    if (c->left.is_set() && c->left_node()->type_of_operation == op_ref_list) c->left_node()->type_of_operation = op_ref_read;
  }
  if (list != nullptr && list->type_of_operation != op_list) {
    expr_dispose(list);
    list = nullptr;
  }
  expression_node* call = runtime_names_call(runtime_names_routine::variable_sync, list);
  microtask_remap_symbols(call);
  statement_record* anchor = d;
  insert_call(call, anchor, false, d->line, microtask_flag_microtask | microtask_flag_lowered);
  delete_directive(d);
}

}  // namespace

void region_syncs_module_reset() { st = region_syncs_state{}; }

void region_syncs_unit_reset() {
  st.csec_names.clear();
  st.open_sections.clear();
}

void region_syncs_drop_open_sections(size_t from) {
  // A begin without its end: the section is not lowered (a lock never given back would hang).
  while (st.open_sections.size() > from) {
    statement_record* call = st.open_sections.back().enter_call;
    st.open_sections.pop_back();
    expr_dispose(call->stmt_expression);
    call->stmt_expression = nullptr;
    delete_statement(call);
  }
}

size_t region_syncs_open_count() { return st.open_sections.size(); }

void region_syncs_region_reset() {
  st.onep_sections.clear();
  st.onep_count = 0;
  st.barriers = 0;
  st.sync_ids.clear();
}

int32_t region_syncs_csec_number(int32_t name_symbol) {
  if (name_symbol != 0) {
    for (size_t k = 0; k < st.csec_names.size(); ++k)
      if (st.csec_names[k] == name_symbol) return static_cast<int32_t>(k);
  }
  st.csec_names.push_back(name_symbol);
  return static_cast<int32_t>(st.csec_names.size() - 1);
}

void region_syncs_lower_csec(statement_record* d, bool begin, bool outside) {
  const int32_t code = d->stmt_expression != nullptr ? d->stmt_expression->left_value() : 0;
  const bool ordered = code == dcode_ordered_section;
  const std::uint32_t flags = outside ? microtask_flag_lowered : microtask_flag_microtask | microtask_flag_lowered;
  const int32_t name = section_name(d);
  const int32_t line = d->line;
  if (begin) {
    statement_record* anchor = d->lexical_succ;
    while (anchor != nullptr && !is_executable(anchor)) anchor = anchor->lexical_succ;
    if (anchor == nullptr) return;  // nothing follows: the directive stays inert
    const int32_t number = region_syncs_csec_number(name);
    const int32_t index = outside ? 0 : pfor_open_index();
    if (ordered && index != 0) {
      // In iteration order: wait for the previous iteration's post.
      const int32_t id = sync_id(0);
      expression_node* call = runtime_names_call(runtime_names_routine::wait_seq, args({expr_make_int_constant(id), iteration_of(index, -1)}));
      statement_record* wait = insert_call(call, anchor, false, line, flags);
      st.open_sections.push_back(open_section{number, wait, id, index});
      delete_directive(d);
      return;
    }
    if (!outside && in_processor_order(d)) {
      // Processor p waits for p - 1's post (processor 0 for none) in this loop instance.
      const int32_t id = sync_id(0);
      insert_call(runtime_names_call(runtime_names_routine::def_seq,
                             args({expr_make_int_constant(id), expr_make_int_constant(0), expr_make_int_constant(1)})),
                  anchor, false, line, flags);
      expression_node* call = runtime_names_call(
          runtime_names_routine::wait_seq, args({expr_make_int_constant(id), expr_make_symref(microtask_mppid(), op_ref_use)}));
      statement_record* wait = insert_call(call, anchor, false, line, flags);
      st.open_sections.push_back(open_section{number, wait, id, 0, true});
      delete_directive(d);
      return;
    }
    expression_node* call =
        runtime_names_call(runtime_names_routine::enter_csec, expr_make_op(expr_make_int_constant(number), op_list, nullptr));
    statement_record* enter = insert_call(call, anchor, false, line, flags);
    st.open_sections.push_back(open_section{number, enter, -1, 0});
    delete_directive(d);
    return;
  }
  // An unnamed end closes the innermost open section; a named one the innermost of its name.
  auto open = st.open_sections.end();
  for (auto it = st.open_sections.rbegin(); it != st.open_sections.rend(); ++it) {
    if (name == 0 || st.csec_names[static_cast<size_t>(it->number)] == name) {
      open = std::next(it).base();
      break;
    }
  }
  if (open == st.open_sections.end()) ir_internal_error("Unmatched END_critical_section");
  const open_section section = *open;
  st.open_sections.erase(open);
  statement_record* last = d->lexical_pred;
  while (last != nullptr && !is_executable(last)) last = last->lexical_pred;
  if (section.by_processor) {
    // Its own post lets the next processor in.
    expression_node* next = expr_make_op(expr_make_symref(microtask_mppid(), op_ref_use), op_add, expr_make_int_constant(1));
    insert_call(runtime_names_call(runtime_names_routine::post_seq, args({expr_make_int_constant(section.sequence), next})), last,
                true, line, flags);
  } else if (section.sequence >= 0) {
    // Its own post, also for an empty section: the next iteration waits for it.
    expression_node* call = runtime_names_call(runtime_names_routine::post_seq, args({expr_make_int_constant(section.sequence),
                                                                       iteration_of(section.index, 0)}));
    insert_call(call, last, true, line, flags);
  } else if (last == section.enter_call) {
    // Nothing to protect: the enter call goes too.
    expr_dispose(section.enter_call->stmt_expression);
    section.enter_call->stmt_expression = nullptr;
    delete_statement(section.enter_call);
  } else {
    if (last == nullptr) ir_internal_error("Unmatched END_critical_section");
    expression_node* call =
        runtime_names_call(runtime_names_routine::exit_csec, expr_make_op(expr_make_int_constant(section.number), op_list, nullptr));
    insert_call(call, last, true, line, flags);
  }
  delete_directive(d);
}

void region_syncs_lower_directive(statement_record* s, statement_record* /*r*/) {
  const expression_node* e = s->stmt_expression;
  const int32_t code = e != nullptr && e->type_of_operation == op_clause ? e->left_value() : -1;
  switch (code) {
    case dcode_barrier: lower_barrier(s); break;
    case dcode_critical_section: case dcode_ordered_section: region_syncs_lower_csec(s, true, false); break;
    case dcode_end_critical_section: case dcode_end_ordered_section: region_syncs_lower_csec(s, false, false); break;
    case dcode_one_processor_section: lower_onepsec(s, true); break;
    case dcode_end_one_processor_section: lower_onepsec(s, false); break;
    case dcode_pfor: pfor_lower_directive(s); break;
    case dcode_end_pfor: lower_end_pfor(s); break;
    case dcode_variable_sync: lower_variable_sync(s); break;
    case dcode_directive_529: case dcode_loop_directive: case dcode_directive_1122: break;
    default: s->stmt_flags |= microtask_flag_microtask | microtask_flag_caller; break;
  }
}

void region_syncs_lower_sync_statement(statement_record* s) {
  expression_node* e = s->stmt_expression;
  const bool post = s->type_of_statement == stmt_kind_send_sync;
  s->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
  if (e == nullptr || !e->left.is_set() || !op_is_reference(e->left_node()->type_of_operation)) return;
  const int32_t id = sync_id(e->left_node()->right_value());
  expression_node* iteration = nullptr;
  if (e->right.is_set()) {
    expression_node* r = e->right_node();
    iteration = r->type_of_operation == op_list && r->left.is_set() ? expr_copy(r->left_node()) : expr_copy(r);
  }
  if (iteration == nullptr) return;
  // A value of the pfor index becomes its iteration number; other variables their microtask forms.
  pfor_iteration_number(iteration);
  microtask_remap_symbols(iteration);
  expr_dispose(e);
  s->stmt_expression = runtime_names_call(post ? runtime_names_routine::post_seq : runtime_names_routine::wait_seq,
                                  args({expr_make_int_constant(id), iteration}));
  s->type_of_statement = stmt_kind_call;
}

void region_syncs_insert_def_seqs(statement_record* do_stmt, const expression_node* lower, const expression_node* step) {
  for (size_t k = 0; k < st.sync_ids.size(); ++k) {
    expression_node* call = runtime_names_call(
        runtime_names_routine::def_seq, args({expr_make_int_constant(static_cast<int32_t>(k)), expr_copy(lower),
                                      step != nullptr ? expr_copy(step) : expr_make_int_constant(1)}));
    insert_call(call, do_stmt, false, do_stmt->line, microtask_flag_microtask | microtask_flag_lowered);
  }
}

statement_record* region_syncs_insert_after(statement_record* after, int32_t kind, expression_node* e, int32_t line) {
  statement_record* from = nullptr;
  statement_record* to = nullptr;
  edge_leaving(after, from, to);
  statement_record* s = nullptr;
  stmt_create(s, kind, e, line, 0, nullptr, nullptr, true, nullptr, after);
  s->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
  if (from != nullptr && to != nullptr) {
    flow_replace_edge(s, to, from);
    s->flow_succs = flow_new_succ_array(1);
    s->flow_succs[0] = to;
    s->flow_succ_count = 1;
    s->flow_preds = flow_new_pred_array(1);
    s->flow_preds[0] = from;
    s->flow_pred_count = 1;
  }
  return s;
}

}  // namespace lor
