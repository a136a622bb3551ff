// Programunits: clearing the unit's cells, and saving, queueing and restoring units.
#include "ir/program_units.hpp"

#include "ir/definition.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {

current_unit_globals_type current_unit_globals;

namespace {

constexpr int32_t units_per_chunk = 5;

// One set of cells shared by the functions below: program_units_save raises just_saved and
// program_units_restore clears it, so the flag tells a restore whether a save came since the last
// one.
struct program_units_state {
  bool globals_initialised = false;
  bool initialised = false;
  typed_registry<pgm_unit_record> records;
  program_units_queue list;  // the module's own list
  bool just_saved = false;
};
program_units_state state;

// A null scope counts as level 0 without a parent, so records saved outside any scope can still be
// compared and queued.
int32_t level_of(const scope_record* s) { return s != nullptr ? s->level : 0; }
const scope_record* parent_of(const scope_record* s) { return s != nullptr ? s->parent : nullptr; }

}  // namespace

void unit_globals_init() {
  state.globals_initialised = true;
  current_unit_globals_type& u = current_unit_globals;
  u.first_statement = u.last_statement = nullptr;
  u.flow_source = u.flow_sink = nullptr;
  u.current_statement = nullptr;
  u.statement_free_list = nullptr;
  u.root_block = u.current_block = u.block_free_list = nullptr;
  u.origloop_root = u.current_origloop = nullptr;
  u.block_set_table = block_symbol_set_table{};
  u.block_set2_table = block_symbol_set_table{};
  u.fill_in_next_stmt = u.postpone_next_stmt = nullptr;
  u.unit_spare_word = 0;
  for (dynarray_descriptor& d : u.saved_statement_tables) d = dynarray_descriptor{};
}

void program_units_module_init() {
  state.initialised = true;
  state.records.register_type(cs("program_units.pgm_unit_record"), units_per_chunk);
  state.list = program_units_queue{};
  state.just_saved = false;
}

// Copies pointers only: the statements, blocks and loops stay where they are, and the current
// cells remain in force until something replaces them.
pgm_unit_record* program_units_save() {
  const current_unit_globals_type& u = current_unit_globals;
  pgm_unit_record* r = state.records.take();
  *r = pgm_unit_record{};
  r->unit_scope = current_scope();
  r->first_statement = u.first_statement;
  r->last_statement = u.last_statement;
  r->flow_source = u.flow_source;
  r->flow_sink = u.flow_sink;
  r->root_block = u.root_block;
  r->origloop_root = u.origloop_root;
  r->spare_word = u.unit_spare_word;
  // Null marks a unit saved before the declaration module was set up; program_units_restore then
  // leaves that module untouched.
  r->unit_definition_state = definition_initialised() ? definition_save_state() : nullptr;
  state.just_saved = true;
  return r;
}

// An empty queue takes the record unchecked. Otherwise it is compared with its one new neighbour,
// and both links are set.
void program_units_enqueue(pgm_unit_record* r, program_units_queue& q, bool at_head) {
  if (q.tail == nullptr) {
    r->unit_prev = r->unit_next = nullptr;
    q.head = q.tail = r;
    return;
  }
  if (at_head) {
    pgm_unit_record* h = q.head;
    // Example: a head at level 2 accepts a level 1 record before it only if that record's scope is
    // the head scope's parent. Equal levels, or a deeper new record, pass without this test.
    if (level_of(h->unit_scope) > level_of(r->unit_scope) && parent_of(h->unit_scope) != r->unit_scope)
      ir_internal_error("Bad queueing order");
    h->unit_prev = r;
    r->unit_next = h;
    r->unit_prev = nullptr;
    q.head = r;
  } else {
    pgm_unit_record* t = q.tail;
    if (level_of(t->unit_scope) < level_of(r->unit_scope) && parent_of(r->unit_scope) != t->unit_scope)
      ir_internal_error("Bad queueing order");
    t->unit_next = r;
    r->unit_prev = t;
    r->unit_next = nullptr;
    q.tail = r;
  }
}

int32_t program_units_priority() { return 0; }

// Works in order: unlink the head, bring the scope stack to the record's scope, copy the cells
// back, restore the declaration state, free the record. A refused record stays queued.
bool program_units_restore(program_units_queue& q) {
  if (q.tail == nullptr) return false;
  pgm_unit_record* r = q.head;
  const bool just_saved = state.just_saved;
  const int32_t level = level_of(r->unit_scope);
  if (!just_saved && program_units_priority() > level) return false;
  q.head = r->unit_next;
  if (r == q.tail) q.tail = nullptr;
  r->unit_next = nullptr;
  if (!just_saved) stmt_reset_all_null();
  // Leaves scopes until the record's own is current, none is left, or the depth drops below its
  // level. Example: at depth 2, for a different scope at level 1, scopes are left at depths 2 and
  // 1; depth is then 0, and since 1 > 0 scope_switch enters the record's scope.
  while (current_scope() != r->unit_scope && current_scope() != nullptr && level <= scope_depth()) {
    scope_leave(0, false, false, just_saved);
    // Symbols are released only if no save has just happened; scope_leave is passed the same flag.
    if (!just_saved && current_scope() != nullptr) sym_release_above(current_scope()->saved_symbol_count, true);
    --scope_depth();
  }
  if (level > scope_depth()) scope_switch(r->unit_scope);
  scope_depth() = level;
  current_unit_globals_type& u = current_unit_globals;
  u.first_statement = r->first_statement;
  u.last_statement = r->last_statement;
  u.flow_source = r->flow_source;
  u.flow_sink = r->flow_sink;
  u.root_block = r->root_block;
  u.origloop_root = r->origloop_root;
  u.unit_spare_word = r->spare_word;
  if (r->unit_definition_state != nullptr) {
    if (!definition_initialised()) definition_module_init();
    definition_restore_state(r->unit_definition_state);
  }
  // Freed only after its last field has been read; a caller must not keep a pointer to a restored
  // record.
  state.records.free(r);
  state.just_saved = false;
  return true;
}

pgm_unit_record* program_units_queue_take(pgm_unit_record* r) {
  pgm_unit_record* result = r;
  if (state.list.tail != nullptr) {
    r->unit_next = state.list.head;
    result = state.list.tail;
  }
  result->unit_next = nullptr;
  return result;
}

void program_units_queue_clear_links(pgm_unit_record* r) {
  if (r != nullptr) r->unit_next = nullptr;
  if (state.list.tail != nullptr) state.list.tail->unit_next = nullptr;
}

bool program_units_just_saved() { return state.just_saved; }

void program_units_module_reset() {
  state = program_units_state{};
  current_unit_globals = current_unit_globals_type{};
}

}  // namespace lor
