/*
 * Edits the clause chains of parallel directives and keeps a side table that mirrors the block
 * tree and records parallel regions. A directive's expression is one chain along the right links:
 * a code cell, its list cells, then the next code cell. The list operations therefore stop at the
 * first cell that is no list cell and splice in front of it, which keeps the following clauses
 * attached. The renaming of local variables finds a region's begin and end through the table, so
 * it does nothing until the table has been built and those fields are filled in.
 */
#include "parallel/pardir.hpp"

#include <algorithm>
#include <deque>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "ir/block_delete.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

struct pardir_state {
  bool initialised = false;
  bool table_built = false;
  // Indexed by block number - 1; a deque, so that growing keeps the entries handed out in place.
  std::deque<block_shadow_entry> table;
};
pardir_state st;

// False for nil as well as for a code cell, so a loop on it ends both at the end of the chain and
// at the next clause.
bool is_list(const expression_node* e) { return e != nullptr && e->type_of_operation == op_list; }
bool is_code(const expression_node* e) { return e != nullptr && e->type_of_operation == op_clause; }
int32_t code_of(const expression_node* e) { return e->left_value(); }

// The symbol a list cell names; 0 when its element is no symbol reference.
int32_t cell_symbol(const expression_node* cell) {
  const expression_node* item = cell->left_node();
  return item != nullptr && op_is_reference(item->type_of_operation) ? item->right_value() : 0;
}

// The last list cell of the list (nil for an empty one) and the first cell after it.
expression_node* last_cell(expression_node* list) {
  expression_node* last = nullptr;
  for (expression_node* c = list; is_list(c); c = c->right_node()) last = c;
  return last;
}

void free_cell(expression_node* cell) {
  expression_node* item = cell->left_node();
  expr_dispose(item);
  expr_free_node(cell);
}

bool executable_or_directive(int32_t kind) {
  // Directives count too, because their clauses name symbols that a renaming must reach.
  return (kind >= stmt_kind_none && kind < stmt_kind_first_nonexecutable) || kind == stmt_kind_directive ||
         kind == stmt_kind_directive2;
}

// The shadow entry of a block that is being taken out: its inner blocks take its place.
void unlink_shadow_entry(block_record* box) {
  block_shadow_entry* e = pardir_shadow_entry(box);
  if (e == nullptr) return;
  // With siblings A, box, B and inner blocks X, Y the order becomes A, X, Y, B; for a box without
  // inner blocks it becomes A, B.
  block_record* first = e->first_child;
  block_record* last = nullptr;
  for (block_record* c = first; c != nullptr;) {
    block_shadow_entry* ce = pardir_shadow_entry(c);
    if (ce == nullptr) break;
    ce->parent = e->parent;
    last = c;
    c = ce->next;
  }
  // What the left neighbour, or the parent of a first child, points to from now on: X in the
  // example, or B for a box without inner blocks.
  block_record* replacement = first != nullptr ? first : e->next;
  if (block_shadow_entry* prev = pardir_shadow_entry(e->previous); prev != nullptr) prev->next = replacement;
  if (block_shadow_entry* parent = pardir_shadow_entry(e->parent); parent != nullptr && parent->first_child == box)
    parent->first_child = replacement;
  if (first != nullptr) {
    pardir_shadow_entry(first)->previous = e->previous;
    pardir_shadow_entry(last)->next = e->next;
  }
  if (block_shadow_entry* next = pardir_shadow_entry(e->next); next != nullptr)
    next->previous = last != nullptr ? last : e->previous;
  *e = block_shadow_entry{};
}

void dissolve_box(block_record* box) {
  block_record* parent = box->block_outer;
  statement_record* begin = box->block_first;
  statement_record* end = box->block_last;
  for (statement_record* s = begin; s != nullptr; s = s->lexical_succ) {
    // Only statements directly in the box change; those of inner blocks keep their block.
    if (s->block == box) s->block = parent;
    if (s == end) break;
  }
  // The entry is looked up by block number, so this has to come before block_delete.
  unlink_shadow_entry(box);
  if (begin != nullptr && begin->type_of_statement == stmt_kind_begin_box) delete_statement(begin);
  // The test against begin keeps a box of one statement from deleting it twice.
  if (end != nullptr && end != begin && end->type_of_statement == stmt_kind_end_box) delete_statement(end);
  block_delete(box);
}

}  // namespace

