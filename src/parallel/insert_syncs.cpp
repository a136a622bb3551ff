/*
 * Gives rebuilt concurrent loops their synchronization statements and finishes the scalar
 * expansion of marked statements. insertsyncs sets up the shared state st and walks the region
 * records; each concurrent loop found is handled statement by statement, expansion or the
 * reduction call form first, then one SEND/WAIT pair per request. A pair takes its variable from
 * the table in st, has both insertion points moved outward, and then builds its statements. The
 * nest tree and the table are valid only during one run, so the walk and loop functions depend on
 * insertsyncs having set them.
 */
#include "parallel/insert_syncs.hpp"

#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/reduction_nodes.hpp"
#include "parallel/concurrentize.hpp"
#include "parallel/full_engine.hpp"
#include "parallel/fullmake.hpp"
#include "scalar/reduction_form.hpp"
#include "scalar/scalar_expansion.hpp"

namespace lor {
namespace {

// The first three fields are the key and variable is the symbol number made for it. Requests that
// agree on all three share one variable and therefore one SEND.
struct sync_variable_entry {
  int32_t base = 0;
  int32_t distance = 0;
  int32_t source = 0;
  int32_t variable = 0;
};

struct insert_syncs_state {
  loop_nest_tree* tree = nullptr;
  std::vector<sync_variable_entry> table;
  // Table size saved at the end of a run, since the table itself is emptied then.
  int32_t last_count = 0;
};
insert_syncs_state st;

constexpr int32_t note_class = 18;  // the class-18 note 180001 "No message specified."

bool scalar_expansion_on() { return concurrentize_settings().scalar_expansion; }
bool kind61_on() { return full_engine_settings().kind61_loop_ends; }

statement_record* statement_of(int32_t item) {
  const dependence_item* d = dep_item(item);
  return d != nullptr ? d->item_statement : nullptr;
}

// The kinds whose body is dropped after expansion. insert_syncs_place lists the same four kinds in
// its own nesting count, so a change here must be matched there.
bool opens_if(int32_t k) {
  return k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where ||
         k == stmt_kind_where_block;
}

// A logical IF made a block IF, its end an END IF with the note.
void logical_to_block_if(statement_record* if_stmt, statement_record* end) {
  // Both halves test the kind first, so a second call on a converted IF changes nothing and
  // reports no second note.
  if (if_stmt != nullptr && if_stmt->type_of_statement == stmt_kind_logical_if) {
    if_stmt->type_of_statement = stmt_kind_block_if;
    if_stmt->stmt_flags |= stmt_flag_restructured;
  }
  if (end != nullptr && end->type_of_statement == stmt_kind_end_logical_if) {
    end->type_of_statement = stmt_kind_end_if;
    msg_report_class_stmt(note_class, end);
  }
}

// The end of a logical IF: its second flow successor.
statement_record* logical_if_end(statement_record* if_stmt) {
  return if_stmt != nullptr && if_stmt->flow_succ_count > 1 ? if_stmt->flow_succs[1] : nullptr;
}

// Entries count from 1. When no entry has this loop the last one is returned, so nil means only
// that the tree is absent or empty.
const full_loop_record* record_of(const block_record* source) {
  loop_nest_tree* t = st.tree;
  if (t == nullptr || t->count < 1) return nullptr;
  for (int32_t e = 1; e <= t->count; ++e)
    if (t->entry(e).loop == source) return &t->entry(e);
  return &t->entry(t->count);
}

// Nil means that the statement has neither requests nor an expansion mark for this loop, and the
// caller skips it.
concurrent_loop_cell* cell_for(const full_stmt_state& s, const block_record* loop) {
  for (concurrent_loop_cell* c = concurrent_cells_of(s); c != nullptr; c = c->next)
    if (c->loop == loop) return c;
  return nullptr;
}

// A reduction statement of the concurrent loop (the cell's expand-scalars mark) that scalar
// expansion left alone: x = R(loop)<intrinsic(x, rest)>, the form whose partial results the
// parallel back end combines. Whether the statement now holds that form.
bool reduction_into_call_form(statement_record* stmt, block_record* loop) {
  reduction_to_call_form(stmt, loop);
  // Success is read off the resulting statement, so one that already had the call form counts as
  // well.
  const expression_node* e = stmt->stmt_expression;
  return e != nullptr && e->type_of_operation == op_assign && e->right_node() != nullptr &&
         e->right_node()->type_of_operation == op_c_reduction;
}

}  // namespace

// A miss creates the variable and sets found to false, which is the caller's signal to build the
// SEND. A hit means that only another WAIT is needed.
symbol_record* insert_syncs_find_sync_variable(int32_t base, int32_t distance, int32_t source, bool& found) {
  for (const sync_variable_entry& e : st.table)
    if (e.base == base && e.distance == distance && e.source == source) {
      found = true;
      return sym_fetch(e.variable);
    }
  found = false;
  // A base below 1 is passed on as 0, while the table keeps the value as given.
  symbol_record* v = sym_new(base > 0 ? base : 0, false);
  v->type = 14;
  v->shape = 2;
  v->flags |= flag_generated;
  st.table.push_back({base, distance, source, v->number});
  st.last_count = static_cast<int32_t>(st.table.size());
  return v;
}

void insert_syncs_place(statement_record* do_stmt, statement_record*& source, statement_record*& sink) {
  (void)do_stmt;
  // 1. The source.
  int32_t count = 0;
  // count is the number of constructs opened after the source and not yet closed. An end met at
  // count 0 closes a construct around the source, so the source moves there and the scan goes on
  // outward. For a source in an IF inside an inner DO it moves to the END IF, then to the ENDDO,
  // and stops at the end of the concurrent loop.
  for (statement_record* x = source->lexical_succ; x != nullptr; x = x->lexical_succ) {
    const int32_t k = x->type_of_statement;
    if (k == stmt_kind_end_doall) break;
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where || k == stmt_kind_where_block ||
        k == stmt_kind_do) {
      ++count;
    } else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if || k == stmt_kind_end_where ||
               k == stmt_kind_enddo) {
      if (count == 0)
        source = x;
      else
        --count;
    } else if (k == stmt_kind_end_do && kind61_on()) {
      if (count == 0)
        source = x;
      else if (x->block != nullptr && x->block->block_kind == block_kind_wrapped_loop)
        --count;
    }
  }
  // Two neighbours with the same label would define it twice; the source keeps it.
  if (source->lexical_succ != nullptr && source->label != 0 && source->lexical_succ->label == source->label)
    source->lexical_succ->label = 0;
  // 2. The sink.
  if (sink->type_of_statement == stmt_kind_else_if) {
    // A WAIT directly before an ELSE IF would belong to the preceding branch, so the sink becomes
    // the block IF that opens the chain. The step limit ends the search if the first predecessors
    // form a cycle.
    statement_record* x = sink;
    for (int32_t steps = 0; x != nullptr && x->type_of_statement != stmt_kind_block_if && steps < 100000; ++steps)
      x = x->flow_pred_count > 0 ? x->flow_preds[0] : nullptr;
    if (x == nullptr || x->type_of_statement != stmt_kind_block_if) {
      msg_report_p1(msg_internal_error, cs("no if before elseif"));
      return;
    }
    sink = x;
  } else {
    count = 0;
    // The mirror of the source scan, going backward and counting loops only. An ENDDO raises count
    // and its DO lowers it again, so finished loops before the sink are passed over; a DO met at
    // count 0 encloses the sink, which moves there.
    for (statement_record* x = sink; x != nullptr; x = x->lexical_pred) {
      const int32_t k = x->type_of_statement;
      if (k == stmt_kind_doall) break;
      if (k == stmt_kind_enddo || (kind61_on() && k == stmt_kind_end_do && x->block != nullptr &&
                                   x->block->block_kind == block_kind_wrapped_loop)) {
        ++count;
      } else if (k == stmt_kind_do) {
        if (count == 0)
          sink = x;
        else
          --count;
      }
    }
  }
  // A logical IF holds a single statement, so the WAIT goes before the IF and not between it and
  // its body.
  if (sink->lexical_pred != nullptr && sink->lexical_pred->type_of_statement == stmt_kind_logical_if)
    sink = sink->lexical_pred;
}

