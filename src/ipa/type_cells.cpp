/*
 * Turns linked C type chains into numbered cells of plain words, and rebuilds chains from such
 * cells for the caller of an expanded routine. type_cells_flatten_unit counts, sizes the array and
 * fills it, leaving the number of each saved symbol's first cell in an index.
 * type_cells_rebuild_unit walks that index, asks get_new_symbol for the caller symbol, and
 * attaches the rebuilt type or compares it with the one already there. Cell numbers start at 1,
 * and 0 ends a chain. Both directions work on one shared state object, which type_cells_init
 * resets.
 */
#include "ipa/type_cells.hpp"

#include "ipa/library_pass.hpp"

#include <string>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/symbol_translation.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

struct type_cells_state {
  bool initialised = false;
  std::vector<type_node_cell> cells;
  // Entry s - 1 belongs to symbol s: its first cell, 0 for a symbol without a type, or
  // type_cells_not_saved.
  std::vector<int32_t> index;
  int32_t counter = 0;
  bool comparing = false;
};
type_cells_state state;


int32_t count_chain(const c_type_node* chain) {
  int32_t n = 0;
  for (const c_type_node* t = chain; t != nullptr; t = t->next) {
    ++n;
    // A prototype's parameters hang off the node itself and not off next, so they are added here.
    // One prototype node followed by one more node, with a single parameter of two nodes, gives 1
    // + 1 + (1 + 2) = 5 cells.
    if (t->kind == ctype_function && (t->node_flags & ctype_flag_prototype) != 0) {
      n += type_cells_count_params(t->params);
    }
  }
  return n;
}

// File-scope symbols (scope level 0) are saved when the routine uses them (bit 0 of the usage
// word, set by the library pass) or when they are functions; every other symbol always is.
bool symbol_saved(int32_t s) {
  const symbol_record* r = sym_fetch(s);
  // A constant's chain says what its spelling does not keep for the caller (0U is unsigned).
  return r->level != 0 || (r->pass_word_a & 1) != 0 || r->symbol_class == sym_class_external_function ||
         r->symbol_class == sym_class_function || r->symbol_class == sym_class_constant;
}

// There is no range check, so a number read from stored data has to pass cell_valid first. The
// reference is lost when next_cell grows the array.
type_node_cell& cell_at(int32_t n) { return state.cells[static_cast<size_t>(n - 1)]; }

// The next cell number; the array grows when a chain is flattened beyond the counted cells.
int32_t next_cell() {
  const int32_t n = ++state.counter;
  if (static_cast<size_t>(n) > state.cells.size()) state.cells.resize(static_cast<size_t>(n));
  return n;
}

bool cell_valid(int32_t n) { return n >= 1 && static_cast<size_t>(n) <= state.cells.size(); }

int32_t index_of(int32_t saved) {
  if (saved < 1 || static_cast<size_t>(saved) > state.index.size()) return type_cells_not_saved;
  return state.index[static_cast<size_t>(saved - 1)];
}

symbol_record* saved_symbol(int32_t n) {
  auto& symbols = expansion().saved.symbols;
  if (n < 1 || static_cast<size_t>(n) >= symbols.size()) return nullptr;
  return &symbols[static_cast<size_t>(n)];
}

std::string saved_name(int32_t n) {
  const auto& names = expansion().saved.names;
  return n >= 1 && static_cast<size_t>(n) < names.size() ? names[static_cast<size_t>(n)] : std::string();
}

int32_t translation_of(const symbol_record* r) { return static_cast<int32_t>(r->pass_word_b); }

// Reports a failed rebuild on the call statement and sets the failure flag.
void fail(int32_t message, int32_t saved) {
  expansion_state& e = expansion();
  e.failure = true;
  const std::string name = saved_name(saved);
  msg_report_stmt_p2(message, e.call_statement, cs(e.routine_name, e.name_length),
                     cs(name.c_str(), static_cast<int32_t>(name.size())));
}

}  // namespace

void type_cells_init() {
  state = type_cells_state{};
  state.initialised = true;
}

