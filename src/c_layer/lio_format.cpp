/*
 * Turns the quoted text of printf and scanf formats into tables of items, decides whether a call
 * can do without its format at run time, and picks the runtime routine for a conversion. The scans
 * fill the tables in the single state record st; the rewritable tests and the scanf correction
 * read them afterwards, so a scan has to succeed first, and the next one of the same family
 * overwrites the result. Literal text is split further into pieces, one per output character.
 * Positions are 1-based with the opening quote at 1, so the content runs from 2 to length - 1.
 */
#include "c_layer/lio_format.hpp"

#include <cstdio>
#include <string>

#include "c_layer/c_literals.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

// Indexed by slot. The slot choosers return bare numbers into this table, so moving or inserting
// an entry means changing them too. The integer output groups run no width, zero-padded, width: 0,
// 1 and 2 serve %d, %05d and %5d. A name may fill several slots, as __LIOpd does at 15 (float) and
// 16 (double).
constexpr const char* routine_names[lio_slot_count] = {
    "__LIOpi",    "__LIOzi",    "__LIOfi",    "__LIOpu",    "__LIOzu",    "__LIOfu",    "__LIOpsh",
    "__LIOzsh",   "__LIOfsh",   "__LIOpbh",   "__LIOzbh",   "__LIOfbh",   "__LIOpo",    "__LIOzo",
    "__LIOfo",    "__LIOpd",    "__LIOpd",    "__LIOpde",   "__LIOpde",   "__LIOpde",   "__LIOpde",
    "__LIOpdg",   "__LIOpdg",   "__LIOpdg",   "__LIOpdg",   "__LIOrf",    "__LIOrd",    "__LIOri",
    "__LIOrsi",   "__LIOrli",   "__LIOru",    "__LIOrsu",   "__LIOrlu",   "__LIOro",    "__LIOrso",
    "__LIOrlo",   "__LIOrh",    "__LIOrsh",   "__LIOrlh",   "__LIOrc",    "__LIOrsc",   "__LIOrlc",
    "__LIOrst",   "__LIOrfst",  "__LIOsputs", "__LIOsputd", "__LIOsputc", "__LIOsfinish", "",
};

// Holds all the state that outlives a call, so lio_format_module_reset can restore the start state
// with one assignment.
struct lio_format_state {
  bool initialised = false;
  int32_t cleared_word = 0;
  format_piece_table_type pieces;
  printf_item_table_type printf_items;
  what_to_do_table_type scanf_rows;
  int32_t printf_status = -1;
  int32_t scanf_status = scanf_scanned;
  int32_t routine_table[lio_slot_count] = {};
  bool calls_generated = false;
  bool includes_written = false;
};
lio_format_state st;

// 1-based character of the text.
char at(const char* text, int32_t pos) { return text[pos - 1]; }

// After a backslash, a character that is neither listed here nor an octal digit nor x makes
// lio_split_range fail; \a and \v are such cases, and a printf literal holding one keeps the call
// from being rewritten.
bool is_simple_escape(char c) {
  return c == '\'' || c == '\\' || c == 't' || c == 'f' || c == '"' || c == 'n' || c == 'r' || c == 'b';
}

bool is_flag(char c) { return c == '-' || c == '0' || c == '+' || c == ' ' || c == '#'; }
// Expects a character that is_flag accepted, since whatever has no case of its own yields the #
// bit.
int32_t flag_bit(char c) {
  switch (c) {
    case '-': return pflag_minus;
    case '0': return pflag_zero;
    case '+': return pflag_plus;
    case ' ': return pflag_blank;
    default: return pflag_hash;
  }
}

int32_t printf_code_of(char c) {
  switch (c) {
    case 'c': return pcode_c;
    case 's': return pcode_s;
    case 'd':
    case 'i': return pcode_d;
    case 'u': return pcode_u;
    case 'x': return pcode_x;
    case 'X': return pcode_X;
    case 'o': return pcode_o;
    case 'p': return pcode_p;
    case 'f': return pcode_f;
    case 'n': return pcode_n;
    case 'e': return pcode_e;
    case 'E': return pcode_E;
    case 'g': return pcode_g;
    case 'G': return pcode_G;
    default: return pcode_unknown;
  }
}