void insert_syncs_make_pair(int32_t s, int32_t t, int32_t d, sync_request* request, block_record* new_block) {
  // 1.
  const expression_node* source_ref = request != nullptr && request->arc != nullptr ? request->arc->source_ref : nullptr;
  bool found = false;
  symbol_record* v = insert_syncs_find_sync_variable(dep_reference_base_symbol(source_ref), d, s, found);
  // 2.
  statement_record* header = new_block->block_first;
  int32_t index = 0;
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
  // Only the index and the step are used below; the bounds are just outputs of the call.
  do_loop_control(header, index, lower, upper, step);
  if (index == 0) return;
  // 3.
  statement_record* src = statement_of(s);
  statement_record* snk = statement_of(t);
  if (src == nullptr || snk == nullptr) return;
  // A nonzero scratch4 is taken as a pointer to the statement to use instead. insertsyncs zeroes
  // the field beforehand, because a leftover value would be followed as an address.
  if (src->scratch4 != 0) src = reinterpret_cast<statement_record*>(src->scratch4);
  if (snk->scratch4 != 0) snk = reinterpret_cast<statement_record*>(snk->scratch4);
  // When one conditional statement is both source and sink, the SEND starts from its second flow
  // successor while the WAIT stays at the statement itself, so the two do not share an anchor.
  if (src == snk && src->type_of_statement != stmt_kind_assignment &&
      (src->stmt_flags & stmt_flag_conditional_assignment) != 0 && src->flow_succ_count > 1)
    src = src->flow_succs[1];
  // 4.
  insert_syncs_place(header, src, snk);
  // 5. The SEND.
  if (!found) {
    expression_node* send = expr_make_op(expr_make_symref(v->number, op_ref_use), op_list,
                                         expr_make_op(expr_make_symref(index, op_ref_use), op_list, nullptr));
    statement_record* made = nullptr;
    if (src->flow_succ_count == 1) {
      statement_record* p = src->lexical_pred;
      // With the SEND added the IF would hold two statements, which only a block IF can.
      if (p != nullptr && p->type_of_statement == stmt_kind_logical_if) logical_to_block_if(p, logical_if_end(p));
      stmt_create(made, stmt_kind_send_sync, send, src->line, 0, nullptr, src, false, nullptr, nullptr);
    } else {
      // An arithmetic IF branches away, so no single place after it is reached on every path. IF
      // (a(i)) 10,20,30 becomes t = a(i), SEND, IF (t) 10,20,30: the value is read before the
      // SEND, and the branch uses the temporary.
      if (src->type_of_statement == stmt_kind_arithmetic_if) {
        const int32_t temp = sym_new_temp_like(src->stmt_expression, false);
        symbol_record* tr = sym_fetch(temp);
        tr->symbol_class = 15;
        tr->shape = 2;
        tr->flags |= 0xC;
        statement_record* assign = nullptr;
        // The expression moves to the assignment without a copy, so the IF must get its new
        // expression afterwards.
        expression_node* value = src->stmt_expression;
        stmt_create(assign, stmt_kind_assignment,
                    expr_make_op(expr_make_symref(temp, op_ref_def), op_assign, value), src->line, 0, src, nullptr,
                    false, nullptr, nullptr);
        src->stmt_expression = expr_make_symref(temp, op_ref_use);
        src->scratch4 = reinterpret_cast<std::intptr_t>(header);
        stmt_create(made, stmt_kind_send_sync, send, src->line, 0, src, nullptr, false, nullptr, nullptr);
      } else {
        // Takes the next statement that control can reach, passing over those without flow
        // predecessors. If there is none, the unused expression is freed and the pair is given up,
        // WAIT included.
        statement_record* x = src->lexical_succ;
        while (x != nullptr && x->flow_pred_count == 0) x = x->lexical_succ;
        if (x == nullptr) {
          expr_dispose(send);
          return;
        }
        stmt_create(made, stmt_kind_send_sync, send, src->line, 0, x, nullptr, false, nullptr, nullptr);
      }
      if (src->type_of_statement == stmt_kind_logical_if) logical_to_block_if(src, logical_if_end(src));
    }
  }
  // 6. The WAIT, |d| iterations back (one without a distance).
  const int32_t back = d > 0 ? d : (d < 0 ? -d : 1);
  // The step is copied because the loop header still holds its own. For an index i with step 2 and
  // distance 3 the WAIT names i - 3*2; without a step and distance it names i - 1.
  expression_node* offset = step != nullptr ? expr_copy(step) : expr_make_int_constant(1);
  if (back != 1) offset = expr_make_op(expr_make_int_constant(back), op_multiply, offset);
  expression_node* iteration = expr_make_op(expr_make_symref(index, op_ref_use), op_subtract, offset);
  expression_node* wait = expr_make_op(expr_make_symref(v->number, op_ref_use), op_list,
                                       expr_make_op(iteration, op_list, nullptr));
  statement_record* made = nullptr;
  if (snk->flow_pred_count == 1) {
    stmt_create(made, stmt_kind_wait_sync, wait, snk->line, 0, snk, nullptr, false, nullptr, nullptr);
  } else {
    // With no or several flow predecessors the WAIT is attached after the nearest earlier
    // statement that has a flow successor.
    statement_record* p = snk->lexical_pred;
    while (p != nullptr && p->flow_succ_count == 0) p = p->lexical_pred;
    if (p == nullptr) {
      expr_dispose(wait);
      return;
    }
    stmt_create(made, stmt_kind_wait_sync, wait, snk->line, 0, nullptr, p, false, nullptr, nullptr);
  }
  // A WAIT placed before the end of a logical IF falls inside it, so the IF must become a block
  // IF.
  if (snk->type_of_statement == stmt_kind_end_logical_if) {
    statement_record* if_stmt = snk->flow_pred_count > 0 ? snk->flow_preds[0] : nullptr;
    logical_to_block_if(if_stmt, snk);
  }
}

