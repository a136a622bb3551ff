#include "c_types/cpdata_symbol_types.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_code_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

constexpr int32_t overflow_per_chunk = 200;
// Templates of templates are followed this deep at most; a longer (or circular) chain of copies
// builds from the IR type instead.
constexpr int32_t template_depth_limit = 32;

struct symbol_types_state {
  bool initialised = false;
  int32_t limit = 0;  // N
  bool has_array = false;
  // The array's entries are the symbol records' own C type fields, so building it and handing
  // it back cost nothing per old symbol. Symbols above young_from() were made since the current
  // unit began; touched lists the older ones whose chains were set since then.
  std::vector<int32_t> touched;
  typed_registry<cpdata_overflow_record> overflow_records;
  cpdata_overflow_record* overflow = nullptr;
  int32_t build_depth = 0;
};
symbol_types_state state;

static_assert(sizeof(cpdata_overflow_record) % thing_word_bytes == 0);

void register_overflow() {
  state.overflow_records.register_type(cs("cpdata.overflow_record"), overflow_per_chunk);
}

void ensure_initialised() {
  if (!state.initialised) cpdata_types_module_init();
}

bool valid_symbol(int32_t symbol) { return symbol >= 1 && symbol <= sym_count(); }

// The symbol count when the current unit began (the C layer's mark; 0 for a new file's table).
int32_t young_from() { return symtab_cells().c_layer_marks[1]; }

cpdata_overflow_record* overflow_entry(int32_t symbol) {
  for (cpdata_overflow_record* e = state.overflow; e != nullptr; e = e->next)
    if (e->symbol == symbol) return e;
  return nullptr;
}

void add_overflow_entry(int32_t symbol, c_type_node* chain) {
  ensure_initialised();
  cpdata_overflow_record* e = state.overflow_records.take();
  *e = cpdata_overflow_record{symbol, chain, state.overflow};
  state.overflow = e;
}

// The constant value of a bound symbol, when it has one.
bool bound_value(int32_t symbol, int64_t& value) {
  if (!valid_symbol(symbol)) return false;
  const symbol_record* r = sym_fetch(symbol);
  if ((r->flags & flag_value_known) == 0) return false;
  value = r->value;
  return true;
}

// The symbol a copy takes its chain from: its origin when that is a scalar; with no origin, the
// symbol its origin expression references. 0 none.
int32_t template_of(const symbol_record& r) {
  if ((r.flags & flag_expansion) == 0 || (r.flags & flag_localizable) != 0) return 0;
  int32_t t = 0;
  if (r.origin != 0) {
    if (valid_symbol(r.origin) && sym_fetch(r.origin)->shape == shape_scalar) t = r.origin;
  } else if (const expression_node* e = r.value_expr; e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op_has_right(op)) {
      const expression_node* ref = e->right_node();
      if (ref != nullptr && ref->type_of_operation >= op_ref_use &&
          ref->type_of_operation <= op_ref_list) t = ref->right_value();
    } else if (op_is_reference(op)) {
      t = e->right_value();
    }
  }
  return t != r.number && valid_symbol(t) ? t : 0;
}

// The one base node of a symbol without a template, of the host size of its IR type.
c_type_node* base_node_for(int32_t ir_type) {
  c_type_node* n = ctype_new_node(false);
  const int32_t integer_kind = ctype_integer_kind_for_ir_type(ir_type);
  if (integer_kind >= 0) {
    n->kind = static_cast<std::uint32_t>(integer_kind);
  } else {
    switch (ir_type) {
      case type_float: n->kind = ctype_float; break;
      case type_double: n->kind = ctype_double; break;
      case type_long_double: n->kind = ctype_long_double; break;
      default: n->kind = ctype_int; break;
    }
  }
  return n;
}