int32_t scanf_class_of(char c) {
  switch (c) {
    case 'd': return sclass_d;
    case 'i': return sclass_i;
    case 'u': return sclass_u;
    case 'o': return sclass_o;
    case 'x':
    case 'X': return sclass_x;
    case 'c': return sclass_c;
    case 's': return sclass_s;
    case 'p': return sclass_p;
    case 'n': return sclass_n;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': return sclass_float;
    case '[': return sclass_set;
    default: return sclass_unknown;
  }
}

c_type_node* type_of(const expression_node* e) { return e == nullptr ? nullptr : ctype_of_expression_shared(e); }

}  // namespace

// The reference is to the one shared table, which the next split overwrites, so use the pieces of
// one item before splitting another.
const format_piece_table_type& format_piece_table() { return st.pieces; }

// A character-by-character rewrite would write on past a NUL, where the output routines stop.
bool lio_piece_is_nul(const char* text, const format_piece& p) {
  if (p.kind != piece_octal_escape && p.kind != piece_hex_escape) return false;
  // The digits start after the backslash, or after \x for a hex escape. The value is NUL when each
  // digit is 0: \0, \000 and \x00 qualify, \010 does not.
  const int32_t first = p.start + (p.kind == piece_octal_escape ? 1 : 2);
  for (int32_t i = first; i < p.start + p.length; ++i)
    if (at(text, i) != '0') return false;
  return true;
}
const printf_item_table_type& printf_item_table() { return st.printf_items; }
const what_to_do_table_type& what_to_do_table() { return st.scanf_rows; }
int32_t lio_scanf_status() { return st.scanf_status; }

const char* lio_routine_name(int32_t slot) {
  if (slot < 0 || slot >= lio_slot_count) return "";
  return routine_names[slot];
}

// Besides a slot out of range, 0 is also the answer until lio_runtime_symbols_init has filled the
// table.
int32_t lio_routine_symbol(int32_t slot) {
  if (slot < 0 || slot >= lio_slot_count) return 0;
  return st.routine_table[slot];
}

void lio_runtime_symbols_init() {
  for (int32_t slot = 0; slot < lio_slot_none; ++slot) {
    int32_t number = 0;
    symbol_record* r = nullptr;
    // The record is filled in just when the call returns true; otherwise the slot simply takes the
    // number found. This also covers names that occur at several slots.
    if (sym_find_or_create(cs(routine_names[slot]), number, r, 0, ns_ordinary)) {
      r->symbol_class = sym_class_external_function;
      r->shape = shape_scalar;
      r->type = 14;
      r->flags |= flag_attribute_form;
      // The record is stored before its type is built, because ctype_build_for_symbol is given the
      // number alone and not the record.
      sym_put(r);
      ctype_set_for_symbol(number, ctype_build_for_symbol(number), false);
    }
    st.routine_table[slot] = number;
  }
  st.routine_table[lio_slot_none] = 0;
}

// --- Pieces. ---

bool lio_is_octal_digit(char c) { return c >= '0' && c <= '7'; }
bool lio_is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
int32_t lio_decimal_digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Leaves the pieces in st.pieces, counted from 1. False means too many pieces or an escape that is
// not handled, and the table then holds just the part read so far. An empty range succeeds with no
// pieces.
bool lio_split_range(const char* text, int32_t first, int32_t last, bool percent_plain) {
  st.pieces.count = 0;
  int32_t pos = first;
  while (pos <= last) {
    if (st.pieces.count == lio_max_pieces) return false;
    format_piece p;
    p.start = pos;
    const char c = at(text, pos);
    // With percent_plain false, %% is one piece of length 2 that lio_piece_char_constant renders
    // as a single '%'. With it true, both signs are pieces of their own, which suits text that is
    // written without being interpreted as a format.
    if (!percent_plain && c == '%' && pos < last && at(text, pos + 1) == '%') {
      p.length = 2;
    } else if (c == '\\') {
      if (pos == last) return false;
      const char n = at(text, pos + 1);
      if (is_simple_escape(n)) {
        p.kind = piece_simple_escape;
        p.length = 2;
      } else if (lio_is_octal_digit(n)) {
        p.kind = piece_octal_escape;
        // The length counts the backslash, so the limit of 4 allows three octal digits: \1234
        // gives the piece \123 and then a plain 4.
        p.length = 2;
        while (p.length < 4 && pos + p.length <= last && lio_is_octal_digit(at(text, pos + p.length)))
          ++p.length;
      } else if (n == 'x') {
        p.kind = piece_hex_escape;
        // A hex escape has no digit limit in C, so \x41B is a single piece of length 5.
        p.length = 2;
        while (pos + p.length <= last && lio_is_hex_digit(at(text, pos + p.length))) ++p.length;
        // Length 2 means that no hex digit followed the x.
        if (p.length == 2) return false;
      } else {
        return false;
      }
    } else {
      p.length = 1;
    }
    st.pieces.pieces[++st.pieces.count] = p;
    pos += p.length;
  }
  return true;
}

