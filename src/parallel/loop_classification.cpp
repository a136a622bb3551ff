#include "parallel/loop_classification.hpp"

#include <deque>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/switch_block.hpp"
#include "induction/origsym.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "loops/temputil.hpp"
#include "parallel/expr_simplified.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/pardir.hpp"
#include "parallel/reduction_updates.hpp"
#include "parallel/serial_loops.hpp"
#include "symbolic/asksym.hpp"

namespace lor {
namespace {

// The cthreshold value from which the synchronized-loop test is skipped.
constexpr std::intptr_t cthreshold_limit = 100;
// Bits read here.
constexpr std::uint32_t flags2_reduction_mark = 0x20;  // cleared on reduction variables and candidates
constexpr std::uint32_t flags2_not_candidate = 0x8;
constexpr std::uint32_t flag_char_excluded = 0x8000;    // with type 12: not a candidate
constexpr std::uint32_t flag_not_live = 0x40000000;     // never live after the loop
constexpr int32_t first_compare_update = 381;  // the compare-and-update reductions 381 to 392
constexpr int32_t last_compare_update = 392;

struct classification_state {
  block_record* loop = nullptr;
  statement_record* current = nullptr;
  int32_t index = 0;      // the symbol the loop's index cell names
  int32_t old_index = 0;  // the loop's index before a copy took its place
  expression_node* lower = nullptr;  // the DO statement's cells (not owned), until the final index
  expression_node* upper = nullptr;  // value may put them into temporaries
  expression_node* step = nullptr;
  bool step_constant = true;  // the step as the DO statement had it: absent or an integer constant,
  int32_t step_constant_value = 1;  // and then its value
  statement_record* final_index = nullptr;
  std::deque<do_nest_entry> entries;
  do_nest_entry* top = nullptr;
  int32_t depth = 0;
  bool verdict = true;
  // The symbols the loop's body may assign (built on first use): see loop_may_assign.
  bool assigned_built = false;
  bool body_calls = false;
  std::vector<char> assigned;
  // The symbols that statements outside the loop reference (built on first use for that loop): see
  // live_after_loop.
  const block_record* outside_loop = nullptr;
  std::vector<char> outside;
};
classification_state st;

// --- What the body may assign. ---

bool is_structure_expansion(const symbol_record* r);

void note_assigned(int32_t symbol) {
  if (symbol <= 0) return;
  if (static_cast<std::size_t>(symbol) >= st.assigned.size()) st.assigned.resize(static_cast<std::size_t>(symbol) + 1, 0);
  st.assigned[static_cast<std::size_t>(symbol)] = 1;
}

void collect_assigned(const expression_node* root) {
  std::vector<std::pair<const expression_node*, bool>> pending{{root, false}};
  while (!pending.empty()) {
    const auto [e, under_address] = pending.back();
    pending.pop_back();
    if (e == nullptr) continue;
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      if (op == op_ref_def || under_address) note_assigned(e->right_value());
      continue;
    }
    if (op == op_call || op == op_subroutine_call) st.body_calls = true;
    if (op == op_do_index && e->left_node() != nullptr && op_is_reference(e->left_node()->type_of_operation))
      note_assigned(e->left_node()->right_value());
    const bool address = under_address || op == op_address;
    if (op_has_left(op)) pending.push_back({e->left_node(), address});
    if (op_has_right(op)) pending.push_back({e->right_node(), address});
  }
}

// False only when no statement of the loop's body can assign the variable: no assignment names
// it, no inner loop has it as its index, its address is not taken, and it is a compiler temporary
// or the body calls nothing. Such a variable holds the value it had before the loop in every
// iteration, so it is shared: a private copy would start unassigned. Phases that hoist or make
// temporaries (blocking, unrolling, invariant hoisting, bounds normalisation) leave them on the
// local lists and with the loop-local property of loops that no longer assign them (the property
// also answers for the loops nested inside the one that holds it).
bool loop_may_assign(int32_t symbol) {
  if (st.loop == nullptr || symbol <= 0) return true;
  // A symbol made since the set was built (a trip count the last-value guard asked for) is looked
  // for in the body as it is now.
  if (static_cast<std::size_t>(symbol) >= st.assigned.size()) st.assigned_built = false;
  if (!st.assigned_built) {
    st.assigned_built = true;
    st.body_calls = false;
    st.assigned.assign(static_cast<std::size_t>(sym_count()) + 1, 0);
    for (statement_record* s = st.loop->block_first->lexical_succ; s != nullptr && s != st.loop->block_last;
         s = s->lexical_succ)
      if (s->type_of_statement != stmt_kind_directive) collect_assigned(s->stmt_expression);
  }
  if (static_cast<std::size_t>(symbol) >= st.assigned.size() || st.assigned[static_cast<std::size_t>(symbol)] != 0)
    return true;
  const symbol_record* r = sym_fetch(symbol);
  if (r->shape == shape_array || is_structure_expansion(r)) return true;
  return st.body_calls && (r->flags & flag_generated) == 0;
}

void note_referenced(const expression_node* root) {
  std::vector<const expression_node*> pending{root};
  while (!pending.empty()) {
    const expression_node* e = pending.back();
    pending.pop_back();
    if (e == nullptr) continue;
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      const auto symbol = static_cast<std::size_t>(e->right_value());
      if (symbol < st.outside.size()) st.outside[symbol] = 1;
      continue;
    }
    if (op_has_left(op)) pending.push_back(e->left_node());
    if (op_has_right(op)) pending.push_back(e->right_node());
  }
}

