// Globalutilities: temporaries, localized variables and small symbol utilities.
#include "ir/global_utilities.hpp"

#include <cstring>
#include <new>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/abstract_data.hpp"
#include "foundation/heap.hpp"
#include "foundation/type_code_names.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_constants.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// A rename cell: the list link, the replaced symbol (the key) and the new symbol.
struct rename_cell : adt_key_cell {
  int32_t new_symbol = 0;
};

struct globalutil_state {
  bool initialised = false;
  adt_header* renames = nullptr;
  // Per-symbol marks of one localizing run, for symbols table_first..table_last.
  std::uint8_t* read_first = nullptr;
  // Set once a symbol is stored without an earlier read. From then on its reads go on to the
  // rename step too, even though they also set read_first.
  std::uint8_t* handled = nullptr;
  // The range stays empty (0 to -1) between runs, and a table index is the symbol number minus
  // table_first.
  int32_t table_first = 0;
  int32_t table_last = -1;
  std::intptr_t scratch = 0;
};
globalutil_state st;

// The null test makes this false outside a run, so expr_localize_symbols then renames nothing.
bool in_tables(int32_t s) { return st.read_first != nullptr && s >= st.table_first && s <= st.table_last; }

// Step at one variable reference (operators 1-4) of the localizing walk.
void localize_reference(expression_node* n) {
  const int32_t s = n->right_value();
  if (!in_tables(s)) return;  // file-level symbols, and symbols made during the run, keep their names
  const int32_t i = s - st.table_first;
  const int32_t op = n->type_of_operation;
  // The order of accesses decides. Store then read sets handled first, so the later read passes
  // both tests and is renamed. Read then store leaves handled at 0, so the store stops at the next
  // test and the variable keeps its name for the whole run.
  if (op == op_ref_use || op == op_ref_read) {
    st.read_first[i] = 1;
    if (st.handled[i] == 0) return;  // read before it is stored
  }
  if (st.read_first[i] != 0 && st.handled[i] == 0) return;
  st.handled[i] = 1;

  const symbol_record* sr = sym_fetch(s);
  // Only symbols carrying at least one of these two flags are renamed; others keep their name
  // although they are now marked as handled.
  if ((sr->flags & (flag_localizable | flag_expansion)) == 0) return;
  const int32_t origin = sr->origin;
  const symbol_record* base = origin > 0 ? sym_fetch(origin) : sr;
  // A symbol with an origin is renamed only when that origin is scalar. One with origin 0 passes
  // whatever its shape.
  if (base->shape != shape_scalar && origin != 0) return;

  // A symbol already renamed in this run reuses its new symbol, so its later references in the
  // range agree on one variable.
  if (auto* cell = static_cast<rename_cell*>(adt_list_find_h(st.renames, s))) {
    n->set_right_value(cell->new_symbol);
    return;
  }
  // What the new symbol takes from s.
  const int32_t s_shape = sr->shape;
  const std::uint32_t s_flags = sr->flags;
  const int32_t s_rank = sr->rank;
  const int32_t s_type = sr->type;
  expression_node* s_value = sr->value_expr;

  // The needed fields of s were copied out above, so nothing from here on reads sr while the new
  // record is being created.
  symbol_record* nr = sym_new(origin, false);
  nr->symbol_class = sym_class_variable;
  nr->shape = s_shape;
  nr->flags |= flag_generated | flag_expansion;
  if ((s_flags & flag_localizable) != 0) nr->flags |= flag_localizable | flag_value_is_expression;
  nr->rank = s_rank;
  // With origin 0 there is no template to supply the type and value, so they come from s. The
  // value tree is copied, which keeps the two symbols from sharing nodes.
  if (origin == 0) {
    nr->type = s_type;
    if (s_value != nullptr) nr->value_expr = expr_copy(s_value);
  }
  const int32_t t = nr->number;
  sym_put(nr);
  n->set_right_value(t);

  rename_cell* cell = nullptr;
  heap_allocate(cell, sizeof(rename_cell));
  cell = new (cell) rename_cell();
  cell->key = s;
  cell->new_symbol = t;
  adt_list_add_unique_h(st.renames, cell, true);
  // This must follow sym_put, because the callee fetches t by its number and stores it again,
  // possibly with another type.
  sym_take_ctype_of_expr(s_value, t);
}

