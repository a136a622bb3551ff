/*
 * Holds the bookkeeping for building parallel loops: lists of symbols with their statements and
 * reductions, a table of symbols per IF level, and helpers that make clause cells and section
 * directives. Entries, cells and shape records live in deques inside st and are linked by raw
 * pointers, so those pointers end with parkit_reset_lists or parkit_module_reset. The level table
 * feeds the lists: parkit_flush_level turns a level's waiting statements into ordered-section
 * directives, records their symbols in the lock list and hands unfinished ones to the level
 * outside.
 */
#include "parallel/parallel_loop_kit.hpp"

#include <algorithm>
#include <deque>
#include <memory>

#include "ir/directive_codes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

struct kit_state {
  bool initialised = false;
  parkit_entry* lists[parkit_list_count] = {};
  int32_t lock_count = 0;
  expression_node* if_condition = nullptr;
  statement_record* range_end = nullptr;
  int32_t if_level = 0;
  std::vector<std::vector<parkit_level_entry>> levels;
  // The storage of entries, statement cells and shape records until the next reset.
  std::deque<parkit_entry> entries;
  // Deques, because growth at the end leaves existing elements in place, and the lists and callers
  // hold pointers to them.
  std::deque<parkit_statement_cell> cells;
  std::deque<std::unique_ptr<reduction_shape_record>> shapes;
};
kit_state st;

bool valid_list(int32_t list) { return list >= 0 && list < parkit_list_count; }

bool elements_equal(const expression_node* a, const expression_node* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return expr_match(a, b, false, true, true, true, false, false) == 0;
}

// Compares the loop layout alone; slot, target and operand may differ between two shapes that
// count as alike.
bool shapes_alike(const reduction_shape_record* a, const reduction_shape_record* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->loops != b->loops || a->own_loop != b->own_loop || a->entries.size() != b->entries.size()) return false;
  for (std::size_t i = 0; i < a->entries.size(); ++i)
    if (a->entries[i].kind != b->entries[i].kind || a->entries[i].loop != b->entries[i].loop) return false;
  return true;
}

std::vector<parkit_level_entry>& level_list(int32_t level) {
  if (level < 0) level = 0;
  if (static_cast<std::size_t>(level) >= st.levels.size()) st.levels.resize(static_cast<std::size_t>(level) + 1);
  return st.levels[static_cast<std::size_t>(level)];
}

}  // namespace

void parkit_module_init() {
  parkit_module_reset();
  st.initialised = true;
  parkit_reset_lists();
}
bool parkit_initialised() { return st.initialised; }
void parkit_clear_initialised() { st.initialised = false; }
void parkit_module_reset() {
  st.entries.clear();
  st.cells.clear();
  st.shapes.clear();
  st = kit_state{};
}

void parkit_reset_lists() {
  // Must run while the entries still exist. Values in the reduction list are disposed of here;
  // those in the other lists are not.
  for (parkit_entry* e = st.lists[parkit_reduction]; e != nullptr; e = e->next) expr_dispose(e->value);
  for (parkit_entry*& head : st.lists) head = nullptr;
  st.if_condition = nullptr;
  st.range_end = nullptr;
  st.lock_count = 0;
  st.if_level = 0;
  st.levels.clear();
  st.entries.clear();
  st.cells.clear();
  for (auto& shape : st.shapes) parkit_dispose_reduction_record(shape.get());
  st.shapes.clear();
}

parkit_entry* parkit_list(int32_t list) { return valid_list(list) ? st.lists[list] : nullptr; }
int32_t parkit_lock_count() { return st.lock_count; }
expression_node*& parkit_region_if_condition() { return st.if_condition; }
statement_record*& parkit_range_end() { return st.range_end; }

// Returns the first match from the head, where additions go, so a later entry hides an earlier
// one. A null element or shape is not compared.
bool parkit_find_entry(int32_t symbol, parkit_entry*& entry, int32_t list, const expression_node* element,
                       int32_t /*unused*/, const reduction_shape_record* shape) {
  entry = nullptr;
  for (parkit_entry* e = parkit_list(list); e != nullptr; e = e->next) {
    if (e->symbol != symbol) continue;
    if (element != nullptr && !elements_equal(element, e->value)) continue;
    if (shape != nullptr && !shapes_alike(shape, e->shape)) continue;
    entry = e;
    return true;
  }
  return false;
}

