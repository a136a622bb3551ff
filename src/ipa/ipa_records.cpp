/*
 * Keeps the interprocedural records: routines by name, the call sites between them, and the
 * constant values known for formals, actuals and variables. A site hangs on its caller's outgoing
 * list and, with a known callee, on the callee's incoming list; per-pair counters and live
 * references follow the distinct callees, not the sites. Values go through one routine, which
 * turns offsets and lengths into bytes, keeps lists ascending by offset and closes an owner on
 * conflict. All of it shares one static state, set up on first use. Removed sites and values go to
 * free lists ordered by capacity.
 */
#include "ipa/ipa_records.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

#include "c_layer/constexpr.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/expr_sizes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ipa/ipa_unit_data.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

constexpr int32_t records_per_chunk = 100;
constexpr int32_t pool_block_bytes = 4096;
constexpr int32_t name_hash_seed = 1;

// The registered ids survive a later ipa_records_module_init; the record lists, counts and free
// lists start again there.
struct ipa_records_state {
  bool initialised = false;
  thing_id variables = nullptr;   // "ipa common members"
  thing_id values = nullptr;      // "ipa values"
  thing_id procedures = nullptr;  // "ipa procedures"
  thing_id sites = nullptr;       // "ipa procedure call sites"
  pool_id arguments = nullptr;    // "ipa procedure arguments"
  pool_id actuals = nullptr;      // "ipa procedure actuals"
  pool_id strings = nullptr;      // "ipa procedure strings"
  ipa_procedure_record* first = nullptr;
  ipa_procedure_record* last = nullptr;
  // Also the number given to the newest procedure, so numbers start at 1; the callee sets use
  // these numbers as keys.
  int32_t procedure_count = 0;
  ipa_value_record* free_values = nullptr;  // ascending capacity
  // The largest free record. A freed value at least as large is appended here without walking the
  // list; the tail must be null exactly when the list is empty. The site tail works alike.
  ipa_value_record* free_values_tail = nullptr;
  int32_t free_value_count = 0;
  ipa_call_site_record* free_sites = nullptr;  // ascending capacity
  ipa_call_site_record* free_sites_tail = nullptr;
  int32_t free_site_count = 0;
  sparse_assoc_type* variable_map = nullptr;  // "ipa_data_non_common_map"
  std::vector<int32_t> variable_keys;         // symbols entered in the map, for clearing marks
  // Shared by the symbol name lookups: it only grows, and each lookup overwrites the name before.
  std::vector<char> name_buffer;
  // The callees of one caller's outgoing sites, by record number: whether the caller already calls
  // a callee. Sites are only appended to the outgoing list or removed all at once, and a caller's
  // calls are recorded together, so the set is read again from the list only when the caller
  // changes (a set for every caller would keep a node per call of the file).
  const ipa_procedure_record* callees_of = nullptr;
  std::unordered_set<int32_t> callees;
};
ipa_records_state st;

// Constructs the record in the raw storage, so the default member values hold whatever the storage
// contained.
template <class T> T* new_thing(thing_id id) {
  void* raw = thing_new(id);
  return new (raw) T{};
}

// Gives at least one object even for a count of 0, so the result is not the null pointer that
// ipa_store_arguments reads as "not stored yet".
template <class T> T* new_objects(pool_id pool, int32_t count) {
  T* p = pool_new_objects<T>(pool, std::max(count, 1));
  for (int32_t i = 0; i < std::max(count, 1); ++i) new (p + i) T{};
  return p;
}

void require_storage() {
  if (!st.initialised) ipa_records_module_init();
}

// --- Live references. ---

// Whether the caller had a site with the callee before; the callee joins the caller's set.
bool note_callee(const ipa_procedure_record* caller, const ipa_procedure_record* callee) {
  // The set is rebuilt only from sites already linked, so a caller must ask before it appends the
  // new site. Otherwise a rebuild would find the new site and report its callee as known.
  if (st.callees_of != caller) {
    st.callees.clear();
    for (const ipa_call_site_record* s = caller->outgoing_first; s != nullptr; s = s->next_outgoing)
      if (s->callee != nullptr) st.callees.insert(s->callee->number);
    st.callees_of = caller;
  }
  return !st.callees.insert(callee->number).second;
}

// The distinct callees of p, each once, in the order of p's outgoing list.
template <class F> void for_each_distinct_callee(const ipa_procedure_record* p, F f) {
  // A set of its own, because st.callees describes the caller whose calls are being recorded and
  // must survive a walk over other routines.
  std::unordered_set<int32_t> seen;
  for (ipa_call_site_record* s = p->outgoing_first; s != nullptr; s = s->next_outgoing)
    if (s->callee != nullptr && seen.insert(s->callee->number).second) f(s->callee);
}

