// Equivalence: equivalence headers and symbol-range property sets.
#include "ir/equivalence.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "foundation/type_code_names.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

struct chain_entry {
  int32_t group = 0;  // 0 for symbols outside groups
  int32_t next = 0;   // the next member of the group's chain; 0 ends it
};

struct equiv_state {
  bool initialised = false;
  dynarray_descriptor group_head;  // int32_t, groups 1..G
  dynarray_descriptor chain;       // chain_entry, symbols 1..N
  dynarray_descriptor offsets;     // int32_t, symbols 1..N
  // The range: R symbols from range_first on; always contiguous, so it is kept as its bounds.
  int32_t range_count = 0;
  int32_t range_first = 0;
  int32_t range_made_for = 0;  // the symbol count when the range was set
  bool range_made = false;
  // The property sets.
  bit_word* sets[range_set_count] = {};
  int32_t sets_made_for = 0;  // the R the sets were made for
  int32_t sets_words = 0;     // their capacity in words
  int32_t filled_first = 0;
  int32_t filled_last = 0;
  // The bits are computed when a set is first read after a fill: the kernel sets the range up
  // several times a unit, and most set-ups are never read, so an eager fill would cost the whole
  // file's symbol count on every unit.
  bool fill_pending = false;
  // Tracked positions per symbol 1..N at [n - 1]: 1 tracked, 0 not; empty when no map is kept.
  std::vector<std::uint8_t> tracked;
  bool tracking = false;
};
equiv_state st;

// The bits of the file-level symbols before the current unit (below its routine's symbol), kept
// from fill to fill across units, so that a fill costs the unit's own symbols and a word copy of
// the rest (the range then starts at symbol 1). A kept symbol keeps its bits while its number
// stays in the table (the table's low water mark tells which numbers were freed since); one whose
// answer may still change (a variable not yet address-taken, a pointer-based or expansion symbol)
// is in `recomputed` and filled afresh every time. The bits of the rest come from declarations,
// which later units do not change, and from the address-taken answer, which only grows within a
// file.
struct kept_fill_state {
  int32_t limit = 0;  // symbols 1 .. limit have their bits at positions 0 .. limit - 1 of `words`
  std::uint8_t pointer_switch = 0;
  std::array<std::vector<bit_word>, range_set_count> words;
  std::vector<int32_t> recomputed;  // ascending
};
kept_fill_state kept;

template <class T> T* element(const dynarray_descriptor& d, int32_t i) {
  if (d.addr == nullptr || i < d.lo || i > d.hi) return nullptr;
  return static_cast<T*>(d.addr) + (i - d.lo);
}

template <class T> void allocate_cleared(dynarray_descriptor& d, int32_t lo, int32_t hi) {
  const int32_t size = static_cast<int32_t>(sizeof(T));
  dynarray_allocate(d, size, lo, hi);
  for (int32_t i = lo; d.addr != nullptr && i <= hi; ++i) *element<T>(d, i) = T{};
}

int32_t group_count() { return sym_live_counts().equivalence_group_count; }

// The group of a member variable, 0 when the symbol is no member or its group lies outside the
// heads' range.
int32_t member_group(const symbol_record* r, bool by_flag_only) {
  if (r->symbol_class == sym_class_dimension_record) return 0;
  if (by_flag_only) {
    if ((r->flags & flag_equivalenced) == 0) return 0;
  } else if (r->symbol_class != sym_class_variable || ((r->flags & flag_equivalenced) == 0 && r->last_sym >= 0)) {
    return 0;
  }
  const std::uint32_t g = r->last_sym < 0 ? 0u - static_cast<std::uint32_t>(r->last_sym)
                                          : static_cast<std::uint32_t>(r->last_sym);
  if (g < 1 || g > static_cast<std::uint32_t>(st.group_head.hi)) return 0;
  return static_cast<int32_t>(g);
}