bool lio_split_pieces(const char* text, int32_t length, bool percent_plain) {
  return lio_split_range(text, 2, length - 1, percent_plain);
}

// Reads the digits from pos up to length and moves pos past them, possibly to length + 1, which
// callers have to test before reading on. Without a digit it returns false, with value 0 and pos
// unchanged. A number over the limit still returns true, with too_large set.
bool lio_read_number(const char* text, int32_t length, int32_t& pos, int32_t& value, bool& too_large) {
  too_large = false;
  value = 0;
  int32_t end = pos;
  while (end <= length && lio_decimal_digit(at(text, end)) >= 0) ++end;
  if (end == pos) return false;
  // From the last digit backwards; accumulation stops once the value passed the limit.
  int32_t scale = 1;
  // Going backwards makes leading zeros harmless: for 0012 the value grows 2, 12, 12, 12.
  for (int32_t i = end - 1; i >= pos && !too_large; --i) {
    const int32_t d = lio_decimal_digit(at(text, i));
    if (scale > lio_number_limit) {
      // Once the scale has passed the limit, a nonzero digit alone makes the number too large; it
      // is not multiplied in, so the sum cannot grow without bound.
      too_large = d != 0;
      continue;
    }
    value += d * scale;
    too_large = value > lio_number_limit;
    scale *= 10;
  }
  if (too_large) value = lio_number_limit + 1;
  pos = end;
  return true;
}

// Arguments hang on a chain of op_list cells, with the argument on the left and the next cell on
// the right. The count n starts at 1 and includes a stream or buffer and the format; nullptr means
// the chain ended before n.
expression_node* lio_call_argument(const expression_node* call, int32_t n, bool flag) {
  (void)flag;
  if (call == nullptr || n < 1 || !op_has_right(call->type_of_operation)) return nullptr;
  const expression_node* cell = call->right.node();
  for (int32_t i = 1; cell != nullptr; ++i) {
    if (cell->type_of_operation != op_list) return nullptr;
    if (i == n) return cell->left.node();
    cell = cell->right.node();
  }
  return nullptr;
}

// Gives 1 for float, 2 for double and 0 for anything else, including a missing expression.
// lio_float_pointer_kind uses a different numbering, so the two results must not be mixed.
int32_t lio_float_kind(const expression_node* expr) {
  const c_type_node* t = type_of(expr);
  if (t == nullptr) return 0;
  if (t->kind == ctype_float) return 1;
  if (t->kind == ctype_double) return 2;
  return 0;
}

// Gives 0 for a pointer to float, 1 for a pointer to double and 2 for anything else. An array
// counts as a pointer to its element, so a float array passed to scanf gives 0.
int32_t lio_float_pointer_kind(const expression_node* expr) {
  const c_type_node* t = type_of(expr);
  if (t == nullptr || (t->kind != ctype_pointer && t->kind != ctype_array) || t->next == nullptr) return 2;
  if (t->next->kind == ctype_float) return 0;
  if (t->next->kind == ctype_double) return 1;
  return 2;
}

// Tests a range, so the enum has to keep the integer conversions together between pcode_d and
// pcode_p; a code added between them is accepted here as an integer conversion.
bool lio_is_integer_action(int32_t code) { return code >= pcode_d && code <= pcode_p; }

// --- printf family. ---

