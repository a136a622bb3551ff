/*
 * Takes apart IFs whose range no longer fits the regions of a rebuilt loop nest and puts their
 * conditions, as guard cells, on the statements and loop regions they governed. Reconnectifs
 * drives the work: a walk over the region tree enters the IFs in a table, then each entry in turn
 * has its range counted, its condition kept or stored in a logical temporary, its guards laid, and
 * its IF, ELSE and closer unlinked. The helpers share one module state, so root and first region
 * are set before they run. The table must be empty when a run starts, because entries are appended
 * and processed from number 1. Temporaries gather over all entries and are bracketed by start and
 * stop statements once, at the end.
 */
#include "restructure/reconnectifs.hpp"

#include <algorithm>
#include <vector>

#include "c_layer/variant.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/sym_names.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

constexpr int32_t symbol_class_temporary_array = 15;
constexpr std::uint32_t temporary_symbol_flags = 0x1001c;

// Working state of a run. Guard cells carry the 1-based entry number, so entries are only
// appended, never reordered or removed one by one.
struct reconnectifs_state {
  bool initialised = false;
  std::vector<reconnect_if_entry> table;  // entries 1..n at index 0..n-1
  bool table_allocated = false;
  expression_node* temporaries = nullptr;  // argument cells (72), each a reference (4) to a temporary
  const block_record* root = nullptr;
  fullmake_region_record* first = nullptr;  // the nest's first region
};
reconnectifs_state st;

// Both accept nil and a statement without links, so a step can be taken from the result of another
// step without a check.
statement_record* pred0(const statement_record* s) { return s != nullptr && s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr; }
statement_record* succ0(const statement_record* s) { return s != nullptr && s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr; }

bool is_if(int32_t k) { return k == stmt_kind_logical_if || k == stmt_kind_block_if; }
bool is_closer(int32_t k) { return k == stmt_kind_end_logical_if || k == stmt_kind_end_if; }
bool is_loop_header(int32_t k) {
  return k == stmt_kind_do || k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall ||
         k == stmt_kind_do_reduction || k == stmt_kind_do_recurrence;
}
bool is_loop_end(int32_t k) {
  return k == stmt_kind_enddo || k == stmt_kind_end_forall || k == stmt_kind_end_doall ||
         k == stmt_kind_end_do_reduction || k == stmt_kind_end_do_recurrence || k == stmt_kind_end_do;
}
bool has_flag(const statement_record* s, std::uint32_t f) { return (s->stmt_flags & f) != 0; }

// Follows the parent links, so a serial loop inside a forall, reduction or recurrence counts as
// well.
bool vectorish(const fullmake_region_record* r) {
  for (; r != nullptr; r = r->parent)
    if (r->kind == block_kind_forall || r->kind == block_kind_reduction || r->kind == block_kind_recurrence)
      return true;
  return false;
}

void enter(statement_record* s, fullmake_region_record* r, bool drop) {
  reconnect_if_entry e;
  e.if_stmt = s;
  e.region = r;
  e.dropped = drop;
  st.table.push_back(e);
}

// The statement after S in a guarded walk: a flag-0x2000 IF passes its range over.
statement_record* walk_next(statement_record* s) {
  // The second successor is the closer, and the statement after it is the first one past the
  // construct. The IF and its range thus make one step of a walk, and one in a range count.
  if (has_flag(s, stmt_flag_conditional_assignment) && is_if(s->type_of_statement) && s->flow_succ_count > 1 &&
      s->flow_succs[1] != nullptr)
    return s->flow_succs[1]->lexical_succ;
  return s->lexical_succ;
}

// Removes S from the flow graph: its predecessors lead to its first successor instead.
void bypass_and_delete(statement_record* s) {
  // The slot S holds in its successor's predecessor array is looked up first, while the links are
  // still intact.
  statement_record* n = succ0(s);
  int32_t at = -1;
  if (n != nullptr)
    for (int32_t i = 0; i < n->flow_pred_count && at < 0; ++i)
      if (n->flow_preds[i] == s) at = i;
  bool placed = false;
  for (int32_t i = 0; i < s->flow_pred_count; ++i) {
    statement_record* p = s->flow_preds[i];
    if (p == nullptr) continue;
    // Every link to S is turned, since a predecessor may hold more than one. When S has no
    // successor the links become nil.
    for (int32_t j = 0; j < p->flow_succ_count; ++j)
      if (p->flow_succs[j] == s) p->flow_succs[j] = n;
    if (n == nullptr) continue;
    // The first predecessor takes S's place in N's array, so that entry positions keep their meaning.
    if (!placed && at >= 0) {
      n->flow_preds[at] = p;
      placed = true;
    } else {
      *flow_pred_slot(n->flow_preds, n->flow_pred_count) = p;
    }
  }
  // No predecessor took over the slot, so it is emptied and closed up; otherwise the successor
  // would keep a pointer to a deleted statement.
  if (n != nullptr && at >= 0 && !placed) {
    n->flow_preds[at] = nullptr;
    flow_compact_preds(n->flow_preds, n->flow_pred_count);
  }
  // The links have been moved by hand, so S goes to deletion with none of its own.
  s->flow_pred_count = 0;
  s->flow_succ_count = 0;
  delete_statement(s);
}