c_type_node* dimension_node(const bound_pair& pair, c_type_node* element) {
  c_type_node* n = ctype_new_node(false);
  n->next = element;
  if (pair.upper == 0) {
    n->kind = ctype_pointer;
    return n;
  }
  n->kind = ctype_array;
  int64_t lower = 1, upper = 0;
  const bool lower_known = pair.lower == 0 || bound_value(pair.lower, lower);
  if (!lower_known || !bound_value(pair.upper, upper)) return n;  // count 0: the size is not known
  const int64_t count = upper - lower + 1;
  if (count >= std::numeric_limits<int32_t>::min() && count <= std::numeric_limits<int32_t>::max())
    n->tag_or_count = static_cast<int32_t>(count);
  return n;
}

}  // namespace

void cpdata_types_module_init() {
  ctype_pools_init();
  if (state.overflow_records.id() == nullptr)
    register_overflow();
  else
    state.overflow_records.reset();
  state.overflow = nullptr;
  state.has_array = false;
  state.touched.clear();
  state.limit = 0;
  state.build_depth = 0;
  state.initialised = true;
}

bool cpdata_types_initialised() { return state.initialised; }

void cpdata_types_module_reset() {
  state = symbol_types_state{};
  ctype_pools_forget();
}

c_type_node* ctype_of_symbol(int32_t symbol, bool build) {
  if (!valid_symbol(symbol)) return nullptr;
  const symbol_record* r = sym_fetch(symbol);
  if (r->symbol_class == sym_class_structure) return nullptr;
  if (!state.has_array || symbol <= state.limit) return r->ctype;
  if (cpdata_overflow_record* e = overflow_entry(symbol)) return e->chain;
  if (!build) return nullptr;
  c_type_node* chain = ctype_build_for_symbol(symbol);
  add_overflow_entry(symbol, chain);
  return chain;
}

void ctype_set_for_symbol(int32_t symbol, c_type_node* chain, bool replace) {
  if (!valid_symbol(symbol)) return;
  if (!state.has_array || symbol <= state.limit) {
    symbol_record* r = sym_fetch(symbol);
    if (r->symbol_class == sym_class_structure) return;
    // During a parse a symbol without a chain takes one; from the array on, only a replacement.
    if (replace || (!state.has_array && r->ctype == nullptr)) {
      r->ctype = chain;
      if (symbol <= young_from()) state.touched.push_back(symbol);
    }
    sym_put(r);
    return;
  }
  if (cpdata_overflow_record* e = overflow_entry(symbol)) {
    if (replace) e->chain = chain;
    return;
  }
  add_overflow_entry(symbol, chain);
}

void ctype_copy_symbol_type(int32_t from, int32_t to) { ctype_set_for_symbol(to, ctype_of_symbol(from, true), true); }

bool ctype_symbol_is_unsigned(int32_t symbol) {
  if (!valid_symbol(symbol)) return false;
  if ((sym_fetch(symbol)->cflags & cflag_unsigned) != 0) return true;
  const c_type_node* chain = ctype_of_symbol(symbol, false);
  if (chain != nullptr && chain->kind == ctype_bit_field) chain = chain->next;
  return chain != nullptr && chain->kind <= ctype_long_long && (chain->qualifiers & ctype_qualifier_unsigned) != 0;
}

int32_t ctype_symbol_tag(int32_t symbol) {
  const c_type_node* chain = ctype_of_symbol(symbol, true);
  if (chain == nullptr) {
    msg_report_p1(msg_internal_error, cs("unexpected NIL typenode"));
    return 0;
  }
  if (chain->tag_or_count == 0) {
    msg_report_p1(msg_internal_error, cs("unexpected NIL symbol number"));
    return 0;
  }
  return chain->tag_or_count;
}

c_type_node* ctype_build_for_symbol(int32_t symbol) {
  if (!valid_symbol(symbol)) return nullptr;
  const symbol_record r = *sym_fetch(symbol);
  c_type_node* chain = nullptr;
  const int32_t t = state.build_depth < template_depth_limit ? template_of(r) : 0;
  if (t != 0) {
    ++state.build_depth;
    chain = ctype_copy_chain(ctype_of_symbol(t, true), false);
    --state.build_depth;
  }
  if (chain == nullptr) chain = base_node_for(r.type);
  if (r.shape == shape_array) {
    bound_pair pairs[bound_pairs_per_record * 8] = {};
    bound_pair_list list{static_cast<int32_t>(std::size(pairs)), pairs};
    int32_t rank = 0;
    sym_get_bounds(symbol, list, rank);
    const int32_t dims = std::min(rank, list.count);
    for (int32_t d = dims - 1; d >= 0; --d) chain = dimension_node(pairs[d], chain);
  }
  if (r.symbol_class == sym_class_external_function) {
    c_type_node* f = ctype_new_node(false);
    f->kind = ctype_function;
    f->next = chain;
    chain = f;
  }
  return chain;
}

