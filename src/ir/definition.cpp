// Definition: declaration statements for symbols made after parsing.
#include "ir/definition.hpp"

#include <new>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {

// Builds declaration statements for symbols and links them into a unit's statement list.
// decl_find_insertion_point walks the list once to choose where new declarations go, and
// decl_build_symbol then picks the statement forms a symbol needs from its class, type and flags.
// Most items go through decl_add_item, which joins the open statement in a slot or opens a new one
// and moves the positions forward. All of this works on the one state object st, so
// definition_module_init or a restored state must come before any building. definition_save_state
// and definition_restore_state carry that state across a change of program unit.
constexpr int32_t decl_type_slots = 28;
constexpr int32_t further_word_count = 10;

// The saved block: every position, slot and list, the list counts of 8, 75 and 28 and, while the
// parallel-runtime switch is on, the mark bit and the parallel words. Type-statement counts are
// not saved.
struct definition_state {
  statement_record* insertion_point;
  statement_record* parameter_anchor;
  statement_record* data_position;
  statement_record* last_declaration;
  statement_record* type_statements[decl_type_slots];
  statement_record* constant_statements[decl_type_slots];
  statement_record* parameter_statement;
  statement_record* list135;
  statement_record* list75;
  statement_record* list28;
  statement_record* list96;
  statement_record* function_position;
  statement_record* further[further_word_count];
  statement_record* list8;
  statement_record* list120;
  statement_record* list147;
  int32_t count8;
  int32_t count75;
  int32_t count28;
  // Records whether the parallel words below were filled at save time; the restore copies them
  // back only if this is set and the switch is still on.
  bool parallel_saved;
  int32_t mark_bit;
  expression_node* last_common_head;
  statement_record* last_common_statement;
  expression_node* last_item;
  std::intptr_t parallel_spare;
};

