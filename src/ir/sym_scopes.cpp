#include "ir/sym_scopes.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <new>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/name_table.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// What the outermost chain held when it was last read: its members from the tail to the head, the
// position of each member number in that order (-1 for none), the stamp of the reading that found
// it and, for a number that left the chain, the first stamp without it (0: none). A reading
// follows links made at the head and cuts of the head part by itself; freed numbers leave at
// once; any other change of the chain (chain_changes counts them) makes the next reading walk it
// in full.
struct outermost_index {
  const scope_record* scope = nullptr;
  std::uint64_t changes_seen = 0;
  std::uint64_t clock = 0;
  std::vector<int32_t> order;
  std::vector<int32_t> position;
  std::vector<std::uint64_t> added;
  std::vector<std::uint64_t> removed;
};

struct scopes_state {
  scope_record* current = nullptr;
  scope_record* outermost = nullptr;
  int32_t current_level = 0;
  int32_t scope_depth = 0;
  scope_counts live_counts;
  scope_unit_state live_unit;
  std::uint64_t chain_changes = 1;
  outermost_index index;
};
scopes_state st;

// The outermost chain changed other than at its head.
void outermost_changed(const scope_record& scope) {
  if (&scope == st.outermost) ++st.chain_changes;
}

// Records live at heap level 0 and start zeroed.
scope_record* new_record() {
  scope_record* r = nullptr;
  heap_allocate_permanent(r, sizeof(scope_record));
  return new (r) scope_record{};
}

void free_record(scope_record*& r) {
  if (st.outermost == r) {
    st.outermost = nullptr;
    ++st.chain_changes;
  }
  heap_free_permanent(r);
}

void save_live_state(scope_record& r) {
  r.saved_symbol_count = sym_count();
  r.saved_counts = st.live_counts;
  r.saved_unit = st.live_unit;
}

bool class_is(int32_t c, std::initializer_list<int32_t> classes) {
  return std::find(classes.begin(), classes.end(), c) != classes.end();
}

// Takes the symbol out of the scope's chain, where next is its old successor.
void unlink_from_chain(scope_record& scope, int32_t number, int32_t next) {
  if (scope.chain_head == number) {
    scope.chain_head = next;
    return;
  }
  for (int32_t n = scope.chain_head; n != 0;) {
    symbol_record* r = sym_fetch(n);
    if (r->scope_next == number) {
      r->scope_next = next;
      outermost_changed(scope);
      return;
    }
    n = r->scope_next;
  }
}

void link_at_head(scope_record& scope, symbol_record& r) {
  r.scope_next = scope.chain_head;
  scope.chain_head = r.number;
}

// The next number of a chain or list link, or 0 for a number that has no record any more.
int32_t follow(int32_t number, bool common_list) {
  if (number < 1 || number > sym_count()) return 0;
  const symbol_record* r = sym_fetch(number);
  return common_list ? r->next_common : r->scope_next;
}

void drop_from_chain(scope_record& scope, int32_t count) {
  int32_t* link = &scope.chain_head;
  bool kept = false;
  while (*link != 0) {
    if (*link > count || *link > sym_count()) {
      *link = follow(*link, false);
      if (kept) outermost_changed(scope);
    } else {
      link = &sym_fetch(*link)->scope_next;
      kept = true;
    }
  }
}

// The common-block list is made newest first, so the symbols above the count are its head part.
void drop_from_common_list(scope_counts& counts, int32_t count) {
  int32_t& head = counts.list_heads[list_head_common_blocks];
  while (head > count) {
    head = follow(head, true);
    if (counts.common_block_count > 0) --counts.common_block_count;
  }
}

}  // namespace

// --- Members of the outermost chain. ---

void scope_chain_changed(const scope_record* scope) {
  if (scope != nullptr) outermost_changed(*scope);
}