// The DO index of a block's header: its index clause over a defining scalar reference.
int32_t block_index_symbol(const block_record* b) {
  if (b == nullptr || b->block_first == nullptr) return 0;
  std::vector<const expression_node*> pending;
  if (b->block_first->stmt_expression != nullptr) pending.push_back(b->block_first->stmt_expression);
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    // The first index clause met decides: if its left operand is not a defining scalar reference
    // the answer is 0, without a search for another. 0 also stands for a missing block, header or
    // expression.
    if (n->type_of_operation == op_do_index) {
      const expression_node* v = n->left_node();
      return v != nullptr && v->type_of_operation == op_ref_def ? v->right_value() : 0;
    }
    if (op_has_left(n->type_of_operation) && n->left_node() != nullptr) pending.push_back(n->left_node());
    if (op_has_right(n->type_of_operation) && n->right_node() != nullptr) pending.push_back(n->right_node());
  }
  return 0;
}

// The last guard cell at the front of a statement's expression; nil when none.
expression_node* guard_tail(const statement_record* s) {
  expression_node* c = s->stmt_expression;
  if (c == nullptr || c->type_of_operation != op_guard_cell) return nullptr;
  while (c->right_node() != nullptr && c->right_node()->type_of_operation == op_guard_cell) c = c->right_node();
  return c;
}
// The condition of an IF's expression: the part after its guard cells.
expression_node* get_condition(const statement_record* s) {
  expression_node* t = guard_tail(s);
  return t != nullptr ? t->right_node() : s->stmt_expression;
}
// Guard cells stay in front of the new expression, and nil leaves the cells alone. The old
// condition is not released here, so the caller must have taken or disposed of it.
void set_condition(statement_record* s, expression_node* e) {
  if (expression_node* t = guard_tail(s); t != nullptr)
    t->set_right_node(e);
  else
    s->stmt_expression = e;
}

// The dependence graph's region goes before the root; nil when neither is set.
const block_record* relative_base() {
  return dep_graph().region != nullptr ? dep_graph().region : st.root;
}

// Climbs from a region to its ancestors for as long as the departing statement is one of their
// borders, and stops at the first region it does not touch. With check_only_if, a region that
// holds nothing else of substance is flagged empty and keeps its borders. Must run before the
// statement is deleted, since borders are compared with it and its lexical links are followed.
void region_walk_outward(fullmake_region_record* r, statement_record* old_stmt, statement_record* before,
                         statement_record* after, bool check_only_if) {
  for (; r != nullptr; r = r->parent) {
    if (check_only_if && reconnectifs_only_if_left(old_stmt, r->first_stmt, r->last_stmt)) {
      r->flags |= region_flag_empty;
    } else if (r->first_stmt == old_stmt) {
      r->first_stmt = after;
    } else if (r->last_stmt == old_stmt) {
      r->last_stmt = before;
    } else {
      break;
    }
  }
}

// Regions anywhere in the tree that begin or end at a statement about to go take its neighbours.
void retarget_regions(const statement_record* old_stmt, statement_record* before, statement_record* after) {
  std::vector<fullmake_region_record*> pending;
  // Visits a region, then its children, then its next sibling, which waits on the stack.
  for (fullmake_region_record* r = st.first; r != nullptr || !pending.empty();) {
    if (r == nullptr) {
      r = pending.back();
      pending.pop_back();
      continue;
    }
    if (r->first_stmt == old_stmt) r->first_stmt = after;
    if (r->last_stmt == old_stmt) r->last_stmt = before;
    if (r->next != nullptr) pending.push_back(r->next);
    r = r->first_child;
  }
}

}  // namespace

void reconnectifs_module_init() {
  st = reconnectifs_state{};
  st.initialised = true;
}
bool reconnectifs_initialised() { return st.initialised; }
void reconnectifs_clear_flag() { st.initialised = false; }
void reconnectifs_module_reset() { st = reconnectifs_state{}; }