// Whether the variable's value after the loop may be read. The loop's live-out set answers for
// the unit's own variables; for a compiler temporary made after it (above the unit's base symbol)
// it can only answer yes. Such a temporary (a hoisted load's, a hoisted bound's) that no statement
// outside the loop references is dead after the loop and takes no last value: its copy-out would
// be work for nothing, and where not every iteration assigns it, a merge in processor order under
// a flag whose private copy a C compiler sees as maybe unassigned.
bool live_after_loop(int32_t symbol, const symbol_record* r) {
  if (!block_set_contains(symbol, st.loop)) return false;
  constexpr std::uint32_t shared_storage = flag_formal_parameter | flag_expansion | flag_call_visible |
                                           flag_equivalenced | flag_pointer_based | flag_volatile;
  if (symbol <= symtab_cells().unit_base_symbol || (r->flags & flag_generated) == 0 || r->shape != shape_scalar ||
      r->origin != 0 || (r->flags & shared_storage) != 0)
    return true;
  if (st.outside_loop != st.loop) {
    st.outside_loop = st.loop;
    st.outside.assign(static_cast<std::size_t>(sym_count()) + 1, 0);
    bool inside = false;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      if (s == st.loop->block_first) inside = true;
      if (!inside) note_referenced(s->stmt_expression);
      if (s == st.loop->block_last) inside = false;
      if (s == current_unit_globals.last_statement) break;
    }
  }
  return static_cast<std::size_t>(symbol) >= st.outside.size() || st.outside[static_cast<std::size_t>(symbol)] != 0;
}

bool is_reduction_node(const expression_node* e) {
  return e != nullptr && e->type_of_operation >= op_c_reduction && e->type_of_operation <= op_a_reduction;
}

bool assertions() { return switch_block.assertions_on != 0; }

// The step's value: 1 when absent, its value when it is an integer constant (directly or through
// a named constant); false otherwise.
bool step_value(const expression_node* step, int32_t& value) {
  value = 1;
  return step == nullptr || expr_constant_value(step, value, 0x7ffff);
}

expression_node* loop_node(int32_t op, block_record* loop) { return expr_make_loop_placeholder(op, loop); }

// --- Expression walk (Algorithm 3), on a stack of its own. ---

enum class walk_item_kind { walk, descend, index_cell };
struct walk_item {
  walk_item_kind kind;
  expression_node* node;
};

void classify_node(expression_node* reference) {
  int32_t symbol = reference->right_value();
  parkit_classify_reference(symbol, reference, 0);
  if (symbol != reference->right_value()) reference->set_right_value(symbol);
}

bool on_list(int32_t list, int32_t symbol) {
  parkit_entry* e = nullptr;
  return parkit_find_entry(symbol, e, list, nullptr, 0, nullptr);
}

void index_cell(expression_node* cell, int32_t x) {
  expression_node* reference = cell->left_node();
  if (reference == nullptr || !op_is_reference(reference->type_of_operation)) return;
  const int32_t s = reference->right_value();
  if (s == x) {
    // Walking the DO chain twice must not list the index twice.
    if (!on_list(parkit_local, x)) parkit_add_entry(x, nullptr, parkit_local, nullptr, nullptr, 0, parkit_origin_scan);
    return;
  }
  if (on_list(parkit_shared, s) || on_list(parkit_last_local, s) || on_list(parkit_first_local, s)) {
    classify_node(reference);
    return;
  }
  if (!on_list(parkit_local, s)) parkit_make_local(s);
}

void walk_expression(expression_node* root, int32_t x) {
  std::vector<walk_item> pending;
  if (root != nullptr) pending.push_back({walk_item_kind::walk, root});
  while (!pending.empty()) {
    const walk_item item = pending.back();
    pending.pop_back();
    expression_node* e = item.node;
    if (e == nullptr) continue;
    const int32_t op = e->type_of_operation;
    if (item.kind == walk_item_kind::index_cell) {
      index_cell(e, x);
      continue;
    }
    if (item.kind == walk_item_kind::descend) {
      // Down to the base reference of a subscripted reference, walking the subscripts met.
      if (op_is_reference(op)) {
        if (e->right_value() != x) classify_node(e);
      } else if (op == op_cast || op == op_deref || op == op_paren) {
        pending.push_back({walk_item_kind::descend, e->right_node()});
      } else if (op == op_member) {
        pending.push_back({walk_item_kind::descend, e->left_node()});
      } else {
        if (op_has_left(op)) pending.push_back({walk_item_kind::descend, e->left_node()});
        if (op_has_right(op)) pending.push_back({walk_item_kind::walk, e->right_node()});
      }
      continue;
    }
    if (op == op_member) {
      pending.push_back({walk_item_kind::walk, e->left_node()});
    } else if (op_is_reference(op)) {
      if (e->right_value() != x) classify_node(e);
    } else if (op == op_subscript) {
      pending.push_back({walk_item_kind::descend, e});
    } else if (op == op_call || op == op_reference_form || op == op_subroutine_call || op == op_intrinsic_call2) {
      pending.push_back({walk_item_kind::walk, e->right_node()});
    } else if (op == op_do_index) {
      pending.push_back({walk_item_kind::index_cell, e});
      pending.push_back({walk_item_kind::walk, e->right_node()});
    } else {
      if (op_has_right(op)) pending.push_back({walk_item_kind::walk, e->right_node()});
      if (op_has_left(op)) pending.push_back({walk_item_kind::walk, e->left_node()});
    }
  }
}

