/*
 * Keeps open IFs on a stack and closed ones on a list, both threaded through the same cells in one
 * shared state. iflist_build walks the unit's statements in lexical order, pushing openers and
 * letting closers move the top cell over to the list. The two lookups scan that list, so they
 * reflect the pairs recorded so far, and IFs added afterwards need a rebuild.
 */
#include "restructure/iflist.hpp"

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

struct iflist_state {
  bool initialised = false;
  if_pair_cell* top = nullptr;    // the innermost open IF
  if_pair_cell* pairs = nullptr;  // the most recently closed pair
};
iflist_state state;

bool opens(int32_t k) { return k == stmt_kind_logical_if || k == stmt_kind_block_if; }
bool closes(int32_t k) { return k == stmt_kind_end_logical_if || k == stmt_kind_end_if; }

}  // namespace

void iflist_push(statement_record* s) {
  if_pair_cell* cell = nullptr;
  heap_allocate(cell, static_cast<std::uint32_t>(sizeof(if_pair_cell)));
  *cell = if_pair_cell{s, nullptr, nullptr, state.top};
  if (state.top != nullptr) state.top->link = cell;
  state.top = cell;
}

void iflist_pop_match(statement_record* e) {
  if_pair_cell* cell = state.top;
  if (cell == nullptr) {
    // An unmatched closer is reported and dropped, so the walk carries on with the stack still
    // empty.
    msg_report_p1(msg_internal_error, cs("endif encountered with empty stack"));
    return;
  }
  state.top = cell->down;
  if (state.top != nullptr) state.top->link = nullptr;
  cell->end_if = e;
  cell->down = nullptr;
  // The link changes role here, from stack neighbour to next pair: for IF A, IF B, closer 1,
  // closer 2 the list ends up as (A, 2), then (B, 1).
  cell->link = state.pairs;
  state.pairs = cell;
}

if_pair_cell* iflist_list_end() {
  if_pair_cell* c = state.pairs;
  while (c != nullptr) c = c->link;
  return c;
}

if_pair_cell* iflist_build() {
  state.top = nullptr;
  state.pairs = nullptr;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (opens(s->type_of_statement))
      iflist_push(s);
    else if (closes(s->type_of_statement))
      iflist_pop_match(s);
  }
  if (state.top != nullptr) msg_report_p1(msg_internal_error, cs("more IFs than ENDIFs in program unit"));
  return iflist_list_end();
}

void iflist_module_init() {
  state.initialised = true;
  state.top = nullptr;
  state.pairs = nullptr;
  iflist_build();
}

bool iflist_initialised() { return state.initialised; }

statement_record* iflist_matching_if(const statement_record* e) {
  for (const if_pair_cell* c = state.pairs; c != nullptr; c = c->link)
    if (c->end_if == e) return c->if_stmt;
  return nullptr;
}

statement_record* iflist_matching_end_if(const statement_record* s) {
  // An IF that is still open sits on the stack, not on this list, so it gives nil.
  for (const if_pair_cell* c = state.pairs; c != nullptr; c = c->link)
    if (c->if_stmt == s) return c->end_if;
  return nullptr;
}

void iflist_free() {
  while (state.pairs != nullptr) {
    if_pair_cell* c = state.pairs;
    state.pairs = c->link;
    heap_free(c);
  }
}

void iflist_module_reset() { state = iflist_state{}; }

}  // namespace lor