// One reference fewer on each routine of the list; those that reach 0 are released and pass the
// release on to their callees.
void release_all(std::vector<ipa_procedure_record*> work) {
  // An explicit stack instead of recursion, so long call chains need no deep program stack.
  while (!work.empty()) {
    ipa_procedure_record* p = work.back();
    work.pop_back();
    // A count never falls below 0; a routine without references has nothing to give back.
    if (p->live_references <= 0) continue;
    if (--p->live_references > 0 || p->released) continue;
    // Set before the callees are pushed. In a call cycle the routine may come up again, and the
    // mark stops it from giving up its callees' references twice.
    p->released = true;
    for_each_distinct_callee(p, [&](ipa_procedure_record* c) { work.push_back(c); });
  }
}

// One reference more; a released routine that rises from 0 takes back its references on its
// callees.
void raise_all(std::vector<ipa_procedure_record*> work) {
  while (!work.empty()) {
    ipa_procedure_record* p = work.back();
    work.pop_back();
    // Only the step from 0 to 1 of a released routine goes further. One at 0 that was not released
    // still holds its references on its callees, and raising them again would count them twice.
    if (p->live_references++ > 0 || !p->released) continue;
    p->released = false;
    for_each_distinct_callee(p, [&](ipa_procedure_record* c) { work.push_back(c); });
  }
}

// --- Values. ---

void free_value_list(ipa_value_record*& head) {
  while (head != nullptr) {
    ipa_value_record* v = head;
    // The head moves on first, because ipa_value_free reuses the next link for the free list.
    head = v->next;
    ipa_value_free(v);
  }
}

bool texts_equal(const ipa_value_record* v, int32_t text_length, counted_string text) {
  if (v->text_length != text_length) return false;
  return str_compare(rel_equal, v->text, v->text_length, text.addr, std::min(text.length(), text_length));
}

// Steps 1 to 6 of adding a value to a list whose owner is closed when closed is set.
void add_value(ipa_value_record*& list, bool& closed, int32_t unit, int32_t offset, int32_t length, bool& conflict,
               bool is_integer, int32_t integer, int32_t text_length, counted_string text, int32_t extra, bool mark) {
  // A repeated equal value without mark changes nothing: 5 at offset 0, then 5 again, leaves one
  // record. A following 6 for the same range is a conflict and closes the owner, after which even
  // a 5 is answered with conflict.
  conflict = false;
  // Contradictory input, an unusable range or an empty text is dropped without a conflict, so the
  // owner stays open for later values.
  if (is_integer && text_length > 0) return;
  if (closed) {
    conflict = true;
    return;
  }
  if (!ipa_scale_range(offset, length, unit)) return;
  if (!is_integer && text_length < 1) return;
  // The range is in bytes from here on, which is also how the records store it.
  const ipa_range_lookup found = ipa_find_value_range(list, offset, length);
  if (found.mismatch) {
    conflict = true;
  } else if (ipa_value_record* c = found.covering; c != nullptr) {
    // With mark, a range may be met once. The second meeting is a conflict even when the value
    // agrees, and both marks stay on the record so that ipa_variable_range_known rejects it.
    if (mark && (c->flags & (ipa_value_met | ipa_value_met_twice)) != 0) {
      c->flags |= ipa_value_met | ipa_value_met_twice;
      conflict = true;
    } else if (is_integer) {
      if ((c->flags & ipa_value_integer) == 0 || c->integer != integer)
        conflict = true;
      else if (mark)
        c->flags |= ipa_value_met;
    } else {
      if ((c->flags & ipa_value_character) == 0 || !texts_equal(c, text_length, text))
        conflict = true;
      else if (mark)
        c->flags |= ipa_value_met;
    }
  } else {
    ipa_value_record* v = ipa_value_new(is_integer ? 0 : text_length);
    v->offset = offset;
    v->length = length;
    if (is_integer) {
      v->flags = ipa_value_integer;
      v->integer = integer;
    } else {
      v->flags = ipa_value_character;
      // A text shorter than its declared length is filled with blanks: "AB" with text_length 4 is
      // stored as "AB" and two blanks.
      for (int32_t i = 0; i < text_length; ++i) v->text[i] = i < text.length() ? text.addr[i] : ' ';
      v->text_length = text_length;
      v->extra = extra;
    }
    if (mark) v->flags |= ipa_value_met;
    // Inserting behind the last record that starts at or before the offset keeps the list
    // ascending, on which the early stop in ipa_find_value_range and the walk in
    // ipa_variable_range_known depend.
    if (found.predecessor != nullptr) {
      v->next = found.predecessor->next;
      found.predecessor->next = v;
    } else {
      v->next = list;
      list = v;
    }
  }
  // Values already in the list stay and lookups can still return them, so a reader must also look
  // at the owner's closed bit.
  if (conflict) closed = true;
}