namespace {

// A slot points to the statement that is still open for its type or keyword, and null means that
// the next item opens a new one. The positions name the statement after which the next insertion
// goes, so they move forward with each insertion to keep the statements in the order they were
// made.
struct definition_module_state {
  bool initialised = false;
  statement_record* insertion_point = nullptr;
  statement_record* parameter_anchor = nullptr;
  statement_record* last_declaration = nullptr;
  statement_record* data_position = nullptr;
  statement_record* function_position = nullptr;
  // Indexed by type number. Slot 0 also takes any type outside 0 to 27, through type_slot.
  statement_record* type_statements[decl_type_slots] = {};
  int32_t type_counts[decl_type_slots] = {};
  statement_record* constant_statements[decl_type_slots] = {};
  int32_t constant_counts[decl_type_slots] = {};
  statement_record* parameter_statement = nullptr;
  int32_t parameter_count = 0;
  statement_record* list75 = nullptr;
  statement_record* list28 = nullptr;
  statement_record* list96 = nullptr;
  statement_record* list135 = nullptr;
  statement_record* list120 = nullptr;
  statement_record* list147 = nullptr;
  statement_record* list8 = nullptr;
  int32_t count75 = 0;
  int32_t count28 = 0;
  int32_t count8 = 0;
  int32_t type_limit = decl_type_item_limit;
  int32_t parameter_limit = decl_parameter_item_limit;
  int32_t list_limit = decl_list_item_limit;
  // Bit number that decl_mark_statement sets in new statements while the parallel runtime is on.
  // The value 28 has a second effect: decl_build_symbol and decl_record_variable then leave
  // flag_generated set.
  int32_t mark_bit = 0;
  expression_node* last_common_head = nullptr;
  statement_record* last_common_statement = nullptr;
  expression_node* last_item = nullptr;
  std::intptr_t parallel_spare = 0;
  statement_record* further[further_word_count] = {};
};
definition_module_state st;

bool parallel_on() { return switch_block.parallel_runtime != 0; }
bool in(int32_t k, int32_t lo, int32_t hi) { return k >= lo && k <= hi; }

// Empties every slot and list and the positions other than the insertion point.
void clear_slots() {
  for (int32_t t = 0; t < decl_type_slots; ++t) {
    st.type_statements[t] = nullptr;
    st.type_counts[t] = 0;
    st.constant_statements[t] = nullptr;
    st.constant_counts[t] = 0;
  }
  st.parameter_statement = nullptr;
  st.parameter_count = 0;
  st.list75 = st.list28 = st.list96 = st.list135 = st.list120 = st.list147 = st.list8 = nullptr;
  st.count75 = st.count28 = st.count8 = 0;
  st.data_position = nullptr;
  st.function_position = nullptr;
  st.last_declaration = nullptr;
  for (statement_record*& w : st.further) w = nullptr;
}

// A declaration statement of the kind after the statement, without flow links.
statement_record* write_after(int32_t kind, expression_node* expression, statement_record* after) {
  statement_record* s = nullptr;
  // The new statement takes the line number of the one it follows, or 0 when there is none.
  stmt_create(s, kind, expression, after != nullptr ? after->line : 0, 0, nullptr, after, true, nullptr, nullptr);
  return s;
}

// Counts one more item of an open statement; past the limit the slot is emptied so that the
// item starts a new statement, and the count starts again at 1.
void count_item(statement_record*& slot, int32_t& count, int32_t limit) {
  // The count is raised before the item is added, so this must run ahead of decl_add_item. With a
  // limit of 3, items 1 to 3 share a statement; the fourth makes the count 4, which empties the
  // slot and leaves the count at 1 for the new statement.
  if (++count > limit) {
    slot = nullptr;
    count = 1;
  }
}

bool valid_type_slot(int32_t t) { return t >= 0 && t < decl_type_slots; }

// The type statement slot and count of a type; an out-of-range type uses slot 0.
statement_record*& type_slot(int32_t t) { return st.type_statements[valid_type_slot(t) ? t : 0]; }
int32_t& type_count(int32_t t) { return st.type_counts[valid_type_slot(t) ? t : 0]; }

// The node after which new items go: the end of the chain of right operands from the start.
void append_to_chain(expression_node* start, expression_node* item) {
  // The new cell has a null right operand, so it becomes the new end of the chain. The start node
  // must not be null, and the walk passes over whatever already hangs on it, such as a structure
  // or block name.
  expression_node* cell = expr_make_op(item, op_list, nullptr);
  expression_node* n = start;
  while (n->right_node() != nullptr) n = n->right_node();
  n->set_right_node(cell);
}

bool keyword_without_size(int32_t k) {
  // Heads with these keywords stay bare. 17 is the keyword of type_byte, while 28, 75, 96, 120,
  // 135 and 147 are those of the symbol lists that decl_build_symbol fills with type 0.
  return k == 17 || k == 28 || k == 75 || k == 96 || k == 119 || k == 120 || k == 135 || k == 147;
}

// The byte size of the type with both size-doubling switches off.
int32_t undoubled_size(int32_t t) {
  const int32_t real_mode = switch_block.autodouble_real_mode;
  const int32_t complex_mode = switch_block.autodouble_complex_mode;
  // Both modes are global switches that type_size reads, so they are changed for this single call
  // and put back before returning. Leaving them at 3 would alter every later size computed in the
  // program.
  switch_block.autodouble_real_mode = 3;
  switch_block.autodouble_complex_mode = 3;
  const int32_t size = type_size(t);
  switch_block.autodouble_real_mode = real_mode;
  switch_block.autodouble_complex_mode = complex_mode;
  return size;
}

// Bounds are symbol numbers, and a value of 0 or less counts as absent. An upper bound alone
// yields just that bound, and both yield a range. A lower bound alone yields a range whose upper
// side is the assumed-size leaf, or empty if flag_open_upper_bound is set. With neither, the
// result is the assumed-size leaf or a range empty on both sides.
expression_node* dimension_declarator(const bound_pair& b, const symbol_record* r) {
  if (b.lower > 0) {
    expression_node* lower = decl_bound_expr(b.lower);
    expression_node* upper = nullptr;
    if (b.upper > 0)
      upper = decl_bound_expr(b.upper);
    else if ((r->flags & flag_open_upper_bound) == 0)
      upper = decl_leaf_node(op_assumed_size);
    return expr_make_op(lower, op_range, upper);
  }
  if (b.upper > 0) return decl_bound_expr(b.upper);
  if ((r->flags2 & flags2_assumed_size) != 0) return decl_leaf_node(op_assumed_size);
  return expr_make_op(nullptr, op_range, nullptr);
}

expression_node* symref4(int32_t symbol) { return expr_make_symref(symbol, op_ref_list); }

}  // namespace

// --- Set-up and positions. ---

void definition_module_init() {
  // The reset must come first, since it also clears the initialised flag and would wipe the
  // insertion point if it ran later.
  definition_module_reset();
  st.initialised = true;
  decl_find_insertion_point(current_unit_globals.first_statement, true, false);
}

bool definition_initialised() { return st.initialised; }
void definition_set_initialised(bool value) { st.initialised = value; }
void definition_module_reset() { st = definition_module_state{}; }

// Searches from the first statement up to and including the last. If the end statement is null or
// does not follow the start, the search runs to the end of the list. Without a match the start
// itself is returned and found is false, so the result can serve as a position either way.
statement_record* decl_last_implicit(statement_record* from, statement_record* to, bool& found) {
  found = false;
  statement_record* result = from;
  for (statement_record* s = from; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_implicit || s->type_of_statement == stmt_kind_implicit_none) {
      result = s;
      found = true;
    }
    if (s == to) break;
  }
  return result;
}