void ctype_table_build() {
  ensure_initialised();
  const int32_t count = sym_count();
  if (count < 1) return;
  state.has_array = true;
  state.limit = count;
  state.overflow = nullptr;
  state.overflow_records.reset();
}

void cpdata_unit_end() {
  ensure_initialised();
  // The chains of the symbols made since the last hand-back, and of the older ones set since,
  // move into the run's pool when they still reach the unit's pool, which is emptied below.
  auto hand_back = [](int32_t s) {
    symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_dimension_record || r->symbol_class == sym_class_structure) return;
    // A symbol made after the parse without an entry keeps a chain its record already holds.
    const bool record_holds = s > state.limit && r->ctype != nullptr && overflow_entry(s) == nullptr;
    c_type_node* chain = record_holds ? r->ctype : ctype_of_symbol(s, true);
    if (r->symbol_class == sym_class_function) r->symbol_class = sym_class_external_function;
    r->ctype = ctype_chain_to_global(chain);
    sym_put(r);
  };
  for (int32_t s = std::max(young_from(), 0) + 1; s <= sym_count(); ++s) hand_back(s);
  for (int32_t s : state.touched) {
    if (valid_symbol(s)) hand_back(s);
  }
  // The routine just parsed may have been declared before it (a prototype): it is an external
  // function from now on whatever its age.
  const int32_t routine = symtab_cells().c_layer_marks[0];
  if (valid_symbol(routine) && sym_fetch(routine)->symbol_class == sym_class_function) hand_back(routine);
  state.touched.clear();
  state.has_array = false;
  state.overflow_records.deregister();
  register_overflow();
  state.overflow = nullptr;
  ctype_local_pool_reset();
  state.limit = sym_count();
}

void ctype_unmark_tag_symbols(c_type_node* chain) {
  for (const c_type_node* n = chain; n != nullptr; n = n->next) {
    if (n->kind != ctype_struct && n->kind != ctype_enum) continue;
    const int32_t tag = n->tag_or_count;
    if (!valid_symbol(tag)) continue;
    symbol_record* r = sym_fetch(tag);
    if (r->name >= 0) continue;
    r->cflags &= ~cflag_tag_unnamed;
    sym_put(r);
    sym_ensure_name(tag);
  }
}

void ctype_strip_symbol_pointers(int32_t symbol, bool /*global*/, int32_t n) {
  cpdata_overflow_record* e = overflow_entry(symbol);
  if (e == nullptr) return;
  c_type_node* chain = e->chain;
  for (int32_t stripped = 0; chain != nullptr && chain->kind == ctype_pointer && (n <= 0 || stripped < n); ++stripped)
    chain = chain->next;
  e->chain = chain;
}

void ctype_clear_typedef_marks(const c_type_node* node, c_type_node* chain) {
  if (node == nullptr) return;
  const int32_t mark = node->typedef_symbol;  // read once: node may be the chain's own first node
  if (mark == 0) return;
  for (c_type_node* n = chain; n != nullptr && n->typedef_symbol == mark; n = n->next) n->typedef_symbol = 0;
}

void ctype_clear_qualifier_bit(c_type_node* chain, int32_t bit) {
  if (bit < 0 || bit > 31) return;
  const std::uint32_t mask = ~(std::uint32_t{1} << bit);
  for (c_type_node* n = chain; n != nullptr; n = n->next) n->qualifiers &= mask;
}

bool ctype_table_has_array() { return state.has_array; }
int32_t ctype_table_limit() { return state.limit; }

}  // namespace lor