bool lio_scan_printf(const char* text, int32_t length, expression_node* call, int32_t routine, int32_t arg_count) {
  printf_item_table_type& t = st.printf_items;
  t.count = 0;
  // The status stays 1 on every early return and becomes -1 only after the whole format has been
  // matched with the arguments.
  st.printf_status = 1;
  if (length - 2 > lio_max_content) return false;
  const int32_t last = length - 1;
  // printf has its format as argument 1, so its values start at 2; the other routines have a
  // stream or buffer first.
  int32_t next_arg = routine == 0 ? 2 : 3;
  int32_t consumed = 0;
  printf_item* open = nullptr;
  int32_t pos = 2;
  while (pos <= last) {
    const char c = at(text, pos);
    const bool doubled = c == '%' && pos < last && at(text, pos + 1) == '%';
    // A run of ordinary characters and %% forms one literal item, extended through open until a
    // conversion closes it: "a%%b%d" gives a literal for a%%b and an item for %d.
    if (c != '%' || doubled) {
      if (open == nullptr) {
        if (t.count == lio_max_items) return false;
        open = &t.items[++t.count];
        *open = printf_item{};
        open->code = pcode_literal;
        open->start = pos;
      }
      pos += doubled ? 2 : 1;
      open->end = pos - 1;
      continue;
    }
    if (pos == last) return false;
    open = nullptr;
    if (t.count == lio_max_items) return false;
    printf_item& item = t.items[++t.count];
    item = printf_item{};
    item.start = pos;
    int32_t p = pos + 1;
    while (is_flag(at(text, p))) {
      const int32_t bit = flag_bit(at(text, p));
      // A flag given twice is refused, as the mask can hold it just once.
      if ((item.flags & bit) != 0) return false;
      item.flags |= bit;
      if (++p > last) return false;
    }
    if (at(text, p) == '*') return false;
    int32_t value = 0;
    bool too_large = false;
    // The flag loop has already taken a leading 0, so %05d arrives here with the zero flag set and
    // yields width 5.
    if (lio_read_number(text, last, p, value, too_large)) {
      if (too_large || p > last) return false;
      item.width = value;
    }
    if (at(text, p) == '.') {
      // The point is recorded apart from its digits, so that "%.f", which has no number, still
      // counts as having a precision.
      item.precision_flag = 1;
      if (++p > last || at(text, p) == '-') return false;
      if (lio_read_number(text, last, p, value, too_large)) {
        if (too_large || p > last) return false;
        item.precision = value;
      }
    }
    const char s = at(text, p);
    if (s == 'L' || s == 'h' || s == 'l') {
      item.size = s == 'l' ? psize_l : s == 'L' ? psize_L : psize_h;
      if (++p > last) return false;
    }
    item.code = printf_code_of(at(text, p));
    if (item.code == pcode_unknown) return false;
    item.argument = lio_call_argument(call, next_arg++, false);
    if (item.argument == nullptr) return false;
    ++consumed;
    item.end = p;
    const int32_t ft = lio_float_kind(item.argument);
    // An argument whose type contradicts its conversion would reach a runtime routine with the
    // wrong parameter type, so the call is refused here, as is %f without a float or double.
    if ((item.code == pcode_c || item.code == pcode_s || lio_is_integer_action(item.code)) && ft != 0)
      return false;
    if (item.code == pcode_f && ft == 0) return false;
    pos = p + 1;
  }
  // arg_count includes the format but not a stream or buffer, hence the 1. Missing arguments were
  // caught in the loop, so this refuses surplus ones, whose evaluation a rewrite would drop.
  if (arg_count - 1 != consumed) return false;
  st.printf_status = -1;
  return true;
}

namespace {

// Splits every literal item, storing its piece count; false when one does not split or holds a
// NUL escape.
bool split_literal_items(const char* text) {
  printf_item_table_type& t = st.printf_items;
  for (int32_t i = 1; i <= t.count; ++i) {
    printf_item& item = t.items[i];
    if (item.code != pcode_literal) continue;
    // Each split replaces the piece table, so afterwards it holds the last literal alone. The
    // count is kept in the item, but its pieces need a new split before constants are made from
    // them.
    if (!lio_split_range(text, item.start, item.end, false)) return false;
    for (int32_t k = 1; k <= st.pieces.count; ++k)
      if (lio_piece_is_nul(text, st.pieces.pieces[k])) return false;
    item.pieces = st.pieces.count;
  }
  return true;
}

}  // namespace