void insert_syncs_drop_if_body(statement_record* if_stmt) {
  statement_record* end = nullptr;
  // With several successors the last one is taken as the end. With one, the chain of first
  // successors is followed to the closing END WHERE.
  if (if_stmt->flow_succ_count > 1) {
    end = if_stmt->flow_succs[if_stmt->flow_succ_count - 1];
  } else {
    for (statement_record* x = if_stmt->flow_succ_count > 0 ? if_stmt->flow_succs[0] : nullptr; x != nullptr;
         x = x->flow_succ_count > 0 ? x->flow_succs[0] : nullptr)
      if (x->type_of_statement == stmt_kind_end_logical_where || x->type_of_statement == stmt_kind_end_where) {
        end = x;
        break;
      }
  }
  if (end == nullptr || if_stmt->flow_succ_count < 1) return;
  statement_record* first = if_stmt->flow_succs[0];
  if (first == end) return;
  // Everything from the body's first statement up to the end goes; the IF joins what follows.
  std::vector<statement_record*> doomed;
  // The statements are collected first, since deleting one would break the links this scan
  // follows.
  for (statement_record* x = first; x != nullptr && x != end; x = x->lexical_succ) doomed.push_back(x);
  for (statement_record* x : doomed) {
    expr_dispose(x->stmt_expression);
    delete_statement(x);
  }
}