int32_t reconnectifs_entry_count() { return static_cast<int32_t>(st.table.size()); }
// The pointer leads into the vector, so it holds only until the table grows or is freed. Numbers
// outside 1..n give nil.
reconnect_if_entry* reconnectifs_entry(int32_t number) {
  if (number < 1 || number > reconnectifs_entry_count()) return nullptr;
  return &st.table[static_cast<std::size_t>(number - 1)];
}
void reconnectifs_free_table() {
  st.table.clear();
  st.table.shrink_to_fit();
  st.table_allocated = false;
}

// Nested regions cover the same statements, so the walk can meet an IF repeatedly; this keeps it
// to one entry, tied to the region that met it first.
bool reconnectifs_is_new(const statement_record* stmt) {
  for (const reconnect_if_entry& e : st.table)
    if (e.if_stmt == stmt) return false;
  return true;
}

// Parents are visited before their children, so an IF open in both is entered for the outer
// region. Within a region IFs and closers are paired on a stack. Pairs that close inside the
// region can stay as they are, apart from those dropped below; IFs still open at its end have lost
// their closer to another region and need guards.
void reconnectifs_collect(fullmake_region_record* first) {
  std::vector<fullmake_region_record*> pending;
  std::vector<statement_record*> stack;  // grows past the walk's 50 open IFs
  for (fullmake_region_record* r = first; r != nullptr || !pending.empty();) {
    if (r == nullptr) {
      r = pending.back();
      pending.pop_back();
      continue;
    }
    const bool vec = vectorish(r);
    if (r->first_stmt != nullptr && r->first_stmt != r->last_stmt) {
      stack.clear();
      for (statement_record* s = r->first_stmt; s != nullptr; s = s->lexical_succ) {
        const int32_t k = s->type_of_statement;
        if (is_if(k)) {
          // A logical IF's end pops the stack only when its first predecessor is the IF on top;
          // otherwise it belongs to an IF outside this walk.
          stack.push_back(s);
        } else if (!stack.empty() && (k == stmt_kind_end_if || (k == stmt_kind_end_logical_if && pred0(s) == stack.back()))) {
          statement_record* f = stack.back();
          stack.pop_back();
          // A complete pair is entered only to be dropped: its IF is flagged unconditional and
          // lies under a forall, reduction or recurrence, so its statements go on without a guard.
          if (vec && has_flag(f, stmt_flag_if_unconditional) && reconnectifs_is_new(f)) enter(f, r, true);
        }
        if (s == r->last_stmt) break;
      }
      // The stack is read from the bottom, so an outer IF gets a lower number than the inner ones.
      // Its guards are therefore already on an inner IF when that one's turn comes. Example: with
      // IF A, IF B, END IF before the region's end, B is paired and only A is entered.
      for (statement_record* f : stack)
        if (!has_flag(f, stmt_flag_conditional_assignment) && reconnectifs_is_new(f))
          enter(f, r, vec && has_flag(f, stmt_flag_if_unconditional));
    } else if (r->first_stmt != nullptr && is_if(r->first_stmt->type_of_statement) &&
               !has_flag(r->first_stmt, stmt_flag_conditional_assignment) && reconnectifs_is_new(r->first_stmt)) {
      // A region of one statement cannot hold the closer, so its IF is entered at once.
      enter(r->first_stmt, r, has_flag(r->first_stmt, stmt_flag_if_unconditional));
    }
    if (r->next != nullptr) pending.push_back(r->next);
    r = r->first_child;
  }
}

// Puts a null statement into an empty THEN branch, so that the branch has a last statement to link
// from and at least one statement to count. The closer passed in is the ELSE when there is one.
// The flow links are set by hand on both sides, and then_last is returned as the null statement.
void reconnectifs_fill_empty_then(statement_record* if_stmt, statement_record* closer, statement_record*& null_stmt,
                                  statement_record*& then_last) {
  stmt_create(null_stmt, stmt_kind_null, nullptr, if_stmt->line, 0, nullptr, nullptr, true, nullptr, if_stmt);
  null_stmt->flow_preds = flow_new_pred_array(1);
  null_stmt->flow_succs = flow_new_succ_array(1);
  null_stmt->flow_pred_count = 1;
  null_stmt->flow_succ_count = 1;
  null_stmt->flow_preds[0] = if_stmt;
  null_stmt->flow_succs[0] = closer;
  if_stmt->flow_succs[0] = null_stmt;
  if (closer->flow_pred_count > 0) closer->flow_preds[0] = null_stmt;
  then_last = null_stmt;
}