bool type_cells_initialised() { return state.initialised; }

void type_cells_release() { state = type_cells_state{}; }

std::vector<type_node_cell>& type_cells_cells() { return state.cells; }
std::vector<int32_t>& type_cells_index() { return state.index; }
int32_t type_cells_counter() { return state.counter; }
bool type_cells_comparing() { return state.comparing; }

int32_t type_cells_count_params(const c_type_node* first_entry) {
  int32_t n = 0;
  for (const c_type_node* e = first_entry; e != nullptr; e = e->next) n += 1 + count_chain(e->parameter_type);
  return n;
}

void type_cells_count_unit(int32_t& count, expression_node* conversions) {
  count = 0;
  // Chains of symbols that are not saved are counted too, as are those of the conversions, so the
  // array sized from this count can be larger than what type_cells_flatten_unit fills.
  for (int32_t s = 1; s <= sym_count(); ++s) count += count_chain(ctype_of_symbol(s, false));
  for (expression_node* c = conversions; c != nullptr; c = c->scratch0.node()) {
    count += count_chain(c->left.ctype());
  }
}

int32_t type_cells_flatten_chain(const c_type_node* chain) {
  if (chain == nullptr) return 0;
  // The number is taken before the rest of the chain is flattened, so a node comes ahead of what
  // follows it: three plain nodes starting from counter 0 become cells 1, 2 and 3, with word 6
  // holding 2, 3 and 0.
  const int32_t n = next_cell();
  type_node_cell cell;
  cell.words[0] = static_cast<int32_t>(chain->kind);
  cell.words[1] = static_cast<int32_t>(chain->qualifiers);
  // The bit-field node holds its width as a number, so word 2 is a plain copy for every kind.
  cell.words[2] = chain->tag_or_count;
  cell.words[3] = chain->typedef_symbol;
  cell.words[4] = static_cast<int32_t>(chain->handle_or_psect);
  cell.words[5] = static_cast<int32_t>(chain->node_flags);
  cell.words[6] = type_cells_flatten_chain(chain->next);
  if (chain->kind == ctype_function && (chain->node_flags & ctype_flag_prototype) != 0) {
    // Word 4 changes meaning for a prototype: the first parameter's cell replaces the handle, and
    // type_cells_rebuild_chain sets the handle to 0 in turn.
    cell.words[4] = type_cells_flatten_params(chain->params);
  }
  cell_at(n) = cell;  // after the inner flattenings, which may grow the array
  return n;
}

int32_t type_cells_flatten_params(const c_type_node* first_entry) {
  if (first_entry == nullptr) return 0;
  const int32_t n = next_cell();
  // The result is held in a local so that cell_at runs after the recursion, which may have moved
  // the array. A parameter entry uses word 2 for its type and word 6 for the next entry.
  const int32_t type = type_cells_flatten_chain(first_entry->parameter_type);
  cell_at(n).words[2] = type;
  const int32_t next = type_cells_flatten_params(first_entry->next);
  cell_at(n).words[6] = next;
  return n;
}

void type_cells_flatten_unit(expression_node* conversions) {
  int32_t count = 0;
  type_cells_count_unit(count, conversions);
  state.cells.assign(static_cast<size_t>(count), type_node_cell{});
  state.index.assign(static_cast<size_t>(sym_count()), 0);
  state.counter = 0;
  for (int32_t s = 1; s <= sym_count(); ++s) {
    int32_t& entry = state.index[static_cast<size_t>(s - 1)];
    if (!symbol_saved(s)) {
      entry = type_cells_not_saved;
    } else {
      entry = type_cells_flatten_chain(ctype_of_symbol(s, false));
    }
  }
}

