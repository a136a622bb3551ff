// Ctags: struct, union and enum tags, members, enumerators and the host's layout (see the header).
#include "c_layer/c_tags.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_declarations.hpp"
#include "c_layer/c_declare.hpp"
#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_literals.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_layer/constexpr.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/name_table.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/sym_names.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

// "member %s lies 2147483647 bytes or more from the start of its structure; its references are
// not taken."
constexpr int32_t msg_member_beyond_32_bits = 177;
// "a type of more than 1152921504606846975 bytes (2^60 - 1) is not taken."
constexpr int32_t msg_type_too_large = 179;
// The host's largest natural alignment; a cap at or above it is no cap.
constexpr int32_t host_max_alignment = 16;
// Error 10's test and the lookups walk chains and member lists; these bound a malformed one.
constexpr int32_t walk_limit = 1 << 20;

// The layout of a member list being read.
struct open_layout {
  int32_t tag = 0;
  int32_t cap = host_max_alignment;  // the member alignment in force
  bool is_union = false;
  int64_t bits = 0;                  // struct: the next free bit; union: the widest member in bits
  int32_t alignment = 1;             // the largest member alignment so far
};

struct c_tags_state {
  std::vector<open_layout> open;  // innermost last
  bool far_member_referenced = false;  // the library pass met a member that lies past 32 bits
  int32_t next_enum_value = 0;
  bool next_enum_known = true;
};
c_tags_state st;

bool valid_symbol(int32_t symbol) { return symbol >= 1 && symbol <= sym_count(); }

int64_t round_up(int64_t value, int64_t unit) {
  if (unit <= 1) return value;
  const int64_t rest = value % unit;
  return rest == 0 ? value : value + (unit - rest);
}

// A new structure tag's words: no body, no members.
void clear_structure(symbol_record* r, bool is_struct) {
  r->symbol_class = sym_class_structure;
  r->type = 0;
  r->rank = -1;
  r->dims = 0;
  r->last_sym = 0;
  r->offset = 0;
  r->length = 1;
  r->flags &= ~pass_marks;
  if (is_struct) {
    r->cflags &= ~cflag_tag_is_union;
  } else {
    r->cflags |= cflag_tag_is_union;
  }
}

void clear_enum_tag(symbol_record* r) {
  r->symbol_class = sym_class_enum_tag;
  r->type = 0;
  r->rank = 0;
  r->dims = 0;
}

open_layout* find_open(int32_t tag) {
  for (auto it = st.open.rbegin(); it != st.open.rend(); ++it)
    if (it->tag == tag) return &*it;
  return nullptr;
}

bool is_tag_kind(const c_type_node* n) { return n != nullptr && (n->kind == ctype_struct || n->kind == ctype_union); }

// The chain of a symbol as the declarations recorded it.
c_type_node* chain_of(int32_t symbol) {
  c_type_node* chain = ctype_of_symbol(symbol, false);
  if (chain == nullptr && valid_symbol(symbol)) chain = sym_fetch(symbol)->ctype;
  return chain;
}

// A new tag at the current scope that takes over the name of an outer one.
int32_t new_tag_hiding(int32_t outer, counted_string name) {
  int32_t number = 0;
  symbol_record* outer_record = sym_fetch(outer);
  if (outer_record->name >= 0) {
    sym_create_named(name, number, outer_record, ns_tags);
  } else {
    number = sym_new(0, false)->number;
  }
  return number;
}

// The name of a token-less symbol's name handle, for tag copies.
counted_string name_text(int32_t symbol, std::vector<char>& buffer) {
  const int32_t size = std::max(sym_name_buffer_length(), int32_t{1});
  buffer.assign(static_cast<std::size_t>(size), ' ');
  int32_t length = 0;
  sym_name(symbol, buffer.data(), size, length);
  return cs(buffer.data(), length);
}

int32_t structure_alignment(int32_t tag) {
  if (!valid_symbol(tag)) return 1;
  const symbol_record* r = sym_fetch(tag);
  if (r->symbol_class != sym_class_structure) return 1;
  if (find_open(tag) != nullptr) return 1;  // a structure inside itself is an error elsewhere
  return std::clamp(r->length, int32_t{1}, host_max_alignment);
}