// r trails the walk as the last statement after which a declaration may go. The two flags say
// whether DATA and PARAMETER statements count as stopping kinds or are passed over. If the walk
// reaches the end of the list without a stop, the insertion point becomes null.
void decl_find_insertion_point(statement_record* start, bool data_stops, bool parameter_stops) {
  // clear_slots leaves the anchor alone, and decl_append_point would otherwise fall back to a
  // statement found for an earlier unit.
  st.parameter_anchor = nullptr;
  statement_record* r = start != nullptr ? start->lexical_pred : nullptr;
  statement_record* i = nullptr;
  // Becomes true at a header-like statement. Stopping kinds met before that do not end the walk;
  // they only move r forward.
  bool executable_seen = false;
  bool found = false;
  statement_record* result = nullptr;
  for (statement_record* p = start; p != nullptr; p = p->lexical_succ) {
    const int32_t k = p->type_of_statement;
    if (in(k, 0, stmt_kind_module_heading)) {
      const bool header_like = k == stmt_kind_unit_header || k == stmt_kind_flow_source ||
          in(k, stmt_kind_function_heading, stmt_kind_module_heading);
      // The first statement in this range that is not header-like ends the declarations. With the
      // parallel runtime on, a second header-like statement ends them too, so the walk does not
      // run on into another unit.
      if (!header_like || (parallel_on() && executable_seen)) {
        result = r;
        break;
      }
      executable_seen = true;
      // The first flow successor, or the next statement when there is none, bounds the search for
      // IMPLICIT statements, so that new declarations can be placed after the last of them.
      statement_record* n = p->flow_succ_count > 0 ? p->flow_succs[0] : p->lexical_succ;
      found = false;
      if (!data_stops && !parameter_stops) {
        i = decl_last_implicit(p, n, found);
        r = i;
      } else {
        i = r = p;
      }
      continue;
    }
    bool stops = false;
    switch (k) {
      case stmt_kind_expression:
        stops = true;
        break;
      case stmt_kind_directive: case stmt_kind_begin_expanded_reversible:
        stops = true;
        if (p == start) r = start;
        break;
      case stmt_kind_data:
        if (data_stops)
          stops = true;
        else
          r = p;
        break;
      case stmt_kind_parameter:
        if (parameter_stops)
          stops = true;
        else
          r = p;
        break;
      // These kinds leave r where it is, so new declarations go ahead of a trailing run of them.
      // For a header, a type statement, a COMMON and then an executable statement, the result is
      // the type statement; another type statement after the COMMON would move the point past
      // both.
      case stmt_kind_common: case stmt_kind_equivalence: case stmt_kind_format: case stmt_kind_save:
      case stmt_kind_external: case stmt_kind_namelist: case stmt_kind_directive2: case stmt_kind_eject:
      case stmt_kind_deleted: case stmt_kind_cexternal:
        break;
      default:
        r = p;
        break;
    }
    if (stops) {
      if (executable_seen) {
        // When the search under the header found an IMPLICIT statement, that one is used, even if
        // r has since moved on to later declarations.
        result = found ? i : r;
        break;
      }
      r = p;
    }
  }
  st.insertion_point = result;
  // The slots may still point to statements of the place worked on before, and new items would be
  // chained onto those.
  clear_slots();
}

statement_record* decl_insertion_point() { return st.insertion_point; }
void decl_set_insertion_point(statement_record* stmt) { st.insertion_point = stmt; }
statement_record* decl_parameter_anchor() { return st.parameter_anchor; }
statement_record* decl_last_declaration() { return st.last_declaration; }
void decl_set_last_declaration(statement_record* stmt) { st.last_declaration = stmt; }
statement_record* decl_data_position() { return st.data_position; }
statement_record* decl_function_position() { return st.function_position; }
// Returned by reference, so that callers can set the bit as well as read it.
int32_t& decl_mark_bit() { return st.mark_bit; }
expression_node* decl_last_common_head() { return st.last_common_head; }
statement_record* decl_last_common_statement() { return st.last_common_statement; }
expression_node* decl_last_item_added() { return st.last_item; }

void decl_mark_statement(statement_record* stmt) {
  // The range check keeps the shift defined, as shifting a 32-bit value by a negative count or by
  // 32 or more is not. A bit number outside 0 to 31 thus means no mark.
  if (stmt != nullptr && parallel_on() && st.mark_bit >= 0 && st.mark_bit < 32)
    stmt->stmt_flags |= std::uint32_t{1} << st.mark_bit;
}

// The fallback order keeps ordinary declarations behind the PARAMETER statements, whose constants
// they may use in bounds and lengths. Once a declaration has been written, the next one follows
// it.
statement_record* decl_append_point() {
  if (st.last_declaration != nullptr) return st.last_declaration;
  if (st.parameter_anchor != nullptr) return st.parameter_anchor;
  return st.insertion_point;
}

// --- Building. ---

expression_node* decl_head_node(int32_t keyword, int32_t type) {
  expression_node* h = expr_new_node(true);
  h->type_of_operation = op_decl_item;
  // The left operand holds the keyword as a plain number, not a node pointer, so it must not be
  // followed as a subtree. The right operand stays free for the chain of items.
  h->set_left_value(keyword);
  h->type = type;
  return h;
}

expression_node* decl_leaf_node(int32_t op) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op;
  return n;
}