// Scales with the owner's unit, as add_value does, so a lookup with the same arguments reaches the
// record that was added. A range that cannot be scaled gives null without a mismatch.
ipa_value_record* value_at(ipa_value_record* list, int32_t unit, int32_t offset, int32_t length, bool& mismatch) {
  mismatch = false;
  if (!ipa_scale_range(offset, length, unit)) return nullptr;
  const ipa_range_lookup found = ipa_find_value_range(list, offset, length);
  mismatch = found.mismatch;
  return found.covering;
}

// The element size of a symbol in bytes, 0 when not constant: through arrays and pointers to the
// element; a boolean element one byte.
int32_t symbol_element_size(int32_t symbol) {
  const symbol_record* s = sym_fetch(symbol);
  int32_t size = 0;
  // A scalar that holds an address goes to the other branch, which measures what it points to
  // instead of the pointer.
  if (s->shape == shape_scalar && s->type != type_address) {
    const int64_t bytes = ctype_size_of_symbol(symbol);
    if (bytes > 0 && bytes <= std::numeric_limits<int32_t>::max()) size = static_cast<int32_t>(bytes);
    // The size of the type stands in when the symbol's own size is not positive or does not fit 32
    // bits; a negative type size becomes 0.
    if (size == 0) size = std::max(type_size(s->type), 0);
  } else {
    const int32_t element = sym_element_type_code(symbol);
    size = element == type_boolean ? 1 : std::max(type_size(element), 0);
  }
  return size;
}

}  // namespace

// --- Set-up and per unit. ---

void ipa_records_module_init() {
  // Names interned before keep their entries: forget the records they point at.
  for (ipa_procedure_record* p = st.first; p != nullptr; p = p->next)
    if (p->name_entry != nullptr) p->name_entry->value = 0;
  // Registration happens once for each life of the state; a repeated set-up goes on with the same
  // ids.
  if (st.procedures == nullptr) {
    st.variables = thing_register(cs("ipa common members"), sizeof(ipa_variable_record), records_per_chunk);
    st.values = thing_register(cs("ipa values"), sizeof(ipa_value_record), records_per_chunk);
    st.procedures = thing_register(cs("ipa procedures"), sizeof(ipa_procedure_record), records_per_chunk);
    st.sites = thing_register(cs("ipa procedure call sites"), sizeof(ipa_call_site_record),
                                          records_per_chunk);
    st.arguments = pool_register(cs("ipa procedure arguments"), pool_block_bytes);
    st.actuals = pool_register(cs("ipa procedure actuals"), pool_block_bytes);
    st.strings = pool_register(cs("ipa procedure strings"), pool_block_bytes);
  }
  st.first = st.last = nullptr;
  st.procedure_count = 0;
  st.free_values = st.free_values_tail = nullptr;
  st.free_value_count = 0;
  st.free_sites = st.free_sites_tail = nullptr;
  st.free_site_count = 0;
  st.variable_keys.clear();
  // The cached caller may belong to the dropped records, so the cache must not outlive them.
  st.callees_of = nullptr;
  st.callees.clear();
  st.initialised = true;
}

bool ipa_records_initialised() { return st.initialised; }

// The symbol number is the key. After a new map, each variable gets a new record at its next
// lookup, with an empty value list and no marks.
void ipa_maps_init() {
  if (st.variable_map != nullptr) sparse_assoc_destroy(st.variable_map);
  sparse_assoc_create(st.variable_map, cs("ipa_data_non_common_map"), 20, 0, true, 0);
  st.variable_keys.clear();
}

void ipa_maps_destroy() {
  if (st.variable_map != nullptr) sparse_assoc_destroy(st.variable_map);
  st.variable_keys.clear();
}

void ipa_file_end_hook() {}

// --- Procedures. ---

ipa_procedure_record* ipa_procedure_for_name(counted_string name, bool create, std::uint32_t flags) {
  require_storage();
  // The name is interned even when create is false. The entry's value holds the record's address,
  // and 0 means that the name has no record yet.
  hash_entry* entry = hash_intern(name.addr, static_cast<std::uint32_t>(std::max(name.length(), 0)), name_hash_seed);
  auto* p = reinterpret_cast<ipa_procedure_record*>(entry->value);
  if (p == nullptr) {
    if (!create) return nullptr;
    p = new_thing<ipa_procedure_record>(st.procedures);
    // New records go to the end of the list, so walking it meets them in ascending number.
    p->number = ++st.procedure_count;
    if (st.last != nullptr)
      st.last->next = p;
    else
      st.first = p;
    st.last = p;
    entry->value = reinterpret_cast<std::intptr_t>(p);
  }
  p->name_entry = entry;
  // The unknown-effects mark goes through ipa_mark_unknown, which carries it to propagated callers.
  p->flags |= flags & ~ipa_flag_unknown;
  if ((flags & ipa_flag_unknown) != 0) ipa_mark_unknown(p);
  return p;
}

