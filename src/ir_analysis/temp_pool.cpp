/*
 * Hands out compiler temporaries from chains of reusable cells, kept per type code and per
 * structure symbol. A request takes a matching cell from the free chain or makes a new symbol and
 * cell, and hand_out then puts the cell on the in-use chain. temp_release_all returns the in-use
 * cells in bulk, so callers must be done with their temporaries by then. While declaring is on,
 * handed-out symbols also go through temp_declare_once, whose tree filters repeats. Everything
 * works on the one state st, and temp_pool_init must run before structure requests because it sets
 * their range.
 */
#include "ir_analysis/temp_pool.hpp"

#include <unordered_map>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "ir/definition.hpp"
#include "ir/global_utilities.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

constexpr std::uint32_t flag_temporary = flag_value_is_expression;  // compiler temporary
constexpr std::uint32_t flag_decl_pending = flag_generated;         // declaration pending
constexpr std::uint32_t flag_alt_struct = 0x8000;
constexpr std::uint32_t flag_struct_is_integer = 0x10000;
constexpr std::uint32_t flags2_keyed = 0x2;

// Stands for one temporary and sits in one chain at a time, free or in use; key is 0 outside the
// keyed lists.
struct pool_cell {
  pool_cell* next;
  int32_t symbol;
  int32_t key;
};

// Both ends are null when the chain is empty, and the last cell's next is null; the functions
// below rely on both.
struct chain {
  pool_cell* head = nullptr;
  pool_cell* tail = nullptr;
};

struct pool_list {
  chain free_chain;
  chain in_use;
};

// lists[0]: keyed (type) or alternative (structure); lists[1]: scalar (type) or plain (structure).
struct pool_entry {
  pool_list lists[2];
};

struct tree_cell {
  int32_t symbol;
  tree_cell* smaller;
  tree_cell* larger;
};

struct temp_pool_state {
  bool initialised = false;
  pool_entry types[temp_pool_type_count] = {};
  // The entries of the structure symbols 1..struct_count that have had temporaries; made on
  // first use, so that the set-up costs nothing per symbol of the file.
  std::unordered_map<int32_t, pool_entry> structs;
  int32_t struct_count = 0;
  tree_cell* tree = nullptr;
  tree_cell* free_tree_cells = nullptr;  // linked through `larger`
  bool declaring = false;
  bool deferred = true;
  bool handed_out = false;
};
temp_pool_state st;

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

void append(chain& to, pool_cell* cell) {
  // A cell taken from a free chain may still point at its old successor, so the link is cut before
  // it becomes the tail.
  cell->next = nullptr;
  if (to.tail == nullptr) {
    to.head = cell;
  } else {
    to.tail->next = cell;
  }
  to.tail = cell;
}

// The in-use chain goes, in order, to the end of the free chain.
void move_in_use(pool_list& list) {
  // Without this return an empty in-use chain would write a null tail over a free chain that still
  // has cells.
  if (list.in_use.head == nullptr) return;
  if (list.free_chain.tail == nullptr) {
    list.free_chain.head = list.in_use.head;
  } else {
    list.free_chain.tail->next = list.in_use.head;
  }
  list.free_chain.tail = list.in_use.tail;
  list.in_use = chain{};
}

void free_list(pool_list& list) {
  move_in_use(list);
  pool_cell* c = list.free_chain.head;
  while (c != nullptr) {
    pool_cell* next = c->next;
    heap_free_permanent(c);
    c = next;
  }
  list.free_chain = chain{};
}

pool_cell* new_cell(int32_t symbol, int32_t key) {
  pool_cell* c = nullptr;
  heap_allocate_permanent(c, sizeof(pool_cell));
  c->next = nullptr;
  c->symbol = symbol;
  c->key = key;
  return c;
}

// Hands out the cell: to the end of the in-use chain, the handed-out flag, the declaration.
int32_t hand_out(pool_list& list, pool_cell* cell) {
  append(list.in_use, cell);
  st.handed_out = true;
  if (st.declaring) temp_declare_once(cell->symbol);
  return cell->symbol;
}

// A reused temporary: the pending bit again when declaring is off.
void reuse_symbol(int32_t symbol) {
  if (st.declaring) return;
  symbol_record* r = sym_fetch(symbol);
  r->flags |= flag_decl_pending;
  sym_put(r);
}

int32_t new_temporary(int32_t type_code) {
  const int32_t n = sym_new_temp(type_code, false);
  symbol_record* r = sym_fetch(n);
  r->flags |= flag_temporary | flag_decl_pending;
  if (st.declaring) r->flags &= ~flag_decl_pending;
  sym_put(r);
  return n;
}