// The first bit-field node of a member chain, or null.
const c_type_node* bit_field_node(const c_type_node* chain) {
  return chain != nullptr && chain->kind == ctype_bit_field ? chain : nullptr;
}

void report_zero_count_arrays(const c_type_node* chain) {
  int32_t steps = 0;
  for (const c_type_node* n = chain; n != nullptr && n->kind != ctype_pointer && steps < walk_limit;
       n = n->next, ++steps) {
    if (n->kind == ctype_array && n->tag_or_count == 0 && (n->node_flags & ctype_flag_zero_length) == 0) {
      c_error_at_current(10);
      return;
    }
  }
}

// Whether the member's type is a structure or union, or an array of one, that is not complete:
// the error is reported.
bool report_incomplete_member(const c_type_node* chain) {
  const c_type_node* n = chain;
  for (int32_t steps = 0; n != nullptr && n->kind == ctype_array && steps < walk_limit; ++steps) n = n->next;
  if (!is_tag_kind(n) || ctype_is_complete(n)) return false;
  c_error_at_current(15);
  return true;
}

// The bytes of a chain for layout: incomplete and unknown sizes count as 0.
int64_t layout_size(const c_type_node* chain) {
  const int64_t size = ctype_byte_size(chain);
  return size < 0 ? 0 : size;
}

// The member (and its offset added to base) named by the handle in the tag; unnamed structure
// members and, with vax_extensions, unnamed variant members are searched in turn.
int32_t find_member(int32_t tag, int32_t handle, int64_t& offset, int32_t depth) {
  if (!valid_symbol(tag) || depth > 64) return 0;
  const symbol_record* t = sym_fetch(tag);
  if (t->symbol_class != sym_class_structure) return 0;
  int32_t steps = 0;
  for (int32_t m = t->dims; valid_symbol(m) && steps < walk_limit; ++steps) {
    const symbol_record* r = sym_fetch(m);
    if (r->name >= 0 && r->name == handle) {
      offset += sym_member_offset(r);
      return m;
    }
    if (r->name < 0) {
      // An unnamed variant member, or the host's unnamed structure or union member.
      const c_type_node* chain = chain_of(m);
      if (is_tag_kind(chain)) {
        int64_t inner = offset + sym_member_offset(r);
        const int32_t found = find_member(chain->tag_or_count, handle, inner, depth + 1);
        if (found != 0) {
          offset = inner;
          return found;
        }
      }
    }
    if (m == t->last_sym) break;
    m = r->next_sym;
  }
  return 0;
}

int32_t member_handle(counted_string name) {
  int32_t number = 0;
  const int32_t symbol = sym_lookup_text(name, number, 0, ns_fields);
  return valid_symbol(symbol) ? sym_fetch(symbol)->name : name_none;
}

}  // namespace

// --- Names and tags. ---

void ctag_declare_name(counted_string name, int32_t& symbol, int32_t space) {
  cdecl_flush_pending_directives();
  int32_t number = 0;
  symbol_record* record = nullptr;
  if (space == c_actions_space_member) {
    int32_t bound = 0;
    sym_lookup_text(name, bound, name.length(), ns_fields);
    record = valid_symbol(bound) ? sym_fetch(bound) : nullptr;
    sym_create_named(name, number, record, ns_fields);
    symbol = number;
    return;
  }
  if (space == c_actions_space_tag) {
    int32_t bound = 0;
    sym_lookup_text(name, bound, name.length(), ns_tags);
    if (valid_symbol(bound)) {
      symbol = bound;
      return;
    }
  }
  int32_t outer = 0;
  if (space == c_actions_space_ordinary) sym_lookup_text(name, outer, name.length(), ns_ordinary);
  const bool created = sym_find_or_create(name, number, record, name.length(), space);
  if (created && space == c_actions_space_label) {
    record->symbol_class = sym_class_label;
    sym_put(record);
  }
  if (created && space == c_actions_space_ordinary && valid_symbol(outer) && outer != number &&
      record->level == 2 && sym_fetch(outer)->level == 1)
    c_error_at_current(87);
  symbol = number;
}