// The symbol matters only for structures, where it may be the structure itself or a variable whose
// struct_def names it. The keyword is then 149 if the structure has flags2_derived_form and 128
// otherwise. A type not listed gives 0.
int32_t decl_type_keyword(int32_t type, int32_t symbol) {
  switch (type) {
    case type_bit: return 11;
    case type_byte: return 17;
    case type_boolean: return 14;
    case type_character: return 21;
    case type_logical1: case type_logical2: case type_logical: case type_logical8: return 101;
    case type_char: case type_short: case type_int: case type_long: case type_long_long: case type_pointer: return 90;
    case type_float: case type_long_double: return 127;
    case type_double: return 40;
    case type_complex_float: case type_complex_long_double: return 24;
    case type_complex_double: return 38;
    case type_structure: {
      const symbol_record* r = sym_fetch(symbol);
      const int32_t structure = r->symbol_class == sym_class_structure ? symbol : r->struct_def;
      if (structure >= 1 && structure <= sym_count() && (sym_fetch(structure)->flags2 & flags2_derived_form) != 0)
        return 149;
      return 128;
    }
    default: return 0;
  }
}

// Tries the simplest form first: symbol 0 stands for the bound 1, a known value becomes a
// constant, and a value expression is folded if it is constant and copied if not. Only a symbol
// with neither is written as a reference to itself. A symbol with the known value 10 therefore
// appears as 10 and not by name.
expression_node* decl_bound_expr(int32_t bound_symbol) {
  if (bound_symbol == 0) return expr_make_int_constant(1);
  const symbol_record* r = sym_fetch(bound_symbol);
  if ((r->flags & flag_value_known) != 0) return expr_make_int_constant(r->value);
  if ((r->flags & flag_value_is_expression) != 0 && r->value_expr != nullptr) {
    int32_t v = 0;
    if (expr_constant_value(r->value_expr, v, 0x7ffff)) return expr_make_int_constant(v);
    // The copy keeps the statement's tree separate from the one the symbol still holds.
    return expr_copy(r->value_expr);
  }
  return expr_make_symref(bound_symbol, op_ref_use);
}

// The item is built from the inside out: the name, then its dimensions, then the character length
// around all of it. For a rank-2 array with upper bounds 10 and 20 the tree is
// subscript(subscript(name, 10), 20).
expression_node* decl_item(int32_t symbol, bool with_length, bool with_dimensions) {
  expression_node* item = symref4(symbol);
  const symbol_record* r = sym_fetch(symbol);
  if (with_dimensions && r->rank >= 1) {
    std::vector<bound_pair> pairs(static_cast<std::size_t>(r->rank));
    bound_pair_list list{r->rank, pairs.data()};
    int32_t rank = 0;
    sym_get_bounds(symbol, list, rank);
    r = sym_fetch(symbol);
    // The first dimension innermost, the last outermost.
    for (int32_t d = 0; d < rank && d < list.count; ++d)
      item = expr_make_op(item, op_subscript, dimension_declarator(pairs[static_cast<std::size_t>(d)], r));
  }
  if (with_length && r->type == type_character) {
    const int32_t length = r->length;
    expression_node* suffix = nullptr;
    // A length of 2 or more is the length itself, and a length of 1 gets no suffix. A negative
    // length is a negated symbol number, so -57 means that symbol 57 holds the length. Length 0 is
    // either an assumed length or a true zero, as flags2_implicit_length tells.
    if (length >= 2) {
      suffix = expr_make_int_constant(length);
    } else if (length < 0) {
      // The negation is done in unsigned arithmetic because negating the smallest 32-bit integer
      // would overflow as a signed operation.
      const int32_t h = static_cast<int32_t>(0u - static_cast<std::uint32_t>(length));
      const symbol_record* hr = h >= 1 && h <= sym_count() ? sym_fetch(h) : nullptr;
      if (hr != nullptr && (hr->flags & flag_value_known) != 0)
        suffix = expr_make_int_constant(hr->value);
      else if (hr != nullptr && (hr->flags & flag_value_is_expression) != 0 && hr->value_expr != nullptr)
        suffix = expr_copy(hr->value_expr);
      else
        suffix = expr_make_symref(h, op_ref_use);
    } else if (length == 0) {
      suffix = (r->flags2 & flags2_implicit_length) != 0 ? decl_leaf_node(op_assumed_length) : expr_make_int_constant(0);
    }
    if (suffix != nullptr) item = expr_make_op(item, op_pointer_declarator, suffix);
  }
  return item;
}