void pardir_init() {
  pardir_module_reset();
  st.initialised = true;
}
bool pardir_initialised() { return st.initialised; }
void pardir_clear_initialised() { st.initialised = false; }
void pardir_module_reset() { st = pardir_state{}; }

// --- The block shadow table. ---

void pardir_build_block_table() {
  const int32_t blocks = current_unit_globals.block_count > 0 ? current_unit_globals.block_count : 0;
  st.table.clear();
  // Leaves room for blocks made later: 10 blocks give 20 entries. The lookup grows the table for
  // numbers beyond that.
  st.table.resize(static_cast<std::size_t>(blocks) * 2);
  // Must be set before the walk, since the lookup returns nil while it is false.
  st.table_built = true;
  blocks_walk_preorder(current_unit_globals.root_block, [](block_record* b) {
    block_shadow_entry* e = pardir_shadow_entry(b);
    if (e == nullptr) return;
    *e = block_shadow_entry{};
    e->kind = b->block_kind;
    e->first_child = b->block_inner;
    e->parent = b->block_outer;
    e->previous = b->block_prev;
    e->next = b->block_next;
  });
}

void pardir_release_block_table() {
  st.table.clear();
  st.table_built = false;
}

int32_t pardir_table_capacity() { return st.table_built ? static_cast<int32_t>(st.table.size()) : 0; }

block_shadow_entry* pardir_shadow_entry(const block_record* block) {
  if (!st.table_built || block == nullptr) return nullptr;
  const int32_t n = block_ptr_to_num(block, true);
  if (n < 1) return nullptr;
  // A block numbered past the end gets a default entry, without the links of the block tree.
  if (static_cast<std::size_t>(n) > st.table.size()) st.table.resize(static_cast<std::size_t>(n));
  return &st.table[static_cast<std::size_t>(n - 1)];
}

bool pardir_entry_is_region(const block_shadow_entry* e) {
  // The kind alone is not enough: a block counts only once its region_begin has been filled in,
  // which building the table does not do.
  return e != nullptr && e->region_begin != nullptr &&
         (e->kind == block_kind_doall || e->kind == block_kind_doall_group || e->kind == block_kind_region);
}

// --- Clause chains. ---

statement_record* pardir_insert_directive(statement_record* at, bool before, expression_node* chain, int32_t line) {
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_directive, chain, line, 0, before ? at : nullptr, before ? nullptr : at, true, nullptr,
              nullptr);
  return made;
}

bool pardir_is_directive(const statement_record* stmt, int32_t code) {
  return stmt != nullptr && stmt->type_of_statement == stmt_kind_directive && is_code(stmt->stmt_expression) &&
         code_of(stmt->stmt_expression) == code;
}

void pardir_decode_region_clauses(statement_record* stmt, expression_node*& condition, expression_node*& shared,
                                  expression_node*& local, bool keep) {
  // With keep, the results point into the unchanged chain. Without it the chain is taken apart and
  // the lists pass to the caller: head, 758, [a], 754, [b] leaves the head alone, shared [a] and
  // local [b].
  condition = shared = local = nullptr;
  expression_node* head = stmt != nullptr ? stmt->stmt_expression : nullptr;
  if (head == nullptr) return;
  expression_node* before = head;  // the cell that links to the current one (nil after a cut)
  for (expression_node* c = head->right_node(); c != nullptr;) {
    if (!is_code(c)) {
      before = c;
      c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr;
      continue;
    }
    expression_node* argument = c->right_node();
    const int32_t code = code_of(c);
    switch (code) {
      case code_region_if:
        if (is_list(argument)) condition = argument->left_node();
        break;
      case code_local: case code_local2:
        local = argument;
        break;
      case code_reduction:
        break;
      case code_shared2: case code_shared:
        shared = argument;
        break;
      default:
        // A clause of another code stops here, so a new kind of region clause needs its own case
        // even when its content is not returned, as with the reduction.
        ir_internal_error("Bad directive expression");
    }
    if (keep) {
      before = c;
      c = argument;
      continue;
    }
    // Ends the previous clause's list, or the head, before this code cell is freed.
    if (before != nullptr) before->set_right_node(nullptr);
    c->set_right_node(nullptr);
    expr_free_node(c);
    before = nullptr;
    if (code == code_region_if && is_list(argument)) {
      // The condition's list cell goes; its element now belongs to the caller.
      expression_node* rest = argument->right_node();
      argument->left.clear();
      argument->right.clear();
      expr_free_node(argument);
      argument = rest;
    }
    c = argument;
  }
  if (!is_list(shared)) shared = nullptr;
  if (!is_list(local)) local = nullptr;
}