ipa_procedure_record* ipa_procedure_of_symbol(int32_t symbol, bool create, std::uint32_t flags) {
  // Symbol 0 stands for the current unit, whose name comes from the unit state with its length
  // held between 0 and the maximum.
  if (symbol == 0) {
    const scope_unit_state& unit = sym_live_unit();
    const int32_t length = std::clamp(unit.unit_name_length, int32_t{0}, unit_name_length_max);
    return ipa_procedure_for_name(cs(unit.unit_name.c, length), create, flags);
  }
  // At least 63 characters: a reported length of 40 asks for 63, one of 100 asks for 100.
  const int32_t size = std::max(sym_name_buffer_length(), 63);
  if (static_cast<int32_t>(st.name_buffer.size()) < size) st.name_buffer.resize(static_cast<std::size_t>(size));
  int32_t length = 0;
  sym_name(symbol, st.name_buffer.data(), size, length);
  return ipa_procedure_for_name(cs(st.name_buffer.data(), length), create, flags);
}

int32_t ipa_procedure_name_length(const ipa_procedure_record* p) {
  return p == nullptr || p->name_entry == nullptr ? 0 : static_cast<int32_t>(hash_key_length(p->name_entry));
}

counted_string ipa_procedure_name(const ipa_procedure_record* p) {
  if (p == nullptr || p->name_entry == nullptr) return cs("", 0);
  return cs(p->name_entry->key(), ipa_procedure_name_length(p));
}

ipa_procedure_record* ipa_first_procedure() { return st.first; }
ipa_procedure_record* ipa_next_procedure(const ipa_procedure_record* p) { return p == nullptr ? nullptr : p->next; }
void ipa_clear_external(ipa_procedure_record* p) {
  if (p != nullptr) p->flags &= ~ipa_flag_external;
}
int32_t ipa_procedure_count() { return st.procedure_count; }

// The value is written on success only, so a caller can preset its default.
bool ipa_integer_constant(const expression_node* expression, int32_t& value) {
  if (expression == nullptr) return false;
  std::uint8_t is_constant = 0;
  int32_t v = 0;
  const bool ok = cexpr_eval_constant(expression, is_constant, v, 2, 0, 524287);
  // A string constant is refused even when the evaluation succeeds.
  if (!ok || is_constant == 0 || expression->type_of_operation == op_string_constant) return false;
  value = v;
  return true;
}

// --- Arguments. ---

bool ipa_store_arguments(ipa_procedure_record* p, int32_t n) {
  // The first call fixes the number of arguments. Later calls keep the array and report a
  // different number: 3 first and 2 later returns true, and the record still has 3.
  if (p->arguments == nullptr) {
    p->argument_count = std::max(n, 0);
    p->arguments = new_objects<ipa_argument_record>(st.arguments, p->argument_count);
    return false;
  }
  return n != p->argument_count;
}

void ipa_store_formal(ipa_procedure_record* p, int32_t position, int32_t formal, bool missing) {
  // Positions count from 1. A position beyond the stored count is ignored, so ipa_store_arguments
  // has to come first.
  if (missing || p == nullptr || position < 1 || position > p->argument_count || formal < 1) return;
  ipa_argument_record& a = p->arguments[position - 1];
  expression_node* size = expr_make_int_constant(symbol_element_size(formal));
  int32_t value = 0;
  // A size of 0 means that it is not constant. ipa_scale_range then refuses each range of this
  // formal, so it never gets a value.
  a.element_size = ipa_integer_constant(size, value) ? value : 0;
  // The node serves only this evaluation and is disposed of here.
  expr_dispose(size);
  const symbol_record* s = sym_fetch(formal);
  a.shape = s->shape;
  a.type = s->type;
}

// --- Call sites. ---

ipa_call_site_record* ipa_call_site_new(int32_t n) {
  require_storage();
  n = std::max(n, 0);
  ipa_call_site_record* site = nullptr;
  ipa_call_site_record* before = nullptr;
  // The list ascends by capacity, so the first fit is the smallest: with free capacities 2, 4 and
  // 8, a call with 3 actuals takes the 4.
  for (ipa_call_site_record* s = st.free_sites; s != nullptr; before = s, s = s->next_outgoing)
    if (s->capacity >= n) {
      site = s;
      break;
    }
  if (site != nullptr) {
    (before != nullptr ? before->next_outgoing : st.free_sites) = site->next_outgoing;
    // When the last free site is taken, its predecessor becomes the tail, or null if the list is
    // now empty.
    if (st.free_sites_tail == site) st.free_sites_tail = before;
    --st.free_site_count;
  } else {
    site = new_thing<ipa_call_site_record>(st.sites);
    site->capacity = n;
    site->slots = n > 0 ? new_objects<ipa_actual_slot>(st.actuals, n) : nullptr;
  }
  // May be less than the capacity of a reused site. Positions are checked against this count,
  // while the capacity stays for the next reuse.
  site->actual_count = n;
  site->next_outgoing = site->next_incoming = site->prev_incoming = nullptr;
  // Clears the whole capacity, not just the n slots in use, so nothing of an earlier call shows.
  // Their values were handed back when the site was freed.
  for (int32_t i = 0; i < site->capacity; ++i) site->slots[i] = ipa_actual_slot{};
  return site;
}