pool_entry& type_entry(int32_t type_code) {
  if (type_code < type_none || type_code >= temp_pool_type_count) internal_error("temporary of an unknown type");
  return st.types[type_code];
}

pool_entry& struct_entry(int32_t structure_symbol) {
  if (structure_symbol < 1 || structure_symbol > st.struct_count) internal_error("temp_get_struct range");
  // The first request for a structure makes its entry with empty chains; references to map entries
  // stay valid when more are added.
  return st.structs[structure_symbol];
}

int32_t get_struct(int32_t structure_symbol, int32_t which) {
  pool_list& list = struct_entry(structure_symbol).lists[which];
  pool_cell* c = list.free_chain.head;
  if (c != nullptr) {
    list.free_chain.head = c->next;
    if (list.free_chain.head == nullptr) list.free_chain.tail = nullptr;
    reuse_symbol(c->symbol);
    return hand_out(list, c);
  }
  const symbol_record* s = sym_fetch(structure_symbol);
  const std::uint32_t s_flags = s->flags;
  const int32_t s_struct = s->struct_def;
  symbol_record* r = sym_new(structure_symbol, false);
  r->struct_def = s_struct;
  r->flags |= flag_temporary | flag_decl_pending;
  if (which == 0) {
    r->shape = shape_scalar;
    r->flags |= flag_alt_struct;
    if (r->type == type_logical) r->type = (s_flags & flag_struct_is_integer) != 0 ? type_bit : type_int;
  }
  if (st.declaring) r->flags &= ~flag_decl_pending;
  const int32_t n = r->number;
  sym_put(r);
  return hand_out(list, new_cell(n, 0));
}

// Every cell of the tree to the free chain, children before parents (an explicit stack).
void tree_to_free_chain(tree_cell* root) {
  if (root == nullptr) return;
  std::vector<tree_cell*> order;
  std::vector<tree_cell*> pending{root};
  while (!pending.empty()) {
    tree_cell* c = pending.back();
    pending.pop_back();
    order.push_back(c);
    if (c->smaller != nullptr) pending.push_back(c->smaller);
    if (c->larger != nullptr) pending.push_back(c->larger);
  }
  // Reading the list backwards puts children before parents: a root 5 with children 3 and 8 is
  // listed as 5, 8, 3 and pushed as 3, 8, 5, so 5 ends up at the front of the free cells.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    (*it)->smaller = nullptr;
    (*it)->larger = st.free_tree_cells;
    st.free_tree_cells = *it;
  }
}

}  // namespace

void temp_pool_init() {
  // The old cells must be freed before st is overwritten, because st holds the only pointers to
  // them.
  temp_pool_clear();
  st = temp_pool_state{};
  st.initialised = true;
  st.declaring = false;
  st.deferred = true;
  // The range is fixed here: if sym_count() is 40 now, a later request for structure symbol 41
  // ends in the internal error.
  st.struct_count = sym_count() > 1 ? static_cast<int32_t>(sym_count()) : 1;
}

bool temp_pool_initialised() { return st.initialised; }
void temp_pool_clear_initialised() { st.initialised = false; }

int32_t temp_get(int32_t type_code) {
  pool_list& list = type_entry(type_code).lists[1];
  pool_cell* c = list.free_chain.head;
  if (c != nullptr) {
    list.free_chain.head = c->next;
    // Taking the last cell must clear the tail too, or the next release would link cells behind
    // one that is in use.
    if (list.free_chain.head == nullptr) list.free_chain.tail = nullptr;
    reuse_symbol(c->symbol);
    return hand_out(list, c);
  }
  return hand_out(list, new_cell(new_temporary(type_code), 0));
}

int32_t temp_get_keyed(int32_t type_code, int32_t key) {
  pool_list& list = type_entry(type_code).lists[0];
  pool_cell* prev = nullptr;
  for (pool_cell* c = list.free_chain.head; c != nullptr; prev = c, c = c->next) {
    // Keys must match exactly: with free keys 4, 7, 7 a request for 7 takes the second cell and
    // leaves 4, 7.
    if (c->key != key) continue;
    if (prev == nullptr) {
      list.free_chain.head = c->next;
    } else {
      prev->next = c->next;
    }
    // When the cell was alone, prev is null and both ends become null.
    if (list.free_chain.tail == c) list.free_chain.tail = prev;
    reuse_symbol(c->symbol);
    return hand_out(list, c);
  }
  const int32_t n = new_temporary(type_code);
  symbol_record* r = sym_fetch(n);
  // Shape and extent are stored before hand_out, so a declaration made there already sees an
  // array.
  r->shape = shape_array;
  r->rank = key;  // the extent word
  r->flags2 |= flags2_keyed;
  sym_put(r);
  return hand_out(list, new_cell(n, key));
}