expression_node* pardir_find_clause(expression_node* chain, int32_t code_a, int32_t code_b) {
  // The head cell is examined too. A caller that wants a single code passes 0 as the other.
  for (expression_node* c = chain; is_code(c) || is_list(c); c = c->right_node())
    if (is_code(c) && (code_of(c) == code_a || code_of(c) == code_b)) return c;
  return nullptr;
}

void pardir_clause_symbols_to_set(const statement_record* stmt, std::set<int32_t>& set, int32_t code_a,
                                  int32_t code_b) {
  if (stmt == nullptr) return;
  expression_node* clause = pardir_find_clause(stmt->stmt_expression, code_a, code_b);
  if (clause == nullptr) return;
  for (const expression_node* c = clause->right_node(); is_list(c); c = c->right_node())
    if (const int32_t s = cell_symbol(c); s > 0) set.insert(s);
}

// --- Lists. ---

void pardir_list_add_unique(expression_node*& list, expression_node* cell) {
  if (cell == nullptr) return;
  const int32_t s = cell_symbol(cell);
  // The function owns the cell from here on: a duplicate or a constant is freed, so the caller
  // must not use the cell afterwards.
  if (pardir_list_contains(list, s) || (s > 0 && sym_fetch(s)->symbol_class == sym_class_constant)) {
    free_cell(cell);
    return;
  }
  expression_node* last = last_cell(list);
  if (last == nullptr) {
    // An empty list may still point at the next clause's code cell; the new cell goes in front of
    // it.
    cell->set_right_node(list);
    list = cell;
    return;
  }
  cell->set_right_node(last->right_node());
  last->set_right_node(cell);
}

void pardir_list_remove(expression_node*& list, int32_t symbol) {
  expression_node* prev = nullptr;
  for (expression_node* c = list; is_list(c); prev = c, c = c->right_node()) {
    if (cell_symbol(c) != symbol) continue;
    // Removing the first cell changes the caller's head, which may then be the next clause's code
    // cell or nil; the caller has to store it back in the clause.
    expression_node* rest = c->right_node();
    if (prev == nullptr)
      list = rest;
    else
      prev->set_right_node(rest);
    c->set_right_node(nullptr);
    free_cell(c);
    return;
  }
}

bool pardir_list_contains(const expression_node* list, int32_t symbol) {
  for (const expression_node* c = list; is_list(c); c = c->right_node())
    if (cell_symbol(c) == symbol) return true;
  return false;
}

expression_node* pardir_list_merge(expression_node* a, expression_node* b) {
  if (!is_list(b)) return a;
  if (!is_list(a)) return b;
  // Uses up the cells of b: with a = [1, 2] and b = [2, 3] the cell of 2 is freed and that of 3 is
  // appended, giving [1, 2, 3].
  for (expression_node* c = b; is_list(c);) {
    expression_node* next = c->right_node();
    c->set_right_node(nullptr);
    if (pardir_list_contains(a, cell_symbol(c))) {
      free_cell(c);
    } else {
      expression_node* last = last_cell(a);
      c->set_right_node(last->right_node());
      last->set_right_node(c);
    }
    c = next;
  }
  return a;
}

void pardir_move_to_local_clause(expression_node* list, statement_record* region) {
  // When this test returns, the list still belongs to the caller. Past it, the cells become part
  // of the region's chain.
  if (region == nullptr || region->stmt_expression == nullptr || !is_list(list)) return;
  expression_node* head = region->stmt_expression;
  // Out of the shared clause; a clause left without variables goes with its code cell.
  for (expression_node* before = head; before != nullptr && op_has_right(before->type_of_operation);) {
    expression_node* clause = before->right_node();
    if (!is_code(clause)) {
      before = clause;
      continue;
    }
    if (code_of(clause) != code_shared && code_of(clause) != code_shared2) {
      before = clause;
      continue;
    }
    expression_node* items = clause->right_node();
    for (const expression_node* c = list; is_list(c); c = c->right_node()) pardir_list_remove(items, cell_symbol(c));
    clause->set_right_node(items);
    if (!is_list(items)) {
      // Here items is the next clause or nil, so linking to it drops the emptied clause; the code
      // cell's own link is cut before it is freed.
      before->set_right_node(items);
      clause->set_right_node(nullptr);
      expr_free_node(clause);
    }
    break;
  }
  expression_node* local = pardir_find_clause(head, code_local, code_local2);
  if (local == nullptr) {
    // Without a local clause the variables would be in neither clause: the clause is made.
    expression_node* end = head;
    while (op_has_right(end->type_of_operation) && end->right_node() != nullptr) end = end->right_node();
    local = expr_make_pair(code_local, nullptr);
    end->set_right_node(local);
  }
  expression_node* last = last_cell(list);
  // The moved cells go in front of those already there: [x] moved into a clause with [y] gives [x,
  // y]. Duplicates are not looked for, so the symbols must not be local already.
  last->set_right_node(local->right_node());
  local->set_right_node(list);
}