// Does not touch the neighbours or the callee's incoming list, so a linked site must first go
// through ipa_unlink_incoming_site. The caller's pointer is set to null.
void ipa_call_site_free(ipa_call_site_record*& site) {
  if (site == nullptr) return;
  ipa_call_site_record* s = site;
  s->next_incoming = s->prev_incoming = nullptr;
  s->callee = s->caller = nullptr;
  s->line = s->nest_depth = 0;
  s->trip_product = 1;
  for (int32_t i = 0; i < s->actual_count; ++i) {
    ipa_actual_slot& slot = s->slots[i];
    slot.auxiliary = slot.formal_number = 0;
    free_value_list(slot.values);
    slot.kind = 0;
  }
  // After every free site of capacity at most its own.
  ipa_call_site_record* before = nullptr;
  if (st.free_sites_tail != nullptr && st.free_sites_tail->capacity <= s->capacity) {
    before = st.free_sites_tail;
  } else {
    for (ipa_call_site_record* f = st.free_sites; f != nullptr && f->capacity <= s->capacity; f = f->next_outgoing)
      before = f;
  }
  // A reference to the link that will hold the site, either the predecessor's or the head of the
  // list, so both cases share the insertion.
  ipa_call_site_record*& link = before != nullptr ? before->next_outgoing : st.free_sites;
  s->next_outgoing = link;
  link = s;
  if (s->next_outgoing == nullptr) st.free_sites_tail = s;
  ++st.free_site_count;
  site = nullptr;
}

// A null callee, as for a computed call, gives a site on the caller's outgoing list only, with no
// counters or references on the other side.
ipa_call_site_record* ipa_record_call_site(ipa_procedure_record* caller, ipa_procedure_record* callee, int32_t line,
                                           int32_t depth, int32_t trip_product, int32_t n) {
  ipa_call_site_record* s = ipa_call_site_new(n);
  s->callee = callee;
  s->caller = caller;
  s->line = line;
  s->nest_depth = depth;
  s->trip_product = trip_product;
  // Asked before the site is linked, as note_callee requires.
  const bool known_callee = callee != nullptr && note_callee(caller, callee);
  (caller->outgoing_last != nullptr ? caller->outgoing_last->next_outgoing : caller->outgoing_first) = s;
  caller->outgoing_last = s;
  ++caller->outgoing_count;
  if (callee != nullptr) {
    s->prev_incoming = callee->incoming_last;
    (callee->incoming_last != nullptr ? callee->incoming_last->next_incoming : callee->incoming_first) = s;
    callee->incoming_last = s;
    ++callee->incoming_count;
    // Three calls from one caller to the same callee add 3 to incoming_count but only 1 to
    // distinct_callers and 1 to live_references.
    if (!known_callee) {
      ++callee->distinct_callers;
      // A released caller holds no references. It takes them for its distinct callees when
      // raise_all brings it back, so adding one now would count this callee twice.
      if (!caller->released) raise_all({callee});
    }
    // Comes last, when both lists and the counters already include the site.
    ipa_note_new_site(s);
  }
  return s;
}

// With is_other and no caller formal, the kind stays as it was. Otherwise it is replaced whole,
// ipa_slot_closed included, so the kind has to be set before values are added to the slot.
void ipa_set_actual_kind(ipa_call_site_record* site, int32_t position, bool is_caller_formal, bool is_other,
                         int32_t formal_number, int32_t auxiliary) {
  ipa_actual_slot& slot = ipa_site_slot(site, position);
  if (is_caller_formal)
    slot.kind = ipa_slot_caller_formal;
  else if (!is_other)
    slot.kind = ipa_slot_ordinary;
  slot.formal_number = formal_number;
  slot.auxiliary = auxiliary;
}

// Positions count from 1 and are not checked here; the value routines test the range before they
// call.
ipa_actual_slot& ipa_site_slot(ipa_call_site_record* site, int32_t position) { return site->slots[position - 1]; }

void ipa_unlink_incoming_site(ipa_call_site_record* site) {
  ipa_procedure_record* c = site == nullptr ? nullptr : site->callee;
  if (c == nullptr) return;
  // A site that is not on the list, for example one already unlinked, is left alone, so
  // incoming_count is not lowered twice.
  const bool linked = site->prev_incoming != nullptr ? site->prev_incoming->next_incoming == site
                                                     : c->incoming_first == site;
  if (!linked) return;
  (site->prev_incoming != nullptr ? site->prev_incoming->next_incoming : c->incoming_first) = site->next_incoming;
  if (site->next_incoming != nullptr)
    site->next_incoming->prev_incoming = site->prev_incoming;
  else
    c->incoming_last = site->prev_incoming;
  site->next_incoming = site->prev_incoming = nullptr;
  --c->incoming_count;
}