// Counts the statements between IF and closer, the ELSE included: one statement in each branch
// gives 3. A count of 1 lets the sole statement take the condition itself instead of a copy.
// then_last is filled in only if the caller has none: it becomes the last executable THEN
// statement that is neither null nor deleted.
int32_t reconnectifs_count_range(statement_record* if_stmt, statement_record* closer, statement_record* else_stmt,
                                 statement_record*& then_last) {
  int32_t count = 0;
  bool expanded_marks = false;
  statement_record* last_then_exec = nullptr;
  const statement_record* then_end = else_stmt != nullptr ? else_stmt : closer;
  for (statement_record* s = if_stmt->lexical_succ; s != nullptr && s != closer; s = walk_next(s)) {
    ++count;
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_begin_expanded_reversible || k == stmt_kind_end_expanded_reversible) expanded_marks = true;
    if (stmt_in_range(s, if_stmt, then_end) && s != then_end && k < stmt_kind_first_nonexecutable &&
        k != stmt_kind_null && k != stmt_kind_deleted)
      last_then_exec = s;
  }
  if (then_last == nullptr) then_last = last_then_exec;
  if (!expanded_marks) return count;
  // Border statements around the expanded routines, each counted.
  auto border = [&](statement_record* s, bool after) {
    statement_record* b = nullptr;
    stmt_create(b, stmt_kind_null, nullptr, if_stmt->line, 0, after ? nullptr : s, after ? s : nullptr, false, nullptr,
                nullptr);
    const statement_record* neighbour = after ? b->lexical_succ : b->lexical_pred;
    // A border next to an expanded statement takes on its flag, so that it passes as part of the
    // expansion.
    if (neighbour != nullptr && has_flag(neighbour, stmt_flag_expanded)) {
      b->stmt_flags |= stmt_flag_expanded;
      b->stmt_marks |= stmt_mark_inserted;
    }
    ++count;
    return b;
  };
  border(if_stmt, true);
  border(closer, false);
  if (else_stmt != nullptr) {
    // The border now ends the THEN branch, so then_last moves to it; the ELSE is later linked
    // behind that statement.
    if (last_then_exec != nullptr && last_then_exec->type_of_statement != stmt_kind_null)
      then_last = border(last_then_exec, true);
    border(else_stmt, true);
  }
  return count;
}

// The condition must be invariant in the region's loop and in every loop around it; one variant
// level is enough to refuse.
bool reconnectifs_invariant(const fullmake_region_record* region, const statement_record* if_stmt) {
  const expression_node* cond = get_condition(if_stmt);
  for (const fullmake_region_record* r = region; r != nullptr; r = r->parent)
    if (Variant(cond, r->source_block, block_index_symbol(r->source_block), false)) return false;
  return true;
}

// Decides how a condition can be kept for all iterations of the loops around the region. The lists
// are filled from the innermost loop outward. Array storage needs known trip counts and at most
// 65536 cells; failing that, a scalar serves if each loop is serial and its source block has no
// other region, since then no value must outlive its iteration. A region with no loops yields
// array storage with no dimensions.
temporary_storage reconnectifs_temporary_storage(const fullmake_region_record* region, std::vector<block_record*>& blocks,
                                                 std::vector<bound_pair>& bounds) {
  bool bounded = true, scalar_safe = true;
  int64_t cells = 1;
  for (const fullmake_region_record* r = region; r != nullptr; r = r->parent) {
    if (r->kind != block_kind_wrapped_loop && (r->kind < block_kind_forall || r->kind > block_kind_recurrence)) continue;
    blocks.push_back(r->source_block);
    const bool serial = r->kind == block_kind_wrapped_loop || (r->kind == block_kind_doall && switch_block.serial_mode != 0);
    scalar_safe = scalar_safe && serial && r->next_same_source == nullptr && r->prev_same_source == nullptr;
    int32_t index = 0, count = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    do_loop_control(r->source_block->block_first, index, initial, limit, step);
    // Each loop adds a factor of its trip count plus one. Two loops of 100 trips give 101 * 101 =
    // 10201 cells and fit; two of 300 give 301 * 301 = 90601 and do not. Once the limit is broken
    // the product is left alone, and bounds may then hold fewer loops than blocks.
    if (!bounded || !do_trip_count(initial, limit, step, count) || (cells *= std::max(count, 0) + 1) > 65536) {
      bounded = false;
      continue;
    }
    // Subscripts run from 1 to the trip count.
    bound_pair b;
    sym_constant_from_int(0, b.lower);
    sym_constant_from_int(std::max(count, 0), b.upper);
    bounds.push_back(b);
  }
  return bounded ? temporary_storage::array : scalar_safe ? temporary_storage::scalar : temporary_storage::none;
}