// --- Private renaming. ---

int32_t pardir_new_private_symbol(const expression_node* reference) {
  if (reference == nullptr) return 0;
  if (!op_is_reference(reference->type_of_operation)) return sym_new_temp_like(reference, false);
  const int32_t old = reference->right_value();
  symbol_record* r = sym_new(old, false);
  r->symbol_class = sym_class_variable;
  r->flags |= flag_generated;
  // Read before sym_put hands the record back.
  const int32_t made = r->number;
  sym_put(r);
  sym_copy_ctype(old, made);
  if (sym_fetch(old)->shape == shape_array) {
    // Holds at least one pair, even for a rank of 0, so the bounds list has a buffer to point to.
    std::vector<bound_pair> pairs(static_cast<std::size_t>(std::max(sym_fetch(old)->rank, int32_t{1})));
    bound_pair_list list{static_cast<int32_t>(pairs.size()), pairs.data()};
    int32_t rank = 0;
    sym_get_bounds(old, list, rank);
    sym_set_rank(made, rank);
    sym_set_bounds(made, list, rank);
  }
  return made;
}

void pardir_replace_in_statements(statement_record* first, statement_record* last, int32_t a, int32_t b) {
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (executable_or_directive(s->type_of_statement) && s->stmt_expression != nullptr)
      expr_replace_symbol(s->stmt_expression, a, b, nullptr, s);
    // The last statement is included; with nil the renaming runs to the end of the statement list.
    if (s == last) break;
  }
}

void pardir_replace_in_region(int32_t block_number, int32_t a, int32_t b) {
  const block_shadow_entry* e = pardir_shadow_entry(block_num_to_ptr(block_number, true));
  if (e == nullptr || e->region_begin == nullptr || e->region_end == nullptr) return;
  // Starts after the region directive: the item in its local clause is changed by
  // pardir_process_loop_directives itself.
  pardir_replace_in_statements(e->region_begin->lexical_succ, e->region_end, a, b);
}

void pardir_process_loop_directives(block_record* root) {
  blocks_walk_preorder(root, [](block_record* b) {
    const block_shadow_entry* e = pardir_shadow_entry(b);
    if (!pardir_entry_is_region(e) || e->merged != 0) return;
    expression_node *condition = nullptr, *shared = nullptr, *local = nullptr;
    // The chain is kept because the clause items are changed in place and the directive stays in
    // use.
    pardir_decode_region_clauses(e->region_begin, condition, shared, local, true);
    const int32_t number = block_ptr_to_num(b, true);
    for (expression_node* c = local; is_list(c); c = c->right_node()) {
      expression_node* item = c->left_node();
      if (item == nullptr || !op_is_reference(item->type_of_operation)) continue;
      const int32_t old = item->right_value();
      const int32_t fresh = pardir_new_private_symbol(item);
      // Outer blocks come first. If a region inside this one also lists symbol 12 and the outer
      // region turns 12 into 30, the inner clause is renamed as well, and the inner region then
      // makes its own symbol from 30.
      pardir_replace_in_region(number, old, fresh);
      item->set_right_value(fresh);
    }
  });
}

// --- Labels and boxes. ---

void pardir_move_do_label(block_record* loop) {
  statement_record* d = loop != nullptr ? loop->block_first : nullptr;
  if (d == nullptr) return;
  bool from_target = false;
  for (int32_t i = 0; i < d->flow_pred_count; ++i)
    if (d->flow_preds[i] != nullptr && d->flow_preds[i]->type_of_statement == stmt_kind_target) from_target = true;
  // A labelled "10 DO" becomes "10 CONTINUE" followed by a DO without label, so a jump to 10
  // arrives in front of the loop and the label still exists only once.
  if (from_target && d->label != 0) {
    statement_record* cont = nullptr;
    stmt_create(cont, stmt_kind_continue, nullptr, d->line, d->label, d, nullptr, false, nullptr, nullptr);
    d->label = 0;
  }
  d->stmt_flags |= stmt_flag_restructured;
}