c_type_node* type_cells_rebuild_chain(int32_t cell) {
  expansion_state& e = expansion();
  if (cell == 0 || e.failure) return nullptr;
  if (!cell_valid(cell)) {
    e.failure = true;
    return nullptr;
  }
  const type_node_cell c = cell_at(cell);
  c_type_node* node = ctype_new_node(true);
  node->kind = static_cast<std::uint32_t>(c.words[0]);
  node->qualifiers = static_cast<std::uint32_t>(c.words[1]);
  node->tag_or_count = c.words[2];
  node->typedef_symbol = c.words[3];
  node->handle_or_psect = c.words[4];
  node->node_flags = static_cast<std::uint32_t>(c.words[5]);
  switch (node->kind) {
    case ctype_struct:
    case ctype_union:
      // The tag is translated before its members are visited, because type_cells_rebuild_fields
      // goes by the translation words the members have by then.
      node->tag_or_count = get_new_symbol(c.words[2]);
      type_cells_rebuild_fields(c.words[2]);
      break;
    case ctype_enum:
      node->tag_or_count = get_new_symbol(c.words[2]);
      type_cells_rebuild_enumerators(c.words[2]);
      break;
    case ctype_function:
      if ((node->node_flags & ctype_flag_prototype) != 0) {
        node->handle_or_psect = 0;
        node->params = type_cells_rebuild_params(c.words[4]);
      }
      break;
    default: break;
  }
  if (!e.failure && c.words[3] > 0) node->typedef_symbol = get_new_symbol(c.words[3]);
  if (!e.failure && c.words[6] != 0) node->next = type_cells_rebuild_chain(c.words[6]);
  // After a failure the node may lack its next or its parameters, so the flag has to be tested
  // before the chain is attached to a symbol.
  return node;
}

c_type_node* type_cells_rebuild_params(int32_t cell) {
  expansion_state& e = expansion();
  if (cell == 0 || e.failure) return nullptr;
  if (!cell_valid(cell)) {
    e.failure = true;
    return nullptr;
  }
  const type_node_cell c = cell_at(cell);
  c_type_node* entry = ctype_new_node(true);
  // The rest of the list is rebuilt before this entry's own type, so symbols named by the last
  // parameter are requested first; the order of the list itself is kept.
  entry->next = type_cells_rebuild_params(c.words[6]);
  entry->parameter_type = type_cells_rebuild_chain(c.words[2]);
  return entry;
}

void type_cells_rebuild_fields(int32_t saved_tag) {
  const symbol_record* tag = saved_symbol(saved_tag);
  if (tag == nullptr) return;
  // A bounded walk: a saved member list is never longer than the saved symbol table.
  size_t guard = expansion().saved.symbols.size();
  for (int32_t m = tag->dims; m != 0 && guard-- > 0 && !expansion().failure;) {
    const symbol_record* member = saved_symbol(m);
    if (member == nullptr) break;
    const int32_t caller = translation_of(member);
    // Only a member whose caller number lies above the table limit gets a type here. For such a
    // member a missing cell is reported and ends the expansion.
    if (caller > ctype_table_limit()) {
      if (index_of(m) < 1) {
        fail(msg_field_not_saved, m);
        return;
      }
      c_type_node* chain = type_cells_rebuild_chain(index_of(m));
      if (!expansion().failure) ctype_set_for_symbol(caller, chain, false);
    }
    m = member->next_sym;
  }
}

void type_cells_rebuild_enumerators(int32_t saved_tag) {
  const symbol_record* tag = saved_symbol(saved_tag);
  if (tag == nullptr) return;
  size_t guard = expansion().saved.symbols.size();
  // The tag's rank leads to the first enumerator and last_sym to the next one; the guard ends a
  // list that loops.
  for (int32_t k = tag->rank; k != 0 && guard-- > 0 && !expansion().failure;) {
    const symbol_record* constant = saved_symbol(k);
    if (constant == nullptr) break;
    const int32_t caller = translation_of(constant);
    if (caller > ctype_table_limit()) {
      c_type_node* type = ctype_new_node(false);
      // The stored cell only decides the kind: without one the constant becomes an int, with one
      // it gets a single enum node that points at the caller's tag.
      if (index_of(k) < 1) {
        type->kind = ctype_int;
      } else {
        type->kind = ctype_enum;
        type->tag_or_count = translation_of(tag);
      }
      ctype_set_for_symbol(caller, type, false);
    }
    k = constant->last_sym;
  }
}