void ipa_release_reference(ipa_procedure_record* p) {
  if (p != nullptr) release_all({p});
}

// Without per_callee, only the sites go and the callees' distinct_callers and live_references stay
// as they are.
void ipa_remove_call_sites(ipa_procedure_record* p, bool per_callee, bool transitive) {
  if (p == nullptr) return;
  // One pass: the counters of each callee change once, in the order of first appearance.
  std::unordered_set<int32_t> seen;
  while (p->outgoing_first != nullptr) {
    ipa_call_site_record* s = p->outgoing_first;
    // The head moves on before any release, so a release that comes back to p through a recursive
    // call does not meet this site again.
    p->outgoing_first = s->next_outgoing;
    ipa_procedure_record* c = s->callee;
    if (c != nullptr && per_callee && seen.insert(c->number).second) {
      --c->distinct_callers;
      // Tested for each callee, because a transitive release may release p itself during the loop.
      // A released p has already given up its references.
      if (!p->released) {
        if (transitive)
          release_all({c});
        else if (c->live_references > 0)
          --c->live_references;
      }
    }
    // Must precede the free, which clears the callee and the links that the unlinking reads.
    ipa_unlink_incoming_site(s);
    ipa_call_site_free(s);
  }
  p->outgoing_last = nullptr;
  p->outgoing_count = 0;
  // Matches the set to the now empty list. Stale entries would make the next calls look known, and
  // their callees would miss a caller and a reference.
  if (st.callees_of == p) st.callees.clear();
}

void ipa_reset_procedure_calls(ipa_procedure_record* p, bool transitive) {
  ipa_remove_call_sites(p, true, transitive);
  ipa_clear_variable_marks();
}

int32_t ipa_free_site_count() { return st.free_site_count; }
int32_t ipa_free_value_count() { return st.free_value_count; }

// --- Values. ---

bool ipa_scale_range(int32_t& offset, int32_t& length, int32_t unit) {
  auto scale = [unit](int32_t amount, int32_t& out) {
    if (amount > 0) {
      if (unit < 1) return false;
      const int64_t bytes = int64_t{amount} * unit;
      if (bytes > std::numeric_limits<int32_t>::max()) return false;
      out = static_cast<int32_t>(bytes);
      return true;
    }
    if (amount < 0) {
      // A byte amount: a multiple of the element size.
      if (unit < 1 || amount == std::numeric_limits<int32_t>::min()) return false;
      if ((-amount) % unit != 0) return false;
      out = -amount;
      return true;
    }
    out = 0;
    return true;
  };
  int32_t o = 0;
  int32_t l = 0;
  if (length == 0 || !scale(offset, o) || !scale(length, l)) return false;
  // The last byte of the range must fit 32 bits; the sum is formed in 64 bits so that the test
  // itself cannot overflow.
  if (int64_t{o} + l - 1 > std::numeric_limits<int32_t>::max()) return false;
  offset = o;
  length = l;
  return true;
}

ipa_range_lookup ipa_find_value_range(ipa_value_record* list, int32_t offset, int32_t length) {
  ipa_range_lookup r;
  for (ipa_value_record* v = list; v != nullptr; v = v->next) {
    if (v->offset > offset) break;
    // Ends as the last record that starts at or before the offset, which is the covering record
    // itself when there is one. With records at 0 and 8 of 4 bytes each, offset 4 gives the first
    // as predecessor and no covering record.
    r.predecessor = v;
    // The end of a record can be one more than the largest 32-bit integer, hence the 64-bit sum.
    if (offset < int64_t{v->offset} + v->length) {
      r.covering = v;
      break;
    }
  }
  // A covering record with other bounds is a mismatch. A length below 1 asks about the position
  // only and never mismatches.
  if (r.covering != nullptr && length >= 1)
    r.mismatch = r.covering->offset != offset || r.covering->length != length;
  return r;
}

void ipa_add_formal_value(ipa_procedure_record* p, int32_t position, int32_t offset, int32_t length, bool& conflict,
                          bool is_integer, int32_t integer, int32_t text_length, counted_string text, int32_t extra,
                          bool mark) {
  conflict = false;
  if (p == nullptr || position < 1 || position > p->argument_count) return;
  ipa_argument_record& a = p->arguments[position - 1];
  // add_value works on a plain flag, because formals and variables keep the closed bit in their
  // flags and actuals keep it in the slot's kind.
  bool closed = (a.flags & ipa_formal_closed) != 0;
  add_value(a.values, closed, a.element_size, offset, length, conflict, is_integer, integer, text_length, text, extra,
            mark);
  if (closed) a.flags |= ipa_formal_closed;
}