// --- DO clauses and the loop index (Algorithm 1). ---

void take_do_clauses(block_record* loop) {
  statement_record* d = loop->block_first;
  expression_node* prev = nullptr;
  for (expression_node* c = d->stmt_expression; c != nullptr;) {
    const int32_t op = c->type_of_operation;
    expression_node* next = op_has_right(op) ? c->right_node() : nullptr;
    if (op == op_do_index) {
      const expression_node* r = c->left_node();
      st.index = st.old_index = r != nullptr && op_is_reference(r->type_of_operation) ? r->right_value() : 0;
    }
    if (op != op_do_if && op != op_do_local && op != op_do_lastlocal) {
      prev = c;
      c = next;
      continue;
    }
    if (prev != nullptr)
      prev->set_right_node(next);
    else
      d->stmt_expression = next;
    expression_node* value = c->left_node();
    c->left.clear();
    c->right.clear();
    expr_free_node(c);
    if (op == op_do_if) {
      expression_node*& condition = parkit_region_if_condition();
      condition = condition != nullptr ? expr_make_op(condition, op_and, value) : value;
    } else {
      for (const expression_node* n = value; n != nullptr && n->type_of_operation == op_list; n = n->right_node()) {
        const expression_node* r = n->left_node();
        if (r == nullptr || !op_is_reference(r->type_of_operation)) continue;
        // A listed variable that the loop does not assign is left to the scan, which shares it.
        if (!loop_may_assign(r->right_value())) continue;
        if (op == op_do_local)
          parkit_make_local(r->right_value());
        else
          parkit_add_last_local(r->right_value());
      }
      expr_dispose(value);
    }
    c = next;
  }
  int32_t index = 0;
  do_loop_control(d, index, st.lower, st.upper, st.step);
  st.step_constant = step_value(st.step, st.step_constant_value);
  parkit_range_end() = loop->block_last;
}

bool bounds_read(int32_t symbol) {
  return expr_references_symbol(symbol, st.lower) || expr_references_symbol(symbol, st.upper) ||
         expr_references_symbol(symbol, st.step);
}

void handle_loop_index(block_record* loop) {
  statement_record* d = loop->block_first;
  const int32_t x = st.old_index;
  walk_expression(d->stmt_expression, x);
  if (x > 0 && bounds_read(x)) {
    const int32_t n = parkit_copy_symbol(x);
    parkit_remove_entry(x, false, parkit_shared);
    parkit_remove_entry(x, false, parkit_local);
    for (expression_node* c = d->stmt_expression; c != nullptr; c = c->right_node())
      if (c->type_of_operation == op_do_index && c->left_node() != nullptr) c->left_node()->set_right_value(n);
    parkit_add_entry(n, nullptr, parkit_local, nullptr, nullptr, 0, parkit_origin_scan);
    parkit_add_entry(x, nullptr, parkit_shared, nullptr, nullptr, 0, parkit_origin_scan)->value_symbol = n;
    st.index = n;
  }
  if (x > 0 && block_set_contains(x, loop) && (loop->block_flags2 & block_flag2_no_final_index) == 0) {
    expression_node* trips = loop_node(op_tripcount, loop);
    expression_node* advance = st.step != nullptr ? expr_make_op(trips, op_multiply, expr_copy(st.step)) : trips;
    expression_node* value = expr_make_op(expr_copy(st.lower), op_add, advance);
    value = expr_take_simplified(value);
    expression_node* assignment = expr_make_op(expr_make_symref(x, op_ref_def), op_assign, value);
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_assignment, assignment, d->line, 0, nullptr, loop->block_last, false, nullptr,
                nullptr);
    statement_record* chain = nullptr;
    temputil_rewrite_statement(made, chain);
    st.final_index = made;
    walk_expression(d->stmt_expression, x);
  }
}

// --- The DO nesting stack. ---

bool stacked_loop(const block_record* b) {
  if (b == nullptr || (b->block_kind != block_kind_wrapped_loop && b->block_kind != block_kind_doall)) return false;
  const statement_record* d = b->block_first;
  return d != nullptr && d->stmt_expression != nullptr && d->stmt_expression->type_of_operation == op_do_index;
}

// --- Reductions (Algorithm 2). ---

