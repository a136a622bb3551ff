/*
 * Edits the symbol lists that hang on the clause chain of a loop's first statement. Additions and
 * removals for the local and last-local lists share one pair of helpers, which find the cell by
 * its operator code and then splice either a list node or a whole cell. The wrappers that take a
 * block walk outward through block_outer, choose the blocks whose lists change and, with
 * assertions on, record matching properties in the assertion database. The hoisting routine uses
 * that walk to make its new temporary local to the surrounding loops. The intrinsic lookup at the
 * end is independent of the lists.
 */
#include "ir_analysis/loop_lists.hpp"

#include <cstring>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

// The lists live on the statements themselves, so this flag is the whole state of the module. The
// list routines do not test it.
struct loop_lists_state {
  bool initialised = false;
};
loop_lists_state st;

constexpr int32_t message_intrinsic_name_conflict = 40104;

// Narrower than records_property: a serial DO loop can record a property but gets no list entry
// from the walks below.
bool is_concurrent_loop(int32_t kind) { return kind == block_kind_doall || kind == block_kind_doall_group; }
bool records_property(int32_t kind) { return block_kind_is_do_loop(kind); }

// The node is made with no successor, so it can be hung at the end of a list as it is.
expression_node* list_node(int32_t symbol) {
  return expr_make_op(expr_make_symref(symbol, op_ref_list), op_list, nullptr);
}

// The header statement of the loop block, and its chain; "No DO Bounds" when it has none (a
// PARALLEL SECTIONS statement without a chain gets an empty local-list cell when `sections_cell`).
statement_record* header_with_chain(block_record* loop, bool sections_cell) {
  // Callers walk the returned chain without a null test, so they rely on ir_internal_error not
  // coming back.
  statement_record* s = loop != nullptr ? loop->block_first : nullptr;
  if (s == nullptr) ir_internal_error("No DO Bounds");
  if (s->stmt_expression == nullptr) {
    // The cell starts with an empty list. add_to_list then finds it by its code and fills it, so
    // no second local cell is made.
    if (sections_cell && s->type_of_statement == stmt_kind_parallel_sections)
      s->stmt_expression = expr_make_op(nullptr, op_do_local, nullptr);
    else
      ir_internal_error("No DO Bounds");
  }
  return s;
}

expression_node* find_cell(expression_node* chain, int32_t code) {
  for (expression_node* c = chain; c != nullptr; c = c->right_node())
    if (c->type_of_operation == code) return c;
  return nullptr;
}

// Appends the node to the cell's list.
void append_to_cell(expression_node* cell, expression_node* node) {
  expression_node* list = cell->left_node();
  // An empty list occurs when header_with_chain has just made the cell for a PARALLEL SECTIONS
  // statement.
  if (list == nullptr) {
    cell->set_left_node(node);
    return;
  }
  while (list->right_node() != nullptr) list = list->right_node();
  list->set_right_node(node);
}

// Puts the new cell before `at` (whose predecessor is `before_at`, nil for the first cell).
void insert_before(statement_record* s, expression_node* before_at, expression_node* at, expression_node* cell) {
  cell->set_right_node(at);
  if (before_at == nullptr)
    s->stmt_expression = cell;
  else
    before_at->set_right_node(cell);
}

// Returns the list node when the cell already existed and the new cell when it had to be made, so
// a caller cannot assume one kind of result.
expression_node* add_to_list(int32_t symbol, block_record* loop, int32_t code) {
  statement_record* s = header_with_chain(loop, code == op_do_local);
  expression_node* node = list_node(symbol);
  if (expression_node* cell = find_cell(s->stmt_expression, code); cell != nullptr) {
    append_to_cell(cell, node);
    return node;
  }
  expression_node* cell = expr_make_op(node, code, nullptr);
  // The last cell T and the two before it.
  expression_node* before_prev = nullptr;
  expression_node* prev = nullptr;
  expression_node* last = s->stmt_expression;
  while (last->right_node() != nullptr) {
    before_prev = prev;
    prev = last;
    last = last->right_node();
  }
  // Placement looks at no more than the last two cells, so it relies on the 173 and 174 cells
  // standing at the end of the chain. Adding a local cell to a chain ending X, 173, 174 inserts
  // before prev and gives X, 172, 173, 174. A chain ending X, 174 gets it before last, giving X,
  // 172, 174.
  const int32_t t = last->type_of_operation;
  if (code == op_do_local) {
    if (t != op_do_lastlocal && t != op_do_reduction)
      last->set_right_node(cell);
    else if (prev == nullptr || prev->type_of_operation != op_do_lastlocal)
      insert_before(s, prev, last, cell);
    else
      insert_before(s, before_prev, prev, cell);
  } else {
    // A local cell needs no test here, because the new cell lands behind it: 172, 174 becomes 172,
    // 173, 174.
    if (t != op_do_reduction)
      last->set_right_node(cell);
    else
      insert_before(s, prev, last, cell);
  }
  return cell;
}