void ipa_add_actual_value(ipa_call_site_record* site, int32_t position, int32_t offset, int32_t length,
                          bool& conflict, bool is_integer, int32_t integer, int32_t text_length, counted_string text,
                          int32_t extra, bool mark) {
  conflict = false;
  if (site == nullptr || position < 1 || position > site->actual_count) return;
  ipa_actual_slot& slot = ipa_site_slot(site, position);
  bool closed = (slot.kind & ipa_slot_closed) != 0;
  // The unit is 1 for actuals, so their offsets and lengths are bytes whatever the sign.
  add_value(slot.values, closed, 1, offset, length, conflict, is_integer, integer, text_length, text, extra, mark);
  if (closed) slot.kind |= ipa_slot_closed;
}

ipa_value_record* ipa_value_new(int32_t n) {
  require_storage();
  ipa_value_record* v = nullptr;
  // Only texts draw on the free list. An integer value gets a new record with capacity 0 and no
  // text storage.
  if (n > 0) {
    ipa_value_record* before = nullptr;
    for (ipa_value_record* f = st.free_values; f != nullptr; before = f, f = f->next)
      if (f->capacity >= n) {
        v = f;
        break;
      }
    if (v != nullptr) {
      (before != nullptr ? before->next : st.free_values) = v->next;
      if (st.free_values_tail == v) st.free_values_tail = before;
      --st.free_value_count;
    } else {
      v = new_thing<ipa_value_record>(st.values);
      v->capacity = n;
      v->text = pool_new_objects<char>(st.strings, n);
    }
  } else {
    v = new_thing<ipa_value_record>(st.values);
  }
  // The buffer and its capacity belong to the record for good and are carried over the clearing.
  char* text = v->text;
  const int32_t capacity = v->capacity;
  *v = ipa_value_record{};
  v->text = text;
  v->capacity = capacity;
  v->text_length = std::max(n, 0);
  return v;
}

void ipa_value_free(ipa_value_record*& value) {
  if (value == nullptr) return;
  ipa_value_record* v = value;
  ipa_value_record* before = nullptr;
  // The same ordering as for free sites: behind the records of equal or smaller capacity, with the
  // tail as a shortcut.
  if (st.free_values_tail != nullptr && st.free_values_tail->capacity <= v->capacity) {
    before = st.free_values_tail;
  } else {
    for (ipa_value_record* f = st.free_values; f != nullptr && f->capacity <= v->capacity; f = f->next) before = f;
  }
  ipa_value_record*& link = before != nullptr ? before->next : st.free_values;
  v->next = link;
  link = v;
  if (v->next == nullptr) st.free_values_tail = v;
  ++st.free_value_count;
  value = nullptr;
}

// Joins a value with its successor when they touch and agree in content and marks: 0 for bytes 0
// to 3 and 0 for bytes 4 to 7 become one 0 for bytes 0 to 7. After a success the same value can be
// tried against its new successor. A lookup of just bytes 4 to 7 is then a mismatch.
bool ipa_merge_adjacent_values(ipa_value_record* value) {
  ipa_value_record* second = value == nullptr ? nullptr : value->next;
  if (second == nullptr) return false;
  const int32_t marks = ipa_value_met | ipa_value_met_twice;
  if ((value->flags & marks) != (second->flags & marks)) return false;
  if (int64_t{value->offset} + value->length != second->offset) return false;
  bool same = false;
  if ((value->flags & ipa_value_integer) != 0 && (second->flags & ipa_value_integer) != 0)
    same = value->integer == second->integer;
  else if ((value->flags & ipa_value_character) != 0 && (second->flags & ipa_value_character) != 0)
    same = value->extra == second->extra && texts_equal(value, second->text_length, cs(second->text, second->text_length));
  if (!same) return false;
  value->length += second->length;
  // The second record leaves the list before it is freed, since freeing rewrites its next link.
  value->next = second->next;
  ipa_value_free(second);
  return true;
}

// --- Variables. ---

ipa_variable_record* ipa_variable_of_symbol(int32_t symbol) {
  require_storage();
  if (st.variable_map == nullptr) ipa_maps_init();
  std::intptr_t found = 0;
  if (sparse_assoc_find(symbol, st.variable_map, found) && found != 0)
    return reinterpret_cast<ipa_variable_record*>(found);
  auto* v = new_thing<ipa_variable_record>(st.variables);
  const symbol_record* s = sym_fetch(symbol);
  v->type = s->type;
  v->shape = s->shape;
  v->symbol_word = s->struct_def;
  const int64_t total = ctype_size_of_symbol(symbol);
  // 0 stands for a size that is not positive or does not fit 32 bits.
  v->total_size = total > 0 && total <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(total) : 0;
  v->element_size = symbol_element_size(symbol);
  v->rank = s->rank;
  sparse_assoc_add(symbol, st.variable_map, reinterpret_cast<std::intptr_t>(v));
  // The keys are kept beside the map so that ipa_clear_variable_marks can visit each variable.
  st.variable_keys.push_back(symbol);
  return v;
}