namespace {

// The tag the name is bound to; nil after making a new tag symbol for it (its number in symbol).
symbol_record* existing_tag_or_new(counted_string name, int32_t& symbol, int32_t space) {
  // A pragma before the declaration stands before its tag (declarations print in symbol order).
  cdecl_flush_pending_directives();
  int32_t bound = 0;
  sym_lookup_text(name, bound, name.length(), space);
  if (valid_symbol(bound)) {
    symbol = bound;
    return nullptr;
  }
  symbol_record* r = nullptr;
  sym_find_or_create(name, symbol, r, name.length(), space);
  return r;
}

}  // namespace

void ctag_struct_tag(counted_string name, int32_t& symbol, int32_t space, bool is_struct) {
  symbol_record* r = existing_tag_or_new(name, symbol, space);
  if (r == nullptr) return;
  clear_structure(r, is_struct);
  sym_put(r);
}

void ctag_enum_tag(counted_string name, int32_t& symbol, int32_t space) {
  symbol_record* r = existing_tag_or_new(name, symbol, space);
  if (r == nullptr) return;
  clear_enum_tag(r);
  sym_put(r);
}

void ctag_new_anonymous(int32_t& symbol) {
  cdecl_flush_pending_directives();
  symbol = sym_new(0, false)->number;
}

void ctag_check_struct_redefinition(counted_string name, int32_t& symbol) {
  if (!valid_symbol(symbol)) return;
  symbol_record* r = sym_fetch(symbol);
  if (r->level != current_scope_level()) {
    const bool is_struct = r->symbol_class != sym_class_structure || (r->cflags & cflag_tag_is_union) == 0;
    symbol = new_tag_hiding(symbol, name);
    symbol_record* fresh = sym_fetch(symbol);
    clear_structure(fresh, is_struct);
    sym_put(fresh);
    return;
  }
  if (r->symbol_class == sym_class_structure && r->rank >= 0) c_error_at_current(4);
}

void ctag_check_enum_redefinition(counted_string name, int32_t& symbol) {
  if (!valid_symbol(symbol)) return;
  symbol_record* r = sym_fetch(symbol);
  if (r->level != current_scope_level()) {
    symbol = new_tag_hiding(symbol, name);
    symbol_record* fresh = sym_fetch(symbol);
    clear_enum_tag(fresh);
    sym_put(fresh);
    return;
  }
  if (r->symbol_class == sym_class_enum_tag && r->rank != 0) c_error_at_current(18);
}

void ctag_forward_declare(c_type_node* tag_type) {
  if (!is_tag_kind(tag_type) || !valid_symbol(tag_type->tag_or_count)) return;
  const int32_t outer = tag_type->tag_or_count;
  if (sym_fetch(outer)->level == current_scope_level()) return;
  std::vector<char> buffer;
  const counted_string name = name_text(outer, buffer);
  const int32_t tag = new_tag_hiding(outer, name);
  symbol_record* r = sym_fetch(tag);
  clear_structure(r, tag_type->kind == ctype_struct);
  sym_put(r);
  tag_type->tag_or_count = tag;
}

// --- Member lists and layout. ---

void cstruct_open(int32_t& tag, bool is_struct, int32_t line, bool is_variant) {
  if (tag == 0) ctag_new_anonymous(tag);
  if (!valid_symbol(tag)) return;
  if (line > 0) symbol_decl_line_set(tag, line);
  symbol_record* r = sym_fetch(tag);
  clear_structure(r, is_struct);
  r->rank = 0;
  open_layout layout;
  layout.tag = tag;
  layout.cap = std::clamp(member_alignment_current(), int32_t{1}, host_max_alignment);
  layout.is_union = !is_struct;
  r->length = layout.cap;
  r->reserved20 = layout.cap;
  if (switch_block.vax_extensions != 0 && is_variant)
    r->flags2 |= is_struct ? flags2_variant_struct : flags2_variant_union;
  sym_put(r);
  // Lists left open by a unit that stopped on an error name released symbols.
  st.open.erase(std::remove_if(st.open.begin(), st.open.end(),
                               [](const open_layout& l) { return !valid_symbol(l.tag); }),
                st.open.end());
  st.open.push_back(layout);
  if (current_scope_level() <= 1) sym_ensure_name(tag);
}

