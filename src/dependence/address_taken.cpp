#include "dependence/address_taken.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "foundation/thing_manager.hpp"

#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/equivalence.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// The entry of each symbol number: a table over the numbers from the lowest with an entry (a
// file's units add and drop entries of many symbols, so an update is a store, and a list of one
// unit's symbols takes a table of that unit's size), a map for numbers outside the symbol table.
template <class T> struct symbol_index {
  int32_t base = 0;  // the number of table[0]
  int32_t used = 0;  // entries in the table
  std::vector<T*> table;
  std::unordered_map<int32_t, T*> others;

  T* find(int32_t symbol) const {
    const int64_t at = int64_t{symbol} - base;
    if (at >= 0 && at < static_cast<int64_t>(table.size())) {
      if (T* e = table[static_cast<std::size_t>(at)]) return e;
    }
    if (others.empty()) return nullptr;
    const auto it = others.find(symbol);
    return it == others.end() ? nullptr : it->second;
  }
  void set(int32_t symbol, T* entry) {
    const int64_t at = int64_t{symbol} - base;
    if (at >= 0 && at < static_cast<int64_t>(table.size()) && table[static_cast<std::size_t>(at)] != nullptr) {
      table[static_cast<std::size_t>(at)] = nullptr;
      if (--used == 0) table.clear();
    }
    if (!others.empty()) others.erase(symbol);
    if (entry == nullptr) return;
    if (symbol < 1 || symbol > sym_count()) {
      others.emplace(symbol, entry);
      return;
    }
    if (used == 0) {
      base = symbol;
    } else if (symbol < base) {
      table.insert(table.begin(), static_cast<std::size_t>(base - symbol), nullptr);
      base = symbol;
    }
    const auto slot = static_cast<std::size_t>(symbol - base);
    if (slot >= table.size()) table.resize(slot + 1, nullptr);
    table[slot] = entry;
    ++used;
  }
};

// The four registries and the list heads, with an index by symbol beside the two symbol lists.
struct address_taken_state {
  typed_registry<address_taken_entry> taken_things;
  typed_registry<address_valued_entry> valued_things;
  typed_registry<address_list_cell> cell_things;
  typed_registry<pointer_pair_record> pair_things;
  address_taken_entry* taken_head = nullptr;
  // This entry and every older one name symbols up to the bound (the survivors of the last
  // release above the bound): a release above a bound as high never walks them again.
  address_taken_entry* taken_settled = nullptr;
  int32_t taken_settled_bound = 0;
  address_valued_entry* valued_head = nullptr;
  pointer_pair_record* pair_head = nullptr;
  symbol_index<address_taken_entry> taken_index;
  symbol_index<address_valued_entry> valued_index;
};
address_taken_state state;

constexpr int32_t things_per_chunk = 25;

// The registries are made on first use: the front end notes symbols before any phase runs, and a
// test may start with the lists alone.
void ensure_registries() {
  if (state.taken_things.id() == nullptr) state.taken_things.register_type(cs("address taken things"), things_per_chunk);
  if (state.valued_things.id() == nullptr)
    state.valued_things.register_type(cs("address valued things"), things_per_chunk);
  if (state.cell_things.id() == nullptr) state.cell_things.register_type(cs("address list things"), things_per_chunk);
  if (state.pair_things.id() == nullptr) state.pair_things.register_type(cs("noalias things"), things_per_chunk);
}

void free_cells(address_list_cell* c) {
  while (c != nullptr) {
    address_list_cell* next = c->next;
    state.cell_things.free(c);
    c = next;
  }
}

// Unlinks and frees every record of a list that the predicate selects: first from the head, then
// from the rest of the list, up to the record `stop` (which the predicate must not select).
template <class T, class Pred, class Free>
void unlink_where(T*& head, Pred selects, Free release, const T* stop = nullptr) {
  while (head != nullptr && head != stop && selects(head)) {
    T* gone = head;
    head = head->next;
    release(gone);
  }
  for (T* r = head; r != nullptr && r != stop && r->next != nullptr && r->next != stop;) {
    if (selects(r->next)) {
      T* gone = r->next;
      r->next = gone->next;
      release(gone);
    } else {
      r = r->next;
    }
  }
}