// Returns either the bare head or, when the type's size differs from the default for its keyword,
// a size node with the head as its left operand. Callers that append items must step down to the
// head first, as decl_add_item does.
expression_node* decl_type_head(int32_t keyword, int32_t type, int32_t symbol) {
  expression_node* h = decl_head_node(keyword, type);
  if (keyword_without_size(keyword)) return h;
  if (in(type, 6, 22)) {
    // Sizes are compared without doubling, so that the suffix states the size the type itself has
    // and not the one the doubling switches would give it.
    const int32_t size = undoubled_size(type);
    if (size <= 0) ir_internal_error("type size <= 0");
    const switch_block_type& sw = switch_block;
    bool suffix = true;
    if (in(type, 6, 10))
      suffix = size != sw.logical_size;
    else if (in(type, 11, 16))
      suffix = size != sw.integer_size;
    else if (in(type, 17, 19))
      suffix = !((size == sw.real_size && keyword == 127) || (size == sw.double_size && keyword == 40));
    else
      suffix = !((size == sw.complex_size && keyword == 24) || (size == sw.double_complex_size && keyword == 38));
    if (!suffix) return h;
    // Keyword 40 is replaced by 127 before a size is attached. If double_size is 16 and the type
    // has 8 bytes, the head becomes keyword 127 with the size 8.
    if (in(type, 17, 19) && keyword == 40) h->set_left_value(127);
    return expr_make_op(h, op_pointer_declarator, expr_make_int_constant(size));
  }
  if (type == type_pointer) {
    if (type_size(typeoptions.pointer_integer_type) < 1) ir_internal_error("type size <= 0");
    return h;
  }
  if (type == type_structure) {
    const int32_t structure = sym_fetch(symbol)->struct_def;
    if (keyword == 149)
      h->set_right_node(expr_make_op(symref4(structure), op_structure_head, nullptr));
    else if (keyword == 128)
      h->set_right_node(expr_make_op(symref4(structure), op_decl_group, nullptr));
    else
      ir_internal_error("Unknown keyword for structure");
  }
  return h;
}

// The slot is passed by reference: a new statement is stored in it so that the next item of the
// same kind joins it. The type and symbol are used only when a statement is opened; for an open
// one the caller must make sure that the item fits its head.
void decl_add_item(statement_record*& slot, int32_t keyword, expression_node* item, bool at_top, int32_t type,
                   int32_t symbol) {
  if (slot == nullptr) {
    statement_record* s = nullptr;
    // Keyword 28 and at_top statements go directly after the insertion point, which then moves
    // onto them, so they stand ahead of the ordinary declarations and keep their own order. Other
    // statements extend the run that ends at last_declaration.
    if (keyword == 28 || at_top) {
      s = write_after(stmt_kind_declaration, nullptr, st.insertion_point);
      st.insertion_point = s;
    } else {
      s = write_after(stmt_kind_declaration, nullptr, decl_append_point());
      st.last_declaration = s;
    }
    st.data_position = s;
    decl_mark_statement(s);
    s->stmt_expression = decl_type_head(keyword, type, symbol);
    slot = s;
  }
  expression_node* start = slot->stmt_expression;
  // With a size suffix the root is the size node, whose right operand is the size. The items
  // belong on the head to its left.
  if (start->type_of_operation == op_pointer_declarator) start = start->left_node();
  append_to_chain(start, item);
  if (parallel_on()) st.last_item = item;
}

