/*
 * Makes up unique names for symbols that have none, and lays out array bounds in chained dimension
 * records. Naming starts from either the whole-table pass or a single-symbol request; both prefer
 * the name of the symbol a copy came from and fall back to a prefix with a counter. Candidates are
 * tested against a bit mask of name spaces, and the first free one is entered in the name table
 * with the symbol number as its value. The counters, the label number and the highest rank seen
 * live in one static state object, which set-up resets as a whole. Bounds can be stored only once
 * the rank call has built the records that hold them.
 */
#include "ir/sym_names.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "foundation/name_table.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "ir/sym_scopes.hpp"

namespace lor {
namespace {

// The generated-name counters; "st" and "ss" share one.
enum counter_index : int32_t {
  counter_bb, counter_ll, counter_ei, counter_qi, counter_hi, counter_ii, counter_di, counter_rr, counter_dd,
  counter_qr, counter_cc, counter_dc, counter_qc, counter_pp, counter_st_ss, counter_aa, counter_ff, counter_ee,
  counter_count
};

// The label counter starts at 1 and is incremented before use, so the first label tried is l2. The
// prefix counters start at 0, so their first number is 1.
struct names_state {
  int32_t counters[counter_count] = {};
  int32_t label_counter = 1;
  int32_t highest_rank_seen = 1;
};
names_state st;

// Goes through unsigned arithmetic because overflow of a signed integer is undefined. The callers
// print the result as unsigned, so numbers go on past 2147483647 instead of turning negative.
int32_t wrapping_increment(int32_t v) { return static_cast<int32_t>(static_cast<std::uint32_t>(v) + 1u); }

struct type_prefix {
  counter_index counter;
  const char* prefix;
};

// Types listed together draw from one counter: char and long long both count under qi, and all the
// logical types under ll. A type without a case gets aa.
type_prefix prefix_for_type(int32_t type_code) {
  switch (type_code) {
    case type_bit: return {counter_bb, "bb"};
    case type_logical_default: case type_logical1: case type_logical2: case type_logical: case type_logical8:
      return {counter_ll, "ll"};
    case type_integer_default: return {counter_ei, "ei"};
    case type_char: case type_long_long: return {counter_qi, "qi"};
    case type_short: return {counter_hi, "hi"};
    case type_int: return {counter_ii, "ii"};
    case type_long: return {counter_di, "di"};
    case type_float: return {counter_rr, "rr"};
    case type_double: return {counter_dd, "dd"};
    case type_long_double: return {counter_qr, "qr"};
    case type_complex_float: return {counter_cc, "cc"};
    case type_complex_double: return {counter_dc, "dc"};
    case type_complex_long_double: return {counter_qc, "qc"};
    case type_pointer: return {counter_pp, "pp"};
    case type_structure: return {counter_st_ss, "st"};
    default: return {counter_aa, "aa"};
  }
}

// An index outside the tables gives an empty mask, which adds nothing when or-ed in and avoids a
// shift by an invalid amount.
std::uint32_t space_bit(int32_t name_space) {
  return name_space >= 0 && name_space < nt_table_count ? std::uint32_t{1} << name_space : 0;
}

std::uint32_t visibility_of(int32_t name_space) {
  return name_space >= 0 && name_space < nt_table_count ? symtab_cells().visibility_mask[name_space] : 0;
}

// A name is taken when a name space of the mask binds it; an empty text is never free.
bool name_taken(const char* text, int32_t length, std::uint32_t mask) {
  if (length < 1) return true;
  for (int32_t t = 0; t < nt_table_count; ++t)
    if ((mask & (std::uint32_t{1} << t)) != 0 && nt_lookup(text, length, t) != 0) return true;
  return false;
}

// The length is reported before the name is entered, as it is for labels, so the symbol table's
// record of name lengths takes in generated names too.
int32_t enter_name(const std::string& name, int32_t name_space, int32_t number) {
  const auto length = static_cast<int32_t>(name.size());
  sym_note_name_length(length);
  return NTBENM(name.data(), length, name_space, number);
}

// Reads the name into a buffer of the usual size first. When the length reported is larger than
// that, the buffer is enlarged to it and the name is read again, so a long name is not cut.
std::string name_text(const symbol_record& r) {
  std::string text(static_cast<std::size_t>(sym_name_buffer_length()), ' ');
  int32_t length = 0;
  NTBGNM(r.name, text.data(), static_cast<int32_t>(text.size()), length);
  if (length > static_cast<int32_t>(text.size())) {
    text.assign(static_cast<std::size_t>(length), ' ');
    NTBGNM(r.name, text.data(), length, length);
  }
  text.resize(static_cast<std::size_t>(std::max(length, int32_t{0})));
  return text;
}

// The root of the copy chain from start (the first symbol whose origin is 0); 0 for none.
int32_t root_of(int32_t start) {
  int32_t s = start;
  // The step limit, taken from the symbol count, ends the walk even if the origins form a cycle.
  for (int32_t steps = 0; s != 0 && steps <= sym_count(); ++steps) {
    const int32_t origin = sym_fetch(s)->origin;
    if (origin == 0) return s;
    s = origin;
  }
  return s;
}

// The named root of the copy chain from start, or 0.
int32_t named_root(int32_t start) {
  const int32_t root = root_of(start);
  // A negative name means unnamed or only marked for naming, so a root still waiting for its own
  // name does not lend one to its copies.
  return root != 0 && sym_fetch(root)->name >= 0 ? root : 0;
}

// A name made from the root's name with the counter given.
int32_t name_from_root(int32_t root, int32_t& counter, int32_t number, int32_t name_space) {
  const std::string prefix = name_text(*sym_fetch(root));
  int32_t handle = name_none;
  sym_gen_name(counter, cs(prefix.data(), static_cast<int32_t>(prefix.size())), handle, number, name_space);
  return handle;
}

// Where the copy chain of a symbol starts: its origin, or the structure definition of a
// structure-typed symbol without one; 0 for none.
int32_t copy_chain_start(const symbol_record& r) {
  return r.origin != 0 ? r.origin : r.type == type_structure ? r.struct_def : 0;
}

// A name after the named root of the chain from start, or name_none when the root has no name.
// Numbering goes on from the root's own count (its pass_word_a, written back), or starts afresh.
int32_t name_after_root(int32_t start, int32_t number, int32_t name_space, bool count_on) {
  const int32_t root = named_root(start);
  if (root == 0) return name_none;
  // Without count_on the search starts at 1 on each call and relies on taken names being skipped:
  // with _Lx1 in use the result is _Lx2. With it, the next search resumes after the last number
  // used for this root.
  int32_t counter = count_on ? static_cast<int32_t>(sym_fetch(root)->pass_word_a) : 0;
  const int32_t handle = name_from_root(root, counter, number, name_space);
  if (count_on) sym_fetch(root)->pass_word_a = counter;
  return handle;
}

// Expects a handle already entered in the name table. The previous-binding link is cleared along
// with the name change, and the record is then stored.
void give_name(symbol_record& r, int32_t handle) {
  r.name = handle;
  r.prev_binding = 0;
  sym_put(&r);
}

int32_t name_by_prefix(counter_index counter, const char* prefix, int32_t number, int32_t name_space) {
  int32_t handle = name_none;
  sym_gen_name(st.counters[counter], cs(prefix), handle, number, name_space);
  return handle;
}

// The first free candidate, stepping the decimal suffix after the base like an odometer.
bool suffix_search_once(counted_string base, int32_t base_length, int32_t max_len, std::uint32_t mask, char* result,
                        int32_t& result_length) {
  if (base_length > max_len) return false;
  std::string work(static_cast<std::size_t>(max_len), ' ');
  // The copy is held to the base's real length. If base_length is larger, the remaining positions
  // stay blank and count as part of the name.
  const int32_t copied = std::clamp(std::min(base_length, base.length()), int32_t{0}, max_len);
  std::copy(base.addr, base.addr + copied, work.begin());
  int32_t length = base_length;
  for (;;) {
    if (!name_taken(work.data(), length, mask)) {
      std::copy(work.begin(), work.begin() + length, result);
      result_length = length;
      return true;
    }
    // Trailing nines are skipped to find the digit to raise. With base x, x19 raises the 1 and
    // zeroes the rest, giving x20. For x9 no digit is left to raise, so the suffix grows to x10.
    // The bare base has no suffix yet and becomes x1.
    int32_t i = length - 1;
    while (i >= base_length && work[static_cast<std::size_t>(i)] == '9') --i;
    if (i >= base_length) {
      ++work[static_cast<std::size_t>(i)];
      for (int32_t j = i + 1; j < length; ++j) work[static_cast<std::size_t>(j)] = '0';
    } else {
      // Every suffix of the current width has been tried by now, so reaching the length limit
      // means this base has no free name left.
      if (length + 1 > max_len) return false;
      work[static_cast<std::size_t>(base_length)] = '1';
      for (int32_t j = base_length + 1; j <= length; ++j) work[static_cast<std::size_t>(j)] = '0';
      ++length;
    }
  }
}

}  // namespace

int32_t sym_name_length_limit() { return std::max(switch_block.name_length, sym_name_buffer_length()); }

void sym_gen_name(int32_t& counter, counted_string prefix, int32_t& handle, int32_t number, int32_t name_space) {
  std::string head = "_L";
  head.append(prefix.addr, static_cast<std::size_t>(std::max(prefix.length(), int32_t{0})));
  const auto head_length = static_cast<int32_t>(head.size());
  const int32_t limit = sym_name_length_limit();
  // Name spaces 0 and 1 are checked whatever the target is, together with the target itself and
  // the spaces its visibility mask lists. A generated name therefore cannot coincide with a name
  // bound in any of them.
  const std::uint32_t mask = space_bit(0) | space_bit(1) | space_bit(name_space) | visibility_of(name_space);
  std::string candidate;
  do {
    counter = wrapping_increment(counter);
    char digits[16];
    const int count = std::snprintf(digits, sizeof digits, "%u", static_cast<std::uint32_t>(counter));
    // Room for the digits is set aside first and the head takes what is left. With a limit of 8,
    // head _Lalpha and counter 12, six head characters remain and the name is _Lalph12. Cut heads
    // can collide, which the name_taken loop settles by moving to the next number.
    const int32_t n = std::clamp(std::min(limit - count, head_length), int32_t{0}, head_length);
    candidate.assign(head, 0, static_cast<std::size_t>(n));
    candidate.append(digits, static_cast<std::size_t>(count));
  } while (name_taken(candidate.data(), static_cast<int32_t>(candidate.size()), mask));
  handle = enter_name(candidate, name_space, number);
}

void sym_gen_name_for_type(int32_t& handle, int32_t type_code, int32_t number) {
  const type_prefix p = prefix_for_type(type_code);
  handle = name_by_prefix(p.counter, p.prefix, number, ns_ordinary);
}

void sym_gen_counters_reset() { std::fill(std::begin(st.counters), std::end(st.counters), 0); }

// Works in two passes. The first marks the unnamed symbols reachable from the current scope
// outward; the second names the marked ones in ascending symbol number, so the numbering does not
// depend on the order of the scope chains.
void sym_name_unnamed() {
  sym_new_generation(0, 0, 0);  // every root's pass_word_a starts at 0
  sym_gen_counters_reset();
  const int32_t kept = symtab_cells().kept_symbol_count;
  for (scope_record* s = current_scope(); s != nullptr; s = s->parent) {
    // Symbols numbered up to kept_symbol_count are left alone, and the walk of a chain ends at the
    // first of them.
    for (int32_t n = s->chain_head; n > kept;) {
      symbol_record* r = sym_fetch(n);
      const int32_t c = r->symbol_class;
      if (r->name < 0 && c != sym_class_bank && c != sym_class_dimension_record && c != sym_class_structure_field)
        r->name = name_marked;
      n = r->scope_next;
    }
  }
  for (int32_t n = kept + 1; n <= sym_count(); ++n) {
    symbol_record* r = sym_fetch(n);
    // Lets only marked symbols through, which needs name_marked to be below name_none. Symbols
    // that have a name, or that were not reached by the first pass, are skipped.
    if (r->name >= name_none) continue;
    int32_t handle = name_none;
    switch (r->symbol_class) {
      case sym_class_label:
        handle = sym_enter_free_label_name(n);
        break;
      case sym_class_dimension_record:
        continue;
      case sym_class_structure:
      case sym_class_enum_tag:
        handle = name_after_root(r->origin, n, ns_tags, true);
        if (handle == name_none)
          handle = r->symbol_class == sym_class_enum_tag ? name_by_prefix(counter_ee, "ee", n, ns_tags)
                                                          : name_by_prefix(counter_st_ss, "ss", n, ns_tags);
        break;
      default:
        // A root with a lower number has already been named in this loop, so its copies can build
        // on its new name. If the root is still only marked, the copy is named by its type.
        handle = name_after_root(copy_chain_start(*r), n, ns_ordinary, true);
        if (handle == name_none) sym_gen_name_for_type(handle, r->type, n);
        break;
    }
    give_name(*r, handle);
  }
}

symbol_record* sym_ensure_name(int32_t number) {
  symbol_record* r = sym_fetch(number);
  // An existing name is returned untouched, so repeated calls for one symbol give the same name
  // and use up no counter value.
  if (r->name >= 0) return r;
  if (r->symbol_class == sym_class_bank || r->symbol_class == sym_class_dimension_record) return nullptr;
  int32_t handle = name_none;
  switch (r->symbol_class) {
    // Labels need their own case because their type word holds the label value, not a type code
    // that could select a prefix.
    case sym_class_label:
      handle = sym_enter_free_label_name(number);
      break;
    case sym_class_structure:
      handle = name_by_prefix(counter_ee, "ee", number, ns_tags);
      break;
    case sym_class_structure_field:
      handle = name_by_prefix(counter_ff, "ff", number, ns_fields);
      break;
    case sym_class_enum_tag:
      handle = name_by_prefix(counter_st_ss, "ss", number, ns_tags);
      break;
    default:
      handle = name_after_root(copy_chain_start(*r), number, ns_ordinary, false);  // the first free suffix
      if (handle == name_none) sym_gen_name_for_type(handle, r->type, number);
      break;
  }
  give_name(*r, handle);
  return r;
}

int32_t sym_enter_free_label_name(int32_t number) {
  char name[16];
  int32_t length = 0;
  // The name is rebuilt from its first letter on each round, and each round takes a new label
  // number, so numbers already bound in the label name space are passed over.
  do {
    name[0] = 'l';
    length = 1;
    label_number_append(name, sizeof name, length);
  } while (nt_lookup(name, length, ns_labels) != 0);
  sym_note_name_length(length);
  return NTBENM(name, length, ns_labels, number);
}

// The counter moves on even when the buffer is full. Digits that do not fit are dropped without
// notice, so the caller must provide enough room: an l and at most ten digits take 11 characters.
void label_number_append(char* buffer, int32_t capacity, int32_t& length) {
  st.label_counter = wrapping_increment(st.label_counter);
  char digits[16];
  const int count = std::snprintf(digits, sizeof digits, "%u", static_cast<std::uint32_t>(st.label_counter));
  for (int i = 0; i < count && length >= 0 && length < capacity; ++i) buffer[length++] = digits[i];
}

int32_t sym_new_label(int32_t label_value) {
  symbol_record* r = sym_new(0, false);
  r->symbol_class = sym_class_label;
  r->type = label_value;
  sym_move_newest_to_outermost(r->number);
  sym_put(r);
  return r->number;
}

bool sym_suffix_search(counted_string base, int32_t base_length, char* result, int32_t result_capacity,
                       int32_t& result_length, int32_t max_len, std::uint8_t no_shorten, std::uint32_t mask) {
  const int32_t max_length = std::min(max_len, result_capacity);
  // All suffixes of a base are used up before it is shortened. With abc and a limit of 3, abc is
  // tried alone, then ab and ab1 to ab9, then a and a1 to a99.
  for (int32_t length = base_length;; --length) {
    if (suffix_search_once(base, length, max_length, mask, result, result_length)) return true;
    if (length < 2 || no_shorten != 0) return false;
  }
}

void sym_create_unique(counted_string base, symbol_record*& record, int32_t name_space, int32_t max_len) {
  const int32_t max_length = max_len < 0 ? sym_name_length_limit() : max_len;
  int32_t base_length = base.length();
  while (base_length > 0 && base.addr[base_length - 1] == ' ') --base_length;
  std::string name(static_cast<std::size_t>(std::max(max_length, int32_t{0})), ' ');
  int32_t length = 0;
  // Unlike the mask in sym_gen_name, this one does not add name spaces 0 and 1. The target space
  // is always included, so the name found is unbound there and the final call makes a new symbol.
  const std::uint32_t mask = space_bit(name_space) | visibility_of(name_space);
  if (!sym_suffix_search(base, base_length, name.data(), max_length, length, max_length, 0, mask))
    sym_internal_error("symutil: cannot create new name");
  int32_t number = 0;
  sym_find_or_create(cs(name.data(), length), number, record, length, name_space);
}

// --- Dimension records. ---

void sym_set_rank(int32_t number, int32_t rank) {
  if (rank < 1) return;
  st.highest_rank_seen = std::max(st.highest_rank_seen, rank);
  symbol_record* array = sym_fetch(number);
  array->rank = rank;
  if (array->dims == 0) {
    symbol_record* first = sym_new(0, false);
    first->type = type_none;
    array->dims = first->number;
  }
  sym_put(array);
  int32_t set = 0;
  for (int32_t d = array->dims;;) {
    symbol_record* e = sym_fetch(d);
    e->symbol_class = sym_class_dimension_record;
    // The count runs on across records. At seven pairs a record, rank 9 clears seven pairs in the
    // first and two in the second, while rank 7 stops after the first without adding another.
    for (int32_t k = 0; k < bound_pairs_per_record && set < rank; ++k, ++set) e->bounds[k] = bound_pair{};
    if (set >= rank) {
      sym_put(e);
      break;
    }
    // A new record is made only at the end of the chain. Records left from an earlier call are
    // reused, and any beyond the new rank stay linked.
    if (e->type == type_none) {
      symbol_record* next = sym_new(0, false);
      next->type = type_none;
      e->type = next->number;
    }
    sym_put(e);
    d = e->type;
  }
}

// The rank is stored even when no pairs can be. No records are created here, so sym_set_rank has
// to come first, and pairs beyond the existing records are dropped.
void sym_set_bounds(int32_t number, const bound_pair_list& list, int32_t rank) {
  symbol_record* array = sym_fetch(number);
  array->rank = rank;
  st.highest_rank_seen = std::max(st.highest_rank_seen, rank);
  sym_put(array);
  if (list.pairs == nullptr || array->dims == 0) return;
  const int32_t count = std::min(rank, list.count);
  int32_t k = 0;
  for (int32_t d = array->dims; k < count && d != 0;) {
    symbol_record* e = sym_fetch(d);
    for (int32_t j = 0; j < bound_pairs_per_record && k < count; ++j) e->bounds[j] = list.pairs[k++];
    sym_put(e);
    d = e->type;
  }
}

// The list's count is the caller's capacity and is not changed. The rank returned may be larger
// than the number of pairs copied, so a caller must take the smaller of the two.
void sym_get_bounds(int32_t number, bound_pair_list& list, int32_t& rank) {
  const symbol_record* array = sym_fetch(number);
  if (array->rank <= 0) {
    rank = 0;
    return;
  }
  rank = array->rank;
  if (list.count <= 0 || list.pairs == nullptr) return;
  if (array->dims == 0) {
    // Without records the whole capacity is zeroed, including entries beyond the rank.
    for (int32_t k = 0; k < list.count; ++k) list.pairs[k] = bound_pair{};
    return;
  }
  const int32_t count = std::min(rank, list.count);
  int32_t k = 0;
  for (int32_t d = array->dims; k < count && d != 0;) {
    const symbol_record* e = sym_fetch(d);
    for (int32_t j = 0; j < bound_pairs_per_record && k < count; ++j) list.pairs[k++] = e->bounds[j];
    d = e->type;
  }
}

int32_t sym_highest_rank_seen() { return st.highest_rank_seen; }

void sym_names_globals_init() { st = names_state{}; }

// Only the label numbering restarts here; the prefix counters and the highest rank seen carry
// over.
void sym_names_reset_for_file() { st.label_counter = 1; }

}  // namespace lor