// Must be asked before Reconnectifs, which cuts the IFs it enters down to one successor and so
// removes the closer link read here. Siblings are taken in the loop, children by recursion, and
// the first IF without storage ends the search.
bool reconnectifs_unbounded_temporary(const fullmake_region_record* first) {
  for (const fullmake_region_record* r = first; r != nullptr; r = r->next) {
    for (statement_record* s = r->first_stmt; s != nullptr; s = s->lexical_succ) {
      const statement_record* closer = s->flow_succ_count > 1 ? s->flow_succs[1] : nullptr;
      // An IF governing more than one statement with a varying condition may need a temporary;
      // a flag-0x2000 IF moves whole, its condition never split from its statements.
      if (is_if(s->type_of_statement) && !has_flag(s, stmt_flag_conditional_assignment) && closer != nullptr &&
          s->lexical_succ != closer &&
          s->lexical_succ != nullptr && s->lexical_succ->lexical_succ != closer && !reconnectifs_invariant(r, s)) {
        std::vector<block_record*> blocks;
        std::vector<bound_pair> bounds;
        if (reconnectifs_temporary_storage(r, blocks, bounds) == temporary_storage::none) return true;
      }
      if (s == r->last_stmt) break;
    }
    if (reconnectifs_unbounded_temporary(r->first_child)) return true;
  }
  return false;
}

// Creates the logical temporary for one IF and hands back, in reference, an expression that reads
// its cell for the current iteration. The result is the list of all temporaries so far, newest
// first.
expression_node* reconnectifs_make_temporary(const fullmake_region_record* region, expression_node*& reference) {
  std::vector<block_record*> blocks;
  std::vector<bound_pair> pairs;
  const temporary_storage storage = reconnectifs_temporary_storage(region, blocks, pairs);
  // With no sound storage (the engine leaves such nests alone) the array keeps its rank only.
  if (storage == temporary_storage::scalar) blocks.clear();
  symbol_record* sym = sym_new(0, false);
  sym->symbol_class = symbol_class_temporary_array;
  sym->type = type_logical;
  sym->shape = blocks.empty() ? shape_scalar : shape_array;
  sym->flags |= temporary_symbol_flags;
  sym->rank = static_cast<int32_t>(blocks.size());
  const int32_t number = sym->number;
  if (storage == temporary_storage::array) {
    sym_set_rank(number, sym->rank);
    sym_set_bounds(number, bound_pair_list{sym->rank, pairs.data()}, sym->rank);
    ctype_set_for_symbol(number, ctype_build_for_symbol(number), false);
  }
  // Subscripts innermost first: each the loop's current iteration plus 1.
  expression_node* index = nullptr;
  for (std::size_t i = blocks.size(); i-- > 0;) {
    expression_node* it = expr_new_node(true);
    it->type_of_operation = op_loop_index;
    it->type = expr_loop_index_type(blocks[i]);
    it->shape = expr_shape_scalar;
    it->set_left_block(blocks[i]);
    expression_node* plus = expr_make_op(it, op_add, expr_make_int_constant(1));
    index = blocks.size() == 1 ? plus : expr_make_op(plus, op_list, index);
  }
  expression_node* base = expr_make_symref_typed(number, op_ref_use, type_logical, sym_fetch(number)->shape);
  reference = index != nullptr ? expr_make_op(base, op_subscript, index) : base;
  reference->type = type_logical;
  expression_node* cell = expr_make_op(expr_make_symref(number, op_ref_list), op_list, st.temporaries);
  st.temporaries = cell;
  return st.temporaries;
}

// Follows the first children down from the region and requires that none sits at a deeper level
// than its source loop's relative depth. Example: base depth 2 and block depth 4 give 4 - 2 + 1 =
// 3, so levels up to 3 fit. Without a base, depths count from 0.
bool reconnectifs_loop_fits(const fullmake_region_record* region) {
  const int32_t base = relative_base() != nullptr ? relative_base()->block_depth : 0;
  for (const fullmake_region_record* r = region; r != nullptr; r = r->first_child)
    if (r->source_block == nullptr || r->source_block->block_depth - base + 1 < r->level) return false;
  return true;
}

// A loop may have been split into several regions, and each one that is nonempty, lies deeper than
// the IF and fits gets the guard at the front of its list. The first takes the cell itself and the
// others copies, so the caller gives up ownership in every case.
void reconnectifs_guard_loop(block_record* block, expression_node* cell, int32_t relative_depth) {
  bool taken = false;
  for (fullmake_region_record* r = block_first_region(block); r != nullptr; r = r->next_same_source) {
    if (!region_nonempty(r) || r->level <= relative_depth || !reconnectifs_loop_fits(r)) continue;
    expression_node* c = taken ? expr_copy(cell) : cell;
    if (taken) c->set_right_node(nullptr);
    c->set_right_node(r->guard_list);
    r->guard_list = c;
    taken = true;
  }
  // No region took the cell, so it is released here.
  if (!taken) {
    cell->set_right_node(nullptr);
    expr_dispose(cell);
  }
}