// First settles the class and type of a symbol that has none, then writes what its class calls
// for. One symbol can lead to several statements, for example a type statement and a separate
// dimension statement.
void decl_build_symbol(int32_t symbol) {
  symbol_record* r = sym_fetch(symbol);
  // Without flag_class_kept an unclassified symbol is made a scalar variable. Its type comes from
  // the implicit rules, and type_int is the last resort, so that a type keyword can be found
  // below.
  if (r->symbol_class == sym_class_default && (r->flags & flag_class_kept) == 0) {
    r->symbol_class = sym_class_variable;
    r->rank = 0;
    r->shape = shape_scalar;
    sym_put(r);
    if (r->type == type_none) sym_apply_implicit_type(symbol);
    r = sym_fetch(symbol);
    if (r->type == type_none) r->type = type_int;
  }
  if ((r->flags & flag_generated) != 0 && !(parallel_on() && st.mark_bit == 28)) r->flags &= ~flag_generated;
  sym_put(r);

  const int32_t cls = r->symbol_class;
  const int32_t t = r->type;
  const std::uint32_t flags = r->flags, flags2 = r->flags2;
  auto add_typed = [&](expression_node* item) {
    count_item(type_slot(t), type_count(t), st.type_limit);
    decl_add_item(type_slot(t), decl_type_keyword(t, symbol), item, false, t, symbol);
  };
  auto add_external = [&](bool both_bits) {
    if (both_bits) {
      count_item(st.list28, st.count28, st.list_limit);
      decl_add_item(st.list28, 28, symref4(symbol), false, 0, symbol);
    } else {
      count_item(st.list75, st.count75, st.list_limit);
      decl_add_item(st.list75, 75, symref4(symbol), false, 0, symbol);
    }
  };
  // These lists carry the bare name, since length and dimensions are stated in the symbol's other
  // declarations. They are not counted, so one statement takes all the names.
  auto add_list = [&](statement_record*& slot, int32_t keyword) {
    decl_add_item(slot, keyword, decl_item(symbol, false, false), false, 0, symbol);
  };

  switch (cls) {
    case sym_class_default:
    case sym_class_function_entry:
    case sym_class_dummy_procedure:
    case sym_class_variable: {
      // An empty slot means that the next item opens a statement, so a count left over from a
      // closed one must not shorten it.
      if (t != 0 && type_slot(t) == nullptr) type_count(t) = 0;
      if (cls == sym_class_default) {
        // Reached only with flag_class_kept set, since other symbols of this class were made
        // variables above. The name is declared with keyword 75, and its type is added only if it
        // has one.
        add_external(false);
        if (t != 0) add_typed(decl_item(symbol, true, true));
        break;
      }
      if (cls == sym_class_dummy_procedure) {
        add_external(false);
        if (r->shape == 3 || t == 0) break;
      }
      // For flag_row_major the type statement carries only name and length, and the dimensions go
      // into the list of keyword 135. Stating them in both would declare the array's shape twice.
      if ((flags & flag_row_major) == 0) {
        add_typed(decl_item(symbol, true, true));
      } else {
        add_typed(decl_item(symbol, true, false));
        decl_add_item(st.list135, 135, decl_item(symbol, false, true), false, 0, symbol);
      }
      if (t == 27) type_slot(t) = nullptr;  // every structure variable gets its own statement
      if ((flags2 & flags2_descriptor) != 0) add_list(st.list120, 120);
      if ((flags2 & flags2_aliased) != 0) add_list(st.list147, 147);
      break;
    }
    case sym_class_common_block:
      decl_common_block(symbol, false);
      break;
    case sym_class_subroutine:
    case sym_class_block_data:
    case sym_class_external_function:
      // A kept class is declared external even when flags2_not_external is set; that flag counts
      // only for a class that was not kept. Keyword 28 needs both flag_class_kept and
      // flag_keyword28, and otherwise 75 is used.
      if ((flags & flag_class_kept) != 0 || (flags2 & flags2_not_external) == 0)
        add_external((flags & (flag_class_kept | flag_keyword28)) == (flag_class_kept | flag_keyword28));
      if (cls == sym_class_external_function) {
        add_typed(decl_item(symbol, true, true));
        if ((flags2 & flags2_descriptor) != 0) add_list(st.list120, 120);
      }
      break;
    case sym_class_statement_function: {
      // The position is searched for once and then moves with each insertion, so statement
      // functions stay in the order they were built. That order matters because one may use an
      // earlier one.
      if (st.function_position == nullptr) decl_find_first_executable(false);
      // The symbol's own expression is handed over without expr_copy, unlike the values of
      // constants and name lists.
      statement_record* s = write_after(stmt_kind_expression, r->value_expr, st.function_position);
      st.function_position = s;
      break;
    }
    case sym_class_intrinsic:
      count_item(type_slot(t), type_count(t), st.type_limit);
      decl_add_item(st.list96, 96, symref4(symbol), false, 0, symbol);
      if ((flags & flag_typed_intrinsic) != 0 && t != 0)
        decl_add_item(type_slot(t), decl_type_keyword(t, symbol), decl_item(symbol, true, true), false, t,
                      symbol);
      break;
    case sym_class_constant: {
      if ((flags & flag_enumerator) == 0) break;
      count_item(st.parameter_statement, st.parameter_count, st.parameter_limit);
      if (st.parameter_statement == nullptr) {
        // New PARAMETER statements follow the previous one, or the insertion point for the first.
        // Type statements for constants are added with at_top and so land before this anchor,
        // which puts a constant's type ahead of its value.
        statement_record* after = st.parameter_anchor != nullptr ? st.parameter_anchor : st.insertion_point;
        statement_record* s = write_after(stmt_kind_parameter, nullptr, after);
        decl_mark_statement(s);
        st.parameter_anchor = st.parameter_statement = s;
      }
      const int32_t slot_type = valid_type_slot(t) ? t : 0;
      statement_record*& slot = st.constant_statements[slot_type];
      int32_t& count = st.constant_counts[slot_type];
      // For type 27 the slot is emptied each time, so each such constant gets a statement of its
      // own. For other types a statement is filled up to type_limit before the next is opened.
      if (t == 27) {
        slot = nullptr;
        count = 1;
      } else if (count < st.type_limit) {
        ++count;
      } else {
        slot = nullptr;
        count = 1;
      }
      decl_add_item(slot, decl_type_keyword(t, symbol), decl_item(symbol, true, true), true, t, symbol);
      // Must come after the step above that opens a PARAMETER statement, because
      // decl_parameter_item does nothing without one.
      decl_parameter_item(symbol);
      break;
    }
    case sym_class_name_list:
      decl_data_statement(stmt_kind_namelist,
                          expr_make_op(symref4(symbol), op_namelist_group, expr_copy(sym_fetch(symbol)->value_expr)));
      break;
    default:
      break;
  }
}

// Sets function_position to the statement before the first executable or header kind after the
// declarations. With the flag false, existing expression statements are passed over and new ones
// go behind them; with it true the position is ahead of them. If nothing stops the walk, the
// position keeps its old value.
void decl_find_first_executable(bool stop_at_statement_functions) {
  statement_record* from = st.last_declaration != nullptr ? st.last_declaration
                           : st.insertion_point != nullptr ? st.insertion_point->lexical_succ
                                                           : nullptr;
  for (statement_record* s = from; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_begin_expanded_reversible || in(k, 0, stmt_kind_module_heading) ||
        (stop_at_statement_functions && k == stmt_kind_expression)) {
      st.function_position = s->lexical_pred;
      return;
    }
  }
}