// The position (from 1) of the last subscript of the target's chain that reads the index, counted
// from the rank down; -1 when none does. `examined` receives the subscript last looked at.
int32_t find_index_dimension(const expression_node* target, int32_t rank, int32_t index,
                             expression_node*& examined) {
  examined = nullptr;
  int32_t position = rank;
  for (const expression_node* e = target; e != nullptr && e->type_of_operation == op_subscript; --position) {
    examined = e->right_node();
    if (pardir_expr_references_symbol(examined, index)) return position;
    e = e->left_node();
  }
  return -1;
}

[[noreturn]] void ill_formed() { ir_internal_error("ill-formed expr"); }

reduction_shape_record* analyse_reduction(statement_record* t) {
  expression_node* assignment = t->stmt_expression;
  expression_node* target = assignment->left_node();
  expression_node* r = assignment->right_node();
  reduction_shape_record* record = parkit_new_reduction_record(st.depth);
  std::size_t k = 0;
  for (do_nest_entry* e = st.top; e != nullptr && k < record->entries.size(); e = e->outer, ++k) {
    record->entries[k].index = e->index;
    record->entries[k].loop = e->loop;
  }
  record->statement = t;
  record->target = expr_copy(target);
  record->own_loop = r->left_block();
  record->base_symbol = expr_base_reference_symbol(target);
  record->rank = record->base_symbol > 0 ? sym_fetch(record->base_symbol)->rank : 0;
  while (r != nullptr && r->type_of_operation >= op_new_reduction && r->type_of_operation <= op_a_reduction) {
    const int32_t kind = r->type_of_operation - op_new_reduction + 1;
    for (reduction_loop_entry& e : record->entries) {
      if (e.loop != r->left_block()) continue;
      e.kind = kind;
      if (kind >= 2) e.dimension = find_index_dimension(target, record->rank, e.index, e.last_subscript);
    }
    r = r->right_node();
  }
  if (r == nullptr || r->type_of_operation != op_intrinsic_call) ill_formed();
  const expression_node* arguments = r->right_node();
  if (arguments == nullptr || arguments->type_of_operation != op_list || arguments->right_node() == nullptr ||
      arguments->right_node()->type_of_operation != op_list)
    ill_formed();
  record->intrinsic = r->left_value();
  record->operand = expr_copy(arguments->right_node()->left_node());
  if (par_reduction_to_update(t, 1, 1) != record->base_symbol) ill_formed();
  return record;
}

void scan_reduction(statement_record* t, bool check_reductions) {
  t->stmt_marks &= ~stmt_mark_reduction_candidate;
  expression_node* value = t->stmt_expression->right_node();
  int32_t variable = 0;
  int32_t op = 0;
  block_record* loop = nullptr;
  reduction_shape_record* record = nullptr;
  if (value->type_of_operation == op_c_reduction) {
    loop = value->left_block();
    const expression_node* call = value->right_node();
    op = call != nullptr && call->type_of_operation == op_intrinsic_call ? call->left_value() : 0;
    variable = par_reduction_to_update(t, 1, 1);
  } else {
    record = analyse_reduction(t);
    // Every reduction statement's check counts, not only the last one's.
    if (!parkit_check_reduction_dimensions(record)) st.verdict = false;
    loop = record->own_loop;
    op = record->intrinsic;
    variable = record->base_symbol;
    if (check_reductions && parkit_is_false_reduction(record)) {
      variable = 0;
      op = 0;
      parkit_dispose_reduction_record(record);
    }
  }
  // A compare-and-update reduction merges its locations by the step's direction: with a step that
  // is no integer constant the loop stays serial.
  if (op >= first_compare_update && op <= last_compare_update && !st.step_constant) st.verdict = false;
  if (variable > 0) {
    expression_node* target = t->stmt_expression->left_node();
    const expression_node* element = target != nullptr && target->type_of_operation != op_ref_def ? target : nullptr;
    parkit_entry* found = nullptr;
    if (parkit_find_entry(variable, found, parkit_reduction, element, 0, record)) {
      parkit_dispose_reduction_record(record);
      parkit_add_statement(found, t);
    } else {
      parkit_entry* e = parkit_add_entry(variable, element != nullptr ? expr_copy(element) : nullptr,
                                         parkit_reduction, t, loop, op, parkit_origin_scan);
      e->shape = record;
    }
  }
  walk_expression(t->stmt_expression, st.index);
}

void scan_loop_statements(block_record* loop, bool check_reductions) {
  st.verdict = true;
  parkit_push_do(loop);
  statement_record* d = loop->block_first;
  statement_record* first = d->flow_succ_count > 0 ? d->flow_succs[0] : d->lexical_succ;
  for (statement_record* s = first; s != nullptr && s != parkit_range_end(); s = s->lexical_succ) {
    st.current = s;
    const int32_t kind = s->type_of_statement;
    const expression_node* e = s->stmt_expression;
    if (kind == stmt_kind_assignment && e != nullptr && e->type_of_operation == op_assign &&
        is_reduction_node(e->right_node())) {
      scan_reduction(s, check_reductions);
    } else if (kind == stmt_kind_do || kind == stmt_kind_doall) {
      walk_expression(s->stmt_expression, st.index);
      if (stacked_loop(s->block)) parkit_push_do(s->block);
    } else if (kind == stmt_kind_enddo || kind == stmt_kind_end_doall) {
      // An END DOALL closes its loop as an enddo does.
      if (stacked_loop(s->block)) parkit_pop_do();
    } else if (kind == stmt_kind_else || kind == stmt_kind_end_if || kind == stmt_kind_send_sync ||
               kind == stmt_kind_wait_sync || kind == stmt_kind_directive) {
      // nothing
    } else if (kind < stmt_kind_nonexecutable) {
      walk_expression(s->stmt_expression, st.index);
    }
  }
  parkit_pop_do();
}