void reconnectifs_guard_statement(statement_record* stmt, int32_t entry, int32_t relative_depth, bool negate) {
  const int32_t k = stmt->type_of_statement;
  // Statements without a predecessor, loop ends, CONTINUE and targets carry no guard.
  if (stmt->flow_pred_count == 0 || is_loop_end(k) || k == stmt_kind_continue || k == stmt_kind_target) return;
  reconnect_if_entry* e = reconnectifs_entry(entry);
  // The only statement of a range takes over the entry's condition; in all other cases a copy is
  // used, as one expression tree cannot hang under several cells. Negation wraps a copy, so the
  // entry's condition stays as it was.
  expression_node* cond = e->range_count == 1 && !negate ? e->condition : expr_copy(e->condition);
  if (negate) cond = expr_make_not(cond);
  expression_node* cell = expr_new_node(true);
  cell->type_of_operation = op_guard_cell;
  cell->type = type_logical;
  // The entry number ties together the cells that come from the same IF.
  cell->scratch0.set_value(entry);
  cell->set_left_node(cond);
  if (is_loop_header(k)) {
    reconnectifs_guard_loop(stmt->block, cell, relative_depth);
    return;
  }
  // The new cell goes in front of those already there, so the guards of later entries precede
  // those of earlier ones.
  cell->set_right_node(stmt->stmt_expression);
  stmt->stmt_expression = cell;
}

void reconnectifs_guard_ranges(statement_record* if_stmt, statement_record* else_stmt, statement_record* closer,
                               int32_t entry) {
  // Depths relative to the old nest's root.
  const int32_t relative = if_stmt->block != nullptr && st.root != nullptr
                               ? if_stmt->block->block_depth - st.root->block_depth + 1
                               : 1;
  const statement_record* then_end = else_stmt != nullptr ? else_stmt : closer;
  for (statement_record* s = if_stmt->lexical_succ; s != nullptr && s != then_end; s = walk_next(s))
    reconnectifs_guard_statement(s, entry, relative, false);
  if (else_stmt == nullptr) return;
  // The walk starts at the ELSE and takes in the closer, so both get a negated guard as well; it
  // is disposed of when they are deleted.
  for (statement_record* s = else_stmt; s != nullptr; s = walk_next(s)) {
    reconnectifs_guard_statement(s, entry, relative, true);
    if (s == closer) break;
  }
}

// Copies only the leading guard cells, with their entry numbers, and leaves out the expression
// behind them. Gives nil for a statement without guards.
expression_node* reconnectifs_copy_guards(const statement_record* stmt) {
  expression_node* head = nullptr;
  expression_node* tail = nullptr;
  for (const expression_node* c = stmt->stmt_expression; c != nullptr && c->type_of_operation == op_guard_cell;
       c = c->right_node()) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op_guard_cell;
    n->type = c->type;
    n->scratch0 = c->scratch0;
    n->set_left_node(expr_copy(c->left_node()));
    if (tail == nullptr)
      head = n;
    else
      tail->set_right_node(n);
    tail = n;
  }
  return head;
}

// CONTINUE, null, target and deleted statements do not count as content. The test runs before the
// IF is deleted, which is why the IF itself is passed over.
bool reconnectifs_only_if_left(const statement_record* if_stmt, const statement_record* first,
                               const statement_record* last) {
  for (const statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (s != if_stmt && k != stmt_kind_continue && k != stmt_kind_null && k != stmt_kind_target &&
        k != stmt_kind_deleted)
      return false;
    if (s == last) break;
  }
  return true;
}