bool lio_printf_items_rewritable(const char* text, bool floating) {
  const printf_item_table_type& t = st.printf_items;
  for (int32_t i = 1; i <= t.count; ++i) {
    const printf_item& item = t.items[i];
    // The tests work on the last scan. They let through %d, %5d and %05d but refuse %-5d, %5s,
    // %.3f, %ld and %n.
    if (item.precision_flag != 0 || item.size != psize_none) return false;
    if (item.flags != 0 && item.flags != pflag_zero) return false;
    if (item.width >= 0 && !lio_is_integer_action(item.code)) return false;
    // A zero flag without a width, as in %0d, is refused because the zero-padding form would have
    // no width to pad to.
    if (item.flags == pflag_zero && item.width < 0) return false;
    const int32_t c = item.code;
    const bool plain = c == pcode_c || c == pcode_s || c == pcode_literal || lio_is_integer_action(c);
    const bool floating_code = c == pcode_f || (c >= pcode_e && c <= pcode_G);
    if (!plain && !(floating_code && floating)) return false;
  }
  return split_literal_items(text);
}

bool lio_sprintf_items_rewritable(const char* text) {
  const printf_item_table_type& t = st.printf_items;
  for (int32_t i = 1; i <= t.count; ++i) {
    const printf_item& item = t.items[i];
    // Stricter than the printf test: a conversion has to be a bare %c, %s, %d or %i.
    if (item.width >= 0 || item.precision_flag != 0 || item.size != psize_none || item.flags != 0) return false;
    const int32_t c = item.code;
    if (c != pcode_c && c != pcode_s && c != pcode_literal && c != pcode_d) return false;
  }
  return split_literal_items(text);
}

int32_t lio_printf_slot(int32_t code, bool zero, int32_t width, const expression_node* argument) {
  // The zero flag wins over the width test, and a negative width means none was given: %x gives 6,
  // %08x gives 7 and %8x gives 8.
  auto form = [&](int32_t z, int32_t p, int32_t f) { return zero ? z : width < 0 ? p : f; };
  switch (code) {
    case pcode_d: return form(1, 0, 2);
    case pcode_u:
    case pcode_p: return form(4, 3, 5);
    case pcode_x: return form(7, 6, 8);
    case pcode_X: return form(10, 9, 11);
    case pcode_o: return form(13, 12, 14);
    case pcode_f: {
      const int32_t ft = lio_float_kind(argument);
      return ft == 1 ? 15 : ft == 2 ? 16 : lio_slot_none;
    }
    case pcode_e: return 17;
    case pcode_E: return 19;
    case pcode_g: return 21;
    case pcode_G: return 23;
    case pcode_c:
    case pcode_s:
    case pcode_literal:
    case pcode_n:
    case pcode_unknown: return lio_slot_none;
    default:
      // The codes that no item takes (2..5 and 19) have no entry either.
      if (code > pcode_c && code < pcode_unknown) return lio_slot_none;
      rt_report_missing_return("Iostrengthd1m3i_getmatchinvlpnr");
  }
}

// --- scanf family. ---

bool lio_is_white_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\n'; }

// Works on source text, where a newline is usually spelled as a backslash and an n, so both
// spellings are accepted. An empty range counts as white space.
bool lio_all_white_space(const char* text, int32_t first, int32_t last) {
  for (int32_t i = first; i <= last; ++i) {
    const char c = at(text, i);
    if (c == '\\' && i < last) {
      const char n = at(text, i + 1);
      if (n == 'f' || n == 'n' || n == 't' || n == 'v') {
        ++i;
        continue;
      }
      return false;
    }
    if (!lio_is_white_space(c)) return false;
  }
  return true;
}

namespace {

// The end of a scan set that opens at pos: the position of the next ']', or 0.
int32_t lio_scan_set_end(const char* text, int32_t pos, int32_t last) {
  for (int32_t i = pos + 1; i <= last; ++i)
    if (at(text, i) == ']') return i;
  return 0;
}

// Records the reason for lio_report_scanf_status and returns false, so a scan can fail in one
// statement.
bool scanf_fail(int32_t status) {
  st.scanf_status = status;
  return false;
}

// A literal row can be judged only once its end is known, so this runs when a conversion follows
// and again at the end of the format. Null means no literal was open.
void close_literal_row(const char* text, scanf_row* row) {
  if (row != nullptr) row->whitespace_only = lio_all_white_space(text, row->start, row->end) ? 1 : 0;
}

}  // namespace