void cstruct_add_member(int32_t tag, int32_t member) {
  if (!valid_symbol(tag) || !valid_symbol(member) || tag == member) return;
  open_layout* layout = find_open(tag);
  if (layout == nullptr) {
    // A member list opened elsewhere: lay out from the tag's words.
    int32_t fresh = tag;
    cstruct_open(fresh, (sym_fetch(tag)->cflags & cflag_tag_is_union) == 0, 0, false);
    layout = find_open(tag);
    if (layout == nullptr) return;
  }
  symbol_record* t = sym_fetch(tag);
  // 1. Append.
  if (t->dims == 0) {
    t->dims = member;
  } else if (valid_symbol(t->last_sym)) {
    symbol_record* last = sym_fetch(t->last_sym);
    last->next_sym = member;
    sym_put(last);
  }
  t->last_sym = member;
  sym_put(t);

  const c_type_node* chain = chain_of(member);
  // 2. Arrays of count 0; a member of a structure or union type not (yet) complete, such as the
  // structure being defined, whose layout would contain itself.
  report_zero_count_arrays(chain);
  // The member becomes an int after the error, so that no later walk of the type runs without end.
  if (report_incomplete_member(chain)) {
    ctype_set_for_symbol(member, ctype_new_node(false), true);
    chain = chain_of(member);
  }

  symbol_record* m = sym_fetch(member);
  const bool named = m->name >= 0;
  m->symbol_class = sym_class_structure_field;
  m->next_sym = 0;
  m->value = tag;
  m->reserved20 = -1;
  if (layout->is_union) m->flags |= flag_union_member;

  const c_type_node* bit_field = bit_field_node(chain);
  if (bit_field == nullptr) {
    const int64_t size = layout_size(chain);
    const int32_t alignment = std::min(cstruct_alignment_of(chain), layout->cap);
    m->last_sym = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
    m->wide_size = size;
    layout->alignment = std::max(layout->alignment, alignment);
    // The layout counts bits in 64 bits: the structure's bytes stay within ctype_size_limit.
    if (layout->is_union) {
      m->offset = 0;
      m->wide_offset = 0;
      if (size > ctype_size_limit) c_error_at_current(msg_type_too_large);
      layout->bits = std::max(layout->bits, std::min(size, ctype_size_limit) * 8);
    } else {
      const int64_t offset = round_up((layout->bits + 7) / 8, alignment);
      m->offset = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
      m->wide_offset = offset;
      int64_t end = offset + std::min(size, ctype_size_limit);
      if (end > ctype_size_limit) {
        c_error_at_current(msg_type_too_large);
        end = ctype_size_limit;
      }
      layout->bits = end * 8;
    }
  } else {
    const c_type_node* base = bit_field->next;
    const int64_t width = std::max<int64_t>(bit_field->tag_or_count, 0);
    const int64_t type_size = std::max<int64_t>(layout_size(base), 1);
    const int64_t type_alignment = cstruct_alignment_of(base);
    const int64_t unit_bits = type_alignment * 8;
    const bool packed = layout->cap < host_max_alignment;
    m->last_sym = static_cast<int32_t>(std::min<int64_t>(type_size, INT32_MAX));
    m->wide_size = type_size;
    int64_t first_bit = 0;
    if (layout->is_union) {
      layout->bits = std::max(layout->bits, width);
    } else if (width == 0) {
      // A zero-width bit-field moves to its type's alignment, whatever the cap.
      layout->bits = round_up(layout->bits, unit_bits);
      first_bit = layout->bits;
    } else {
      if (!packed && layout->bits % unit_bits + width > type_size * 8) layout->bits = round_up(layout->bits, unit_bits);
      first_bit = layout->bits;
      layout->bits += width;
    }
    if (named && width > 0) layout->alignment = std::max<int32_t>(layout->alignment, std::min<int32_t>(type_alignment, layout->cap));
    const int64_t unit_bytes = std::min<int64_t>(type_alignment, layout->cap);
    const int64_t unit_offset = (first_bit / 8) / unit_bytes * unit_bytes;
    m->offset = static_cast<int32_t>(std::min<int64_t>(unit_offset, INT32_MAX));
    m->wide_offset = unit_offset;
    m->reserved20 = static_cast<int32_t>(std::min<int64_t>(first_bit, INT32_MAX));
  }
  sym_put(m);

  // The tag's running size.
  t = sym_fetch(tag);
  t->rank = static_cast<int32_t>(std::min<int64_t>((layout->bits + 7) / 8, INT32_MAX));
  t->wide_size = (layout->bits + 7) / 8;
  sym_put(t);
}

