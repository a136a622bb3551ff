/*
 * Decides whether a saved tag and a caller's tag describe the same type, and records the pairing.
 * The tests walk both member lists side by side, reading the saved side from the saved tables and
 * the caller's side from the live symbol table. The mapping functions walk the same lists and
 * write the caller's symbol numbers into pass_word_b of the saved records. They compare nothing,
 * so the matching test has to succeed first.
 */
#include "ipa/data_structure.hpp"

#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/type_cells.hpp"
#include "ipa/symbol_translation.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

bool initialised = false;

// Finds the caller's symbol of the same name in the given name space; a saved symbol without a
// name gives 0.
int32_t lookup(int32_t saved, int32_t name_space) {
  int32_t length = 0;
  const char* name = symbol_translation_saved_name(saved, length);
  int32_t number = 0;
  return length > 0 ? sym_lookup_text(cs(name, length), number, length, name_space) : 0;
}

// A bounded walk over both member lists: no saved list is longer than the saved table.
template <class Step> bool walk(int32_t saved, int32_t caller, int32_t saved_next, int32_t caller_next, Step step) {
  size_t guard = expansion().saved.symbols.size() + 1;
  while (saved != 0 && guard-- > 0) {
    const symbol_record* s = symbol_translation_saved_symbol(saved);
    // Stops as soon as the caller's list is the shorter one or the step rejects a pair.
    if (s == nullptr || caller == 0 || !step(saved, *s, caller)) return false;
    const symbol_record* c = sym_fetch(caller);
    // The value 29 follows next_sym, as structure members do; the enumeration callers pass 27 and
    // follow last_sym.
    saved = saved_next == 29 ? s->next_sym : s->last_sym;
    caller = caller_next == 29 ? c->next_sym : c->last_sym;
  }
  // The caller's list must end here too: saved members a, b against a, b, c leave c over and fail.
  return caller == 0;
}

struct bounds {
  std::vector<bound_pair> pairs = std::vector<bound_pair>(bound_pairs_per_record * 4);
  int32_t count = 0;
};

void saved_bounds(int32_t field, bounds& b) {
  bound_pair_list list{static_cast<int32_t>(b.pairs.size()), b.pairs.data()};
  const bool had = expansion().failure;
  // A failed collection may leave a count behind, so it is reset to 0 and read as "no pairs".
  if (!symbol_translation_collect_bounds(field, list, b.count)) b.count = 0;
  expansion().failure = had;  // a field without pairs is no failure here
  // The count may exceed the room offered; cutting it keeps later indexing inside the vector.
  if (b.count > list.count) b.count = list.count;
}

void caller_bounds(int32_t field, bounds& b) {
  bound_pair_list list{static_cast<int32_t>(b.pairs.size()), b.pairs.data()};
  sym_get_bounds(field, list, b.count);
  if (b.count > list.count) b.count = list.count;
}

bool integer_value(const symbol_record* r, int32_t& v) {
  // A bound whose value is not known as a constant cannot be compared and makes the test fail.
  if (r == nullptr || (r->flags & flag_value_known) == 0) return false;
  v = r->value;
  return true;
}

// The saved field's type cells against the caller field's C type, node by node: kinds and array
// counts. A C array member keeps its size only there (its rank is 0), so int a[10] and int a[11]
// differ only here.
bool same_field_chain(int32_t saved_field, int32_t caller_field) {
  const auto& index = type_cells_index();
  const auto& cells = type_cells_cells();
  // A field without recorded cells raises no objection here; the other comparisons decide.
  if (saved_field < 1 || static_cast<size_t>(saved_field) > index.size()) return true;
  int32_t cell = index[static_cast<size_t>(saved_field - 1)];
  if (cell < 1) return true;
  const c_type_node* t = ctype_of_symbol(caller_field, false);
  // Both chains advance one node per turn, and the guard ends the loop should the cells form a
  // ring. Word 0 of a cell is the kind, word 2 the array count and word 6 the number of the next
  // cell, counted from 1.
  for (size_t guard = cells.size() + 1; cell >= 1 && t != nullptr && guard-- > 0; t = t->next) {
    if (static_cast<size_t>(cell) > cells.size()) return false;
    const type_node_cell& c = cells[static_cast<size_t>(cell - 1)];
    if (c.words[0] != static_cast<int32_t>(t->kind) || (t->kind == ctype_array && c.words[2] != t->tag_or_count)) {
      return false;
    }
    cell = c.words[6];
  }
  // Both chains must end together, so a pointer to int does not match a plain int.
  return cell < 1 && t == nullptr;
}

}  // namespace

void data_structure_init() { initialised = true; }
bool data_structure_initialised() { return initialised; }
void data_structure_clear_initialised() { initialised = false; }

bool data_structure_same_bound(int32_t b, int32_t d) {
  // Starting both values at 1 covers missing bounds: no saved bound against a caller's bound of 1
  // is equal, against 0 it is not.
  int32_t x = 1, y = 1;
  if (b != 0 && !integer_value(symbol_translation_saved_symbol(b), x)) return false;
  if (d != 0 && !integer_value(sym_fetch(d), y)) return false;
  return x == y;
}