// Fills the scanf rows the way lio_scan_printf fills its items, but records why it failed. Every
// exit sets the status, so none is left over from an earlier call.
bool lio_scan_scanf(const char* text, int32_t length, expression_node* call, int32_t routine, int32_t arg_count) {
  what_to_do_table_type& t = st.scanf_rows;
  t.count = 0;
  if (length - 2 > lio_max_content) return scanf_fail(scanf_too_long);
  const int32_t last = length - 1;
  // Routine 9 is scanf, with the format first; fscanf and sscanf have a stream or string before
  // it.
  int32_t next_arg = routine == 9 ? 2 : 3;
  int32_t consumed = 0;
  scanf_row* open = nullptr;
  int32_t pos = 2;
  while (pos <= last) {
    const char c = at(text, pos);
    const bool doubled = c == '%' && pos < last && at(text, pos + 1) == '%';
    if (c != '%' || doubled) {
      if (open == nullptr) {
        if (t.count == lio_max_items) return scanf_fail(scanf_too_many_items);
        open = &t.rows[++t.count];
        *open = scanf_row{};
        open->item_class = sclass_literal;
        open->start = pos;
      }
      pos += doubled ? 2 : 1;
      open->end = pos - 1;
      continue;
    }
    if (pos == last) return scanf_fail(scanf_ends_with_percent);
    close_literal_row(text, open);
    open = nullptr;
    if (t.count == lio_max_items) return scanf_fail(scanf_too_many_items);
    scanf_row& row = t.rows[++t.count];
    row = scanf_row{};
    row.start = pos;
    int32_t p = pos + 1;
    if (at(text, p) == '*') {
      row.suppressed = 1;
      if (++p > last) return scanf_fail(scanf_ends_with_star);
    }
    int32_t value = 0;
    bool too_large = false;
    if (lio_read_number(text, last, p, value, too_large)) {
      if (too_large) return scanf_fail(scanf_width_too_large);
      if (p > last) return scanf_fail(scanf_ends_on_number);
      // A width of zero, as in %0d, is an error of its own; scanf has no zero flag that could take
      // the digit.
      if (value <= 0) return scanf_fail(scanf_nonpositive_width);
      row.width = value;
    }
    const char s = at(text, p);
    if (s == 'h' || s == 'l') {
      row.size = s == 'h' ? ssize_h : ssize_l;
      if (++p > last) return scanf_fail(scanf_ends_on_size);
    }
    row.item_class = scanf_class_of(at(text, p));
    if (row.item_class == sclass_unknown) return scanf_fail(scanf_unknown_conversion);
    if (row.item_class == sclass_set) {
      const int32_t close = lio_scan_set_end(text, p, last);
      if (close == 0) return scanf_fail(scanf_unterminated_bracket);
      p = close;
    }
    row.end = p;
    // A suppressed conversion such as %*d stores nothing, so it takes no argument and leaves
    // next_arg alone.
    if (row.suppressed == 0) {
      row.argument = lio_call_argument(call, next_arg++, false);
      if (row.argument == nullptr) return scanf_fail(scanf_too_few_arguments);
      ++consumed;
    }
    pos = p + 1;
  }
  close_literal_row(text, open);
  // Too few arguments already failed at the fetch above, so surplus ones are all that is left to
  // test.
  if (arg_count - 1 > consumed) return scanf_fail(scanf_too_many_arguments);
  st.scanf_status = scanf_scanned;
  return true;
}

// Reports the outcome of the latest scanf scan, so it has to run before another one. A successful
// scan and scanf_unreported stay silent.
void lio_report_scanf_status(statement_record* stmt) {
  int32_t number = 0;
  switch (st.scanf_status) {
    case scanf_ends_with_percent: number = 230587; break;
    case scanf_ends_with_star: number = 230588; break;
    case scanf_ends_on_size: number = 230589; break;
    case scanf_too_long:
    case scanf_too_many_items: number = 230590; break;
    case scanf_unknown_conversion: number = 230591; break;
    case scanf_width_too_large: number = 230592; break;
    case scanf_ends_on_number: number = 230593; break;
    case scanf_unterminated_bracket: number = 230594; break;
    case scanf_too_few_arguments: number = 230595; break;
    case scanf_too_many_arguments: number = 230596; break;
    case scanf_nonpositive_width: number = 230597; break;
    case scanf_scanned:
    case scanf_unreported: return;
    default: {
      const counted_string text = cs("missing format string status");
      unit_write_string(unit_output, text.addr, text.length(), text.length());
      return;
    }
  }
  msg_report_stmt(number, stmt);
}