parkit_entry* parkit_add_entry(int32_t symbol, expression_node* value, int32_t list, statement_record* statement,
                               block_record* loop, int32_t op, int32_t origin) {
  if (!valid_list(list)) ir_internal_error("parkit list");
  parkit_entry& e = st.entries.emplace_back();
  e.symbol = symbol;
  if (list == parkit_shared) {
    // The shared list keeps the symbol number alone, 0 when the value is no reference; the
    // expression is not stored in the entry.
    e.value_symbol = value != nullptr && op_is_reference(value->type_of_operation) ? value->right_value() : 0;
  } else {
    e.value = value;
  }
  if (statement != nullptr) {
    parkit_statement_cell& c = st.cells.emplace_back();
    c.statement = statement;
    e.statements = &c;
  }
  e.loop = loop;
  e.op = op;
  e.origin = origin;
  if (list == parkit_reduction) {
    // Finds the end of the symbol's group before e enters the list, where e would match itself.
    // Adding A, B and C for one symbol gives the list C, B, A but the group A, B, C, with A as the
    // head of all three.
    parkit_entry* last = nullptr;
    for (parkit_entry* x = st.lists[list]; x != nullptr; x = x->next)
      if (x->symbol == symbol && x->group_link == nullptr) last = x;
    if (last != nullptr) {
      last->group_link = &e;
      e.group_head = last->group_head;
    } else {
      e.group_head = &e;
    }
  }
  e.next = st.lists[list];
  st.lists[list] = &e;
  return &e;
}

void parkit_add_statement(parkit_entry* entry, statement_record* statement) {
  if (entry == nullptr || statement == nullptr) return;
  parkit_statement_cell& c = st.cells.emplace_back();
  c.statement = statement;
  c.next = entry->statements;
  entry->statements = &c;
}

void parkit_remove_entry(int32_t symbol, bool free_value, int32_t list) {
  if (!valid_list(list)) return;
  parkit_entry* prev = nullptr;
  for (parkit_entry* e = st.lists[list]; e != nullptr; prev = e, e = e->next) {
    if (e->symbol != symbol) continue;
    (prev != nullptr ? prev->next : st.lists[list]) = e->next;
    // The storage stays until the next reset, so an entry removed without freeing its value can go
    // into another list through parkit_push_entry.
    e->next = nullptr;
    if (free_value) expr_dispose(e->value);
    return;
  }
}

// Puts an entry that is in no list at the head of one; its next pointer is overwritten. Repeated
// statements are dropped before that, keeping the first cell: S1, S1, S2, S1 becomes S1, S2.
void parkit_push_entry(parkit_entry* entry, int32_t list) {
  if (entry == nullptr || !valid_list(list)) return;
  for (parkit_statement_cell* c = entry->statements; c != nullptr; c = c->next) {
    parkit_statement_cell* prev = c;
    for (parkit_statement_cell* d = c->next; d != nullptr; d = d->next) {
      // prev stays where it is after a removal, so several duplicates in a row are unlinked;
      // d->next is still readable because cells are not freed here.
      if (d->statement == c->statement)
        prev->next = d->next;
      else
        prev = d;
    }
  }
  entry->next = st.lists[list];
  st.lists[list] = entry;
}

void parkit_clear_entry_marks(int32_t list) {
  for (parkit_entry* e = parkit_list(list); e != nullptr; e = e->next) e->mark = 0;
}

reduction_shape_record* parkit_new_reduction_record(int32_t loops) {
  auto record = std::make_unique<reduction_shape_record>();
  record->loops = loops;
  record->entries.resize(static_cast<std::size_t>(std::max(loops, 0)));
  st.shapes.push_back(std::move(record));
  return st.shapes.back().get();
}

void parkit_dispose_reduction_record(reduction_shape_record* record) {
  if (record == nullptr) return;
  expr_dispose(record->slot);
  expr_dispose(record->target);
  expr_dispose(record->operand);
}

bool parkit_is_constant_or_absent(const expression_node* expression) {
  return expression == nullptr || (expression->type_of_operation == op_constant &&
                                   expression->type >= type_integer_default && expression->type <= type_long_long);
}

expression_node* parkit_new_clause_cell(int32_t code, expression_node* next) {
  expression_node* cell = expr_make_op(nullptr, op_clause, next);
  cell->set_left_value(code);
  return cell;
}

// Returns a place counted from 1: starting from an empty table, 40 gives 1, 70 gives 2 and 40
// again gives 1.
int32_t parkit_intern_value(std::vector<int32_t>& table, int32_t value) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == value) return static_cast<int32_t>(i) + 1;
  table.push_back(value);
  return static_cast<int32_t>(table.size());
}