// Works in two stages: find the cell with its predecessor, then the symbol's first node with its
// predecessor. A missing cell or symbol returns with the chain untouched, but a header without a
// chain is still an internal error. If a symbol was added twice, one call leaves the second node
// in place.
void remove_from_list(int32_t symbol, block_record* loop, int32_t code) {
  statement_record* s = header_with_chain(loop, false);
  expression_node* cell_prev = nullptr;
  expression_node* cell = s->stmt_expression;
  while (cell != nullptr && cell->type_of_operation != code) {
    cell_prev = cell;
    cell = cell->right_node();
  }
  if (cell == nullptr) return;
  expression_node* node_prev = nullptr;
  expression_node* node = cell->left_node();
  while (node != nullptr) {
    const expression_node* ref = node->left_node();
    if (ref != nullptr && op_is_reference(ref->type_of_operation) && ref->right_value() == symbol) break;
    node_prev = node;
    node = node->right_node();
  }
  if (node == nullptr) return;
  expression_node* next = node->right_node();
  if (node_prev != nullptr || next != nullptr) {
    if (node_prev != nullptr)
      node_prev->set_right_node(next);
    else
      cell->set_left_node(next);
    // The node is cut from its successor before it is freed; otherwise expr_free_tree would take
    // the rest of the list with it.
    node->set_right_node(nullptr);
    expr_free_tree(node);
    return;
  }
  // The only node: the whole cell goes. A DO chain never starts with a list; a PARALLEL SECTIONS
  // chain may, and then its next cell (or nothing) becomes the chain.
  if (cell_prev == nullptr) {
    if (s->type_of_statement != stmt_kind_parallel_sections) ir_internal_error("Error in DO expr");
    s->stmt_expression = cell->right_node();
  } else {
    cell_prev->set_right_node(cell->right_node());
  }
  // Same cut as for a node: the cells after this one now belong to the chain and must survive the
  // free.
  cell->set_right_node(nullptr);
  expr_free_tree(cell);
}

}  // namespace

void looplist_init() { st.initialised = true; }
bool looplist_initialised() { return st.initialised; }
void looplist_clear_initialised() { st.initialised = false; }
void looplist_module_reset() { st = loop_lists_state{}; }

expression_node* looplist_add_local(int32_t symbol, block_record* loop) { return add_to_list(symbol, loop, op_do_local); }

expression_node* looplist_add_final(int32_t symbol, block_record* loop) {
  return add_to_list(symbol, loop, op_do_lastlocal);
}

// The added flag stops after the innermost concurrent loop, while regions are listed regardless of
// it. With a serial loop inside two nested DOALL loops inside a region, a walk from the serial
// loop lists the symbol on the inner DOALL and the region. With assertions on, the three loops
// record the properties and the region does not.
void looplist_add_local_to_loops(int32_t symbol, block_record* block, int32_t with_64) {
  bool added = false;
  const bool assertions = switch_block.assertions_on != 0;
  std::uint32_t props = assertdb_prop_loop_local;
  if (with_64 != 0) props |= assertdb_prop_belongs_to_loop;
  for (block_record* b = block; b != nullptr; b = b->block_outer) {
    const int32_t kind = b->block_kind;
    if (!added && is_concurrent_loop(kind)) {
      looplist_add_local(symbol, b);
      added = true;
    } else if (kind == block_kind_region) {
      looplist_add_local(symbol, b);
    }
    if (assertions && records_property(kind)) assertdb_add_property(symbol, props, b);
  }
}

void looplist_add_local_to_concurrent_loop(int32_t symbol, block_record* block) {
  bool added = false;
  for (block_record* b = block; b != nullptr; b = b->block_outer) {
    const int32_t kind = b->block_kind;
    if (!added && is_concurrent_loop(kind)) {
      looplist_add_local(symbol, b);
      added = true;
    } else if (kind == block_kind_region) {
      looplist_add_local(symbol, b);
    }
  }
}