bool data_structure_same_bounds(int32_t saved_field, int32_t caller_field) {
  bounds s, c;
  saved_bounds(saved_field, s);
  caller_bounds(caller_field, c);
  // The caller's count rules the loop. Saved pairs beyond it are not looked at, so callers compare
  // the ranks first.
  for (int32_t i = 0; i < c.count; ++i) {
    const bound_pair sp = i < s.count ? s.pairs[static_cast<size_t>(i)] : bound_pair{};
    if (!data_structure_same_bound(sp.lower, c.pairs[static_cast<size_t>(i)].lower) ||
        !data_structure_same_bound(sp.upper, c.pairs[static_cast<size_t>(i)].upper)) {
      return false;
    }
  }
  return true;
}

bool data_structure_struct_inlinable(int32_t saved_tag, int32_t caller_tag) {
  const symbol_record* s = symbol_translation_saved_symbol(saved_tag);
  if (s == nullptr) return false;
  return walk(s->dims, sym_fetch(caller_tag)->dims, 29, 29, [](int32_t m, const symbol_record& sm, int32_t cm) {
    // The name must lead to the very member at this position, so the same names in another order
    // fail.
    if (lookup(m, ns_fields) != cm) return false;
    const symbol_record c = *sym_fetch(cm);
    // The nested tag is looked up by name in the caller's scopes and must itself pass the whole
    // test.
    if (sm.struct_def > 0) {
      const int32_t tag = lookup(sm.struct_def, ns_tags);
      if (tag == 0 || !data_structure_struct_inlinable(sm.struct_def, tag)) return false;
    }
    if (sm.symbol_class != c.symbol_class || sm.type != c.type || sm.shape != c.shape) return false;
    if (sm.symbol_class == sym_class_structure_field) {
      // Rank and type chain come before the bounds, which are read only if the caller's field has
      // any.
      if (sm.rank != c.rank || !same_field_chain(m, cm)) return false;
      if (c.dims > 0 && !data_structure_same_bounds(m, cm)) return false;
    }
    return true;
  });
}

bool data_structure_enum_inlinable(int32_t saved_tag, int32_t caller_tag) {
  const symbol_record* s = symbol_translation_saved_symbol(saved_tag);
  if (s == nullptr) return false;
  // The constants hang off the tag's rank word and are linked through last_sym, hence 27.
  return walk(s->rank, sym_fetch(caller_tag)->rank, 27, 27, [](int32_t k, const symbol_record& sk, int32_t ck) {
    const symbol_record* c = sym_fetch(ck);
    return lookup(k, ns_ordinary) == ck && sk.symbol_class == c->symbol_class && sk.type == c->type &&
           sk.shape == c->shape;
  });
}

void data_structure_map_field_bounds(int32_t saved_field, int32_t caller_field) {
  bounds s, c;
  saved_bounds(saved_field, s);
  caller_bounds(caller_field, c);
  for (int32_t i = 0; i < s.count && i < c.count; ++i) {
    const bound_pair sp = s.pairs[static_cast<size_t>(i)];
    // A missing bound has no saved record to write to, so it is skipped.
    if (symbol_record* r = symbol_translation_saved_symbol(sp.lower)) r->pass_word_b = c.pairs[static_cast<size_t>(i)].lower;
    if (symbol_record* r = symbol_translation_saved_symbol(sp.upper)) r->pass_word_b = c.pairs[static_cast<size_t>(i)].upper;
  }
}

void data_structure_map_struct(int32_t saved_tag, int32_t caller_tag) {
  symbol_record* s = symbol_translation_saved_symbol(saved_tag);
  if (s == nullptr) return;
  s->pass_word_b = caller_tag;
  walk(s->dims, sym_fetch(caller_tag)->dims, 29, 29, [](int32_t m, const symbol_record& sm, int32_t cm) {
    // Each saved member now translates to the caller's member at the same position; the step
    // returns true throughout, so the walk runs to the end of the lists.
    symbol_translation_saved_symbol(m)->pass_word_b = cm;
    const symbol_record c = *sym_fetch(cm);
    // Uses the caller member's own tag instead of a new lookup by name.
    if (sm.struct_def > 0 && c.struct_def > 0) data_structure_map_struct(sm.struct_def, c.struct_def);
    if (sm.symbol_class == sym_class_structure_field && sm.dims > 0) data_structure_map_field_bounds(m, cm);
    return true;
  });
}

void data_structure_map_enum(int32_t saved_tag, int32_t caller_tag) {
  symbol_record* s = symbol_translation_saved_symbol(saved_tag);
  if (s == nullptr) return;
  s->pass_word_b = caller_tag;
  walk(s->rank, sym_fetch(caller_tag)->rank, 27, 27, [](int32_t k, const symbol_record&, int32_t ck) {
    symbol_translation_saved_symbol(k)->pass_word_b = ck;
    return true;
  });
}

}  // namespace lor
