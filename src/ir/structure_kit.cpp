// Structurekit: structure types, their variables and their declaration statements.
#include "ir/structure_kit.hpp"

#include <new>

#include "foundation/heap.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/definition.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"

namespace lor {
namespace {

// Snapshot of an outer structure's part of st, taken while a nested structure is built. The
// snapshots form a stack through previous, so nesting can go to any depth. A new per-structure
// field in structkit_module_state needs a twin here and a line in both structkit_push_context and
// structkit_pop_context, or the nested structure overwrites the outer one's value.
struct saved_context {
  saved_context* previous = nullptr;
  statement_record* header = nullptr;
  statement_record* position = nullptr;
  statement_record* place = nullptr;
  int32_t last_field = 0;
  bool in_union = false;
  bool union_start_pending = false;
  int32_t state = 0;
  int32_t current = 0;
  int32_t line = 0;
  bool anonymous = false;
  int32_t union_largest = 0;
  int32_t union_start = 0;
};

// Only the structure being built is described here, and its layout lives in its symbol record:
// rank holds the size in bytes so far, length the alignment, dims the first field and last_sym the
// last one. Fields are chained through next_sym in the order they were added, and the same chain
// runs through all maps of a union.
struct structkit_module_state {
  bool initialised = false;
  int32_t state = structkit_idle;
  int32_t current = 0;
  int32_t last_field = 0;
  statement_record* header = nullptr;
  statement_record* position = nullptr;
  // The declare functions write their header before this statement; building with
  // structkit_begin_structure uses position instead.
  statement_record* place = nullptr;
  int32_t line = 0;
  bool anonymous = false;
  bool in_union = false;
  // Set by structkit_begin_union and used up by the first field added to a map, so one field per
  // union carries cflag_union_begins.
  bool union_start_pending = false;
  // Byte offset where the open union starts; each map rewinds the structure size to it.
  int32_t union_start = 0;
  int32_t union_largest = 0;
  bool update_last_declaration = false;
  saved_context* contexts = nullptr;
};
structkit_module_state st;

// The sum is formed in unsigned arithmetic, because signed overflow is undefined in C++.
// 2147483647 plus 1 wraps to -2147483648 here.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

expression_node* new_head(int32_t keyword) { return decl_head_node(keyword, 0); }

expression_node* list_of(expression_node* item) { return expr_make_op(item, op_list, nullptr); }
expression_node* ref4(int32_t symbol) { return expr_make_symref(symbol, op_ref_list); }

// Passes no_default_flow as true, so the declaration joins the lexical list but no flow edge. With
// a null after there is no placement, and the statement stays outside the list.
statement_record* write_after(int32_t kind, expression_node* expression, statement_record* after) {
  statement_record* s = nullptr;
  stmt_create(s, kind, expression, st.line, 0, nullptr, after, true, nullptr, nullptr);
  decl_mark_statement(s);
  return s;
}

// Repeated calls with the same before keep the order of the calls, since each new statement lands
// directly in front of it and so behind the earlier ones. The declare functions rely on this when
// they fill in fields ahead of the closing statement.
statement_record* write_before(int32_t kind, expression_node* expression, statement_record* before) {
  statement_record* s = nullptr;
  stmt_create(s, kind, expression, st.line, 0, before, nullptr, true, nullptr, nullptr);
  decl_mark_statement(s);
  return s;
}

// A statement after the position statement, which it becomes.
statement_record* write_at_position(int32_t kind, expression_node* expression) {
  st.position = write_after(kind, expression, st.position);
  return st.position;
}

int32_t wider_integer_size() {
  const int32_t a = type_size(typeoptions.size_type);
  const int32_t b = type_size(typeoptions.pointer_integer_type);
  return a > b ? a : b;
}

// The alignment a field gets when the caller gives none (descriptor fields: the wider integer).
int32_t field_alignment(int32_t alignment, bool descriptor) {
  if (alignment == 0 && descriptor) return wider_integer_size();
  return alignment;
}

symbol_record* current_record() { return sym_fetch(st.current); }

// Bounds are symbol numbers, and a number below 1 means the bound is absent. {0, 12} gives symbol
// 12 alone as the upper bound, {5, 12} a range, {5, 0} a range from symbol 5 with an assumed-size
// end, and {0, 0} just the assumed-size leaf.
expression_node* dimension_declarator(const bound_pair& b) {
  if (b.lower < 1 && b.upper < 1) return decl_leaf_node(op_assumed_size);
  if (b.lower < 1) return structkit_bound_expr(b.upper);
  expression_node* upper = b.upper >= 1 ? structkit_bound_expr(b.upper) : decl_leaf_node(op_assumed_size);
  return expr_make_op(structkit_bound_expr(b.lower), op_range, upper);
}

// The field's keyword and whether its size is shown.
int32_t field_keyword(int32_t type, int32_t size, bool& with_size) {
  with_size = true;
  if (type_is_integer(type)) return 90;
  if (type_is_real(type)) return 127;
  if (type_is_complex(type)) return 24;
  if (type_is_logical(type)) return 101;
  with_size = false;
  switch (type) {
    // A character field of size 1 is declared without a size; structkit_add_field adds the size
    // operand only when with_size stays true.
    case type_character: with_size = size != 1; return 21;
    case type_bit: return 11;
    case type_byte: return 17;
    case type_boolean: return 14;
    case type_pointer: return 119;
    case type_structure: return 128;
    default: ir_internal_error("unknown field type");
  }
}

// Attaches the item as the list of a head made by decl_type_head.
void attach_item(expression_node* head, expression_node* item) {
  // Two wrappers may hide the node that takes the list. A size wrapper keeps the real head on its
  // left, and heads with keyword 128 or 149 keep an inner group on their right; setting the list
  // on the outer node would replace that group.
  expression_node* h = head->type_of_operation == op_pointer_declarator ? head->left_node() : head;
  const int32_t keyword = h->left_value();
  expression_node* target = (keyword == 128 || keyword == 149) && h->right_node() != nullptr ? h->right_node() : h;
  target->set_right_node(list_of(item));
}

expression_node* field_head(int32_t field) {
  const symbol_record* f = sym_fetch(field);
  return decl_type_head(decl_type_keyword(f->type, field), f->type, field);
}

void clear_generated(int32_t symbol) {
  symbol_record* r = sym_fetch(symbol);
  r->flags &= ~flag_generated;
  sym_put(r);
}

}  // namespace

// --- Building a structure. ---

int32_t structkit_begin_structure(counted_string name, int32_t line, bool tagged, bool nested) {
  // Only a structure still under construction is saved. In the idle, ended and variable-declared
  // states there is nothing to return to, so even a nested request starts a top-level structure.
  if (nested && st.state != structkit_idle && st.state != structkit_ended && st.state != structkit_variable_declared)
    structkit_push_context();
  st.line = line;
  st.anonymous = !tagged;
  int32_t number = 0;
  symbol_record* r = nullptr;
  // Whether the symbol is new is not looked at: an existing one is taken over, and the assignments
  // below set its size and field list back to empty.
  sym_find_or_create(name, number, r, 0, st.anonymous ? 7 : ns_tags);
  st.current = number;
  r = sym_fetch(number);
  r->symbol_class = sym_class_structure;
  r->type = type_none;
  r->shape = 0;
  // Replaces only the low byte by 1 and keeps the upper bits, so 0x1234 becomes 0x1201.
  r->offset = static_cast<int32_t>((static_cast<std::uint32_t>(r->offset) & ~0xFFu) | 1u);
  r->flags &= ~flag_generated;
  // From here on rank counts bytes and length is the alignment, starting at 0 and 1.
  // structkit_align_field and structkit_add_field advance them.
  r->rank = 0;
  r->length = 1;
  r->dims = 0;
  r->last_sym = 0;
  sym_put(r);
  expression_node* head = new_head(structkit_kw_structure);
  head->set_right_node(expr_make_op(ref4(number), op_decl_group, nullptr));
  // A position left by an earlier structure is kept, so consecutive structures follow one another.
  // It is looked up only at the start or after structkit_reset.
  if (st.position == nullptr) structkit_set_position();
  st.header = write_at_position(stmt_kind_structure, head);
  st.last_field = 0;
  st.state = structkit_begun;
  return number;
}

// Pads the current structure so that the next field starts on a multiple of the alignment, and
// raises the structure's own alignment to match. It must run before structkit_add_field, which
// takes the field's offset from the size reached so far.
void structkit_align_field(int32_t type, int32_t alignment) {
  // Padding fields are added with alignment 1, so they return here and the call back from
  // structkit_add_padding ends after one level.
  if (alignment == 1) return;
  int32_t a = alignment;
  if (a == 0) {
    a = type == type_structure ? type_size(type_pointer) : type_size(type);
    // A complex value aligns as its parts do.
    if (type_is_complex(type) && a > 1) a /= 2;
  }
  // A type without a positive size asks for no alignment, which also keeps the divisor below above
  // zero.
  if (a < 1) return;
  symbol_record* r = current_record();
  const int64_t size = r->rank;
  // With size 5 and alignment 4, rem is 8 % 4 = 0 and pad is 3, giving offset 8. With size 8, rem
  // is 3 and pad is 0. The second modulo keeps rem non-negative when the size has wrapped below
  // zero, and the 64-bit size keeps the addition from overflowing.
  const int64_t rem = ((size + a - 1) % a + a) % a;
  const auto pad = static_cast<int32_t>(a - 1 - rem);
  int32_t aligned = r->length;
  if (r->length == 0) {
    aligned = a;
  } else {
    // The least common multiple satisfies both alignments: 4 and 8 give 8, 4 and 6 give 12. If
    // safe_lcm reports failure, the structure keeps its old alignment.
    int32_t lcm = 0;
    if (safe_lcm(lcm, r->length, a)) aligned = lcm;
  }
  if (aligned != r->length) {
    r->length = aligned;
    sym_put(r);
  }
  structkit_add_padding(pad);
}

// Appends a field at the current size of the structure: it makes the symbol, grows the structure,
// links the field into the chain and writes the declaration. It does not align, so callers run
// structkit_align_field first.
int32_t structkit_add_field(counted_string name, int32_t type, int32_t size, const bound_pair* bounds,
                            int32_t element_count, int32_t rank, int32_t structure, expression_node* initial_value,
                            bool descriptor) {
  const switch_block_type& sw = switch_block;
  // The size passed in is that of one element. A descriptor takes its size from the rank instead,
  // and an array multiplies by the element count, so 10 elements of 4 bytes take 40.
  int32_t field_size = size;
  if (descriptor)
    field_size = wrap_add(wrap_mul(rank, sw.descriptor_dim_bytes), sw.descriptor_base_bytes);
  else if (bounds != nullptr)
    field_size = wrap_mul(element_count, size);
  const bool is_array = bounds != nullptr && rank >= 1;

  // The field symbol: a fresh one sharing the name handle when the name exists already.
  int32_t field = 0;
  symbol_record* f = nullptr;
  // A nameless field skips the lookup, so every such field gets a symbol of its own.
  if (name.length() <= 0) {
    f = sym_new(0, false);
    field = f->number;
  } else if (!sym_find_or_create(name, field, f, 0, ns_fields)) {
    const int32_t handle = sym_fetch(field)->name;
    f = sym_new(0, false);
    field = f->number;
    f->name = handle;
  } else {
    f = sym_fetch(field);
  }
  const symbol_record* s = structure >= 1 && structure <= sym_count() ? sym_fetch(structure) : nullptr;
  f = sym_fetch(field);
  f->symbol_class = sym_class_structure_field;
  f->type = type;
  if (type == type_structure) f->struct_def = structure;
  f->shape = is_array ? shape_array : shape_scalar;
  f->rank = is_array ? rank : 0;
  if (is_array) f->flags2 |= flags2_array_field;
  // For a field, value is the owning structure, last_sym its size in bytes and offset its byte
  // position within the structure.
  f->value = st.current;
  f->last_sym = field_size;
  f->offset = current_record()->rank;
  f->next_sym = 0;
  if (type == type_character) f->length = size;
  if (descriptor) f->flags2 |= flags2_descriptor;
  if (type == type_structure && s != nullptr && (s->flags2 & flags2_has_descriptor) != 0)
    f->flags2 |= flags2_has_descriptor;
  if (st.in_union) f->flags |= flag_union_member;
  f->flags &= ~flag_generated;
  // The state stays structkit_map_begun only until the end of this function, so just the first
  // field of a map is marked. If alignment inserted a %FILL field first, that one carries the
  // mark.
  if (st.state == structkit_map_begun) {
    f->cflags |= cflag_map_begins;
    if (st.union_start_pending) {
      f->cflags |= cflag_union_begins;
      st.union_start_pending = false;
    }
  }
  const bool field_has_descriptor = (f->flags2 & flags2_has_descriptor) != 0;
  sym_put(f);
  if (is_array) {
    sym_set_rank(field, rank);
    // The cast only fits the list's non-const pointer type; the bounds are the caller's array.
    bound_pair_list list{rank, const_cast<bound_pair*>(bounds)};
    sym_set_bounds(field, list, rank);
  }

  // The structure grows by the field.
  symbol_record* c = current_record();
  c->rank = wrap_add(c->rank, field_size);
  c->last_sym = field;
  if (c->dims == 0) c->dims = field;
  if (descriptor || field_has_descriptor) c->flags2 |= flags2_has_descriptor;
  sym_put(c);
  if (st.last_field != 0) {
    symbol_record* previous = sym_fetch(st.last_field);
    previous->next_sym = field;
    sym_put(previous);
  }
  st.last_field = field;

  // The declaration.
  expression_node* item = ref4(field);
  // Each dimension wraps the item once more, so the first dimension ends up innermost.
  for (int32_t d = 0; is_array && d < rank; ++d)
    item = expr_make_op(item, op_subscript, dimension_declarator(bounds[d]));
  if (initial_value != nullptr) item = expr_make_op(list_of(item), op_function_declarator, list_of(initial_value));
  if (type == type_structure && structure == 0) ir_internal_error("Work in Progress");
  bool with_size = false;
  const int32_t keyword = field_keyword(type, size, with_size);
  expression_node* head = new_head(keyword);
  head->type = type;
  head->set_right_node(list_of(item));
  if (type == type_structure) {
    head->type_of_operation = op_decl_group;
    head->set_left_node(ref4(structure));
    // A structure field nests two heads: keyword 128 on the outside, and on its right a group with
    // the structure's reference on the left and the item list on the right. attach_item expects
    // the same shape.
    expression_node* record_head = new_head(128);
    record_head->type = type;
    record_head->set_right_node(head);
    head = record_head;
  }
  if (with_size) head = expr_make_op(head, op_pointer_declarator, expr_make_int_constant(size));
  write_at_position(stmt_kind_declaration, head);
  st.state = structkit_field_added;
  return field;
}

int32_t structkit_add_scalar_field(counted_string name, int32_t type, int32_t size, expression_node* initial_value,
                                   int32_t alignment, bool descriptor) {
  structkit_align_field(type, field_alignment(alignment, descriptor));
  return structkit_add_field(name, type, size, nullptr, 0, 0, 0, initial_value, descriptor);
}

int32_t structkit_add_array_field(counted_string name, int32_t type, int32_t element_size, const bound_pair* bounds,
                                  int32_t element_count, int32_t rank, int32_t alignment, bool descriptor) {
  structkit_align_field(type, field_alignment(alignment, descriptor));
  return structkit_add_field(name, type, element_size, bounds, element_count, rank, 0, nullptr, descriptor);
}

namespace {

// An explicit alignment wins. A descriptor aligns as the wider integer whatever its structure
// needs, and a structure with no alignment recorded falls back to the pointer size.
int32_t record_alignment(int32_t structure, int32_t alignment, bool descriptor) {
  if (alignment != 0) return alignment;
  if (descriptor) return wider_integer_size();
  const int32_t own = sym_fetch(structure)->length;
  return own >= 1 ? own : switch_block.pointer_size;
}

}  // namespace

int32_t structkit_add_record_field(counted_string name, int32_t structure, int32_t alignment, bool descriptor) {
  const int32_t size = structure >= 1 ? sym_fetch(structure)->rank : 0;
  if (structure >= 1) structkit_align_field(27, record_alignment(structure, alignment, descriptor));
  return structkit_add_field(name, 27, size, nullptr, 0, 0, structure, nullptr, descriptor);
}

int32_t structkit_add_record_array_field(counted_string name, int32_t structure, const bound_pair* bounds,
                                         int32_t element_count, int32_t rank, int32_t alignment, bool descriptor) {
  const int32_t size = structure >= 1 ? sym_fetch(structure)->rank : 0;
  if (structure >= 1) structkit_align_field(27, record_alignment(structure, alignment, descriptor));
  return structkit_add_field(name, 27, size, bounds, element_count, rank, structure, nullptr, descriptor);
}

// Embeds a finished structure in the current one as a nameless field. structkit_end_structure
// calls it after restoring the outer context, so st.current is already the outer structure.
int32_t structkit_add_nested_field(int32_t structure) {
  const symbol_record* s = sym_fetch(structure);
  const int32_t size = s->rank;
  const int32_t alignment = s->length >= 1 ? s->length : 1;
  structkit_align_field(27, alignment);
  return structkit_add_field(cs(""), 27, size, nullptr, 0, 0, structure, nullptr, false);
}

// Adds n one-byte elements as an array field named %FILL, which advances the size by exactly n.
// The count becomes a constant symbol because bounds are given as symbol numbers. Zero or less
// adds nothing.
void structkit_add_padding(int32_t n) {
  if (n <= 0) return;
  int32_t count_symbol = 0;
  sym_constant_from_int(n, count_symbol);
  const bound_pair bounds[1] = {bound_pair{0, count_symbol}};
  structkit_add_array_field(cs("%FILL"), 4, 1, bounds, n, 1, 1, false);
}

statement_record* structkit_end_structure(int32_t& nested_field) {
  nested_field = 0;
  // The size becomes a multiple of the alignment, as the host compiler lays out the struct.
  const symbol_record* c = current_record();
  if (c->length > 1) {
    // Size 13 with alignment 8 leaves rem 5, so 3 bytes of padding bring the size to 16. A size
    // that is already a multiple gets none.
    const int64_t rem = ((static_cast<int64_t>(c->rank) % c->length) + c->length) % c->length;
    if (rem != 0) structkit_add_padding(static_cast<int32_t>(c->length - rem));
  }
  statement_record* end = write_at_position(stmt_kind_end_structure, new_head(structkit_kw_end_structure));
  st.state = structkit_ended;
  if (st.contexts != nullptr) {
    // The number is kept before the pop, which overwrites st.current with the outer structure. The
    // popped state is structkit_nested_pending, and that triggers adding the finished structure as
    // a field.
    const int32_t finished = st.current;
    structkit_pop_context();
    if (st.state == structkit_nested_pending) nested_field = structkit_add_nested_field(finished);
  } else {
    // Only an outermost structure moves the insertion point; a nested one leaves it to the
    // structure around it.
    decl_set_insertion_point(end);
  }
  return end;
}

void structkit_begin_union() {
  st.union_start = current_record()->rank;
  st.in_union = true;
  st.union_start_pending = true;
  st.union_largest = 0;
  write_at_position(stmt_kind_union, new_head(structkit_kw_union));
  st.state = structkit_union_begun;
}

void structkit_begin_map() {
  symbol_record* c = current_record();
  // Going back to the start of the union makes the maps overlay each other: every map's first
  // field is placed from the same offset.
  c->rank = st.union_start;
  sym_put(c);
  write_at_position(stmt_kind_map, new_head(structkit_kw_map));
  st.state = structkit_map_begun;
}

namespace {

// The marks sit on the fields because structkit_declare_record_structure later recreates the UNION
// and MAP statements from the field chain alone. A structure without fields gets no mark.
void mark_last_field(std::uint32_t bits) {
  if (st.last_field == 0) return;
  symbol_record* f = sym_fetch(st.last_field);
  f->cflags |= bits;
  sym_put(f);
}

}  // namespace

void structkit_end_map() {
  // For a union at offset 8 with maps of 4 and 12 bytes, the sizes measured here are 4 and 12, and
  // structkit_end_union then sets the structure size to 8 + 12 = 20.
  const int32_t size = wrap_add(current_record()->rank, -st.union_start);
  if (size > st.union_largest) st.union_largest = size;
  mark_last_field(cflag_map_ends);
  write_at_position(stmt_kind_end_map, new_head(structkit_kw_end_map));
  st.state = structkit_map_ended;
}

void structkit_end_union() {
  symbol_record* c = current_record();
  // The size left by the last map is replaced, since that map need not be the longest.
  c->rank = wrap_add(st.union_start, st.union_largest);
  sym_put(c);
  mark_last_field(cflag_union_ends);
  st.in_union = false;
  write_at_position(stmt_kind_end_union, new_head(structkit_kw_end_union));
  st.state = structkit_union_ended;
}

void structkit_reset() {
  // Clearing the position as well makes the next structkit_begin_structure ask for a fresh
  // insertion point.
  st.state = structkit_idle;
  st.current = 0;
  st.header = nullptr;
  st.position = nullptr;
}

// --- Variables of a structure type. ---

int32_t structkit_declare_record(int32_t structure) {
  st.state = structkit_variable_declared;
  structkit_set_position();
  // Must be set before the call below, which types the variable by st.current. It stays set, so
  // further calls of structkit_new_record_variable declare more variables of the same structure.
  st.current = structure;
  return structkit_new_record_variable();
}

int32_t structkit_declare_record_array(int32_t structure, const bound_pair* bounds, int32_t rank) {
  st.state = structkit_variable_declared;
  structkit_set_position();
  st.current = structure;
  return structkit_new_record_array(bounds, rank);
}

int32_t structkit_new_record_variable() {
  symbol_record* r = sym_new(0, false);
  r->symbol_class = sym_class_variable;
  r->type = type_structure;
  r->shape = shape_scalar;
  r->struct_def = st.current;
  const int32_t v = r->number;
  sym_put(r);
  sym_ensure_name(v);
  decl_record_variable(v);
  st.state = structkit_variable_declared;
  return v;
}

int32_t structkit_new_record_array(const bound_pair* bounds, int32_t rank) {
  symbol_record* r = sym_new(0, false);
  r->symbol_class = sym_class_variable;
  r->type = type_structure;
  r->shape = shape_array;
  r->flags2 |= flags2_array_field;
  r->flags &= ~flag_generated;
  r->struct_def = st.current;
  const int32_t v = r->number;
  sym_put(r);
  sym_ensure_name(v);
  // Rank and bounds go onto the symbol before decl_item builds the declaration, because that call
  // receives nothing but the symbol number.
  sym_set_rank(v, rank);
  bound_pair_list list{rank, const_cast<bound_pair*>(bounds)};
  sym_set_bounds(v, list, rank);
  structkit_record_statement(decl_item(v, false, true));
  st.state = structkit_variable_declared;
  return v;
}

statement_record* structkit_record_statement(expression_node* item) {
  expression_node* head = new_head(128);
  head->type = type_structure;
  head->set_right_node(expr_make_op(ref4(st.current), op_decl_group, list_of(item)));
  statement_record* s = write_after(stmt_kind_record, head, decl_append_point());
  decl_set_last_declaration(s);
  return s;
}

// --- Declaring an existing structure. ---

bool structkit_declare_structure(int32_t structure, statement_record* place, statement_record* after,
                                 bool attributes) {
  // Neither case writes anything: a number below 1 returns true and one beyond the symbol table
  // returns false. A completed declaration also returns false.
  if (structure < 1 || structure > sym_count()) return structure < 1;
  if (sym_fetch(structure)->symbol_class != sym_class_structure) ir_internal_error("Not a STRUCTURE");
  // Remembers whether the definition module was started only for this call; if so it is marked
  // uninitialised again at the end, and the last declaration is left alone.
  const bool initialised_here = !definition_initialised();
  if (initialised_here) definition_module_init();
  st.update_last_declaration = false;
  // An explicit place wins over after. With neither, the declaration goes behind the append point,
  // and only then may it become the last declaration.
  if (place != nullptr) {
    st.place = place;
  } else if (after != nullptr) {
    st.place = after->lexical_succ;
  } else {
    statement_record* where = decl_append_point();
    st.place = where != nullptr ? where->lexical_succ : nullptr;
    st.update_last_declaration = true;
  }
  st.header = nullptr;
  if ((sym_fetch(structure)->flags2 & flags2_derived_form) != 0)
    structkit_declare_derived_type(structure, attributes);
  else
    structkit_declare_record_structure(structure);
  if (initialised_here)
    definition_set_initialised(false);
  else if (st.update_last_declaration && st.header != nullptr)
    decl_set_last_declaration(st.position);
  return false;
}

statement_record* structkit_marker_statement(int32_t keyword, int32_t kind, statement_record* before) {
  return write_before(kind, new_head(keyword), before);
}

// Writes the header and the closing statement first, then walks the field chain and puts each
// declaration before the closing one, so the fields appear in layout order.
void structkit_declare_record_structure(int32_t structure) {
  expression_node* head = new_head(structkit_kw_structure);
  head->set_right_node(expr_make_op(ref4(structure), op_decl_group, nullptr));
  st.header = write_before(stmt_kind_structure, head, st.place);
  statement_record* end = write_after(stmt_kind_end_structure, new_head(structkit_kw_end_structure), st.header);
  clear_generated(structure);
  st.position = end;
  for (int32_t field = sym_fetch(structure)->dims; field != 0;) {
    clear_generated(field);
    const std::uint32_t marks = sym_fetch(field)->cflags;
    // Opening marks come before the field and closing marks after it, with the union outside the
    // map. A field that is alone in a one-map union yields UNION, MAP, its declaration, END MAP,
    // END UNION.
    if ((marks & cflag_union_begins) != 0) structkit_marker_statement(structkit_kw_union, stmt_kind_union, end);
    if ((marks & cflag_map_begins) != 0) structkit_marker_statement(structkit_kw_map, stmt_kind_map, end);
    expression_node* h = field_head(field);
    attach_item(h, decl_item(field, false, true));
    write_before(stmt_kind_declaration, h, end);
    if ((marks & cflag_map_ends) != 0) structkit_marker_statement(structkit_kw_end_map, stmt_kind_end_map, end);
    if ((marks & cflag_union_ends) != 0)
      structkit_marker_statement(structkit_kw_end_union, stmt_kind_end_union, end);
    field = sym_fetch(field)->next_sym;
  }
}

// Works like structkit_declare_record_structure, but its closing statement repeats the type's
// reference and the union and map marks are not read. With attributes false, no attribute form or
// attribute marker is written.
void structkit_declare_derived_type(int32_t structure, bool attributes) {
  const symbol_record* s = sym_fetch(structure);
  const bool attribute_form = attributes && (s->flags & flag_attribute_form) != 0;
  const bool type_marker = (s->flags2 & flags2_type_marker) != 0;
  expression_node* head = new_head(149);
  if (attribute_form)
    head->set_right_node(list_of(expr_make_op(expr_make_pair(206, nullptr), op_decl_list, list_of(ref4(structure)))));
  else
    head->set_right_node(list_of(ref4(structure)));
  st.header = write_before(stmt_kind_derived_type, head, st.place);
  expression_node* end_head = new_head(structkit_kw_end_type);
  end_head->set_right_node(list_of(ref4(structure)));
  statement_record* end = write_after(stmt_kind_end_type, end_head, st.header);
  clear_generated(structure);
  if (type_marker) structkit_marker_statement(140, stmt_kind_declaration, end);
  st.position = end;
  bool attribute_marker_written = false;
  for (int32_t field = sym_fetch(structure)->dims; field != 0;) {
    const symbol_record* f = sym_fetch(field);
    // The flag limits the marker to one per type, directly before the first field that has the
    // attribute form.
    if (attributes && (f->flags & flag_attribute_form) != 0 && !attribute_marker_written) {
      structkit_marker_statement(122, stmt_kind_declaration, end);
      attribute_marker_written = true;
    }
    const bool descriptor = (f->flags2 & flags2_descriptor) != 0;
    clear_generated(field);
    expression_node* h = field_head(field);
    expression_node* item = decl_item(field, true, true);
    if (descriptor) item = expr_make_op(expr_make_pair(205, nullptr), op_decl_list, item);
    attach_item(h, item);
    write_before(stmt_kind_declaration, h, end);
    field = sym_fetch(field)->next_sym;
  }
}

expression_node* structkit_bound_expr(int32_t bound_symbol) {
  return decl_bound_expr(bound_symbol);
}

void structkit_set_position() {
  // The definition module is started just long enough to ask for the insertion point, then marked
  // uninitialised again so that callers find its state unchanged.
  if (!definition_initialised()) {
    definition_module_init();
    st.position = decl_insertion_point();
    definition_set_initialised(false);
  } else {
    st.position = decl_insertion_point();
  }
}

void structkit_push_context() {
  saved_context* c = nullptr;
  heap_allocate_permanent(c, sizeof(saved_context));
  // The heap hands out raw storage, so the record is constructed in place before its fields are
  // assigned.
  c = new (c) saved_context{};
  c->previous = st.contexts;
  c->header = st.header;
  c->position = st.position;
  c->place = st.place;
  c->last_field = st.last_field;
  c->in_union = st.in_union;
  c->union_start_pending = st.union_start_pending;
  // The outer structure waits for the nested one, which becomes its field when it ends.
  c->state = structkit_nested_pending;
  c->current = st.current;
  c->line = st.line;
  c->anonymous = st.anonymous;
  c->union_largest = st.union_largest;
  c->union_start = st.union_start;
  st.contexts = c;
  // The nested structure is written ahead of the outer header, so its declaration is complete
  // before the outer one refers to it. The outer position is restored by the pop.
  st.position = st.header != nullptr ? st.header->lexical_pred : st.position;
  // Without clearing these two, the nested structure's fields would be marked as members of the
  // outer union. structkit_begin_structure sets the remaining per-structure values itself.
  st.in_union = false;
  st.union_start_pending = false;
}

// Restores the innermost saved structure and frees its snapshot; with no snapshot it changes
// nothing. Each value must be copied out before the record is released.
void structkit_pop_context() {
  saved_context* c = st.contexts;
  if (c == nullptr) return;
  st.contexts = c->previous;
  st.header = c->header;
  st.position = c->position;
  st.place = c->place;
  st.last_field = c->last_field;
  st.in_union = c->in_union;
  st.union_start_pending = c->union_start_pending;
  st.state = c->state;
  st.current = c->current;
  st.line = c->line;
  st.anonymous = c->anonymous;
  st.union_largest = c->union_largest;
  st.union_start = c->union_start;
  heap_free_permanent(c);
}

// --- State. ---

void structure_kit_module_init() {
  st = structkit_module_state{};
  st.initialised = true;
}

bool structure_kit_initialised() { return st.initialised; }
int32_t structkit_state() { return st.state; }
int32_t structkit_current_structure() { return st.current; }
statement_record* structkit_position() { return st.position; }
statement_record* structkit_header() { return st.header; }

// Unlike the initialiser, this leaves initialised false.
void structure_kit_module_reset() { st = structkit_module_state{}; }

}  // namespace lor