// Places the list of temporaries in a start statement before the nest and a stop statement after
// it, joining an enclosing pair where there is one.
void reconnectifs_bracket_temporaries(fullmake_region_record* first) {
  if (st.temporaries == nullptr || first == nullptr || first->source_block == nullptr) return;
  block_record* sb = first->source_block;
  fullmake_region_record* last_top = first;
  while (last_top->next != nullptr) last_top = last_top->next;
  statement_record* start = nullptr;
  for (statement_record* s = sb->block_first != nullptr ? sb->block_first->lexical_pred : nullptr; s != nullptr;
       s = s->lexical_pred) {
    // A stop met first on the way back means that the earlier pair ended before this nest, so
    // there is nothing to join. The forward search ends at a start for the same reason.
    if (s->type_of_statement == stmt_kind_stop_temporaries) break;
    if (s->type_of_statement == stmt_kind_start_temporaries) {
      start = s;
      break;
    }
  }
  statement_record* stop = nullptr;
  if (start != nullptr)
    for (statement_record* s = sb->block_last != nullptr ? sb->block_last->lexical_succ : nullptr; s != nullptr;
         s = s->lexical_succ) {
      if (s->type_of_statement == stmt_kind_start_temporaries) break;
      if (s->type_of_statement == stmt_kind_stop_temporaries) {
        stop = s;
        break;
      }
    }
  auto append = [](statement_record* s, expression_node* list) {
    if (s->stmt_expression == nullptr) {
      s->stmt_expression = list;
      return;
    }
    expression_node* t = s->stmt_expression;
    while (t->right_node() != nullptr) t = t->right_node();
    t->set_right_node(list);
  };
  if (start != nullptr && stop != nullptr) {
    append(start, expr_copy(st.temporaries));
    append(stop, expr_copy(st.temporaries));
    expr_dispose(st.temporaries);
    return;
  }
  // The stop goes behind the last top-level region's loop, since the nest may have become several
  // loops in a row and the temporaries must last through all of them.
  block_record* lb = last_top->source_block != nullptr ? last_top->source_block : sb;
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_start_temporaries, expr_copy(st.temporaries), sb->block_first->line, 0, sb->block_first,
              nullptr, false, nullptr, nullptr);
  // The stop statement takes the list itself and the start has a copy, so the module gives up its
  // pointer below.
  stmt_create(made, stmt_kind_stop_temporaries, st.temporaries, sb->block_first->line, 0, nullptr, lb->block_last,
              false, nullptr, nullptr);
  st.temporaries = nullptr;
}