// Links member s (group g, offset o) into its group: as the new head when it starts before the
// head, when the group has none, or when it starts with the head and has flags bit 7; otherwise
// directly after the head.
void link_member(int32_t s, int32_t g, int32_t o, bool bit7, std::vector<int32_t>& head_offset) {
  int32_t* head = element<int32_t>(st.group_head, g);
  chain_entry* entry = element<chain_entry>(st.chain, s);
  if (head == nullptr || entry == nullptr) return;
  const int32_t h = *head;
  if (h != 0 && head_offset[static_cast<std::size_t>(g)] <= o &&
      !(o == head_offset[static_cast<std::size_t>(g)] && bit7)) {
    chain_entry* head_entry = element<chain_entry>(st.chain, h);
    *entry = chain_entry{g, head_entry->next};
    head_entry->next = s;
    return;
  }
  *entry = chain_entry{g, h};
  *head = s;
  head_offset[static_cast<std::size_t>(g)] = o;
}

void set_add(range_set_id id, int32_t i) {
  if (st.sets[id] != nullptr && i >= 0 && i < st.sets_words * 32) bitset_add(st.sets[id], i);
}

bool is_structure_object(const symbol_record* r) {
  return r->type == type_structure && r->symbol_class != sym_class_structure && r->symbol_class != sym_class_enum_tag;
}

void fill_one(int32_t i, int32_t s) {
  const symbol_record* r = sym_fetch(s);
  if (r->symbol_class == sym_class_dimension_record) return;
  const std::uint32_t f = r->flags, f2 = r->flags2;
  set_add(range_members, i);
  if (r->level == 0 || (r->cflags & (cflag_extern | cflag_static)) != 0 ||
      (r->shape == shape_array && r->rank == 0 && (f & flag_formal_parameter) != 0) || r->reserved19 != 0 ||
      r->reserved21 != 0)
    set_add(range_static, i);
  if ((f & flag_call_visible) != 0) set_add(range_bit7, i);
  if ((f & flag_formal_parameter) != 0) set_add(range_bit0, i);
  bool bit24 = (f & flag_volatile) != 0 || ((f2 & flags2_volatile_like) != 0 && (f & flag_volatile_exempt) == 0) ||
               (f & flag_pointer_based) != 0;
  if (!bit24 && is_structure_object(r) && r->shape != shape_array && r->struct_def >= 1 &&
      r->struct_def <= sym_count())
    bit24 = (sym_fetch(r->struct_def)->flags2 & flags2_has_descriptor) != 0;
  if (bit24) set_add(range_bit24, i);
  // The index value - 1 enters too, when it is an index of the range.
  if ((f & flag_pointer_based) != 0) {
    const int64_t k = static_cast<int64_t>(r->value) - 1;
    if (k >= 0 && k < st.range_count) set_add(range_bit24, static_cast<int32_t>(k));
  }
  if ((f & flag_pointer_based) != 0 || (f2 & flags2_aliased) != 0 || upcall::ptr_symbol_is_address_taken(s))
    set_add(range_addressed, i);
  if (r->shape == shape_array || is_structure_object(r)) set_add(range_aggregate, i);
}

// Whether the bits filled for the symbol at position i stay what they are while its number stays
// in the table: its address-taken answer is already "taken" or is never asked of a list (names
// that are no variables), and it sets no bit at another position.
bool bits_stay(int32_t i, int32_t s) {
  const symbol_record* r = sym_fetch(s);
  if ((r->flags & (flag_pointer_based | flag_expansion)) != 0) return false;
  if (st.sets[range_addressed] != nullptr && bitset_test(st.sets[range_addressed], i, st.sets_words)) return true;
  return sym_never_noted_address_taken(r) || r->symbol_class == sym_class_dimension_record;
}

void fill_all() {
  for (int32_t i = 0; i < st.range_count; ++i) fill_one(i, range_symbol(i));
}