// --- Last-local variables (Algorithm 4). ---

bool is_structure_expansion(const symbol_record* r) {
  return (r->flags & flag_expansion) != 0 && r->value_expr != nullptr && r->origin == 0;
}

// Whether the loop's body assigns the scalar outside every IF, inner loop and switch (or is the index
// of an inner loop there), with no jump or jump target in the body: the assignment runs in every
// iteration.
bool assigned_in_every_iteration(block_record* loop, int32_t symbol) {
  int32_t depth = 0;
  bool assigned = false;
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    switch (kind) {
      case stmt_kind_goto: case stmt_kind_computed_goto: case stmt_kind_assigned_goto:
      case stmt_kind_assigned_goto_list: case stmt_kind_two_way_if: case stmt_kind_arithmetic_if:
      case stmt_kind_two_way_if2: case stmt_kind_target:
        return false;
      case stmt_kind_logical_if: case stmt_kind_block_if: case stmt_kind_where: case stmt_kind_where_block:
        ++depth;
        continue;
      case stmt_kind_end_logical_if: case stmt_kind_end_if: case stmt_kind_end_logical_where:
      case stmt_kind_end_where:
        --depth;
        continue;
      case stmt_kind_switch:
        depth += s->stmt_expression != nullptr ? 1 : -1;
        continue;
      default:
        break;
    }
    if (kind_is_do_header(kind) || kind == stmt_kind_doall || kind == stmt_kind_forall ||
        kind == stmt_kind_forall2) {
      // An inner DO loop at the top of the body sets its index every time, whatever its count.
      if (depth == 0 && (kind == stmt_kind_do || kind == stmt_kind_doall)) {
        int32_t index = 0;
        expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
        do_loop_control(s, index, lower, upper, step);
        if (index == symbol) assigned = true;
      }
      ++depth;
      continue;
    }
    if (kind_is_loop_end(kind) || kind == stmt_kind_end_doall || kind == stmt_kind_end_forall) {
      --depth;
      continue;
    }
    const expression_node* e = s->stmt_expression;
    if (depth == 0 && kind == stmt_kind_assignment && e != nullptr && e->type_of_operation == op_assign) {
      const expression_node* target = e->left_node();
      if (target != nullptr && op_is_reference(target->type_of_operation) && target->right_value() == symbol)
        assigned = true;
    }
  }
  return assigned;
}

// Without the value-before-loop analysis: every last-local entry must be copyable as it stands.
// An array on the last-local list cannot be copied back by an assignment in C.
bool last_local_array_listed() {
  for (parkit_entry* e = parkit_list(parkit_last_local); e != nullptr; e = e->next) {
    const symbol_record* r = sym_fetch(e->symbol);
    if (!is_structure_expansion(r) && r->shape == shape_array) return true;
  }
  return false;
}

bool last_locals_copyable_without_analysis(block_record* loop) {
  if (last_local_array_listed()) return false;
  for (parkit_entry* e = parkit_list(parkit_last_local); e != nullptr; e = e->next) {
    const symbol_record* r = sym_fetch(e->symbol);
    if (is_structure_expansion(r)) continue;
    if (!assigned_in_every_iteration(loop, e->symbol)) return false;
  }
  return true;
}

struct copy_range {
  statement_record* first = nullptr;
  statement_record* last = nullptr;
};

void make_last_value_copy(block_record* loop, parkit_entry* entry, copy_range& copies) {
  const int32_t s = entry->symbol;
  symbol_record* r = sym_fetch(s);
  expression_node* assignment = nullptr;
  if (is_structure_expansion(r)) {
    expression_node* field = r->value_expr;
    r->value_expr = nullptr;
    sym_put(r);
    if (!on_list(parkit_local, s)) parkit_add_entry(s, nullptr, parkit_local, nullptr, nullptr, 0, parkit_origin_scan);
    const expression_node* base = expr_base_variable_node(field, false);
    if (base == nullptr) ir_internal_error("bad structure field expression");
    const int32_t b = base->right_value();
    if (!on_list(parkit_shared, b)) parkit_add_entry(b, nullptr, parkit_shared, nullptr, nullptr, 0, parkit_origin_scan);
    if (field->type_of_operation == op_member && field->right_node() != nullptr &&
        op_is_reference(field->right_node()->type_of_operation))
      field->right_node()->type_of_operation = op_ref_def;
    assignment = expr_make_op(field, op_assign, expr_make_symref(s, op_ref_use));
  } else {
    const int32_t n = parkit_copy_symbol(s);
    parkit_add_entry(n, nullptr, parkit_local, nullptr, nullptr, 0, parkit_origin_scan);
    if (!on_list(parkit_shared, s))
      parkit_add_entry(s, nullptr, parkit_shared, nullptr, nullptr, 0, parkit_origin_scan)->value_symbol = n;
    assignment = expr_make_op(expr_make_symref(s, op_ref_def), op_assign, expr_make_symref(n, op_ref_use));
    for (parkit_statement_cell* c = entry->statements; c != nullptr; c = c->next)
      if (c->statement->stmt_expression != nullptr)
        expr_replace_symbol(c->statement->stmt_expression, s, n, nullptr, c->statement);
    // The reduction entries hold copies of their statements' elements: they follow the renaming,
    // so that the back end still finds each element in its statements.
    for (parkit_entry* r = parkit_list(parkit_reduction); r != nullptr; r = r->next) {
      if (r->value != nullptr) expr_replace_symbol(r->value, s, n, nullptr, nullptr);
      if (r->shape != nullptr && r->shape->target != nullptr) expr_replace_symbol(r->shape->target, s, n, nullptr, nullptr);
      if (r->shape != nullptr && r->shape->operand != nullptr)
        expr_replace_symbol(r->shape->operand, s, n, nullptr, nullptr);
    }
  }
  parkit_remove_entry(s, false, parkit_last_local);
  statement_record* end = loop->block_last;
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_assignment, assignment, end->line, 0, end, nullptr, false, nullptr, nullptr);
  if (copies.first == nullptr) {
    copies.first = made;
    parkit_range_end() = made;
  }
  copies.last = made;
}