void drop_taken_where(auto selects, const address_taken_entry* stop = nullptr) {
  unlink_where(
      state.taken_head, selects,
      [](address_taken_entry* e) {
        state.taken_index.set(e->symbol, nullptr);
        state.taken_things.free(e);
      },
      stop);
}

void drop_valued_where(auto selects) {
  unlink_where(state.valued_head, selects, [](address_valued_entry* e) {
    state.valued_index.set(e->symbol, nullptr);
    free_cells(e->address_list);
    state.valued_things.free(e);
  });
}

bool holds_taken(int32_t symbol) { return state.taken_index.find(symbol) != nullptr; }

bool valid_symbol(int32_t symbol) { return symbol >= 1 && symbol <= sym_count(); }

bool is_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}

// The variable whose storage an array-valued operand designates: through casts and parentheses,
// member selections and subscripts of arrays; nil through a pointer (its target is no variable).
const expression_node* array_base(const expression_node* e) {
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (is_reference(e)) return e;
    if (op == op_cast || op == op_paren) {
      e = e->right_node();
    } else if (op == op_member) {
      e = e->left_node();
    } else if (op == op_subscript) {
      if (expr_is_pointer_subscript(e)) return nullptr;
      e = e->left_node();
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

bool array_valued(const expression_node* e) {
  const int32_t op = e->type_of_operation;
  if (!is_reference(e) && op != op_member && op != op_subscript) return false;
  const c_type_node* t = ctype_of_expression_shared(e);
  return t != nullptr && t->kind == ctype_array;
}

// Notes the base of every array-valued operand of the tree that is not the array of a subscript
// or the structure of a member selection (there the storage is reached directly, not through an
// address that could be kept).
void note_decays(const expression_node* root) {
  struct item {
    const expression_node* node;
    bool accessed;
  };
  std::vector<item> stack;
  if (root != nullptr) stack.push_back({root, false});
  while (!stack.empty()) {
    const item it = stack.back();
    stack.pop_back();
    const expression_node* e = it.node;
    const int32_t op = e->type_of_operation;
    if (!it.accessed && array_valued(e)) {
      if (const expression_node* base = array_base(e)) ptr_note_address_taken_symbol(base->right_value());
    }
    const bool left_accessed = op == op_subscript || op == op_member;
    if (op_has_left(op) && e->left.node() != nullptr) stack.push_back({e->left.node(), left_accessed});
    if (op_has_right(op) && e->right.node() != nullptr) stack.push_back({e->right.node(), false});
  }
}

}  // namespace

bool ptr_symbol_is_address_taken(int32_t symbol) {
  if (!valid_symbol(symbol)) return true;
  const symbol_record* r = sym_fetch(symbol);
  if (switch_block.pointer_analysis_switch != 0) {
    if ((r->cflags & (cflag_extern | cflag_static)) != 0) return true;
    if (r->symbol_class == sym_class_variable && r->level == 0) return true;
  }
  if (holds_taken(symbol)) return true;
  // A symbol that stands for an expression shares the storage of that expression's base.
  if ((r->flags & flag_expansion) != 0 && r->value_expr != nullptr) {
    const int32_t base = expr_base_symbol_deep(r->value_expr);
    if (base != symbol && (!valid_symbol(base) || holds_taken(base))) return base != 0;
  }
  return false;
}

void ptr_note_address_taken_symbol(int32_t symbol) {
  if (valid_symbol(symbol) && sym_never_noted_address_taken(sym_fetch(symbol))) return;
  if (symbol < 1 || holds_taken(symbol)) return;
  ensure_registries();
  address_taken_entry* e = state.taken_things.take();
  *e = address_taken_entry{symbol, 0, state.taken_head};
  state.taken_head = e;
  state.taken_index.set(symbol, e);
}

void ptr_note_decayed_arrays(const statement_record* first, const statement_record* last) {
  for (const statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    note_decays(s->stmt_expression);
    if (s == last) break;
  }
}

address_valued_entry* ptr_address_valued_entry(int32_t symbol) {
  if (symbol < 1) return nullptr;
  if (address_valued_entry* e = ptr_find_address_valued_entry(symbol)) return e;
  ensure_registries();
  address_valued_entry* e = state.valued_things.take();
  *e = address_valued_entry{symbol, 0, 0, nullptr, state.valued_head};
  state.valued_head = e;
  state.valued_index.set(symbol, e);
  return e;
}

address_valued_entry* ptr_find_address_valued_entry(int32_t symbol) { return state.valued_index.find(symbol); }

address_taken_entry* ptr_find_address_taken_entry(int32_t symbol) { return state.taken_index.find(symbol); }

bool ptr_symbol_in_address_valued_list(int32_t symbol) { return state.valued_index.find(symbol) != nullptr; }

bool ptr_symbol_noted_address_taken(int32_t symbol) { return holds_taken(symbol); }

address_taken_entry* ptr_address_taken_head() { return state.taken_head; }
address_valued_entry* ptr_address_valued_head() { return state.valued_head; }

std::vector<int32_t> ptr_address_taken_list() {
  std::vector<int32_t> out;
  for (const address_taken_entry* e = state.taken_head; e != nullptr; e = e->next) out.push_back(e->symbol);
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<int32_t> ptr_address_valued_list() {
  std::vector<int32_t> out;
  for (const address_valued_entry* e = state.valued_head; e != nullptr; e = e->next) out.push_back(e->symbol);
  std::reverse(out.begin(), out.end());
  return out;
}

address_list_cell* ptr_new_address_cell(int32_t symbol) {
  ensure_registries();
  address_list_cell* c = state.cell_things.take();
  *c = address_list_cell{symbol, nullptr};
  return c;
}

void ptr_address_lists_clear() {
  drop_taken_where([](const address_taken_entry*) { return true; });
  state.taken_settled = nullptr;
  ptr_release_address_valued();
}

void ptr_release_address_valued() {
  drop_valued_where([](const address_valued_entry*) { return true; });
}

void ptr_release_address_taken_above(int32_t boundary) {
  const bool settled = state.taken_settled != nullptr && boundary >= state.taken_settled_bound;
  drop_taken_where([boundary](const address_taken_entry* e) { return e->symbol > boundary; },
                   settled ? state.taken_settled : nullptr);
  state.taken_settled = state.taken_head;
  state.taken_settled_bound = boundary;
}

void ptr_record_pair(int32_t a, int32_t b, bool a_indirect, bool b_indirect) {
  if (a == b && a_indirect == b_indirect) return;
  ensure_registries();
  pointer_pair_record* r = state.pair_things.take();
  *r = pointer_pair_record{a, b, static_cast<std::uint8_t>(a_indirect), static_cast<std::uint8_t>(b_indirect),
                           state.pair_head};
  state.pair_head = r;
}

bool ptr_pair_declared_distinct(int32_t a, int32_t b, bool a_indirect, bool b_indirect) {
  for (const pointer_pair_record* r = state.pair_head; r != nullptr; r = r->next) {
    const bool fa = r->a_indirect != 0;
    const bool fb = r->b_indirect != 0;
    if (r->a == a && fa == a_indirect && r->b == b && fb == b_indirect) return true;
    if (r->a == b && fa == b_indirect && r->b == a && fb == a_indirect) return true;
  }
  return false;
}

void ptr_prune_pairs(int32_t mark) {
  unlink_where(state.pair_head, [mark](const pointer_pair_record* p) { return p->a > mark || p->b > mark; },
               [](pointer_pair_record* p) { state.pair_things.free(p); });
  ptr_release_address_taken_above(mark);
  drop_valued_where([mark](const address_valued_entry* e) { return e->symbol > mark; });
}

std::vector<ptr_distinct_pair> ptr_pair_list() {
  std::vector<ptr_distinct_pair> out;
  for (const pointer_pair_record* r = state.pair_head; r != nullptr; r = r->next)
    out.push_back(ptr_distinct_pair{r->a, r->b, r->a_indirect != 0, r->b_indirect != 0});
  std::reverse(out.begin(), out.end());
  return out;
}

// The registries' memory goes with the thing manager's reset; only the ids and heads are dropped.
void address_taken_module_reset() { state = address_taken_state{}; }

}  // namespace lor