// The fill of a range from symbol 1: the kept words, the kept symbols that are filled afresh, and
// every symbol above the kept ones; then the new symbols are kept.
void fill_from_kept() {
  const int32_t low = sym_take_low_water();
  if (kept.pointer_switch != switch_block.pointer_analysis_switch) {
    kept.limit = 0;
    kept.pointer_switch = switch_block.pointer_analysis_switch;
  }
  kept.limit = std::min({kept.limit, low, st.range_count});
  while (!kept.recomputed.empty() && kept.recomputed.back() > kept.limit) kept.recomputed.pop_back();
  const int32_t full_words = kept.limit / 32;
  const int32_t rest_bits = kept.limit % 32;
  for (int32_t id = 0; id < range_set_count; ++id) {
    bit_word* set = st.sets[id];
    const std::vector<bit_word>& w = kept.words[static_cast<std::size_t>(id)];
    if (set == nullptr) continue;
    std::copy(w.begin(), w.begin() + full_words, set);
    if (rest_bits != 0) set[full_words] = w[static_cast<std::size_t>(full_words)] & ((bit_word{1} << rest_bits) - 1);
  }
  for (const int32_t s : kept.recomputed) fill_one(s - 1, s);
  for (int32_t i = kept.limit; i < st.range_count; ++i) fill_one(i, i + 1);
  // Keep what was filled: a later fill truncates it to the numbers still in the table.
  const int32_t words = st.range_count / 32 + 1;
  for (int32_t id = 0; id < range_set_count; ++id) {
    std::vector<bit_word>& w = kept.words[static_cast<std::size_t>(id)];
    w.resize(static_cast<std::size_t>(words));
    if (st.sets[id] != nullptr) std::copy(st.sets[id], st.sets[id] + words, w.begin());
  }
  // Kept are the symbols below the unit's routine, the file level before the unit: phases change
  // the unit's own symbols (a scalar expanded into an array), never those.
  const int32_t file_level = std::clamp(symtab_cells().c_layer_marks[0] - 1, 0, st.range_count);
  for (int32_t i = kept.limit; i < file_level; ++i)
    if (!bits_stay(i, i + 1)) kept.recomputed.push_back(i + 1);
  kept.limit = std::max(kept.limit, file_level);
}

}  // namespace

modrecur_counts_type modrecur_counts;

bool sym_never_noted_address_taken(const symbol_record* r) {
  if ((r->cflags & cflag_typedef) != 0) return true;
  switch (r->symbol_class) {
    case sym_class_function:
    case sym_class_external_function:
    case sym_class_intrinsic:
    case sym_class_label:
    case sym_class_structure:
    case sym_class_enum_tag: return true;
    default: return false;
  }
}

// --- Headers. ---

void equiv_headers_alloc() {
  const int32_t groups = group_count();
  if (groups <= 0) return;
  equiv_headers_free();
  const int32_t n = sym_count();
  allocate_cleared<int32_t>(st.group_head, 1, groups);
  allocate_cleared<chain_entry>(st.chain, 1, n);
  allocate_cleared<int32_t>(st.offsets, 1, n);
  equiv_headers_fill();
}

void equiv_headers_free() {
  dynarray_free(st.group_head);
  dynarray_free(st.chain);
  dynarray_free(st.offsets);
}

void equiv_headers_fill() {
  if (group_count() <= 0) return;
  if (st.group_head.addr == nullptr) {
    msg_report_p1(msg_internal_error, cs("equiv_header not allocated"));
    return;
  }
  if (st.chain.addr == nullptr) {
    msg_report_p1(msg_internal_error, cs("equiv_chain not allocated"));
    return;
  }
  for (int32_t g = st.group_head.lo; g <= st.group_head.hi; ++g) *element<int32_t>(st.group_head, g) = 0;
  for (int32_t s = st.chain.lo; s <= st.chain.hi; ++s) *element<chain_entry>(st.chain, s) = chain_entry{};
  for (int32_t s = st.offsets.lo; s <= st.offsets.hi; ++s) *element<int32_t>(st.offsets, s) = 0;
  std::vector<int32_t> head_offset(static_cast<std::size_t>(st.group_head.hi) + 1, 0);
  const int32_t last = int_min(sym_count(), st.chain.hi);
  for (int32_t s = 1; s <= last; ++s) {
    const symbol_record* r = sym_fetch(s);
    const int32_t g = member_group(r, false);
    if (g == 0) continue;
    if (int32_t* o = element<int32_t>(st.offsets, s)) *o = r->offset;
    link_member(s, g, r->offset, (r->flags & flag_call_visible) != 0, head_offset);
  }
}