namespace {

void index_push(outermost_index& x, int32_t number, std::uint64_t stamp) {
  const auto n = static_cast<std::size_t>(number);
  if (x.position.size() <= n) {
    x.position.resize(n + 1, -1);
    x.added.resize(n + 1, 0);
    x.removed.resize(n + 1, 0);
  }
  x.position[n] = static_cast<int32_t>(x.order.size());
  x.added[n] = stamp;
  x.removed[n] = 0;
  x.order.push_back(number);
}

// The members above the first size leave the chain, absent from the given stamp on.
void index_pop_to(outermost_index& x, std::size_t size, std::uint64_t gone) {
  while (x.order.size() > size) {
    const auto n = static_cast<std::size_t>(x.order.back());
    x.position[n] = -1;
    x.removed[n] = gone;
    x.order.pop_back();
  }
}

bool index_holds(const outermost_index& x, int32_t number) {
  return number >= 1 && static_cast<std::size_t>(number) < x.position.size() &&
         x.position[static_cast<std::size_t>(number)] >= 0;
}

// The chain read in full, with the walk's rules of the symbol chains: it ends at the first
// number without a record, and after as many steps as there are symbols. Members already known
// keep the stamp they were found at.
void index_rebuild(outermost_index& x, const scope_record* scope) {
  std::vector<int32_t> chain;
  if (scope != nullptr) {
    const int32_t bound = sym_count() + 1;
    int32_t steps = 0;
    for (int32_t n = scope->chain_head; n >= 1 && n <= sym_count() && steps < bound; ++steps) {
      chain.push_back(n);
      n = sym_fetch(n)->scope_next;
    }
  }
  std::vector<std::uint64_t> kept(chain.size(), 0);
  for (std::size_t i = 0; i < chain.size(); ++i)
    kept[i] = index_holds(x, chain[i]) ? x.added[static_cast<std::size_t>(chain[i])] : x.clock;
  index_pop_to(x, 0, x.clock);
  for (std::size_t i = chain.size(); i-- > 0;)
    if (!index_holds(x, chain[i])) index_push(x, chain[i], kept[i]);  // unless the chain meets itself again
  x.scope = scope;
  x.changes_seen = st.chain_changes;
}

// Whether a known member still links to the member the index holds under it (the tail: to no
// record), so that the chain below it is the one the index holds.
bool index_link_holds(const outermost_index& x, int32_t number) {
  const auto p = static_cast<std::size_t>(x.position[static_cast<std::size_t>(number)]);
  const int32_t next = sym_fetch(number)->scope_next;
  return p > 0 ? next == x.order[p - 1] : (next < 1 || next > sym_count());
}

// Brings the index up to the chain: the links from the head down to the first known member that
// still links as the index holds; the members above that one are cut, the new ones pushed. A
// number met on the way that the index holds lower down means a change the index cannot follow.
bool index_follow_head(outermost_index& x, const scope_record* scope) {
  std::vector<int32_t> fresh;
  const int32_t bound = sym_count() + 1;
  int32_t steps = 0;
  int32_t n = scope->chain_head;
  for (; n >= 1 && n <= sym_count() && steps < bound; ++steps) {
    if (index_holds(x, n) && index_link_holds(x, n)) break;
    fresh.push_back(n);
    n = sym_fetch(n)->scope_next;
  }
  std::size_t keep = 0;
  if (n >= 1 && n <= sym_count() && index_holds(x, n) && index_link_holds(x, n))
    keep = static_cast<std::size_t>(x.position[static_cast<std::size_t>(n)]) + 1;
  else if (n != 0)
    return false;
  std::vector<std::uint64_t> stamps(fresh.size(), x.clock);
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (!index_holds(x, fresh[i])) continue;
    if (static_cast<std::size_t>(x.position[static_cast<std::size_t>(fresh[i])]) < keep) return false;
    stamps[i] = x.added[static_cast<std::size_t>(fresh[i])];  // a member moved up keeps its date
  }
  index_pop_to(x, keep, x.clock);
  for (std::size_t i = fresh.size(); i-- > 0;) index_push(x, fresh[i], stamps[i]);
  return true;
}

}  // namespace

std::uint64_t scope_outermost_stamp() {
  outermost_index& x = st.index;
  const scope_record* scope = st.outermost;
  ++x.clock;
  if (scope != x.scope || x.changes_seen != st.chain_changes || scope == nullptr || !index_follow_head(x, scope))
    index_rebuild(x, scope);
  return x.clock;
}

bool scope_outermost_holds(int32_t number, std::uint64_t stamp) {
  const outermost_index& x = st.index;
  if (number < 1 || static_cast<std::size_t>(number) >= x.position.size()) return false;
  const auto n = static_cast<std::size_t>(number);
  if (x.added[n] > stamp) return false;
  return x.position[n] >= 0 || stamp < x.removed[n];
}

scope_record* current_scope() { return st.current; }
scope_record* outermost_scope() { return st.outermost; }
int32_t current_scope_level() { return st.current_level; }
int32_t& scope_depth() { return st.scope_depth; }
scope_counts& sym_live_counts() { return st.live_counts; }
scope_unit_state& sym_live_unit() { return st.live_unit; }

// --- Scopes. ---

void scope_enter(int32_t kind) {
  scope_record* previous = st.current;
  scope_record* r = new_record();
  if (previous != nullptr) {
    previous->child = r;
    r->level = previous->level + 1;
    save_live_state(*previous);
    for (implicit_type_entry& e : st.live_unit.implicit_types) e.set_here = 0;
  } else {
    r->level = 0;
    if (st.outermost == nullptr) {
      st.outermost = r;
      ++st.chain_changes;
    }
  }
  r->kind = kind;
  r->chain_head = 0;
  r->child = nullptr;
  r->parent = previous;
  st.current_level = r->level;
  st.current = r;
}