void pardir_dissolve_boxes(block_record* block) {
  std::vector<block_record*> boxes;
  // Inner blocks first: the boxes in post-order.
  std::vector<std::pair<block_record*, bool>> pending;
  if (block != nullptr) pending.emplace_back(block, false);
  while (!pending.empty()) {
    auto [b, expanded] = pending.back();
    pending.pop_back();
    if (expanded) {
      if (b->block_kind == block_kind_box) boxes.push_back(b);
      continue;
    }
    pending.emplace_back(b, true);
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) pending.emplace_back(c, false);
  }
  // Starts only when the list is complete, because dissolving changes the links just walked. With
  // a box in a box, the inner one hands its statements to the outer one, which then hands them to
  // its own parent.
  for (block_record* box : boxes) dissolve_box(box);
}

// --- Operations nothing calls yet. ---

void pardir_move_last_locals_to_region(statement_record* pfor) {
  expression_node* clause = pfor != nullptr ? pardir_find_clause(pfor->stmt_expression, code_last_local, 0) : nullptr;
  if (clause == nullptr) return;
  statement_record* region = nullptr;
  // Going backwards finds the nearest region directive before the pfor.
  for (statement_record* s = pfor->lexical_pred; s != nullptr; s = s->lexical_pred)
    if (pardir_is_directive(s, code_parallel_region)) {
      region = s;
      break;
    }
  if (region == nullptr) return;
  expression_node* head = region->stmt_expression;
  expression_node* shared = pardir_find_clause(head, code_shared, code_shared2);
  expression_node* local = pardir_find_clause(head, code_local, code_local2);
  for (const expression_node* c = clause->right_node(); is_list(c); c = c->right_node()) {
    const int32_t s = cell_symbol(c);
    if (shared == nullptr) continue;
    // Read anew in each round, since a removal may have changed the clause's first cell.
    expression_node* items = shared->right_node();
    if (!pardir_list_contains(items, s)) continue;
    pardir_list_remove(items, s);
    shared->set_right_node(items);
    if (local == nullptr) {
      // A local clause right after the shared clause's list.
      expression_node* end = last_cell(items);
      // When the shared list has become empty, the new local clause follows the shared code cell
      // itself, which stays in the chain.
      expression_node* at = end != nullptr ? end : shared;
      local = expr_make_pair(code_local, at->right_node());
      at->set_right_node(local);
    }
    // A new cell is made because the pfor's last-local clause keeps its own.
    expression_node* cell = expr_make_op(expr_make_symref(s, op_ref_list), op_list, nullptr);
    expression_node* list = local->right_node();
    pardir_list_add_unique(list, cell);
    local->set_right_node(list);
  }
}

void pardir_move_all_last_locals() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (pardir_is_directive(s, code_pfor)) pardir_move_last_locals_to_region(s);
}

bool pardir_expr_meets_listed_symbol(const expression_node* e, const expression_node* list) {
  std::vector<const expression_node*> pending;
  if (e != nullptr) pending.push_back(e);
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    const int32_t op = n->type_of_operation;
    // Only uses and reads count; a definition of a listed symbol is no match.
    if (op == op_ref_use || op == op_ref_read) {
      if (pardir_list_contains(list, n->right_value())) return true;
      continue;
    }
    if (op == op_call || op == op_argument_holder || op == op_reference_form || op == op_subroutine_call ||
        op == op_intrinsic_call2) {
      // A call may touch variables it does not name, so one listed symbol that is a formal or
      // visible to calls is enough. Otherwise the call's operands are searched like those of other
      // operators.
      for (const expression_node* c = list; is_list(c); c = c->right_node()) {
        const int32_t s = cell_symbol(c);
        if (s > 0 && (sym_fetch(s)->flags & (flag_formal_parameter | flag_call_visible)) != 0) return true;
      }
    }
    if (op_has_left(op) && n->left_node() != nullptr) pending.push_back(n->left_node());
    if (op_has_right(op) && n->right_node() != nullptr) pending.push_back(n->right_node());
  }
  return false;
}

}  // namespace lor