statement_record* decl_data_statement(int32_t kind, expression_node* expression) {
  // The search runs only while no position is known. decl_add_item also sets the position whenever
  // it opens a statement, so data statements then follow that declaration without a search.
  if (st.data_position == nullptr) {
    statement_record* from = st.insertion_point != nullptr ? st.insertion_point->lexical_succ : nullptr;
    statement_record* pos = nullptr;
    for (statement_record* s = from; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      if (in(k, 0, stmt_kind_module_heading) || k == stmt_kind_expression || k == stmt_kind_data ||
          k == stmt_kind_directive || k == stmt_kind_begin_expanded_reversible) {
        pos = s->lexical_pred;
        break;
      }
    }
    // Steps back over these kinds so that the position rests on a declaration or header and not on
    // one of them. If the list runs out first, the position is null.
    while (pos != nullptr) {
      const int32_t k = pos->type_of_statement;
      if (k != stmt_kind_expression && k != stmt_kind_data && k != stmt_kind_include && k != stmt_kind_end_include &&
          k != stmt_kind_begin_expanded_reversible && k != stmt_kind_deleted) break;
      pos = pos->lexical_pred;
    }
    st.data_position = pos;
  }
  statement_record* s = write_after(kind, expression, st.data_position);
  st.data_position = s;
  decl_mark_statement(s);
  return s;
}

// With list set, only a list cell is returned, no statement is written, and the caller must link
// the cell into a larger tree. Otherwise the pair is wrapped in an op_data node and written as a
// DATA statement at once, and that node is returned.
expression_node* decl_data_item(expression_node* object, expression_node* value, bool list) {
  expression_node* item =
      expr_make_op(expr_make_op(object, op_list, nullptr), op_function_declarator, expr_make_op(value, op_list,
          nullptr));
  if (list) return expr_make_op(item, op_list, nullptr);
  expression_node* data = expr_new_node(true);
  data->type_of_operation = op_data;
  data->set_left_value(1);
  data->set_right_node(expr_make_op(item, op_list, nullptr));
  decl_data_statement(stmt_kind_data, data);
  return data;
}

bool sym_is_blank_common(int32_t symbol) {
  const symbol_record* r = sym_fetch(symbol);
  if (r->symbol_class != sym_class_common_block) return false;
  // Only whether the name is empty matters, so a two-character buffer is enough.
  char name[2];
  int32_t length = 0;
  sym_name(symbol, name, 2, length);
  return r->name < 0 || length == 0;
}

// The block's rank field holds its first member, and next_sym links the rest. Long blocks are
// split into several COMMON statements that repeat the block name, which Fortran treats as one
// continued list, so the members must stay in order.
void decl_common_block(int32_t common_block, bool no_statement) {
  const bool blank = sym_is_blank_common(common_block);
  expression_node* head = nullptr;
  expression_node* anchor = nullptr;
  int32_t count = 0;
  for (int32_t member = sym_fetch(common_block)->rank; member != 0;) {
    if (head == nullptr) {
      head = decl_head_node(decl_kw_common, 0);
      if (!blank) head->set_right_node(expr_make_op(symref4(common_block), op_decl_group, nullptr));
      // A named block's members hang behind its name, while a blank one's hang directly on the
      // head.
      anchor = blank ? head : head->right_node();
      count = 0;
    }
    append_to_chain(anchor, symref4(member));
    ++count;
    // Moves on before the test below, so that member 0 marks the last member and closes the
    // statement. A block with exactly decl_common_member_limit members thus gives one statement
    // and no empty second one. A link outside the symbol table ends the block as well.
    member = member >= 1 && member <= sym_count() ? sym_fetch(member)->next_sym : 0;
    if (count == decl_common_member_limit || member == 0) {
      if (!no_statement) {
        statement_record* s = write_after(stmt_kind_common, head, decl_append_point());
        st.last_declaration = s;
        if (parallel_on()) {
          decl_mark_statement(s);
          st.last_common_head = head;
          st.last_common_statement = s;
        }
      }
      head = nullptr;
    }
  }
}

// The first constant creates the parenthesised list, and later ones are chained behind it. The
// value is copied, so the statement and the symbol do not share a tree.
void decl_parameter_item(int32_t constant) {
  statement_record* s = st.parameter_statement;
  if (s == nullptr) return;
  expression_node* assignment =
      expr_make_op(expr_make_symref(constant, op_ref_def), op_assign, expr_copy(sym_fetch(constant)->value_expr));
  if (s->stmt_expression == nullptr)
    s->stmt_expression = expr_make_op(nullptr, op_paren, expr_make_op(assignment, op_list, nullptr));
  else
    append_to_chain(s->stmt_expression, assignment);
}