// Walks back from S for the kind-104 statement, giving up at a kind-105 statement.
statement_record* find_start(statement_record* s) {
  for (; s != nullptr; s = s->lexical_pred) {
    if (s->type_of_statement == stmt_kind_start_temporaries) return s;
    if (s->type_of_statement == stmt_kind_stop_temporaries) return nullptr;
  }
  return nullptr;
}

// Mirror of find_start: walks forward, and meeting another start statement first means that no
// stop belongs to the range.
statement_record* find_stop(statement_record* s) {
  for (; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_stop_temporaries) return s;
    if (s->type_of_statement == stmt_kind_start_temporaries) return nullptr;
  }
  return nullptr;
}

// Puts the symbol at the head of the statement's list, with the old list as right operand. Listing
// a and then b gives b, a, followed by what was there.
void list_in_front(statement_record* s, int32_t symbol) {
  s->stmt_expression = expr_make_op(expr_make_symref(symbol, op_ref_list), op_list, s->stmt_expression);
}

}  // namespace

// Returns the number, read before sym_put hands the record back, so the record is not touched
// afterwards.
int32_t sym_new_temp(int32_t type_code, bool is_unit_symbol) {
  symbol_record* r = sym_new(0, is_unit_symbol);
  r->symbol_class = sym_class_variable;
  r->shape = shape_scalar;
  r->flags |= flag_generated;
  r->type = type_code;
  const int32_t n = r->number;
  sym_put(r);
  return n;
}

// A null expression gives type code 0. Otherwise the expression's type is only a first setting,
// which its C type replaces when it has one.
int32_t sym_new_temp_like(const expression_node* expression, bool is_unit_symbol) {
  const int32_t t = sym_new_temp(expression != nullptr ? expression->type : 0, is_unit_symbol);
  sym_take_ctype_of_expr(expression, t);
  return t;
}

c_type_node* sym_take_ctype_of_expr(const expression_node* expression, int32_t symbol) {
  c_type_node* ct = ctype_of_expression(expression, true);
  if (ct == nullptr) return nullptr;
  ctype_adjust_parameter(ct);
  int32_t type = 0, shape = 0, symbol_class = 0, rank = 0, tag = 0;
  // Classification fills five values, but only the type and, for a structure, the tag reach the
  // symbol; its shape, class and rank stay as they were.
  ctype_classify(ct, type, shape, symbol_class, rank, tag, false);
  symbol_record* r = sym_fetch(symbol);
  r->type = type;
  if (type == type_structure) r->struct_def = tag;
  sym_put(r);
  ctype_set_for_symbol(symbol, ct, false);
  return ctype_of_symbol(symbol, false);
}

void stmt_range_localize_symbols(statement_record* first, statement_record* last) {
  const int32_t kept = symtab_cells().kept_symbol_count;
  const int32_t count = sym_count();
  if (count <= kept) return;
  Lqqmrk();
  st.renames = adt_new_kind_5_8();
  // The bounds are fixed before the walk creates symbols. With 100 kept symbols and 140 in total,
  // the tables cover 101 to 140 in 40 bytes each.
  st.table_first = kept + 1;
  st.table_last = count;
  const auto n = static_cast<std::uint32_t>(count - kept);
  heap_allocate(st.read_first, n);
  heap_allocate(st.handled, n);
  std::memset(st.read_first, 0, n);
  std::memset(st.handled, 0, n);
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement < stmt_kind_first_nonexecutable) expr_localize_symbols(s->stmt_expression);
    // The test comes after the work, so last itself is included; a null last lets the walk run to
    // the end of the chain.
    if (s == last) break;
  }
  // The lists are extended before heap_release, while the rename cells are still needed. Clearing
  // the pointers afterwards makes in_tables false again.
  temporaries_list_locals(first, last, st.renames);
  heap_release();
  st.renames = nullptr;
  st.read_first = nullptr;
  st.handled = nullptr;
  st.table_first = 0;
  st.table_last = -1;
}