bool lio_scanf_row_rewritable(const scanf_row& row) {
  if (row.item_class == sclass_literal) return row.whitespace_only != 0;
  if (row.suppressed != 0) return false;
  // A width is allowed with %s alone, which has the separate routine lio_rfst for it.
  if (row.width >= 0 && row.item_class != sclass_s) return false;
  switch (row.item_class) {
    case sclass_d:
    case sclass_i:
    case sclass_u:
    case sclass_o:
    case sclass_x:
    case sclass_s:
    case sclass_float: return true;
    default: return false;
  }
}

bool lio_scanf_rows_rewritable(int32_t routine) {
  // Routine 10 is sscanf, which reads from a string; its format can be corrected but the call is
  // not replaced.
  if (routine == 10) return false;
  const what_to_do_table_type& t = st.scanf_rows;
  // Exactly one conversion, with no literal after it: scanf stops at the first failing conversion
  // (separate entry calls would read on), and trailing white space consumes input.
  int32_t conversions = 0;
  for (int32_t i = 1; i <= t.count; ++i) {
    const scanf_row& row = t.rows[i];
    if (!lio_scanf_row_rewritable(row)) return false;
    if (row.item_class != sclass_literal) ++conversions;
    else if (conversions > 0) return false;
  }
  // " %d" passes, while "%d ", "%d%d" and a format without a conversion do not.
  return conversions == 1;
}

int32_t lio_select_by_size(int32_t size, int32_t plain, int32_t h, int32_t l) {
  switch (size) {
    case ssize_none: return plain;
    case ssize_h: return h;
    case ssize_l: return l;
    default: {
      const counted_string text = cs("missing size specifier");
      unit_write_string(unit_output, text.addr, text.length(), text.length());
      rt_report_missing_return("Iostrengthd1m3i_selectfromsize");
    }
  }
}

// Chooses the reading routine for a row that lio_scanf_row_rewritable accepted. For example, %d
// gives 27, %hd 28 and %ld 29.
int32_t lio_scanf_slot(const scanf_row& row, bool& mismatch) {
  mismatch = false;
  switch (row.item_class) {
    case sclass_d: return lio_select_by_size(row.size, 27, 28, 29);
    case sclass_i: return lio_select_by_size(row.size, 39, 40, 41);
    case sclass_u: return lio_select_by_size(row.size, 30, 31, 32);
    case sclass_o: return lio_select_by_size(row.size, 33, 34, 35);
    case sclass_x: return lio_select_by_size(row.size, 36, 37, 38);
    case sclass_float: {
      // The size picks a first routine, then the type pointed to overrides it: %f with a pointer
      // to double changes from lio_rf to lio_rd and sets mismatch. For a pointer to neither type
      // the format's choice stands and mismatch stays false.
      const int32_t slot = lio_select_by_size(row.size, lio_rf, lio_rf, lio_rd);
      const int32_t pointee = lio_float_pointer_kind(row.argument);
      int32_t fitted = slot;
      if (pointee == 0) fitted = lio_rf;
      if (pointee == 1) fitted = lio_rd;
      mismatch = fitted != slot;
      return fitted;
    }
    case sclass_s: return row.width < 0 ? lio_rst : lio_rfst;
    default: rt_report_missing_return("Iostrengthd1m3i_getscanfunction");
  }
}