void insert_syncs_loop(block_record* new_block, block_record* source, full_stmt_states& states) {
  const full_loop_record* r = record_of(source);
  if (r == nullptr) return;
  bool changed = false;
  for (int32_t s = r->first_stmt; s <= r->last_stmt; ++s) {
    if (!states.holds(s)) continue;
    concurrent_loop_cell* c = cell_for(states[s], source);
    if (c == nullptr) continue;
    statement_record* stmt = statement_of(s);
    if (stmt == nullptr) continue;
    // Expansion runs before this statement's requests are placed. Only when it declines is the
    // reduction call form tried, and either success triggers the closing pass below.
    if (scalar_expansion_on() && c->expand_scalars != 0 && states[s].decision_level >= 1) {
      if (expand_scalars(stmt, s, new_block)) {
        if (opens_if(stmt->type_of_statement)) insert_syncs_drop_if_body(stmt);
        changed = true;
      } else if (reduction_into_call_form(stmt, new_block)) {
        changed = true;
      }
    }
    for (sync_request* q = c->requests; q != nullptr; q = q->next) {
      // The request's own sink takes precedence over the one on its arc; 0 means neither is known.
      const int32_t t = q->sink > 0 ? q->sink : (q->arc != nullptr ? q->arc->sink_item : 0);
      if (!states.holds(t)) continue;
      // Both statements need a decision level above 0, otherwise no pair is made.
      if (states[s].decision_level > 0 && states[t].decision_level > 0)
        insert_syncs_make_pair(s, t, q->distance, q, new_block);
    }
  }
  if (!changed || !scalar_expansion_on()) return;
  for (statement_record* x = new_block->block_first; x != nullptr; x = x->lexical_succ) {
    if (reduction_stmt_has_node(x)) {
      if (reduction_lhs_is_local(x)) {
        expr_dispose(x->stmt_expression);
        // The statement is kept as a CONTINUE, not deleted, so the scan can go on from it and its
        // label and flow links stay in place.
        x->type_of_statement = stmt_kind_continue;
        x->stmt_flags |= stmt_flag_restructured;
      } else {
        reduction_stmt_normalize(x);
      }
    }
    // Tested at the end so that the block's last statement is handled too.
    if (x == new_block->block_last) break;
  }
}

void insert_syncs_walk(fullmake_region_record* regions, full_stmt_states& states) {
  std::vector<fullmake_region_record*> pending;
  // Siblings wait on the stack while the children are visited. A record A with children B and C
  // and sibling D gives the order A, B, C, D. Children are visited even when the record itself is
  // not a concurrent loop.
  for (fullmake_region_record* r = regions; r != nullptr || !pending.empty();) {
    if (r == nullptr) {
      r = pending.back();
      pending.pop_back();
      continue;
    }
    if ((r->flags & region_flag_empty) == 0 && r->new_block != nullptr &&
        r->new_block->block_kind == block_kind_doall && r->source_block != nullptr)
      insert_syncs_loop(r->new_block, r->source_block, states);
    if (r->next != nullptr) pending.push_back(r->next);
    r = r->first_child;
  }
}

void insertsyncs(fullmake_region_record* regions, loop_nest_tree* tree, full_stmt_states& states) {
  st.tree = tree;
  st.table.clear();
  stmt_fill_scratch4(0);
  insert_syncs_walk(regions, states);
  // Must precede the clearing of the table, or the count would read 0.
  st.last_count = static_cast<int32_t>(st.table.size());
  st.table.clear();
  st.tree = nullptr;
}

int32_t insert_syncs_variable_count() { return st.last_count; }

void insert_syncs_module_reset() { st = insert_syncs_state{}; }

}  // namespace lor