// Even modes open a section in front of the statement, odd ones close it behind; 0 and 1 are
// ordered, 2 and 3 critical.
statement_record* parkit_insert_section_directive(statement_record* at, int32_t mode, int32_t symbol) {
  static const int32_t codes[] = {dcode_ordered_section, dcode_end_ordered_section,
                                  dcode_critical_section, dcode_end_critical_section};
  if (at == nullptr || mode < 0 || mode > 3) ir_internal_error("section directive");
  expression_node* clauses = parkit_new_clause_cell(codes[mode], expr_make_symref(symbol, op_ref_list));
  statement_record* made = nullptr;
  const bool begin = mode == 0 || mode == 2;
  if (begin) {
    // A CONTINUE is put in first so that the directive does not directly follow the target
    // statement.
    if (at->flow_pred_count > 0 && at->flow_preds[0] != nullptr &&
        at->flow_preds[0]->type_of_statement == stmt_kind_target) {
      statement_record* cont = nullptr;
      stmt_create(cont, stmt_kind_continue, nullptr, at->line, 0, at, nullptr, false, nullptr, nullptr);
    }
    stmt_create(made, stmt_kind_directive, clauses, at->line, 0, at, nullptr, false, nullptr, nullptr);
  } else {
    // The null statement goes in first and the directive then lands between it and the section's
    // last statement, so the directive does not stand directly before the ENDDO.
    if (at->lexical_succ != nullptr && at->lexical_succ->type_of_statement == stmt_kind_enddo) {
      statement_record* null_stmt = nullptr;
      stmt_create(null_stmt, stmt_kind_null, nullptr, at->line, 0, nullptr, at, false, nullptr, nullptr);
    }
    stmt_create(made, stmt_kind_directive, clauses, at->line, 0, nullptr, at, false, nullptr, nullptr);
  }
  return made;
}

bool pardir_expr_references_symbol(const expression_node* e, int32_t symbol) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  // The right slot of a reference holds a symbol number, not a node, so the walk must stop here.
  if (op_is_reference(op)) return e->right_value() == symbol;
  if (op_has_left(op) && pardir_expr_references_symbol(e->left_node(), symbol)) return true;
  return op_has_right(op) && pardir_expr_references_symbol(e->right_node(), symbol);
}

int32_t& parkit_if_level() { return st.if_level; }

parkit_level_entry* parkit_level_find(int32_t level, int32_t symbol) {
  for (parkit_level_entry& e : level_list(level))
    if (e.symbol == symbol) return &e;
  return nullptr;
}

// An entry already there is returned unchanged, its statement included. The pointer is good until
// the level's list next changes.
parkit_level_entry* parkit_level_add(int32_t level, int32_t symbol, statement_record* statement) {
  if (parkit_level_entry* e = parkit_level_find(level, symbol); e != nullptr) return e;
  level_list(level).push_back(parkit_level_entry{symbol, statement, false});
  return &level_list(level).back();
}

parkit_level_entry* parkit_level_find_outward(int32_t symbol) {
  for (int32_t level = st.if_level; level >= 0; --level)
    if (parkit_level_entry* e = parkit_level_find(level, symbol); e != nullptr) return e;
  return nullptr;
}

void parkit_level_remove(int32_t level, int32_t symbol) {
  std::vector<parkit_level_entry>& list = level_list(level);
  list.erase(std::remove_if(list.begin(), list.end(), [symbol](const parkit_level_entry& e) { return e.symbol == symbol; }),
             list.end());
}

bool parkit_level_has_pending(int32_t level, int32_t symbol) {
  // Looks at levels deeper than the given one; the max keeps a negative start from wrapping when
  // it is made unsigned.
  for (std::size_t l = static_cast<std::size_t>(std::max(level + 1, 0)); l < st.levels.size(); ++l)
    for (const parkit_level_entry& e : st.levels[l])
      if (e.symbol == symbol && e.statement != nullptr) return true;
  return false;
}

// Take symbol 7 waiting at level 2 and not done: its statement becomes a directive, lock_count
// goes up if 7 is new to the lock list, and level 1, if it lacks 7, receives it without a
// statement. Flushing level 1 then makes no directive for 7 and just passes it to level 0, where
// it stops.
void parkit_flush_level(int32_t level) {
  std::vector<parkit_level_entry> pending = std::move(level_list(level));
  level_list(level).clear();
  for (const parkit_level_entry& e : pending) {
    if (e.statement != nullptr) {
      parkit_insert_section_directive(e.statement, 0, e.symbol);
      // Deleted after the insertion, which uses the statement as its anchor and takes its line.
      delete_statement(e.statement);
      parkit_entry* found = nullptr;
      if (!parkit_find_entry(e.symbol, found, parkit_lock, nullptr, 0, nullptr)) {
        parkit_add_entry(e.symbol, nullptr, parkit_lock, nullptr, nullptr, 0, parkit_origin_scan);
        ++st.lock_count;
      }
    }
    if (!e.done && level > 0) parkit_level_add(level - 1, e.symbol, nullptr);
  }
}

}  // namespace lor