// Rebuilds the format from the rows of the last scan, which must be a scan of this same text. True
// means new_symbol holds a new literal; otherwise it is 0 and the format stays, even if a message
// was given.
bool lio_correct_scanf_format(const char* text, int32_t length, statement_record* stmt, int32_t& new_symbol) {
  new_symbol = 0;
  (void)length;
  const what_to_do_table_type& t = st.scanf_rows;
  std::string out = "\"";
  bool changed = false;
  for (int32_t i = 1; i <= t.count; ++i) {
    const scanf_row& row = t.rows[i];
    const std::string piece(text + row.start - 1, static_cast<std::size_t>(row.end - row.start + 1));
    if (row.item_class != sclass_float) {
      out += piece;
      continue;
    }
    const int32_t pointee = lio_float_pointer_kind(row.argument);
    if (pointee == 2) {
      msg_report_stmt(230585, stmt);
      out += piece;
    } else if (pointee == 0 && row.size == ssize_l) {
      msg_report_stmt(230585, stmt);
      // Drops the l and the conversion letter, so %5lf becomes %5f; %le also becomes %f, since
      // scanf reads all the floating letters alike.
      out += piece.substr(0, piece.size() - 2);
      out += 'f';
      changed = true;
    } else if (pointee == 1 && row.size != ssize_l) {
      msg_report_stmt(230585, stmt);
      std::string kept = piece.substr(0, piece.size() - 1);
      // The h must go as well as the letter: %hf is cut to % and becomes %lf.
      if (row.size == ssize_h) kept.pop_back();
      out += kept;
      out += "lf";
      changed = true;
    } else {
      out += piece;
    }
  }
  if (!changed) return false;
  out += '"';
  // A text that would pass the bound is not made: the call keeps its format.
  if (static_cast<int32_t>(out.size()) > lio_max_corrected) return false;
  new_symbol = lio_string_literal_symbol(out.data(), static_cast<int32_t>(out.size()));
  return true;
}

// --- Constants. ---

int32_t lio_string_literal_symbol(const char* text, int32_t length) {
  // The text includes its quotes. The expression is needed just for the symbol number, so it is
  // freed here and the caller has no node to release.
  expression_node* ref = nullptr;
  c_type_node* chain = nullptr;
  cprimary_symbol(cs(text, length), ns_constants, false, ref, chain);
  const int32_t number = ref->right_value();
  expr_free_node(ref);
  return number;
}

// Needs the split of the wanted item to be the current one. Index count + 1 stands for one newline
// after the text, as puts writes.
expression_node* lio_piece_char_constant(const char* text, int32_t k) {
  std::string constant;
  if (k == st.pieces.count + 1) {
    constant = "'\\n'";
  } else if (k < 1 || k > st.pieces.count) {
    msg_report_p1(msg_internal_error, cs("bad component number"));
  } else {
    const format_piece& p = st.pieces.pieces[k];
    constant = "'";
    if (p.kind != piece_plain) {
      constant.append(text + p.start - 1, static_cast<std::size_t>(p.length));
    } else if (at(text, p.start) == '\'') {
      // A single quote may stand bare in a string but has to be escaped in a character constant.
      constant += "\\'";
    } else {
      constant += at(text, p.start);
    }
    constant += "'";
  }
  expression_node* ref = nullptr;
  c_type_node* chain = nullptr;
  cprimary_symbol(cs(constant.data(), static_cast<int32_t>(constant.size())), ns_constants, false, ref, chain);
  return ref;
}

expression_node* lio_item_string_literal(const char* text, const printf_item& item) {
  std::string literal = "\"";
  for (int32_t i = item.start; i <= item.end; ++i) {
    // The generated call does not interpret a format, so each %% is reduced here: 50%% becomes
    // 50%.
    if (at(text, i) == '%' && i < item.end && at(text, i + 1) == '%') ++i;
    literal += at(text, i);
  }
  literal += '"';
  const int32_t number = lio_string_literal_symbol(literal.data(), static_cast<int32_t>(literal.size()));
  return expr_make_symref(number, op_ref_read);
}

void lio_write_error_text(int32_t index) {
  static const char* const texts[3] = {"", "Invalid error message number in the C support code.", ""};
  // Indexes 0 and 2 and those out of range write just the newline.
  const char* text = index >= 0 && index < 3 ? texts[index] : "";
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
}

// --- Flags and state. ---

bool lio_calls_generated() { return st.calls_generated; }
void lio_set_calls_generated(bool value) { st.calls_generated = value; }
bool lio_includes_written() { return st.includes_written; }
void lio_set_includes_written(bool value) { st.includes_written = value; }
void lio_file_flags_reset() {
  st.calls_generated = false;
  st.includes_written = false;
}

void lio_format_module_init() {
  st.initialised = true;
  st.cleared_word = 0;
}
bool lio_format_initialised() { return st.initialised; }
// Also clears the routine symbols, so lio_runtime_symbols_init has to run again before
// lio_routine_symbol returns real numbers.
void lio_format_module_reset() { st = lio_format_state{}; }

}  // namespace lor