// Writes one statement for the one variable and leaves the slots alone, so later items do not join
// it. The chain runs from the head to the structure and on to the variable, as in the heads that
// decl_type_head makes for structures.
statement_record* decl_record_variable(int32_t variable) {
  symbol_record* r = sym_fetch(variable);
  if (!(parallel_on() && st.mark_bit == 28)) r->flags &= ~flag_generated;
  sym_put(r);
  const int32_t structure = r->struct_def;
  const bool derived =
      structure >= 1 && structure <= sym_count() && (sym_fetch(structure)->flags2 & flags2_derived_form) != 0;
  expression_node* head = decl_head_node(derived ? decl_kw_derived_type : decl_kw_record, 27);
  head->set_right_node(
      expr_make_op(symref4(structure), derived ? 252 : 158, expr_make_op(symref4(variable), op_list, nullptr)));
  statement_record* s =
      write_after(derived ? stmt_kind_declaration : stmt_kind_record, head, decl_append_point());
  decl_mark_statement(s);
  st.last_declaration = s;
  return s;
}

// The pointer is the left side of the pair and the pointee a one-cell list on the right. With list
// set, the pair is wrapped in a further list cell.
statement_record* decl_pointer_statement(int32_t pointer, int32_t pointee, bool list) {
  expression_node* e = expr_make_op(symref4(pointer), op_pointer_pair, expr_make_op(symref4(pointee), op_list,
      nullptr));
  if (list) e = expr_make_op(e, op_list, nullptr);
  statement_record* s = write_after(stmt_kind_pointer, e, decl_append_point());
  decl_mark_statement(s);
  st.last_declaration = s;
  return s;
}

void decl_keyword8_list(int32_t symbol) {
  // Symbols without flag_auto are ignored, so callers need not test for it.
  if ((sym_fetch(symbol)->flags & flag_auto) == 0) return;
  count_item(st.list8, st.count8, st.list_limit);
  decl_add_item(st.list8, decl_kw_keyword8, symref4(symbol), true, 0, symbol);
}

// This is the symbol's own tree and not a copy, so a change to it changes the symbol's definition.
expression_node* decl_statement_function_expr(int32_t symbol) { return sym_fetch(symbol)->value_expr; }

// --- Across the program-unit queue. ---

definition_state* definition_save_state() {
  definition_state* b = nullptr;
  heap_allocate_permanent(b, sizeof(definition_state));
  // The heap gives raw memory, so the block is constructed in place. This zeroes the parallel
  // words, which are not filled while the switch is off.
  b = new (b) definition_state{};
  b->insertion_point = st.insertion_point;
  b->parameter_anchor = st.parameter_anchor;
  b->data_position = st.data_position;
  b->last_declaration = st.last_declaration;
  for (int32_t t = 0; t < decl_type_slots; ++t) {
    b->type_statements[t] = st.type_statements[t];
    b->constant_statements[t] = st.constant_statements[t];
  }
  b->parameter_statement = st.parameter_statement;
  b->list135 = st.list135;
  b->list75 = st.list75;
  b->list28 = st.list28;
  b->list96 = st.list96;
  b->function_position = st.function_position;
  for (int32_t w = 0; w < further_word_count; ++w) b->further[w] = st.further[w];
  b->list8 = st.list8;
  b->list120 = st.list120;
  b->list147 = st.list147;
  b->count8 = st.count8;
  b->count75 = st.count75;
  b->count28 = st.count28;
  b->parallel_saved = parallel_on();
  if (b->parallel_saved) {
    b->mark_bit = st.mark_bit;
    b->last_common_head = st.last_common_head;
    b->last_common_statement = st.last_common_statement;
    b->last_item = st.last_item;
    b->parallel_spare = st.parallel_spare;
  }
  return b;
}

// A null block leaves the current state unchanged. The item limits are not part of the block and
// keep their present values.
void definition_restore_state(definition_state*& cell) {
  definition_state* b = cell;
  if (b == nullptr) return;
  st.insertion_point = b->insertion_point;
  st.parameter_anchor = b->parameter_anchor;
  st.data_position = b->data_position;
  st.last_declaration = b->last_declaration;
  for (int32_t t = 0; t < decl_type_slots; ++t) {
    st.type_statements[t] = b->type_statements[t];
    st.constant_statements[t] = b->constant_statements[t];
  }
  st.parameter_statement = b->parameter_statement;
  st.list135 = b->list135;
  st.list75 = b->list75;
  st.list28 = b->list28;
  st.list96 = b->list96;
  st.function_position = b->function_position;
  for (int32_t w = 0; w < further_word_count; ++w) st.further[w] = b->further[w];
  st.list8 = b->list8;
  st.list120 = b->list120;
  st.list147 = b->list147;
  st.count8 = b->count8;
  st.count75 = b->count75;
  st.count28 = b->count28;
  if (parallel_on() && b->parallel_saved) {
    st.mark_bit = b->mark_bit;
    st.last_common_head = b->last_common_head;
    st.last_common_statement = b->last_common_statement;
    st.last_item = b->last_item;
    st.parallel_spare = b->parallel_spare;
  }
  // The block is given back here, so a saved state can be restored only once.
  heap_free_permanent(cell);
}

}  // namespace lor