// The trip-count symbol the loop's count words name, 0 when none.
int32_t tripcount_symbol(const block_record* loop) {
  if (loop->bound_expressions[block_bound_tripcount] >= 1) return loop->bound_expressions[block_bound_tripcount];
  if (loop->bound_expressions[block_bound_tripcount] == 0 && loop->bound_expressions[block_bound_raw_tripcount] > 0)
    return loop->bound_expressions[block_bound_raw_tripcount];
  return 0;
}

bool step_of_magnitude_one(const expression_node* step) {
  int32_t value = 0;
  return step_value(step, value) && (value == 1 || value == -1);
}
bool captured_step_of_magnitude_one() {
  return st.step_constant && (st.step_constant_value == 1 || st.step_constant_value == -1);
}

void guard_last_values(block_record* loop, const copy_range& copies) {
  if (copies.first == nullptr) return;
  // The step as the DO statement had it: the final index value may since have put it into a
  // temporary before the loop.
  const bool general = !captured_step_of_magnitude_one();
  statement_record* guard = nullptr;
  stmt_enclose_in_if(copies.first, copies.last, parkit_last_iteration_test(loop), copies.first->line, guard);
  parkit_range_end() = guard;
  if (!general) return;
  statement_record* chain = nullptr;
  temputil_rewrite_statement(guard, chain);
  if (const int32_t trips = tripcount_symbol(loop); trips > 0) {
    int32_t symbol = trips;
    parkit_classify_reference(symbol, nullptr, 0);
  }
}

// True when the check may go on; false when a last-local variable cannot be copied soundly.
bool process_last_locals(block_record* loop, bool& merged) {
  merged = false;
  if (last_local_array_listed()) return false;
  const bool prepared = origsym_prepare(loop, true);
  if (prepared) {
    std::vector<origsym_record>& records = origsym_records();
    records.clear();
    for (parkit_entry* e = parkit_list(parkit_last_local); e != nullptr; e = e->next)
      if (sym_fetch(e->symbol)->shape != shape_array) origsym_record_value(e->symbol, nullptr, true);
    if (origsym_try_replace(records, loop, true)) {
      for (const origsym_record& rec : records) {
        parkit_entry* e = nullptr;
        if (!rec.flag || !parkit_find_entry(rec.symbol, e, parkit_last_local, nullptr, 0, nullptr)) continue;
        parkit_remove_entry(rec.symbol, false, parkit_last_local);
        parkit_push_entry(e, parkit_merged_last_local);
        merged = true;
      }
    }
  } else if (!last_locals_copyable_without_analysis(loop)) {
    return false;
  }
  copy_range copies;
  while (parkit_entry* e = parkit_list(parkit_last_local)) make_last_value_copy(loop, e, copies);
  guard_last_values(loop, copies);
  return true;
}

// The clause's items for one list, newest entry nearest the tail.
bool skip_as_group_duplicate(const parkit_entry* e) {
  for (const parkit_entry* m = e->group_head; m != nullptr && m != e; m = m->group_link) {
    if (m->value == nullptr) return true;
    if (e->value != nullptr && expr_match(m->value, e->value, false, true, true, true, false, false) == 0) return true;
  }
  return false;
}

}  // namespace

// --- The check. ---

bool parkit_check_loop(block_record* loop, bool check_reductions) {
  if (loop == nullptr || loop->block_first == nullptr) return false;
  if (loop->cthreshold < cthreshold_limit && parkit_serialize_synchronized_loop(loop)) return false;
  st.entries.clear();
  st.top = nullptr;
  st.depth = 0;
  st.loop = loop;
  st.current = loop->block_first;
  st.final_index = nullptr;
  st.index = st.old_index = 0;
  st.assigned_built = false;
  st.assigned.clear();
  st.outside_loop = nullptr;
  st.outside.clear();
  parkit_if_level() = 0;
  take_do_clauses(loop);
  handle_loop_index(loop);
  scan_loop_statements(loop, check_reductions);
  bool answer = st.verdict;
  bool merged = false;
  if (!process_last_locals(loop, merged)) answer = false;
  if (merged && !st.step_constant) answer = false;
  parkit_remove_empty_if_branches(loop);
  return answer;
}