void equiv_setup_offsets() {
  const int32_t groups = group_count();
  if (groups <= 0) return;
  if (st.group_head.addr == nullptr || st.chain.addr == nullptr || st.offsets.addr == nullptr ||
      st.group_head.hi != groups) {
    equiv_headers_free();
    equiv_headers_alloc();
    return;
  }
  const int32_t n = sym_count();
  const int32_t old_last = st.chain.hi;
  if (old_last >= n) return;
  // Grow the chain and offsets to the new count, keeping every old entry.
  dynarray_descriptor old_chain = st.chain, old_offsets = st.offsets;
  st.chain = dynarray_descriptor{};
  st.offsets = dynarray_descriptor{};
  allocate_cleared<chain_entry>(st.chain, 1, n);
  allocate_cleared<int32_t>(st.offsets, 1, n);
  for (int32_t s = 1; s <= old_last; ++s) {
    *element<chain_entry>(st.chain, s) = *element<chain_entry>(old_chain, s);
    *element<int32_t>(st.offsets, s) = *element<int32_t>(old_offsets, s);
  }
  dynarray_free(old_chain);
  dynarray_free(old_offsets);
  std::vector<int32_t> head_offset(static_cast<std::size_t>(groups) + 1, 0);
  for (int32_t g = 1; g <= groups; ++g) {
    const int32_t h = *element<int32_t>(st.group_head, g);
    if (h >= 1 && h <= n) head_offset[static_cast<std::size_t>(g)] = sym_fetch(h)->offset;
  }
  for (int32_t s = old_last + 1; s <= n; ++s) {
    const symbol_record* r = sym_fetch(s);
    const int32_t g = member_group(r, true);
    if (g == 0) continue;
    *element<int32_t>(st.offsets, s) = r->offset;
    link_member(s, g, r->offset, (r->flags & flag_call_visible) != 0, head_offset);
  }
}

int32_t equiv_group_head(int32_t group) {
  const int32_t* h = element<int32_t>(st.group_head, group);
  return h != nullptr ? *h : 0;
}
int32_t equiv_chain_group(int32_t symbol) {
  const chain_entry* e = element<chain_entry>(st.chain, symbol);
  return e != nullptr ? e->group : 0;
}
int32_t equiv_chain_next(int32_t symbol) {
  const chain_entry* e = element<chain_entry>(st.chain, symbol);
  return e != nullptr ? e->next : 0;
}
int32_t equiv_member_offset(int32_t symbol) {
  const int32_t* o = element<int32_t>(st.offsets, symbol);
  return o != nullptr ? *o : 0;
}
int32_t equiv_chain_extent() { return st.chain.addr != nullptr ? st.chain.hi : 0; }
int32_t equiv_head_extent() { return st.group_head.addr != nullptr ? st.group_head.hi : 0; }

// --- The range. ---

void equiv_range_set(int32_t first, int32_t last) {
  equiv_range_free();
  const int32_t n = sym_count();
  if (first == 0) first = 1;
  if (last == 0) last = n;
  const int64_t r = static_cast<int64_t>(last) - first + 1;
  st.range_count = r > INT32_MAX ? 0 : static_cast<int32_t>(r);
  if (st.range_count <= 0) return;
  st.range_first = first;
  st.range_made_for = n;
  st.range_made = true;
}

void equiv_range_free() {
  st.range_made = false;
  st.range_first = 0;
}

void equiv_range_clear() { st.range_count = 0; }

int32_t range_count() { return st.range_count; }
int32_t range_first_symbol() { return range_symbol(0); }
int32_t range_symbol(int32_t index) {
  if (!st.range_made || index < 0 || index >= st.range_count) return 0;
  return st.range_first + index;
}
int32_t range_index(int32_t symbol) {
  if (!st.range_made || symbol < st.range_first || symbol < 1 || symbol > sym_count()) return 0;
  const int64_t i = static_cast<int64_t>(symbol) - st.range_first;
  return i < st.range_count ? static_cast<int32_t>(i) : 0;
}

void range_track_begin(bool all) {
  st.tracked.assign(static_cast<std::size_t>(sym_count() > 0 ? sym_count() : 0), all ? 1 : 0);
  st.tracking = true;
}