// Rebuilds the flow of the nest without the entered IFs. After a run that entered IFs the table is
// still filled and can be read through reconnectifs_entry until it is freed.
void Reconnectifs(fullmake_region_record* first, block_record* root) {
  st.root = root;
  st.first = first;
  // 1, 2.
  int32_t ifs = 0;
  for (statement_record* s = root->block_first; s != nullptr; s = s->lexical_succ) {
    if (is_if(s->type_of_statement)) ++ifs;
    if (s == root->block_last) break;
  }
  if (ifs == 0) return;
  // An IF is entered at most once, so the number of IFs in the nest is a sufficient guess for the
  // size.
  st.table.reserve(static_cast<std::size_t>(ifs));
  st.table_allocated = true;
  reconnectifs_collect(first);
  if (st.table.empty()) {
    reconnectifs_free_table();
    return;
  }
  // 3.
  for (int32_t n = 1; n <= reconnectifs_entry_count(); ++n) {
    reconnect_if_entry* e = reconnectifs_entry(n);
    statement_record* f = e->if_stmt;
    e->line = f->line;
    e->flags = f->stmt_flags;
    e->probability = static_cast<int32_t>(f->aux_word2);
    e->range_count = 0;
    // The second successor is the ELSE or the closer. It is read before the count drops to 1,
    // which makes the IF a straight-line statement; an IF without it gets no further treatment.
    statement_record* c = f->flow_succ_count > 1 ? f->flow_succs[1] : nullptr;
    f->flow_succ_count = 1;
    if (c == nullptr) continue;
    statement_record* else_stmt = nullptr;
    statement_record* null_stmt = nullptr;
    statement_record* then_last = nullptr;
    if (c->type_of_statement == stmt_kind_else) {
      else_stmt = c;
      // Finds the closer that matches this IF. Example: after the ELSE, an inner IF raises the
      // depth to 2, its END IF lowers it to 1, and the next closer reaches 0 and is taken.
      int32_t depth = 1;
      for (statement_record* s = else_stmt->lexical_succ; s != nullptr; s = s->lexical_succ) {
        if (is_if(s->type_of_statement)) ++depth;
        if (is_closer(s->type_of_statement) && --depth == 0) {
          c = s;
          break;
        }
      }
    }
    if (f->flow_succs[0] == c || (else_stmt != nullptr && f->flow_succs[0] == else_stmt))
      reconnectifs_fill_empty_then(f, else_stmt != nullptr ? else_stmt : c, null_stmt, then_last);
    e->range_count = reconnectifs_count_range(f, c, else_stmt, then_last);
    e->invariant = reconnectifs_invariant(e->region, f);
    // With several guarded statements the condition would be evaluated more than once, and an
    // earlier statement or another iteration could change its value. It is then evaluated once
    // into a temporary; a single statement or an invariant condition does without.
    const bool temporary = e->range_count != 1 && !e->invariant && !e->dropped;
    const bool guarded = f->stmt_expression != nullptr && f->stmt_expression->type_of_operation == op_guard_cell;
    if (temporary) {
      expression_node* reference = nullptr;
      reconnectifs_make_temporary(e->region, reference);
      e->condition = reference;
      // The null statement was made after the outer IFs had laid their guards on this range, so it
      // gets copies of them from the IF.
      if (null_stmt != nullptr && guarded) null_stmt->stmt_expression = reconnectifs_copy_guards(f);
    } else if (!e->dropped) {
      e->condition = expr_copy(get_condition(f));
      if (guarded) {
        expression_node* rest = get_condition(f);
        // The condition is cut off before it is released, so the outer guard cells survive to be
        // copied.
        set_condition(f, nullptr);
        expr_dispose(rest);
        if (null_stmt != nullptr) null_stmt->stmt_expression = reconnectifs_copy_guards(f);
      } else {
        expr_dispose(f->stmt_expression);
      }
    }
    // 8.
    if (!e->dropped) reconnectifs_guard_ranges(f, else_stmt, c, n);
    if (temporary) {
      // 9. The IF stores its condition.
      expression_node* target = expr_copy(e->condition);
      expression_node* b = target->type_of_operation == op_subscript ? target->left_node() : target;
      b->type_of_operation = op_ref_def;
      // The original condition moves into the assignment, which then takes its place behind any
      // outer guards, so the store is itself guarded by them.
      expression_node* assign = expr_make_op(target, op_assign, get_condition(f));
      set_condition(f, assign);
      f->type_of_statement = stmt_kind_assignment;
      f->stmt_flags |= stmt_flag_writes_temporary;
      msg_report_stmt(reconnectifs_msg_temporary, f);
    } else {
      // 10. The IF goes.
      statement_record* before = pred0(f);
      while (before != nullptr) {
        const int32_t k = before->type_of_statement;
        if (is_loop_end(k) || k == stmt_kind_continue || k == stmt_kind_target)
          before = pred0(before);
        else if (k == stmt_kind_do && before->flow_pred_count > 1)
          before = before->flow_preds[1];
        else
          break;
      }
      statement_record* after = succ0(f);
      if (after != nullptr && after->type_of_statement == stmt_kind_do) after = succ0(after);
      expr_dispose(f->stmt_expression);
      // The direct ancestors come first, as they may become empty; the second call covers regions
      // elsewhere in the tree. Both need the IF still in place.
      region_walk_outward(e->region, f, before, after, true);
      retarget_regions(f, before, after);
      bypass_and_delete(f);
      // With more than one statement the guards hold copies and the entry's condition is left
      // over. With exactly one, that statement took the condition over, and releasing it here
      // would destroy its guard.
      if (e->range_count > 1) expr_dispose(e->condition);
      e->if_stmt = nullptr;
    }
    // 11. The ELSE.
    if (else_stmt != nullptr) {
      // The branches are now run one after the other, with the guards choosing between them: the
      // end of the THEN branch leads to the ELSE instead of the closer, and the closer loses that
      // predecessor.
      statement_record* tl = then_last != nullptr ? then_last : pred0(c);
      else_stmt->flow_pred_count = 1;
      if (else_stmt->flow_preds != nullptr) else_stmt->flow_preds[0] = tl;
      expr_dispose(else_stmt->stmt_expression);
      if (tl != nullptr)
        for (int32_t i = 0; i < tl->flow_succ_count; ++i)
          if (tl->flow_succs[i] == c) tl->flow_succs[i] = else_stmt;
      for (int32_t i = 0; i < c->flow_pred_count; ++i)
        if (c->flow_preds[i] == tl) c->flow_preds[i] = nullptr;
      flow_compact_preds(c->flow_preds, c->flow_pred_count);
      region_walk_outward(e->region, else_stmt, pred0(else_stmt), succ0(else_stmt), false);
      retarget_regions(else_stmt, pred0(else_stmt), succ0(else_stmt));
      delete_statement(else_stmt);
    }
    // 12. The closer.
    statement_record* keep = nullptr;
    // The closer keeps one predecessor, the last in its array that is not the IF; the IF's pointer
    // is only compared here, as the statement may be gone.
    for (int32_t i = c->flow_pred_count; i-- > 0;)
      if (c->flow_preds[i] != nullptr && c->flow_preds[i] != f) {
        keep = c->flow_preds[i];
        break;
      }
    c->flow_pred_count = keep != nullptr ? 1 : 0;
    if (keep != nullptr) c->flow_preds[0] = keep;
    expr_dispose(c->stmt_expression);
    // Regions that ended at the closer end at the kept predecessor; the call after the loop does
    // the same for the rest of the tree and moves regions that began there to the closer's
    // successor.
    for (fullmake_region_record* r = e->region; r != nullptr; r = r->parent)
      if (r->last_stmt == c) r->last_stmt = keep;
    retarget_regions(c, keep, succ0(c));
    delete_statement(c);
  }
  // 4.
  reconnectifs_bracket_temporaries(first);
}

}  // namespace lor