int32_t temp_get_struct(int32_t structure_symbol) { return get_struct(structure_symbol, 1); }
int32_t temp_get_struct_alt(int32_t structure_symbol) { return get_struct(structure_symbol, 0); }

// No pool cell is made, so temp_release_all never brings this symbol back for reuse.
int32_t temp_new_symbol(int32_t type_code, std::uint32_t flag_bits) {
  const int32_t n = sym_new_temp(type_code, false);
  symbol_record* r = sym_fetch(n);
  r->flags |= flag_bits | flag_decl_pending;
  sym_put(r);
  if (st.declaring) {
    temp_declare_once(n);
    // Fetched again because the earlier record was already put back; the pending bit stays set
    // until the declaration has been built.
    r = sym_fetch(n);
    r->flags &= ~flag_decl_pending;
    sym_put(r);
  }
  return n;
}

void temp_release_all() {
  if (!st.handed_out) return;
  for (auto& [symbol, entry] : st.structs) {
    move_in_use(entry.lists[0]);
    move_in_use(entry.lists[1]);
  }
  for (pool_entry& e : st.types) {
    move_in_use(e.lists[0]);
    move_in_use(e.lists[1]);
  }
  st.handed_out = false;
}

void temp_pool_clear() {
  for (auto& [symbol, entry] : st.structs) {
    free_list(entry.lists[0]);
    free_list(entry.lists[1]);
  }
  for (pool_entry& e : st.types) {
    free_list(e.lists[0]);
    free_list(e.lists[1]);
  }
  // The tree is flattened into the free cells first, so the loop below frees both.
  tree_to_free_chain(st.tree);
  st.tree = nullptr;
  while (st.free_tree_cells != nullptr) {
    tree_cell* next = st.free_tree_cells->larger;
    heap_free_permanent(st.free_tree_cells);
    st.free_tree_cells = next;
  }
}

void temp_pool_free() {
  temp_pool_clear();
  st.structs.clear();
  // With the count at 0, each structure request fails the range check until temp_pool_init runs
  // again.
  st.struct_count = 0;
}

namespace {
tree_cell* temp_new_tree_cell(int32_t symbol) {
  tree_cell* c = st.free_tree_cells;
  if (c != nullptr) {
    st.free_tree_cells = c->larger;
  } else {
    heap_allocate_permanent(c, sizeof(tree_cell));
  }
  c->symbol = symbol;
  c->smaller = nullptr;
  c->larger = nullptr;
  return c;
}

}  // namespace

void temp_declare_once(int32_t symbol) {
  tree_cell** slot = &st.tree;
  while (*slot != nullptr) {
    if ((*slot)->symbol == symbol) return;
    slot = symbol < (*slot)->symbol ? &(*slot)->smaller : &(*slot)->larger;
  }
  *slot = temp_new_tree_cell(symbol);
  // The cell is already in the tree, so a nested call for the same symbol would return at once.
  decl_build_symbol(symbol);
}

void temp_declaring_on(statement_record* statement) {
  st.declaring = true;
  st.deferred = false;
  if (statement != nullptr) decl_set_insertion_point(statement);
}

void temp_declaring_off() {
  // The cells are kept for reuse, and the next period of declaring starts with an empty tree that
  // knows no earlier declarations.
  tree_to_free_chain(st.tree);
  st.tree = nullptr;
  st.declaring = false;
  st.deferred = true;
}

bool temp_declaring_immediately() { return st.declaring; }
bool temp_pool_handed_out() { return st.handed_out; }
int32_t temp_pool_struct_count() { return st.struct_count; }

namespace {
int32_t chain_length(const chain& c) {
  int32_t n = 0;
  for (const pool_cell* p = c.head; p != nullptr; p = p->next) ++n;
  return n;
}
}  // namespace

int32_t temp_pool_free_length(int32_t type_code, int32_t list) {
  // The mask keeps the index at 0 or 1, so a list argument of 2 reads list 0.
  return chain_length(type_entry(type_code).lists[list & 1].free_chain);
}
int32_t temp_pool_in_use_length(int32_t type_code, int32_t list) {
  return chain_length(type_entry(type_code).lists[list & 1].in_use);
}

void temp_pool_seam_reset() { st = temp_pool_state{}; }

}  // namespace lor