void parkit_build_region_directives(block_record* /*loop*/, expression_node* condition, expression_node*& region,
                                    expression_node*& pfor, int32_t /*unused*/, bool reset) {
  parkit_region_if_condition() = condition;
  for (parkit_entry* e = parkit_list(parkit_first_local); e != nullptr; e = e->next)
    if (!on_list(parkit_shared, e->symbol))
      parkit_add_entry(e->symbol, nullptr, parkit_shared, nullptr, nullptr, 0, parkit_origin_directive);
  expression_node* chain = parkit_build_clause(nullptr, parkit_local, dcode_local, false, false);
  chain = parkit_build_clause(chain, parkit_shared, dcode_shared, false, false);
  if (condition != nullptr) chain = parkit_new_clause_cell(dcode_if, expr_make_op(condition, op_list, chain));
  region = parkit_new_clause_cell(dcode_parallel_region, chain);
  expression_node* pfor_tail = parkit_build_clause(nullptr, parkit_first_local, dcode_first_local, false, false);
  if (parkit_lock_count() > 0)
    pfor_tail = parkit_new_clause_cell(
        dcode_ordered,
        parkit_new_clause_cell(dcode_schedule_dynamic, expr_make_op(expr_make_int_constant(1), op_list, pfor_tail)));
  pfor = parkit_new_clause_cell(dcode_pfor, pfor_tail);
  parkit_region_if_condition() = nullptr;
  if (reset) parkit_reset_lists();
}

expression_node* parkit_build_clause(expression_node* tail, int32_t list, int32_t code, bool use_values,
                                     bool skip_group_duplicates) {
  expression_node* chain = tail;
  bool any = false;
  for (const parkit_entry* e = parkit_list(list); e != nullptr; e = e->next) {
    if (skip_group_duplicates && skip_as_group_duplicate(e)) continue;
    expression_node* item = use_values && e->value != nullptr ? expr_copy(e->value) : expr_make_symref(e->symbol, op_ref_list);
    chain = expr_make_op(item, op_list, chain);
    any = true;
  }
  return any ? parkit_new_clause_cell(code, chain) : tail;
}

// --- Classification. ---

void parkit_make_local(int32_t symbol) {
  if (symbol <= 0) return;
  const symbol_record* r = sym_fetch(symbol);
  if (is_structure_expansion(r)) {
    parkit_add_last_local(symbol);
    return;
  }
  if ((r->flags & flag_ipa_copy) != 0) return;
  block_record* loop = st.loop;
  const bool live = loop != nullptr && live_after_loop(symbol, r) &&
                    (loop->block_flags2 & block_flag2_no_final_index) == 0 && (r->flags & flag_not_live) == 0;
  if ((r->shape == shape_array || live) && !(assertions() && asksym_has_property64(symbol, loop))) {
    parkit_add_last_local(symbol);
  } else if (assertions() && asksym_has_property4096(symbol, loop)) {
    parkit_add_first_local(symbol);
  } else if (!on_list(parkit_local, symbol)) {
    parkit_add_entry(symbol, nullptr, parkit_local, nullptr, nullptr, 0, parkit_origin_scan);
  }
}

// The current statement in front of the symbol's entry of the list, the entry made when new.
void record_statement(int32_t list, int32_t symbol) {
  parkit_entry* e = nullptr;
  if (parkit_find_entry(symbol, e, list, nullptr, 0, nullptr))
    parkit_add_statement(e, st.current);
  else
    parkit_add_entry(symbol, nullptr, list, st.current, nullptr, 0, parkit_origin_scan);
}

void parkit_add_last_local(int32_t symbol) {
  record_statement(parkit_last_local, symbol);
  if (assertions() && asksym_has_property4096(symbol, st.loop)) parkit_add_first_local(symbol);
}

void parkit_add_first_local(int32_t symbol) { record_statement(parkit_first_local, symbol); }

void parkit_classify_reference(int32_t& symbol, expression_node* /*reference*/, int32_t /*mode*/) {
  const int32_t s = symbol;
  if (s <= 0) return;
  parkit_entry* e = nullptr;
  if (parkit_find_entry(s, e, parkit_shared, nullptr, 0, nullptr)) {
    if (e->value_symbol > 0) {
      if (st.current != nullptr) st.current->stmt_flags |= stmt_flag_restructured;
      symbol = e->value_symbol;
    }
    return;
  }
  if (on_list(parkit_local, s)) return;
  if (on_list(parkit_reduction, s)) {
    symbol_record* r = sym_fetch(s);
    r->flags2 &= ~flags2_reduction_mark;
    sym_put(r);
    return;
  }
  const bool last_local = on_list(parkit_last_local, s);
  const bool first_local = on_list(parkit_first_local, s);
  if (last_local || first_local) {
    if (last_local) parkit_add_last_local(s);
    if (first_local) parkit_add_first_local(s);
    return;
  }
  symbol_record* r = sym_fetch(s);
  if (r->symbol_class == sym_class_constant || (r->flags2 & flags2_not_candidate) != 0 ||
      (r->type == type_char && (r->flags & flag_char_excluded) != 0))
    return;
  r->flags2 &= ~flags2_reduction_mark;
  sym_put(r);
  if (assertions() && st.loop != nullptr && asksym_has_property(s, st.loop) && loop_may_assign(s))
    parkit_make_local(s);
  else
    parkit_add_entry(s, nullptr, parkit_shared, nullptr, nullptr, 0, parkit_origin_scan);
}