void range_track(int32_t symbol) {
  if (!st.tracking || symbol < 1) return;
  if (static_cast<std::size_t>(symbol) > st.tracked.size()) st.tracked.resize(static_cast<std::size_t>(symbol), 0);
  st.tracked[static_cast<std::size_t>(symbol) - 1] = 1;
}

int32_t range_position(int32_t symbol) {
  if (!st.range_made || symbol < st.range_first || symbol < 1) return -1;
  const int64_t i = static_cast<int64_t>(symbol) - st.range_first;
  if (i >= st.range_count) return -1;
  if (st.tracking &&
      (static_cast<std::size_t>(symbol) > st.tracked.size() || st.tracked[static_cast<std::size_t>(symbol) - 1] == 0))
    return -1;
  return static_cast<int32_t>(i);
}

bool range_tracking() { return st.tracking; }

void range_track_end() {
  st.tracked.clear();
  st.tracking = false;
}

// --- The property sets. ---

void range_sets_alloc() {
  range_sets_free();
  st.sets_made_for = st.range_count;
  if (st.range_count <= 0) return;
  st.sets_words = st.range_count / 32 + 1;
  const auto bytes = static_cast<std::uint32_t>(st.sets_words) * static_cast<std::uint32_t>(sizeof(bit_word));
  for (bit_word*& set : st.sets) {
    heap_allocate_permanent(set, bytes);
    bitset_clear(set, st.sets_words);
  }
}

void range_sets_free() {
  st.fill_pending = false;
  for (bit_word*& set : st.sets) heap_free_permanent(set);
  st.sets_words = 0;
}

void range_sets_fill() {
  st.fill_pending = false;
  if (st.range_count <= 0 || !st.range_made) {
    st.filled_first = st.filled_last = 0;
    return;
  }
  st.filled_first = range_symbol(0);
  st.filled_last = range_symbol(st.range_count - 1);
  st.fill_pending = true;
}

const bit_word* range_property_set(range_set_id id) {
  if (id < 0 || id >= range_set_count) return nullptr;
  if (st.fill_pending) {
    st.fill_pending = false;
    for (bit_word* set : st.sets)
      if (set != nullptr) bitset_clear(set, st.sets_words);
    // The range of the whole table starts at symbol 1 and only there the kept bits apply.
    if (st.range_first == 1 && st.range_count <= sym_count())
      fill_from_kept();
    else
      fill_all();
  }
  return st.sets[id];
}
int32_t range_sets_words() { return st.sets_words; }
int32_t range_sets_filled_first() { return st.filled_first; }
int32_t range_sets_filled_last() { return st.filled_last; }

void equiv_setup_all() {
  const int32_t n = sym_count();
  if (n == 0) return;
  if (group_count() > 0 && st.group_head.addr == nullptr) equiv_headers_alloc();
  bool must_fill = false;
  bool any_missing = false;
  for (const bit_word* set : st.sets) any_missing = any_missing || set == nullptr;
  if (any_missing) {
    range_sets_free();
    range_sets_alloc();
    must_fill = true;
  }
  if (!st.range_made || st.range_made_for < n) {
    equiv_range_free();
    equiv_range_set(0, 0);
  }
  if (st.range_count == st.sets_made_for) {
    if (range_symbol(0) != st.filled_first || range_symbol(st.range_count - 1) != st.filled_last) must_fill = true;
  } else {
    range_sets_free();
    range_sets_alloc();
    must_fill = true;
  }
  if (must_fill) {
    if (st.range_count / 32 + 1 > st.sets_words) {
      range_sets_free();
      range_sets_alloc();
    }
    range_sets_fill();
  }
}

void equiv_module_init() {
  st = equiv_state{};
  st.initialised = true;
}

bool equiv_initialised() { return st.initialised; }

void modrecur_counts_init() {
  modrecur_counts.initialised = true;
  modrecur_counts.table_counts[0] = 0;
  modrecur_counts.table_counts[1] = 0;
}

void equiv_kept_bits_forget() { kept = kept_fill_state{}; }

void equiv_module_reset() {
  st = equiv_state{};
  kept = kept_fill_state{};
  modrecur_counts = modrecur_counts_type{};
}

}  // namespace lor