void ctype_struct_pad_size(int32_t tag) {
  if (!valid_symbol(tag)) return;
  symbol_record* r = sym_fetch(tag);
  if (r->symbol_class != sym_class_structure || r->rank < 0) return;
  const open_layout* layout = find_open(tag);
  const int64_t alignment = layout != nullptr ? layout->alignment : structure_alignment(tag);
  const int64_t padded = round_up(sym_structure_size(r), alignment);
  r->rank = static_cast<int32_t>(std::min<int64_t>(padded, INT32_MAX));
  r->wide_size = padded;
  sym_put(r);
}

void cstruct_close(int32_t& tag) {
  if (!valid_symbol(tag)) return;
  symbol_record* r = sym_fetch(tag);
  if (r->symbol_class == sym_class_structure) {
    ctype_struct_pad_size(tag);
    r = sym_fetch(tag);
    if (r->rank < 0) r->rank = 0;
    const open_layout* layout = find_open(tag);
    r->length = layout != nullptr ? layout->alignment : 1;
    sym_put(r);
    st.open.erase(std::remove_if(st.open.begin(), st.open.end(),
                                 [tag](const open_layout& l) { return l.tag == tag; }),
                  st.open.end());
  }
  r = sym_fetch(tag);
  if (r->level >= current_scope_level()) {
    r->type = type_structure;
    sym_put(r);
    if (tag <= cunit_start_mark()) cdecl_move_to_scope_head(tag);
    return;
  }
  // A tag of an outer scope: the current scope gets its own finished copy.
  r->type = type_structure;
  r->cflags |= cflag_tag_unnamed;
  sym_put(r);
  const symbol_record old = *sym_fetch(tag);
  symbol_record* copy = sym_new(0, false);
  copy->symbol_class = old.symbol_class;
  copy->type = type_structure;
  copy->name = old.name;
  copy->rank = old.rank;
  copy->wide_size = old.wide_size;
  copy->dims = old.dims;
  copy->last_sym = old.last_sym;
  copy->length = old.length;
  copy->cflags = (copy->cflags & ~cflag_tag_is_union) | (old.cflags & cflag_tag_is_union);
  copy->origin = tag;
  sym_put(copy);
  tag = copy->number;
}

int32_t cstruct_packing(int32_t tag) {
  if (!valid_symbol(tag)) return 0;
  const symbol_record* r = sym_fetch(tag);
  return r->symbol_class == sym_class_structure && r->rank >= 0 ? r->reserved20 : 0;
}

int32_t cstruct_member_bit_offset(int32_t member) {
  if (!valid_symbol(member)) return -1;
  const symbol_record* r = sym_fetch(member);
  if (r->symbol_class != sym_class_structure_field || bit_field_node(chain_of(member)) == nullptr) return -1;
  return r->reserved20;
}

int32_t cstruct_member_bit_width(int32_t member) {
  if (!valid_symbol(member)) return -1;
  const c_type_node* bit_field = bit_field_node(chain_of(member));
  return bit_field == nullptr ? -1 : static_cast<int32_t>(std::clamp<int64_t>(bit_field->tag_or_count, 0, INT32_MAX));
}

int32_t cstruct_alignment_of(const c_type_node* chain) {
  int32_t steps = 0;
  for (const c_type_node* n = chain; n != nullptr && steps < walk_limit; n = n->next, ++steps) {
    switch (n->kind) {
      case ctype_bit_field:
      case ctype_array: continue;
      case ctype_struct:
      case ctype_union: return structure_alignment(n->tag_or_count);
      default: {
        const int64_t a = ctype_alignment(n);
        return static_cast<int32_t>(std::clamp<int64_t>(a, 1, host_max_alignment));
      }
    }
  }
  return static_cast<int32_t>(std::clamp<int64_t>(ctype_alignment(nullptr), 1, host_max_alignment));
}

// --- Enumerations. ---