// Unlike the local walk, this one passes over parallel-sections regions without listing the symbol
// there.
void looplist_add_final_to_loops(int32_t symbol, block_record* block) {
  bool added = false;
  const bool assertions = switch_block.assertions_on != 0;
  for (block_record* b = block; b != nullptr; b = b->block_outer) {
    const int32_t kind = b->block_kind;
    if (!added && is_concurrent_loop(kind)) {
      looplist_add_final(symbol, b);
      added = true;
    }
    if (assertions && records_property(kind)) assertdb_add_property(symbol, assertdb_prop_loop_local, b);
  }
}

// The property is cleared for this one loop, even if the symbol turns out not to be on its list.
// Properties that looplist_add_local_to_loops recorded on enclosing loops stay, as does
// assertdb_prop_belongs_to_loop.
void looplist_remove_local(int32_t symbol, block_record* loop) {
  if (switch_block.assertions_on != 0) assertdb_clear_property(symbol, assertdb_prop_loop_local, loop, assertdb_mode_record);
  remove_from_list(symbol, loop, op_do_local);
}

void looplist_remove_final(int32_t symbol, block_record* loop) { remove_from_list(symbol, loop, op_do_lastlocal); }

// Symbols are added behind what the vector already holds, in chain order, and a symbol listed
// twice appears twice.
bool looplist_listed_symbols(const block_record* loop, std::vector<int32_t>& symbols) {
  const statement_record* s = loop != nullptr ? loop->block_first : nullptr;
  if (s == nullptr || s->stmt_expression == nullptr) return false;
  for (const expression_node* cell = s->stmt_expression; cell != nullptr; cell = cell->right_node()) {
    const int32_t code = cell->type_of_operation;
    if (code != op_do_local && code != op_do_lastlocal) continue;
    for (const expression_node* node = cell->left_node(); node != nullptr; node = node->right_node()) {
      const expression_node* ref = node->left_node();
      if (ref != nullptr && op_is_reference(ref->type_of_operation)) symbols.push_back(ref->right_value());
    }
  }
  return true;
}

statement_record* looplist_expr_to_local_temp(block_record* loop, expression_node*& holder, expression_node* cell,
                                              int32_t /*unused*/, statement_record*& made, c_type_node* ctype) {
  made = nullptr;
  if (loop == nullptr || loop->block_first == nullptr || holder == nullptr) ir_internal_error("No DO Bounds");
  expression_node* value = holder;
  // The C type must be settled while value is still the original expression. Its kind gives the IR
  // type of the temporary; when there is no C type, or its kind maps to type_none, the
  // expression's own IR type is used.
  c_type_node* chain = ctype != nullptr ? ctype_copy_chain(ctype, false) : ctype_of_expression(value, false);
  const int32_t type = chain != nullptr ? ctype_kind_to_ir_type(static_cast<int32_t>(chain->kind)) : value->type;
  const int32_t temp = temp_new_symbol(type != type_none ? type : value->type, 0);
  if (chain != nullptr) ctype_set_for_symbol(temp, chain, true);
  // The assignment takes over the expression tree itself, not a copy, which is why holder has to
  // be redirected to the temporary below.
  expression_node* assignment = expr_make_op(expr_make_symref(temp, op_ref_def), op_assign, value);
  // The walk starts outside the loop because the assignment runs in front of it; the loop's own
  // lists are left alone. For an outermost loop block_outer is null and nothing is listed.
  looplist_add_local_to_loops(temp, loop->block_outer, 0);
  statement_record* head = loop->block_first;
  stmt_create(made, stmt_kind_assignment, assignment, head->line, 0, head, nullptr, false, nullptr, nullptr);
  expression_node* ref = expr_make_symref(temp, op_ref_use);
  if (cell != nullptr) cell->set_left_node(ref);
  holder = ref;
  return made;
}

bool looplist_intrinsic_symbol(int32_t code, int32_t type, int32_t& symbol) {
  char field[20];
  // Blanks end the name, so the buffer is filled with them first. A six-character name gives
  // length 6, and one that fills the field stops at 19.
  std::memset(field, ' ', sizeof field);
  intrinsic_name_text(code, field, 19);
  int32_t length = 0;
  while (length < 19 && field[length] != ' ') ++length;
  symbol = 0;
  symbol_record* record = nullptr;
  const bool created = sym_find_or_create(cs(field, length), symbol, record, length, ns_ordinary);
  if (created) {
    record->symbol_class = sym_class_intrinsic;
    record->type = type;
    record->shape = expr_shape_scalar;
    record->flags |= flag_generated;
    return true;
  }
  // An existing symbol is accepted on class and type alone; its shape and flags are neither
  // checked nor changed.
  if (record->symbol_class != sym_class_intrinsic || record->type != type) {
    msg_report(message_intrinsic_name_conflict);
    return false;
  }
  return true;
}

}  // namespace lor