void scope_leave(int32_t new_head, bool /*flag*/, bool finish, bool keep) {
  scope_record* r = st.current;
  if (r == nullptr) return;
  for (int32_t n = r->chain_head; n != 0;) {
    symbol_record* s = sym_fetch(n);
    const int32_t next = s->scope_next;
    const int32_t c = s->symbol_class;
    if (!finish) {
      if (c != sym_class_bank && c != sym_class_dimension_record && s->name >= 0) sym_unbind_name(n);
    } else {
      if (c != sym_class_dimension_record) sym_unbind_name(n);
      const bool typed_elsewhere = (s->flags2 & flags2_typed_elsewhere) != 0;
      if (s->type == type_none && !typed_elsewhere &&
          !class_is(c, {sym_class_subroutine, sym_class_subroutine_entry, sym_class_structure}))
        sym_apply_implicit_type(n);
      if (s->shape == shape_unknown && !typed_elsewhere &&
          !class_is(c, {sym_class_default, sym_class_subroutine, sym_class_structure, sym_class_dimension_record}))
        s->shape = shape_scalar;
      s->level = 0;
    }
    n = next;
  }
  if (new_head != 0) {
    r->chain_head = new_head;
    outermost_changed(*r);
    return;
  }
  if (keep) save_live_state(*r);
  scope_record* parent = r->parent;
  if (parent != nullptr) {
    if (r->kind == 2 || r->kind == 3)
      parent->saved_counts = st.live_counts;
    else
      st.live_counts = parent->saved_counts;
    st.live_unit = parent->saved_unit;
    st.current = parent;
    st.current_level = parent->level;
    parent->child = nullptr;
    if (!keep) free_record(r);
  } else {
    if (!keep) free_record(r);
    st.current = nullptr;
    st.current_level = 0;
  }
}

void scope_switch(scope_record* target) {
  if (target == nullptr) return;
  if (st.current != target) {
    if (st.current != nullptr) {
      st.current->child = target;
      save_live_state(*st.current);
    }
    target->child = nullptr;
    target->parent = st.current;
  }
  st.current_level = target->level;
  st.live_counts = target->saved_counts;
  st.live_unit = target->saved_unit;
  st.current = target;
  for (int32_t n = target->chain_head; n != 0;) {
    const symbol_record* s = sym_fetch(n);
    if (s->symbol_class != sym_class_dimension_record && s->name >= 0 && s->prev_binding != -1)
      nt_set_value(s->name, n);
    n = s->scope_next;
  }
}

void scope_pop_to_level(int32_t& level, int32_t target) {
  for (int32_t l = level; l >= target; --l) {
    scope_leave(0, false, false, false);
    if (st.current != nullptr) sym_release_above(st.current->saved_symbol_count, true);
  }
  level = target;
}

void sym_lower_scope(int32_t number, bool to_outermost) {
  symbol_record* r = sym_fetch(number);
  const int32_t old_level = r->level;
  if (old_level == 0) return;  // already outermost
  const int32_t target = to_outermost ? 0 : old_level - 1;
  const int32_t next = r->scope_next;
  r->scope_next = 0;
  r->level = target;
  if (to_outermost)
    sym_unbind_name(number);
  else if (r->prev_binding >= 1 && sym_fetch(r->prev_binding)->level == target)
    sym_internal_error("Already occupied");
  scope_record* current = st.current;
  if (current != nullptr && current->level == old_level) {
    unlink_from_chain(*current, number, next);
  } else {
    if (!to_outermost) sym_internal_error("Lowering out of non-current scope");
    // From an enclosing scope: its chain must lose the symbol too.
    for (scope_record* s = current; s != nullptr; s = s->parent)
      if (s->level == old_level) {
        unlink_from_chain(*s, number, next);
        break;
      }
  }
  for (scope_record* s = current; s != nullptr; s = s->parent) {
    if (s != current) s->saved_symbol_count = std::max(s->saved_symbol_count, number);
    if (s->level == target) {
      link_at_head(*s, *r);
      break;
    }
  }
  sym_put(r);
}

void sym_move_to_scope(int32_t number, scope_record* source, scope_record* target) {
  symbol_record* r = sym_fetch(number);
  r->level = target->level;
  unlink_from_chain(*source, number, r->scope_next);
  link_at_head(*target, *r);
  for (scope_record* s = source->parent; s != nullptr; s = s->parent) {
    s->saved_symbol_count = std::max(s->saved_symbol_count, number);
    if (s == target) break;
  }
  sym_put(r);
}

// --- Implicit typing. ---

