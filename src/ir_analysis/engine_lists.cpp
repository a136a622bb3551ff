// Enginelists: the trip-count map, the engine symbol list and the item-number queries.
#include "ir_analysis/engine_lists.hpp"

#include "dependence/dependence_items.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

struct tcmap_node {
  block_record* old_block;
  block_record* new_block;
  tcmap_node* next;
};

// saved is an earlier head of the same chain as list, not a copy of the cells, so both depend on
// those cells staying allocated.
struct engine_lists_state {
  bool initialised = false;
  tcmap_node* map = nullptr;
  engine_symbol_cell* list = nullptr;
  engine_symbol_cell* saved = nullptr;
  std::intptr_t nest_cell = 0;
};
engine_lists_state state;

// Loop headers and ends, CONTINUE, null and deleted statements: never counted.
bool passed_kind(int32_t kind) {
  // The range tests rely on the numeric order of the statement kinds; a kind inserted inside one
  // of these ranges is passed over as well.
  return kind == stmt_kind_do || (kind >= stmt_kind_enddo && kind <= stmt_kind_end_doall) ||
         (kind >= stmt_kind_do_reduction && kind <= stmt_kind_end_do_recurrence) || kind == stmt_kind_end_do ||
         kind == stmt_kind_continue || kind == stmt_kind_null || kind == stmt_kind_deleted;
}

// A label counts as a jump target when at least one flow predecessor is a GOTO or a branching IF;
// empty predecessor slots are ignored.
bool reached_by_jump(const statement_record* s) {
  for (int32_t i = 0; i < s->flow_pred_count; ++i) {
    const statement_record* p = s->flow_preds[i];
    if (p == nullptr) continue;
    const int32_t k = p->type_of_statement;
    if (k == stmt_kind_goto || k == stmt_kind_computed_goto || k == stmt_kind_two_way_if ||
        k == stmt_kind_arithmetic_if || k == stmt_kind_two_way_if2) return true;
  }
  return false;
}

bool outside_region(const statement_record* s) { return s->item_number == -1; }

}  // namespace

// --- Trip-count map. ---

void tcmap_add(block_record* new_block, block_record* old_block) {
  tcmap_node* n = nullptr;
  heap_allocate_permanent(n, sizeof(tcmap_node));
  n->old_block = old_block;
  n->new_block = new_block;
  // Pushing at the head lets a later pair for the same old block hide the earlier one, which stays
  // in the list until the map is cleared.
  n->next = state.map;
  state.map = n;
}

block_record* tcmap_lookup(block_record* old_block) {
  // The lookup takes one step and does not follow chains: with the pairs A to B and B to C,
  // looking up A gives B.
  for (const tcmap_node* n = state.map; n != nullptr; n = n->next)
    if (n->old_block == old_block) return n->new_block;
  return old_block;
}

void tcmap_apply_expr(expression_node* node) {
  while (node != nullptr) {
    const int32_t op = node->type_of_operation;
    // In these two operators the left word holds a block instead of a node, so the walk must stop
    // here before it would descend into it as an expression.
    if (op == op_tripcount || op == op_raw_tripcount) {
      node->set_left_block(tcmap_lookup(node->left_block()));
      return;
    }
    if (op_has_left(op)) tcmap_apply_expr(node->left_node());
    // Recursion covers the left operands and the loop the right ones, so a long right-linked chain
    // does not deepen the call stack.
    node = op_has_right(op) ? node->right_node() : nullptr;
  }
}

void tcmap_apply_all() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement < stmt_kind_first_nonexecutable) tcmap_apply_expr(s->stmt_expression);
    // Tested after the statement is handled, so the last statement's expression is re-pointed too.
    if (s == current_unit_globals.last_statement) break;
  }
  // The pairs are used up by one sweep; leaving them would let a later sweep redirect blocks by
  // outdated pairs.
  tcmap_clear();
}

void tcmap_clear() {
  while (state.map != nullptr) {
    tcmap_node* n = state.map;
    // The head moves on before the node is freed, because the link is stored in the node itself.
    state.map = n->next;
    heap_free_permanent(n);
  }
}

void tcmap_reset() { tcmap_clear(); }

// --- Engine symbol list. ---

engine_symbol_cell* engine_symbol_list() { return state.list; }

void fullsym_list_push(int32_t symbol) {
  engine_symbol_cell* c = nullptr;
  heap_allocate(c, sizeof(engine_symbol_cell));
  c->next = state.list;
  c->symbol = symbol;
  state.list = c;
}