void ipa_add_variable_value(ipa_variable_record* v, int32_t offset, int32_t length, bool& conflict, bool is_integer,
                            int32_t integer, int32_t text_length, counted_string text, int32_t extra, bool mark) {
  conflict = false;
  if (v == nullptr) return;
  bool closed = (v->flags & ipa_formal_closed) != 0;
  add_value(v->values, closed, v->element_size, offset, length, conflict, is_integer, integer, text_length, text,
            extra, mark);
  if (closed) v->flags |= ipa_formal_closed;
}

// Null with mismatch set means that the range starts inside a record with other bounds. For a
// record of bytes 0 to 7 and element size 4, offset 1 and length 1 ask for bytes 4 to 7 and get
// this answer.
ipa_value_record* ipa_covering_value(ipa_variable_record* v, int32_t offset, int32_t length, bool& mismatch) {
  mismatch = false;
  if (v == nullptr) return nullptr;
  ipa_value_record* c = value_at(v->values, v->element_size, offset, length, mismatch);
  return mismatch ? nullptr : c;
}

ipa_value_record* ipa_formal_value_at(ipa_procedure_record* p, int32_t position, int32_t offset, int32_t length,
                                      int32_t& owner_flags) {
  owner_flags = 0;
  if (p == nullptr || position < 1 || position > p->argument_count) return nullptr;
  ipa_argument_record& a = p->arguments[position - 1];
  // Given even when no value is found, so the caller can tell a closed formal from one without a
  // value at this place.
  owner_flags = a.flags;
  bool mismatch = false;
  ipa_value_record* c = value_at(a.values, a.element_size, offset, length, mismatch);
  return mismatch ? nullptr : c;
}

ipa_value_record* ipa_actual_value_at(ipa_call_site_record* site, int32_t position, int32_t offset, int32_t length,
                                      int32_t& owner_kind) {
  owner_kind = 0;
  if (site == nullptr || position < 1 || position > site->actual_count) return nullptr;
  ipa_actual_slot& slot = ipa_site_slot(site, position);
  owner_kind = slot.kind;
  bool mismatch = false;
  ipa_value_record* c = value_at(slot.values, 1, offset, length, mismatch);
  return mismatch ? nullptr : c;
}

// Unlike ipa_covering_value, this accepts a range made up of several records. With element size 4,
// offset 0 and length 2 need bytes 0 to 7: records of 4 bytes at 0 and 4 move the position from 0
// to 4 to 8, and the range is known.
bool ipa_variable_range_known(ipa_variable_record* v, int32_t offset, int32_t length) {
  if (v == nullptr || !ipa_scale_range(offset, length, v->element_size)) return false;
  int64_t at = offset;
  const int64_t end = int64_t{offset} + length;
  for (ipa_value_record* x = v->values; x != nullptr && at < end; x = x->next) {
    if (x->offset + int64_t{x->length} <= at) continue;
    // A gap: the list ascends, so no later record can fill it.
    if (x->offset > at) return false;
    if ((x->flags & (ipa_value_integer | ipa_value_character)) == 0 || (x->flags & ipa_value_met_twice) != 0)
      return false;
    at = x->offset + int64_t{x->length};
  }
  return at >= end;
}

// Removes only the meeting marks; the values and the closed bit of each variable stay.
void ipa_clear_variable_marks() {
  if (st.variable_map == nullptr) return;
  for (int32_t key : st.variable_keys) {
    std::intptr_t found = 0;
    if (!sparse_assoc_find(key, st.variable_map, found) || found == 0) continue;
    for (ipa_value_record* x = reinterpret_cast<ipa_variable_record*>(found)->values; x != nullptr; x = x->next)
      x->flags &= ~(ipa_value_met | ipa_value_met_twice);
  }
}

// --- Accessors. ---

ipa_procedure_record* ipa_site_caller(const ipa_call_site_record* site) {
  return site == nullptr ? nullptr : site->caller;
}
int32_t ipa_procedure_trip_product(const ipa_procedure_record* p) { return p == nullptr ? 1 : p->max_aggregate_trip; }
int32_t ipa_site_aggregate_nest(const ipa_call_site_record* site, const ipa_procedure_record* p) {
  // The sum, like the product below, is formed unsigned, so an overflow wraps instead of being
  // undefined. A site with trip product 8 in a procedure with aggregate 16 gives 128.
  return static_cast<int32_t>(static_cast<std::uint32_t>(site->nest_depth) +
                              static_cast<std::uint32_t>(p->max_aggregate_nest));
}
int32_t ipa_site_aggregate_trip(const ipa_call_site_record* site, const ipa_procedure_record* p) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(site->trip_product) *
                              static_cast<std::uint32_t>(p->max_aggregate_trip));
}

// The storage went with the heap's reset: only the references are dropped.
void ipa_records_seam_reset() { st = {}; }

}  // namespace lor