void sym_apply_implicit_type(int32_t number) {
  symbol_record* r = sym_fetch(number);
  if (r->name < 0 || r->symbol_class == sym_class_bank || r->symbol_class == sym_class_dimension_record) return;
  const implicit_type_entry& e = st.live_unit.implicit_types[static_cast<unsigned char>(NTBCH1(r->name))];
  r->type = e.type;
  if (e.type == type_character) {
    r->length = e.length;
    if (e.length_flag != 0) r->flags2 |= flags2_implicit_length;
  }
  sym_put(r);
}

void sym_implicit_defaults() {
  implicit_type_entry* table = st.live_unit.implicit_types;
  for (int32_t c = 0; c < implicit_entry_count; ++c) table[c].is_default = table[c].is_default2 = 1;
  const int32_t integer_code = type_code_for_size(11, 16, switch_block.integer_size);
  const int32_t real_code = type_code_for_size(17, 19, switch_block.real_size);
  for (int32_t c = 'A'; c <= 'Z'; ++c) {
    const bool integer_letter = c >= 'I' && c <= 'N';
    table[c].type = integer_letter ? integer_code : real_code;
    table[c - 'A' + 'a'].type = integer_letter ? integer_code : real_code;
  }
}

void sym_implicit_set_range(char first, char last, int32_t mode, int32_t type, int32_t length,
                            std::uint8_t length_flag, std::uint8_t& conflict) {
  conflict = 0;
  if (first == ' ') first = last;
  const scope_record* parent = st.current != nullptr ? st.current->parent : nullptr;
  for (int32_t c = static_cast<unsigned char>(first); c <= static_cast<unsigned char>(last); ++c) {
    implicit_type_entry& e = st.live_unit.implicit_types[c];
    if (mode == 0) {
      if (type != type_none) e.set_here = 1;
      const bool unchanged = parent != nullptr && parent->saved_unit.implicit_types[c].type == e.type;
      e.type = type;
      e.length = length;
      e.length_flag = length_flag;
      if (!unchanged && e.is_default == 0) conflict = 1;
      e.is_default = 0;
    } else if (mode == 1 || mode == 3) {
      e.mode = mode;
    }
  }
}

// --- Used by the symbol table. ---

void scopes_globals_init() {
  st.current = nullptr;
  st.outermost = nullptr;
  ++st.chain_changes;
  st.current_level = 0;
  st.scope_depth = 0;
  st.live_counts = scope_counts{};
}

void scopes_reset_for_file() {
  scope_unit_state& unit = st.live_unit;
  unit.unit_name.assign("_MAIN");
  unit.unit_name_length = 5;
  unit.unit_class = sym_class_main_program;
  unit.unit_routine_symbol = 0;
  st.live_counts = scope_counts{};  // no list heads, no counts, no special symbol
  implicit_type_entry first;
  first.length = 1;
  first.is_default = first.is_default2 = 1;
  std::fill(std::begin(unit.implicit_types), std::end(unit.implicit_types), first);
  sym_implicit_defaults();
  st.current_level = 0;
  for (scope_record* r = st.current; r != nullptr;) {
    scope_record* parent = r->parent;
    free_record(r);
    r = parent;
  }
  st.current = st.outermost = new_record();
}

void scopes_forget_for_tests() { st = scopes_state{}; }

void sym_move_newest_to_outermost(int32_t number) {
  symbol_record* r = sym_fetch(number);
  r->level = 0;
  if (st.current == nullptr || st.outermost == nullptr || st.current == st.outermost) return;
  unlink_from_chain(*st.current, number, r->scope_next);
  link_at_head(*st.outermost, *r);
}

void scopes_drop_symbols_above(int32_t count, bool walk_chains) {
  // Freed numbers leave the index now: a later symbol may take one and link where it never was.
  // They are the top of its order unless the chain changed in a way the next reading must walk.
  outermost_index& x = st.index;
  std::size_t keep = x.order.size();
  while (keep > 0 && x.order[keep - 1] > count) --keep;
  index_pop_to(x, keep, x.clock + 1);
  for (std::size_t n = static_cast<std::size_t>(count < 0 ? 0 : count) + 1; n < x.position.size(); ++n)
    if (x.position[n] >= 0) {
      ++st.chain_changes;
      break;
    }
  for (scope_record* s = st.current; s != nullptr; s = s->parent) {
    if (walk_chains) drop_from_chain(*s, count);
    drop_from_common_list(s->saved_counts, count);
  }
  drop_from_common_list(st.live_counts, count);
}

void scopes_lower_saved_counts(int32_t count) {
  for (scope_record* s = st.current; s != nullptr; s = s->parent)
    s->saved_symbol_count = std::min(s->saved_symbol_count, count);
}

}  // namespace lor