void fullsym_collect_asserted(block_record* block) {
  // Saved before the switch test, so fullsym_list_restore finds a valid head even when nothing is
  // collected. There is one saved head, so a second collect before the restore replaces it.
  state.saved = state.list;
  if (switch_block.assertions_on == 0) return;
  assertdb_iterator it;
  // A true result from assertdb_first or assertdb_next means there is no record to read.
  if (assertdb_first(it, assertdb_mode_block, 0, block, assertdb_walk_records_only)) return;
  do {
    int32_t symbol = 0;
    block_record* b = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, symbol, b, props);
    if ((props & assertdb_prop_loop_local) != 0) fullsym_list_push(symbol);
  } while (!assertdb_next(it));
}

// Drops the cells pushed since the save by moving the head back; the cells themselves are not
// freed here.
void fullsym_list_restore() { state.list = state.saved; }

void fullsym_collect_arrays() {
  state.list = nullptr;
  // Numbers up to kept_symbol_count are skipped. As each push goes to the head, the finished list
  // runs from the highest symbol number down.
  for (int32_t n = symtab_cells().kept_symbol_count + 1; n <= sym_count(); ++n) {
    const symbol_record* r = sym_fetch(n);
    if (r->symbol_class != sym_class_dimension_record && r->shape == shape_array &&
        (r->flags & (flag_value_is_expression | flag_expansion)) != 0)
      fullsym_list_push(n);
  }
}

std::intptr_t& engine_lists_nest_cell() { return state.nest_cell; }

void engine_lists_module_init() {
  state.initialised = true;
  state.map = nullptr;
  state.list = nullptr;
  state.saved = nullptr;
  state.nest_cell = 0;
}

bool engine_lists_initialised() { return state.initialised; }

// --- Item numbers. ---

statement_record* stmt_next_numbered(statement_record* s, const statement_record* stop, bool stop_at_endif) {
  // Starting on the stop leaves nothing to search, and without this test the walk would run on
  // past it.
  if (s == stop) return nullptr;
  for (statement_record* t = s->lexical_succ; t != nullptr; t = t->lexical_succ) {
    if (!outside_region(t)) {
      const int32_t k = t->type_of_statement;
      if (k == stmt_kind_end_if) {
        if (stop_at_endif) return t;
      } else if (k == stmt_kind_target) {
        // A label reached just by fall-through is passed over, so control coming from above does
        // not count it as a separate item.
        if (reached_by_jump(t)) return t;
      } else if (k < stmt_kind_end_if || k > stmt_kind_deleted || !passed_kind(k)) {
        return t;
      }
    }
    // Tested after the statement has been considered, and also for statements outside the region,
    // so the stop itself can be the result but the walk does not go beyond it.
    if (t == stop) return nullptr;
  }
  return nullptr;
}

statement_record* stmt_prev_numbered(statement_record* s, const statement_record* stop) {
  if (s == stop) return nullptr;
  for (statement_record* t = s->lexical_pred; t != nullptr; t = t->lexical_pred) {
    if (!outside_region(t)) {
      const int32_t k = t->type_of_statement;
      if (k < stmt_kind_do || k > stmt_kind_deleted) return t;
      if (k == stmt_kind_target) {
        if (reached_by_jump(t)) {
          // A jump target whose first flow successor is a CONTINUE is represented by that
          // CONTINUE; the forward walk returns the label itself.
          statement_record* next = t->flow_succ_count > 0 ? t->flow_succs[0] : nullptr;
          return next != nullptr && next->type_of_statement == stmt_kind_continue ? next : t;
        }
      } else if (!passed_kind(k)) {
        return t;
      }
    }
    if (t == stop) return nullptr;
  }
  return nullptr;
}

int32_t item_number_after(int32_t item, bool stop_at_endif) {
  const int32_t last = dep_item_count();
  const dependence_item* from = dep_item(item);
  const dependence_item* stop = dep_item(last);
  // Items count from 1, so last + 1 lies just past the range: with 5 items, a result of 6 means
  // that nothing follows.
  if (from == nullptr || from->item_statement == nullptr) return last + 1;
  const statement_record* t =
      stmt_next_numbered(from->item_statement, stop != nullptr ? stop->item_statement : nullptr, stop_at_endif);
  return t != nullptr ? t->item_number : last + 1;
}

int32_t item_number_before(int32_t item) {
  const dependence_item* from = dep_item(item);
  // Item 1 bounds the backward walk. If it has no statement the stop is nil, and the walk can run
  // to the head of the statement list.
  const dependence_item* stop = dep_item(1);
  if (from == nullptr || from->item_statement == nullptr) return 0;
  const statement_record* t =
      stmt_prev_numbered(from->item_statement, stop != nullptr ? stop->item_statement : nullptr);
  return t != nullptr ? t->item_number : 0;
}

void engine_lists_module_reset() { state = engine_lists_state{}; }

}  // namespace lor