void cenum_open(int32_t& tag, c_type_node*& node, int32_t line, bool global) {
  if (tag == 0) ctag_new_anonymous(tag);
  node = nullptr;
  if (!valid_symbol(tag)) return;
  if (line > 0) symbol_decl_line_set(tag, line);
  symbol_record* r = sym_fetch(tag);
  clear_enum_tag(r);
  if (global) {
    r->flags2 |= flags2_globalref;
    r->cflags |= cflag_extern;
  }
  sym_put(r);
  node = ctype_new_node(false);
  node->kind = ctype_enum;
  node->tag_or_count = tag;
  if (current_scope_level() <= 1) sym_ensure_name(tag);
}

void cenum_enumerator(int32_t symbol, int32_t value, expression_node*& expr, bool known) {
  if (!valid_symbol(symbol)) return;
  symbol_record* r = sym_fetch(symbol);
  r->symbol_class = sym_class_constant;
  r->type = type_int;
  r->shape = shape_scalar;
  r->flags |= flag_enumerator;
  r->last_sym = 0;
  if (known) {
    r->value = value;
    r->flags |= flag_value_known;
    r->value_expr = nullptr;
  } else {
    r->flags &= ~flag_value_known;
    r->value_expr = expr != nullptr ? expr_copy(expr) : nullptr;
  }
  sym_put(r);
  c_type_node* node = ctype_new_node(false);
  node->kind = ctype_enum;
  ctype_set_for_symbol(symbol, node, true);
}

void cenum_link(int32_t tag_or_enumerator, int32_t first) {
  if (!valid_symbol(tag_or_enumerator)) return;
  symbol_record* r = sym_fetch(tag_or_enumerator);
  if (r->symbol_class != sym_class_enum_tag) {
    r->last_sym = valid_symbol(first) ? first : 0;
    sym_put(r);
    return;
  }
  int32_t last = 0;
  int32_t steps = 0;
  for (int32_t e = first; valid_symbol(e) && steps < walk_limit; ++steps) {
    symbol_record* er = sym_fetch(e);
    er->offset = tag_or_enumerator;
    sym_put(er);
    c_type_node* node = chain_of(e);
    if (node != nullptr && node->kind == ctype_enum) node->tag_or_count = tag_or_enumerator;
    last = e;
    const int32_t next = er->last_sym;
    if (next == e) break;
    e = next;
  }
  r = sym_fetch(tag_or_enumerator);
  r->rank = valid_symbol(first) ? first : 0;
  r->dims = last;
  sym_put(r);
}

bool cenum_value(expression_node* expr, int32_t& value) {
  if (expr == nullptr) return false;
  std::uint8_t is_constant = 0;
  int32_t v = 0;
  cexpr_eval_constant(expr, is_constant, v, 1, 0, 0);
  if (is_constant == 0) return false;
  value = v;
  return true;
}

void cenum_list_start() {
  st.next_enum_value = 0;
  st.next_enum_known = true;
}

void cenum_declare_next(int32_t symbol, expression_node* expr) {
  int32_t value = st.next_enum_value;
  bool known = st.next_enum_known;
  if (expr != nullptr) known = cenum_value(expr, value);
  cenum_enumerator(symbol, value, expr, known);
  if (known) {
    // The next value wraps as the host's int would not; the next one is only known below the top.
    known = value < INT32_MAX;
    value = known ? value + 1 : value;
  }
  st.next_enum_value = value;
  st.next_enum_known = known;
}

// --- Members of finished tags. ---

int32_t cmember_lookup(int32_t tag, counted_string name, expression_node*& expr, c_type_node*& chain,
                       bool nested) {
  expr = nullptr;
  chain = nullptr;
  int64_t offset = 0;
  const int32_t handle = member_handle(name);
  const int32_t member = handle >= 0 ? find_member(tag, handle, offset, 0) : 0;
  if (member == 0) {
    if (!nested) c_error_at_current(5);
    return 0;
  }
  chain = chain_of(member);
  if (chain == nullptr) c_error_at_current(42);
  expr = expr_make_symref(member, op_ref_use);
  return member;
}

expression_node* cmember_offsetof(counted_string name, int32_t tag) {
  int64_t offset = 0;
  const int32_t handle = member_handle(name);
  const int32_t member = handle >= 0 ? find_member(tag, handle, offset, 0) : 0;
  if (member == 0) return nullptr;
  if (bit_field_node(chain_of(member)) != nullptr) c_warning_at_current(108);
  return csize_constant(offset);
}