// Must see references in order of evaluation, since localize_reference judges by the first access.
// In x = x + 1 the read of x on the right comes first, so x is marked as read and the store on the
// left leaves its name alone.
void expr_localize_symbols(expression_node* tree) {
  // The right operand is seen before the walk continues down the left one, so the value of an
  // assignment is seen before its target; the left spine is followed in a loop.
  for (expression_node* n = tree; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) {
      localize_reference(n);
      return;
    }
    if (op_has_right(op)) expr_localize_symbols(n->right_node());
    n = op_has_left(op) ? n->left_node() : nullptr;
  }
}

void temporaries_list_locals(statement_record* first, statement_record* last, adt_header* container) {
  if (container == nullptr || container->first == nullptr || first == nullptr) return;
  statement_record* start = find_start(first);
  if (start == nullptr) return;
  // When first is itself the start statement, the search begins behind it, because find_stop gives
  // up at a start statement. Otherwise it begins at last, beyond the localized range.
  statement_record* stop = find_stop(start != first ? last : first->lexical_succ);
  if (stop == nullptr) return;  // a start without its stop: the lists stay as they are
  for (auto* c = static_cast<adt_cell*>(container->first); c != nullptr; c = c->next) {
    const int32_t t = static_cast<rename_cell*>(c)->new_symbol;
    // A symbol already listed on the start statement is skipped for both statements, so repeating
    // the call adds no duplicates.
    if (expr_has_symbol_reference(start->stmt_expression, t)) continue;
    list_in_front(start, t);
    list_in_front(stop, t);
  }
}

// Digits are built from the end of the buffer backwards. For -255 in base 16 the magnitude 255
// yields F and F, then the sign goes in front, giving "-FF" and length 3. The result is the full
// length even when the field cuts the text.
int32_t int_to_text(int32_t value, char* field, int32_t field_length, int32_t base) {
  if (field_length < 0) field_length = 0;
  if (base < 2 || base > 36) {
    str_assign(field, field_length, "    ", 4);
    return 0;
  }
  constexpr int32_t buffer_size = 65;
  char buffer[buffer_size];
  int32_t pos = buffer_size;
  // The magnitude as unsigned, so that the smallest integer has one.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const auto b = static_cast<std::uint32_t>(base);
  // The body runs at least once, so zero becomes "0". Stopping at pos 1 keeps one place free for
  // the sign.
  do {
    const std::uint32_t digit = magnitude % b;
    buffer[--pos] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
    magnitude /= b;
  } while (magnitude != 0 && pos > 1);
  if (value < 0) buffer[--pos] = '-';
  const int32_t length = buffer_size - pos;
  str_assign(field, field_length, buffer + pos, length);
  return length;
}

int32_t sym_constant_from_int(int32_t value, int32_t& number) {
  // Eleven characters hold the longest case, "-2147483648". There is no terminator, so the length
  // travels with the text.
  char text[11];
  const int32_t length = int_to_text(value, text, 11, 10);
  return sym_constant(cs(text, length), literal_integer, number, false);
}

bool type_is_integral(int32_t type_code) { return type_code >= type_character && type_code <= type_long_long; }

// The storage word's 0x2 (written for "extern") counts as static here.
bool sym_is_static_storage(int32_t symbol) {
  const symbol_record* r = sym_fetch(symbol);
  return (r->cflags & cflag_extern) != 0 || r->level == 0;
}

void globalutil_module_init() {
  // Starting from a fresh state also drops table pointers left from before, so this must not run
  // in the middle of a localizing run.
  st = globalutil_state{};
  st.initialised = true;
}

bool globalutil_initialised() { return st.initialised; }

void globalutil_module_reset() { st = globalutil_state{}; }

}  // namespace lor
