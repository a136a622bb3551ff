/*
 * Stores the symbols as numbered records and ties names to them through the name table. Numbers
 * run without gaps from 1 to the count: creation adds at the top and links the record into the
 * current scope's chain, and release frees from the top down. A lookup that misses hands any
 * hidden outer symbol on to creation, which shadows it until the name is unbound. Fetching also
 * clears stale pass data, so a new pass need not visit the records. symtab_globals_init has to run
 * before symutil_module_init, because it drops the current scope that the latter sets up.
 */
#include "ir/symutil.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/unit_io.hpp"
#include "ir/sym_constants.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"

namespace lor {
namespace {

constexpr int32_t symbols_per_chunk = 100;
constexpr int32_t initial_name_buffer_length = 63;

struct symutil_state {
  bool globals_initialised = false;
  bool module_initialised = false;
  typed_registry<symbol_record> symbols;
  int32_t symbol_count = 0;
  // The record of every live number, 1..symbol_count (entry 0 unused): fetching is one load, not
  // a walk through the registry's chunk index. Records never move while their number lives.
  std::vector<symbol_record*> records = std::vector<symbol_record*>(1, nullptr);
  // Per reader, the lowest count since that reader last took it.
  int32_t low_water[sym_low_water_readers] = {};
  // A record whose stamp is lower than this is refreshed when it is next fetched.
  int32_t generation = 0;
  std::uint32_t generation_mask = 0;  // the pass marks that fetching clears
  std::intptr_t default_a = 0;        // what fetching stores into the pass words
  std::intptr_t default_b = 0;
  int32_t name_buffer_length = initial_name_buffer_length;
  bool scoped_lookup = false;
  unsigned char to_lower[256] = {};
  unsigned char to_upper[256] = {};
  symtab_cells_type cells;
  symtab_statistics_type stats;
};
symutil_state st;

// The addition is done unsigned because signed overflow is undefined; INT32_MAX wraps to
// INT32_MIN.
int32_t wrapping_increment(int32_t v) { return static_cast<int32_t>(static_cast<std::uint32_t>(v) + 1u); }

// The stamp is set before the early return, so a dimension record counts as refreshed while its
// flags and pass words stay untouched.
void refresh(symbol_record& r) {
  r.stamp = st.generation;
  if (r.symbol_class == sym_class_dimension_record) return;
  r.flags &= ~st.generation_mask;
  r.pass_word_a = st.default_a;
  r.pass_word_b = st.default_b;
}

// Bit t of the mask lets a lookup in this name space also try table t. A name space out of range
// sees no other table.
std::uint32_t visibility_of(int32_t name_space) {
  return name_space >= 0 && name_space < nt_table_count ? st.cells.visibility_mask[name_space] : 0;
}

// The value of the name in the table when it is bound to a symbol, else 0.
int32_t binding_of(counted_string name, int32_t name_space) {
  const int32_t length = name.length();
  return length < 1 ? 0 : nt_lookup(name.addr, length, name_space);
}

// A hit that counts as found at the current scope.
bool counts_here(const symbol_record& r, int32_t name_space) {
  // Labels and constants are exempt from the level test because sym_create_named moves them to
  // level 0, where an inner scope would otherwise miss them.
  return !st.scoped_lookup || name_space == ns_labels || name_space == ns_constants ||
         r.level == current_scope_level();
}

// Length 0: the text less its trailing blanks, or the whole text when it is all blanks.
counted_string name_of(counted_string text, int32_t length) {
  const int32_t whole = std::max(text.length(), int32_t{0});
  // The smaller length wins, so a length of 5 given with a 3-character text yields 3 and nothing
  // past the text is read.
  if (length > 0) return cs(text.addr, std::min(length, whole));
  int32_t n = whole;
  while (n > 0 && text.addr[n - 1] == ' ') --n;
  return cs(text.addr, n == 0 ? whole : n);
}

// Only the ASCII letters change; other codes map to themselves. Until this has run both maps hold
// zeros, and sym_to_lower and sym_to_upper would answer NUL for any character.
void fill_case_maps() {
  for (int32_t c = 0; c < 256; ++c) {
    st.to_lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    st.to_upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
}

// Indexed by the symbol class code, so the order of the labels must follow the codes.
constexpr const char* class_labels[sym_class_count] = {
    "Default",   "Comm Blk",  "FUNCTION",  "SUBROUTINE", "main PROG", "BLOCK DATA", "Func. entry", "Sub. entry",
    "BANK",      "stmt func", "Ext. FUNC", "INTRINSIC",  "dummy proc", "operand",   "storage",     "Var",
    "Const",     "Name List", "Label",     "",           "Pgm File",  "Structure",  "Struc Fld",   "Enum tag"};

}  // namespace

counted_string symbol_class_label(int32_t symbol_class) {
  if (symbol_class < 0 || symbol_class >= sym_class_count) return cs("");
  return cs(class_labels[symbol_class]);
}

// --- Record access. ---

symbol_record* sym_fetch(int32_t number) {
  st.stats.references = wrapping_increment(st.stats.references);
  // Numbers above the count belong to freed things: they have no record either.
  if (number < 1 || number > st.symbol_count) sym_internal_error("thing_number has no storage assigned");
  // The vector has symbol_count + 1 entries, so the range check above is what keeps this index
  // valid.
  symbol_record* r = st.records[static_cast<std::size_t>(number)];
  // At most one refresh happens per record and generation, since refresh brings the stamp up to
  // date.
  if (r->stamp < st.generation) refresh(*r);
  return r;
}

// Callers change the record in place through the pointer from sym_fetch, so there is nothing to
// copy back and only the write is counted.
void sym_put(symbol_record* /*record*/) { st.stats.writes = wrapping_increment(st.stats.writes); }

// INT32_MAX in the 32-bit field says that the wide field may hold the real size. With wide_size
// 3000000000 the answer is 3000000000, while a rank of 40 is answered as 40. Taking the maximum
// keeps INT32_MAX when the wide field holds less.
int64_t sym_structure_size(const symbol_record* r) {
  return r->rank == INT32_MAX ? std::max<int64_t>(r->rank, r->wide_size) : r->rank;
}
// Follows the rule of sym_structure_size, with last_sym as the narrow field and the same wide_size
// behind it.
int64_t sym_member_size(const symbol_record* r) {
  return r->last_sym == INT32_MAX ? std::max<int64_t>(r->last_sym, r->wide_size) : r->last_sym;
}
int64_t sym_member_offset(const symbol_record* r) {
  return r->offset == INT32_MAX ? std::max<int64_t>(r->offset, r->wide_offset) : r->offset;
}

// A template passes on its class, type, shape and, for a structure type, its definition. It does
// not pass on its name: the new symbol stays unnamed until a caller such as sym_create_named binds
// one.
symbol_record* sym_new(int32_t template_symbol, bool is_unit_symbol) {
  int32_t symbol_class = 0, type = 0, shape = 0, struct_def = 0, origin = 0;
  const bool with_template = template_symbol >= 1;
  if (with_template) {
    const symbol_record* t = sym_fetch(template_symbol);
    symbol_class = t->symbol_class;
    type = t->type;
    shape = t->shape;
    if (type == type_structure) struct_def = t->struct_def;
    // Origins do not form chains: a copy of symbol 12, whose own origin is 5, gets origin 5 and
    // not 12.
    origin = t->origin != 0 ? t->origin : template_symbol;
  }
  ++st.symbol_count;
  if (is_unit_symbol) {
    st.cells.unit_base_symbol = st.symbol_count;
    origin = 0;
  }
  // The registry hands out the most recently freed thing first and symbols are freed from the top,
  // so the new thing's number is the new count.
  symbol_record* r = new (st.symbols.take()) symbol_record{};
  st.records.resize(static_cast<std::size_t>(st.symbol_count) + 1);
  st.records.back() = st.symbols.pointer_of_number(st.symbol_count, false);
  // Stamped as current, so the first fetch does not clear marks set on the new record in this
  // generation.
  r->stamp = st.generation;
  r->number = st.symbol_count;
  r->symbol_class = symbol_class;
  r->type = type;
  r->shape = shape;
  r->struct_def = struct_def;
  r->origin = origin;
  r->name = name_none;
  r->level = current_scope_level();
  r->pass_word_a = st.default_a;
  r->pass_word_b = st.default_b;
  r->flags = with_template ? flag_generated : 0;
  // The newest symbol becomes the chain's head, which sym_move_newest_to_outermost and the index
  // of the outermost chain build on. With no scope open the symbol joins no chain.
  if (scope_record* scope = current_scope()) {
    r->scope_next = scope->chain_head;
    scope->chain_head = r->number;
  }
  return r;
}

// Costs the same however many symbols there are, as sym_fetch does the clearing later. Marks in
// keep survive. A record not fetched between two calls is refreshed once, with the mask and
// defaults of the later call.
void sym_new_generation(std::intptr_t default_a, std::intptr_t default_b, std::uint32_t keep) {
  if (switch_block.statistics_on != 0) st.stats.generations = wrapping_increment(st.stats.generations);
  st.generation = wrapping_increment(st.generation);
  st.generation_mask = pass_marks & ~keep;
  st.default_a = default_a;
  st.default_b = default_b;
}

void sym_name(int32_t number, char* buffer, int32_t buffer_size, int32_t& length) {
  const symbol_record* r = sym_fetch(number);
  length = 0;
  if (r->name < 0) return;
  int32_t full = 0;
  NTBGNM(r->name, buffer, buffer_size, full);
  // The reported length never exceeds the buffer: a full length of 70 with a buffer of 64 gives
  // 64. An unnamed symbol has already returned with length 0 and the buffer untouched.
  length = std::clamp(full, int32_t{0}, std::max(buffer_size, int32_t{0}));
}

std::string sym_name_string(int32_t number) {
  // A number without a record gives an empty string here, where sym_fetch would stop the run.
  if (number < 1 || number > sym_count()) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(sym_name_buffer_length()) + 1);
  int32_t length = 0;
  sym_name(number, buffer.data(), static_cast<int32_t>(buffer.size()), length);
  return std::string(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

void sym_clear_flag8(int32_t number) {
  symbol_record* r = sym_fetch(number);
  r->flags &= ~flag_generated;
  sym_put(r);
}

c_type_node* sym_copy_ctype(int32_t source, int32_t target) {
  c_type_node* copy = ctype_copy_chain(ctype_of_symbol(source, true), false);
  ctype_unmark_tag_symbols(copy);
  ctype_set_for_symbol(target, copy, false);
  // Read back from the target after the setting, so the caller gets the node that is on record
  // there, not the local copy.
  c_type_node* recorded = ctype_of_symbol(target, false);
  if (copy != nullptr && copy->kind == ctype_pointer) {
    symbol_record* r = sym_fetch(target);
    r->shape = shape_array;
    sym_put(r);
  }
  return recorded;
}

// The C type decides whenever the symbol has one; the type code is asked only without it.
bool sym_is_narrow_integer(int32_t number) {
  const c_type_node* t = ctype_of_symbol(number, true);
  const int32_t type = sym_fetch(number)->type;
  return t != nullptr ? t->kind == ctype_char || t->kind == ctype_short : type == type_char || type == type_short;
}

bool sym_is_unsigned_narrow_integer(int32_t number) {
  const c_type_node* t = ctype_of_symbol(number, true);
  if (t == nullptr || (t->kind != ctype_char && t->kind != ctype_short)) return false;
  if ((t->qualifiers & ctype_qualifier_unsigned) != 0) return true;
  // A char without a sign qualifier follows the plain-char switch, whereas a short without one is
  // signed.
  return t->kind == ctype_char && (t->qualifiers & ctype_qualifier_signed) == 0 && switch_block.plain_char_unsigned != 0;
}

// Sets the type code and the C type together, because sym_is_narrow_integer prefers the C type and
// would go on answering from an old one.
void sym_set_integer_type(int32_t number, int32_t type_code, std::uint32_t ctype_kind) {
  symbol_record* r = sym_fetch(number);
  r->type = type_code;
  sym_put(r);
  c_type_node* t = ctype_new_node(true);
  t->kind = ctype_kind;
  ctype_set_for_symbol(number, t, true);
}

// Unsigned char and short become int as well, so a caller that needs the old signedness must ask
// sym_is_unsigned_narrow_integer first.
bool sym_widen_narrow_integer(int32_t number) {
  if (!sym_is_narrow_integer(number)) return false;
  sym_set_integer_type(number, type_int, ctype_int);
  return true;
}

// --- Lookup, creation and binding. ---

bool sym_find_or_create(counted_string name, int32_t& number, symbol_record*& record, int32_t length,
                        int32_t name_space) {
  const counted_string text = name_of(name, length);
  sym_lookup_visible(text, number, record, name_space, true);
  // With number 0 the record may still point to an outer symbol of the same name. It must reach
  // sym_create_named unchanged, which takes the name handle from it and links back to it.
  if (number != 0) return false;
  sym_create_named(text, number, record, name_space);
  return true;
}

// Looks in the one table only, without regard to scope level or visibility, and keeps trailing
// blanks as part of the name.
int32_t sym_lookup_text(counted_string name, int32_t& number, int32_t length, int32_t name_space) {
  const int32_t whole = std::max(name.length(), int32_t{0});
  number = binding_of(cs(name.addr, length > 0 ? std::min(length, whole) : whole), name_space);
  return number;
}

// The name space is changed only when the hit comes from another visible table. Those tables are
// tried in ascending order and the first hit that counts wins; a miss leaves the name space as it
// was.
int32_t sym_lookup_scoped(counted_string name, int32_t& number, int32_t& name_space) {
  const counted_string text = name_of(name, 0);
  number = binding_of(text, name_space);
  if (number != 0 && counts_here(*sym_fetch(number), name_space)) return number;
  number = 0;
  const std::uint32_t mask = visibility_of(name_space);
  for (int32_t t = 0; t < nt_table_count; ++t) {
    if ((mask & (std::uint32_t{1} << t)) == 0) continue;
    const int32_t n = binding_of(text, t);
    if (n != 0 && counts_here(*sym_fetch(n), t)) {
      number = n;
      name_space = t;
      return number;
    }
  }
  return 0;
}

// Leaves one of three results: number and record both set for a hit, both empty for an unknown
// name, or number 0 with the record of an outer symbol whose name may be reused at this level.
void sym_lookup_visible(counted_string name, int32_t& number, symbol_record*& record, int32_t name_space,
                        bool report) {
  sym_note_name_length(name.length());
  record = nullptr;
  number = binding_of(name, name_space);
  int32_t outer = 0;
  if (number != 0) {
    record = sym_fetch(number);
    if (st.scoped_lookup && name_space != ns_labels && name_space != ns_constants &&
        record->level < current_scope_level()) {
      outer = number;  // the name is free at this level
      number = 0;
    }
  }
  if (number != 0) return;
  const std::uint32_t mask = visibility_of(name_space);
  for (int32_t t = 0; t < nt_table_count; ++t) {
    if ((mask & (std::uint32_t{1} << t)) == 0) continue;
    const int32_t n = binding_of(name, t);
    if (n == 0) continue;
    symbol_record* r = sym_fetch(n);
    // In the other tables the level must equal the current one even when scoped lookup is off,
    // which is stricter than counts_here.
    if (r->level == current_scope_level()) {
      number = n;
      record = r;
      if (report) msg_report_int(10206, n);
      return;
    }
    record = outer != 0 ? sym_fetch(outer) : nullptr;
    number = 0;
  }
}

// A record passed in is the outer symbol to be shadowed; it must be null when there is none.
void sym_create_named(counted_string name, int32_t& number, symbol_record*& record, int32_t name_space) {
  // The printers' name buffers follow the longest name: a name made without a lookup (a pragma's
  // text piece) is printed whole too.
  sym_note_name_length(name.length());
  int32_t outer = 0, handle = name_none;
  if (record != nullptr) {
    outer = record->number;
    handle = record->name;
  }
  symbol_record* r = sym_new(0, false);
  const int32_t n = r->number;
  if (name_space == ns_common_blocks) {
    scope_counts& counts = sym_live_counts();
    r->symbol_class = sym_class_common_block;
    // Newest first, as drop_from_common_list relies on: it stops at the first number not above the
    // count.
    r->next_common = counts.list_heads[list_head_common_blocks];
    counts.list_heads[list_head_common_blocks] = n;
    ++counts.common_block_count;
  } else if (name_space == ns_labels || name_space == ns_constants) {
    // Has to come while the symbol is still the newest, at the head of the current chain.
    sym_move_newest_to_outermost(n);
  }
  // The existing name entry is reused. If x is symbol 5 outside and 9 inside, the entry now holds
  // 9 and prev_binding 5, and unbinding 9 puts 5 back.
  if (outer != 0 && handle >= 0) {
    r->name = handle;
    r->prev_binding = outer;
    nt_set_value(handle, n);
  } else if (name.length() >= 1) {
    // An empty text names nothing: the symbol stays unnamed.
    r->name = NTBENM(name.addr, name.length(), name_space, n);
    r->prev_binding = 0;
  }
  number = n;
  record = r;
}

// Acts only if the name is bound to this symbol or to nothing. A name that another symbol has
// taken since keeps that binding. A negative prev_binding leaves the entry alone.
void sym_unbind_name(int32_t number) {
  const symbol_record* r = sym_fetch(number);
  if (r->name < 0) return;
  const int32_t bound = nt_get_value(r->name);
  if (bound == number) {
    if (r->prev_binding >= 1)
      nt_set_value(r->name, r->prev_binding);
    else if (r->prev_binding == 0)
      nt_clear_value(r->name);
  } else if (bound <= 0 && r->prev_binding >= 1) {
    nt_set_value(r->name, r->prev_binding);
  }
}

namespace {

void release_above(int32_t mark, bool unbind, bool walk_chains) {
  // The count that remains: the top goes down to the first symbol at or below the mark that is
  // not of class 8.
  int32_t remaining = st.symbol_count;
  // The result can lie below the mark: with count 14, mark 10 and symbols 10 and 9 of the bank
  // class, it stops at 8 if that one is of another class.
  while (remaining >= 1) {
    if (sym_fetch(remaining)->symbol_class != sym_class_bank && remaining <= mark) break;
    --remaining;
  }
  // No chain or list may keep a freed number: a later symbol would take it and link to itself.
  if (remaining < st.symbol_count) scopes_drop_symbols_above(remaining, walk_chains);
  // Going from the top down undoes shadowing in order: unbinding 9 restores 5, and if 5 goes too,
  // its turn comes later. The count falls only after the record is freed, since sym_fetch and
  // sym_unbind_name need the number to be live.
  while (st.symbol_count > remaining) {
    symbol_record* r = sym_fetch(st.symbol_count);
    if (unbind && r->symbol_class != sym_class_bank && r->symbol_class != sym_class_dimension_record)
      sym_unbind_name(st.symbol_count);
    st.symbols.free(r);
    --st.symbol_count;
    st.records.pop_back();
    for (int32_t& low : st.low_water) low = std::min(low, st.symbol_count);
  }
  // A saved count left too high would make scope_pop_to_level keep symbols created after this
  // release.
  scopes_lower_saved_counts(st.symbol_count);
}

}  // namespace

void sym_release_above(int32_t mark, bool unbind) { release_above(mark, unbind, true); }
// For a caller that has already cut the scope chains; the common-block lists are still trimmed.
void sym_release_above_unchained(int32_t mark, bool unbind) { release_above(mark, unbind, false); }

bool sym_text_has_mixed_case(counted_string text) {
  bool lower = false, upper = false;
  for (int32_t i = 0; i < text.length(); ++i) {
    lower = lower || (text.addr[i] >= 'a' && text.addr[i] <= 'z');
    upper = upper || (text.addr[i] >= 'A' && text.addr[i] <= 'Z');
  }
  return lower && upper;
}

void sym_internal_error(const char* text) {
  msg_report_p1(msg_internal_error, cs(text));
  rt_terminate();  // the report above already stops the run
}

// --- State. ---

symtab_cells_type& symtab_cells() { return st.cells; }
int32_t sym_count() { return st.symbol_count; }
// Numbers up to the result still mean the same symbols as at this reader's last call. If it last
// saw 50, then symbols were freed down to 30 and created up to 60, it gets 30 and its next mark
// starts at 60.
int32_t sym_take_low_water(sym_low_water_reader reader) {
  int32_t& kept = st.low_water[reader];
  const int32_t low = std::min(kept, st.symbol_count);
  kept = st.symbol_count;
  return low;
}
int32_t sym_take_low_water() { return sym_take_low_water(sym_low_water_range_sets); }
int32_t sym_generation() { return st.generation; }
int32_t sym_name_buffer_length() { return st.name_buffer_length; }
// Only ever raises the length; symtab_globals_init sets it back.
void sym_note_name_length(int32_t length) { st.name_buffer_length = std::max(st.name_buffer_length, length); }
bool sym_scoped_lookup_on() { return st.scoped_lookup; }
char sym_to_lower(char c) { return static_cast<char>(st.to_lower[static_cast<unsigned char>(c)]); }
char sym_to_upper(char c) { return static_cast<char>(st.to_upper[static_cast<unsigned char>(c)]); }
const symtab_statistics_type& symtab_statistics() { return st.stats; }

// --- Set-up and reports. ---

void symtab_globals_init() {
  st.globals_initialised = true;
  st.symbol_count = 0;
  st.records.assign(1, nullptr);
  for (int32_t& low : st.low_water) low = 0;
  st.cells = symtab_cells_type{};
  st.name_buffer_length = initial_name_buffer_length;
  fill_case_maps();
  scopes_globals_init();
  sym_names_globals_init();
  sym_constants_globals_init();
}

void symtab_init() {
  st.symbol_count = 0;
  st.records.assign(1, nullptr);
  for (int32_t& low : st.low_water) low = 0;
  nt_reset_all();
  // The type is registered once; later files reuse the registration and only empty the registry.
  if (st.symbols.id() == nullptr)
    st.symbols.register_type(cs("symbol table"), symbols_per_chunk);
  else
    st.symbols.reset();
  st.generation = 0;
  st.generation_mask = 0;
  st.default_a = 0;
  st.default_b = 0;
  st.cells.kept_symbol_count = 0;
  st.cells.unit_base_symbol = 0;
  st.cells.c_layer_marks[0] = st.cells.c_layer_marks[1] = 0;
  // Creates a fresh outermost scope with an empty chain, which the first new symbol needs in order
  // to be linked.
  scopes_reset_for_file();
  sym_names_reset_for_file();
}

void symutil_module_init() {
  st.module_initialised = true;
  if (switch_block.statistics_on != 0) st.stats = symtab_statistics_type{};
  symtab_init();
  // Copied here, so a later change of the switch has no effect until this runs again.
  st.scoped_lookup = switch_block.scoped_lookup != 0;
}

bool symutil_initialised() { return st.module_initialised; }

void symtab_print_statistics() {
  const int32_t unit = unit_output;
  LQQPLN(unit);
  LQQPLN(unit);
  const symtab_statistics_type& s = st.stats;
  // Also keeps the hit ratio below from dividing by zero.
  if (s.references == 0) {
    unit_write_string(unit, "Symbol Table Activity:  None", 28, 0);
  } else {
    unit_write_string(unit, "Symbol Table Activity:", 22, 0);
    const auto item = [unit](int32_t value, int32_t width, const char* label) {
      unit_tab_to_column(unit, 25);
      unit_write_integer(unit, value, width);
      unit_write_string(unit, label, static_cast<int32_t>(std::strlen(label)), 0);
    };
    item(s.reads, 8, " reads   ");
    item(s.writes, 8, " writes  ");
    item(s.references, 8, " references");
    item(s.generations, 8, " clear extra fields");
    // Computed in 64 bits because the product with 100 passes the 32-bit range from about 21
    // million references. For example, 200 references with 50 reads give 75.
    const std::int64_t ratio = (std::int64_t{s.references} - s.reads) * 100 / s.references;
    item(static_cast<int32_t>(ratio), 7, "% hit ratio");
  }
  LQQPLN(unit);
  LQQPLN(unit);
}

void symtab_forget_for_tests() {
  // The case maps go back to zeros too, so symtab_globals_init must run again before letters are
  // folded.
  st = symutil_state{};
  scopes_forget_for_tests();
  sym_names_globals_init();
  sym_constants_globals_init();
}

}  // namespace lor