int32_t cmember_offsetof_step(int32_t tag, counted_string name, int64_t& offset, const c_type_node*& chain) {
  const int32_t handle = member_handle(name);
  const int32_t member = handle >= 0 ? find_member(tag, handle, offset, 0) : 0;
  chain = member != 0 ? chain_of(member) : nullptr;
  return member;
}

void cmember_check_far_references(statement_record* first, statement_record* last) {
  // The IR holds member offsets in 32 bits: a member that lies farther (the host's LP64 layout
  // allows it) would share its offset with the members after it. Its references in statements are
  // refused (one in the operand of sizeof, which makes none, is taken).
  int64_t steps = 0;
  for (statement_record* s = first; s != nullptr && steps < 100000000; s = s->lexical_succ, ++steps) {
    expr_walk_stack<const expression_node*> pending;
    if (s->stmt_expression != nullptr) pending.push(s->stmt_expression);
    while (!pending.empty()) {
      const expression_node* e = pending.pop();
      const int32_t op = e->type_of_operation;
      if (op_is_reference(op)) {
        const int32_t m = e->right_value();
        if (valid_symbol(m) && sym_fetch(m)->symbol_class == sym_class_structure_field &&
            sym_member_offset(sym_fetch(m)) >= INT32_MAX) {
          if (cdecl_library_pass()) {
            st.far_member_referenced = true;
          } else {
            const std::string name = sym_name_string(m);
            token_record* at = token_make(IDENTIFIER, name.c_str());
            at->line = s->line;
            c_report_error(msg_member_beyond_32_bits, at);
          }
        }
        continue;
      }
      if (op_has_left(op) && e->left.node() != nullptr) pending.push(e->left.node());
      if (op_has_right(op) && e->right.node() != nullptr) pending.push(e->right.node());
    }
    if (s == last) break;
  }
}

bool cmember_unit_has_far_reference() { return st.far_member_referenced; }

// --- Predefined names. ---

c_type_node* ctag_builtin_va_list_chain() {
  const counted_string tag_name = cs("__va_list_tag");
  int32_t tag = 0;
  sym_lookup_text(tag_name, tag, 0, ns_tags);
  if (!valid_symbol(tag) || sym_fetch(tag)->type != type_structure) {
    // struct __va_list_tag { unsigned gp_offset, fp_offset; void *overflow_arg_area, *reg_save_area; }
    ctag_struct_tag(tag_name, tag, ns_tags, true);
    cstruct_open(tag, true, 0, false);
    open_layout* layout = find_open(tag);
    if (layout != nullptr) layout->cap = host_max_alignment;
    const char* names[] = {"gp_offset", "fp_offset", "overflow_arg_area", "reg_save_area"};
    for (int k = 0; k < 4; ++k) {
      int32_t field = 0;
      symbol_record* fr = nullptr;
      int32_t bound = 0;
      sym_lookup_text(cs(names[k]), bound, 0, ns_fields);
      fr = valid_symbol(bound) ? sym_fetch(bound) : nullptr;
      sym_create_named(cs(names[k]), field, fr, ns_fields);
      c_type_node* type = ctype_new_node(true);
      if (k < 2) {
        type->qualifiers = ctype_qualifier_unsigned;
      } else {
        type->kind = ctype_pointer;
        c_type_node* pointee = ctype_new_node(true);
        pointee->kind = ctype_void;
        type->next = pointee;
      }
      ctype_set_for_symbol(field, type, true);
      symbol_record* f = sym_fetch(field);
      f->ctype = type;
      sym_put(f);
      cstruct_add_member(tag, field);
    }
    cstruct_close(tag);
  }
  c_type_node* structure = ctype_new_node(true);
  structure->kind = ctype_struct;
  structure->tag_or_count = tag;
  c_type_node* array = ctype_new_node(true);
  array->kind = ctype_array;
  array->tag_or_count = 1;
  array->next = structure;
  return array;
}

// --- Life. ---

void c_tags_unit_reset() {
  st.open.clear();
  st.far_member_referenced = false;
  cenum_list_start();
}

void c_tags_module_reset() { st = c_tags_state{}; }

}  // namespace lor