bool type_cells_has_typed_params(const c_type_node* function_type) {
  if (function_type == nullptr || (function_type->node_flags & ctype_flag_prototype) == 0 ||
      function_type->params == nullptr) {
    return false;
  }
  // The walk stops at the first entry without a type. Stopping at the head of the list gives
  // false; an untyped entry after a typed one, or a fully typed list, gives true.
  const c_type_node* e = function_type->params;
  while (e != nullptr && e->parameter_type != nullptr) e = e->next;
  return e == nullptr || e != function_type->params;
}

void type_cells_adjust_linkage(int32_t saved_symbol_number, int32_t caller_symbol) {
  const symbol_record* saved = saved_symbol(saved_symbol_number);
  const c_type_node* t = ctype_of_symbol(caller_symbol, true);
  if (saved == nullptr || t == nullptr) return;
  if ((t->node_flags & ctype_flag_handle) == 0 && (t->node_flags & ctype_flag_prototype) != 0 &&
      type_cells_has_typed_params(t) && (saved->cflags & cflag_static) != 0 &&
      (saved->cflags & cflag_extern) == 0) {
    symbol_record* r = sym_fetch(caller_symbol);
    r->cflags &= ~cflag_extern;
    sym_put(r);
  }
}

void type_cells_rebuild_unit() {
  expansion_state& e = expansion();
  // A comparison that failed in an earlier run leaves the loop with this flag still set, so it is
  // cleared on entry.
  state.comparing = false;
  const int32_t count = static_cast<int32_t>(state.index.size());
  for (int32_t n = 1; n <= count && !e.failure; ++n) {
    const int32_t entry = index_of(n);
    if (entry < 0) continue;
    symbol_record* saved = saved_symbol(n);
    if (saved == nullptr) break;
    // A file-scope symbol of the routine's file that the routine does not use stays out of the
    // caller (the library pass marked the used ones).
    if (saved->level == 0 && n != e.saved.own_symbol && saved->symbol_class != sym_class_function &&
        (saved->pass_word_a & usage_used) == 0) {
      continue;
    }
    int32_t r = 0;
    switch (saved->symbol_class) {
      case sym_class_function:
        e.saved.own_symbol = n;
        // The record reads as an external function while get_new_symbol and the functions it calls
        // look at it. The class is put back afterwards, whether or not the translation failed.
        saved->symbol_class = sym_class_external_function;
        r = get_new_symbol(n);
        saved->symbol_class = sym_class_function;
        break;
      case sym_class_default:
      case sym_class_dimension_record:
      case sym_class_structure:
      case sym_class_structure_field:
      // These are not requested on their own account. get_new_symbol would refuse a dimension
      // record, and a tag is translated when a chain that names it is rebuilt.
      case sym_class_enum_tag: break;
      case sym_class_constant:
        // With flag 0x20 set the offset word is used as a saved symbol number, and that symbol is
        // translated ahead of the constant.
        if ((saved->flags & 0x20) != 0) get_new_symbol(saved->offset);
        if (!e.failure) r = get_new_symbol(n);
        break;
      default: r = get_new_symbol(n); break;
    }
    if (e.failure || r <= 0 || entry <= 0) continue;
    const c_type_node* existing = ctype_of_symbol(r, false);
    if (existing != nullptr) {
      // A caller symbol that already has a type keeps it. The saved type is rebuilt just for the
      // comparison, and a difference is reported as a failure.
      state.comparing = true;
      const c_type_node* rebuilt = type_cells_rebuild_chain(entry);
      if (e.failure) break;
      if (ctype_differs(existing, rebuilt, true)) {
        fail(msg_global_type_mismatch, n);
        break;
      }
      state.comparing = false;
    } else {
      c_type_node* rebuilt = type_cells_rebuild_chain(entry);
      if (e.failure) break;
      ctype_set_for_symbol(r, rebuilt, false);
      // The dialect switch is taken as off: this system has no such switch.
      if (saved->symbol_class == sym_class_external_function) type_cells_adjust_linkage(n, r);
    }
  }
}

}  // namespace lor