bool parkit_is_false_reduction(reduction_shape_record* record) {
  record->false_loop = nullptr;
  for (auto it = record->entries.rbegin(); it != record->entries.rend(); ++it)
    if (it->kind == 1 || it->kind == 3) {
      record->false_loop = it->loop;
      break;
    }
  return record->false_loop == nullptr || record->own_loop != record->false_loop;
}

bool parkit_check_reduction_dimensions(reduction_shape_record* record) {
  bool open = false;
  int32_t count = 0;
  for (auto it = record->entries.rbegin(); it != record->entries.rend(); ++it) {
    if (it->kind == 1 || it->kind == 3) open = true;
    if (!open || (it->kind != 2 && it->kind != 3)) continue;
    // A dimension the target does not have (none, or past its rank) leaves nothing to copy.
    if (it->dimension < 1 || it->dimension > record->rank) {
      record->partial_dimensions = -1;
      return false;
    }
    const std::uint32_t options = it->loop != nullptr ? it->loop->block_flags2 : 0;
    if ((options & block_flag2_estimate_usable) == 0 || (options & block_flag2_estimate_unusable) != 0) {
      record->partial_dimensions = -1;
      return false;
    }
    ++count;
  }
  record->partial_dimensions = count;
  return true;
}

// --- State, the DO stack and the last-iteration tests. ---

block_record*& parkit_current_loop() { return st.loop; }
statement_record*& parkit_current_statement() { return st.current; }
int32_t parkit_loop_index() { return st.index; }
bool parkit_loop_step_constant(int32_t& value) {
  value = st.step_constant_value;
  return st.step_constant;
}
statement_record* parkit_final_index_statement() { return st.final_index; }
do_nest_entry* parkit_do_stack_top() { return st.top; }
int32_t parkit_do_stack_depth() { return st.depth; }

void parkit_push_do(block_record* loop) {
  do_nest_entry& e = st.entries.emplace_back();
  int32_t index = 0;
  do_loop_control(loop->block_first, index, e.lower, e.upper, e.step);
  e.index = index;
  e.loop = loop;
  e.outer = st.top;
  if (st.top != nullptr) st.top->inner = &e;
  st.top = &e;
  ++st.depth;
}

void parkit_pop_do() {
  if (st.top == nullptr) ir_internal_error("underflow");
  st.top = st.top->outer;
  if (st.top != nullptr) st.top->inner = nullptr;
  --st.depth;
}

expression_node* parkit_last_iteration_test(block_record* loop) {
  int32_t index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, lower, upper, step);
  expression_node* last = nullptr;
  // The step of the loop being checked as its DO statement had it before its bounds went into
  // temporaries (see guard_last_values).
  if (loop == st.loop ? captured_step_of_magnitude_one() : step_of_magnitude_one(step)) {
    last = expr_copy(upper);
  } else {
    expression_node* before = expr_make_op(loop_node(op_raw_tripcount, loop), op_subtract, expr_make_int_constant(1));
    last = expr_make_op(expr_make_op(before, op_multiply, expr_copy(step)), op_add, expr_copy(lower));
  }
  return expr_make_op(expr_make_symref(index, op_ref_use), op_eq, last);
}

expression_node* parkit_nest_last_iteration_test(block_record* loop) {
  block_record* outermost = nullptr;
  for (block_record* b = loop; b != nullptr; b = b->block_outer)
    if (b->block_kind == block_kind_doall || b->block_kind == block_kind_doall_group) outermost = b;
  expression_node* test = nullptr;
  for (block_record* b = loop; b != nullptr; b = b->block_outer) {
    const int32_t kind = b->block_kind;
    if (kind == block_kind_wrapped_loop || kind == block_kind_doall || kind == block_kind_doall_group) {
      expression_node* t = parkit_last_iteration_test(b);
      test = test != nullptr ? expr_make_op(test, op_and, t) : t;
    }
    if (b == outermost || outermost == nullptr) break;
  }
  return test;
}

int32_t parkit_copy_symbol(int32_t symbol) {
  symbol_record* r = sym_new(symbol, false);
  r->symbol_class = sym_class_variable;
  r->flags &= ~(flag_volatile | flag_formal_parameter);
  const int32_t made = r->number;
  sym_put(r);
  if (ctype_of_symbol(symbol, false) != nullptr) sym_copy_ctype(symbol, made);
  return made;
}

void parkit_classification_reset() {
  st.entries.clear();
  st = classification_state{};
}

}  // namespace lor
