/*
 * Prints the symbol table section of the listing: title, column headings, a dashed rule, one row
 * for each common block or variable, then closing texts. The row's words come from small lookup
 * functions that turn type code, class, shape and storage flags into text. Separately, the code
 * keeps a block of listing words and two initialised flags in one shared state; printing the table
 * consults neither flag.
 */
#include "output/cross_reference.hpp"

#include <cstring>

#include "foundation/message_catalogue.hpp"
#include "foundation/unit_io.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "output/cprint_util.hpp"

namespace lor {
namespace {

// The default member values are the start state; the module reset assigns a fresh object, which
// clears both flags and the words.
struct cross_reference_state {
  bool initialised = false;
  bool words_initialised = false;
  int32_t words[listing_word_count] = {};
};
cross_reference_state st;

// Indexed directly by type code, so the order must follow the codes and each code up to
// type_structure needs an entry.
constexpr const char* type_names[28] = {
    " ",      "BIT",     " Byte",   "BOOLEAN", "CHAR",    " Holl",    "et.LOG",   "qt.LOG",   "h.LOG",   "s.LOG",
    "",       "et.INT",  "qt.INT",  "h.INT",   "s.INT",   "d.INT",    "qd.INT",   "s.REAL",   "d.REAL",  "qd.REAL",
    "s.CMPLX", "d.CMPLX", "qd.CMPLX", " s.MDVC", " d.MDVC", " qd.MDVC", " Pointer", " Struc"};

void put(int32_t unit, counted_string text) {
  if (text.length() > 0) unit_write_string(unit, text.addr, text.length(), text.length());
}

void put_listing_text(int32_t unit, int32_t n) { msg_write_listing_text(n, unit, cs("  "), cs("  ")); }

}  // namespace

void list_symbol_table_init() {
  st.initialised = true;
}
bool list_symbol_table_initialised() { return st.initialised; }
void list_symbol_table_clear_initialised() { st.initialised = false; }

// A code outside the range gives empty text, which put skips, leaving the type column blank.
counted_string list_symbol_type_name(int32_t type_code) {
  if (type_code < type_none || type_code > type_structure) return cs("");
  return cs(type_names[type_code]);
}

// The array shape is tested first, so an array gets the array label whatever its class.
counted_string list_symbol_class_name(int32_t symbol_class, int32_t shape) {
  if (shape == shape_array) return symbol_array_label();
  return symbol_class_label(symbol_class);
}

// The order of tests matters: a symbol with both the static and register flags is listed as
// Static, and one with none of the three as Automatic.
counted_string list_symbol_storage(int32_t symbol) {
  const symbol_record* s = sym_fetch(symbol);
  if ((s->cflags & (cflag_extern | cflag_static)) != 0) return cs(" Static  ");
  if ((s->cflags & cflag_register) != 0) return cs(" Register");
  return cs(" Automatic");
}

void list_symbol_table(int32_t& unit) {
  char title[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  const counted_string title_text = cs(title, msg_fetch_listing_text(196, title, c1, c2));
  unit_tab_to_column(unit, 1);
  LQQPLN(unit);
  unit_tab_to_column(unit, 47);
  put(unit, title_text);
  LQQPLN(unit);
  LQQPLN(unit);
  LQQPLN(unit);
  unit_tab_to_column(unit, 3);
  put_listing_text(unit, 197);
  unit_tab_to_column(unit, 19);
  put_listing_text(unit, 198);
  unit_tab_to_column(unit, 29);
  put_listing_text(unit, 199);
  unit_tab_to_column(unit, 39);
  put_listing_text(unit, 201);
  unit_tab_to_column(unit, 1);
  for (int32_t i = 0; i < 80; ++i) unit_write_char(unit, '-', 1);

  const int32_t count = sym_count();
  for (int32_t n = 1; n <= count; ++n) {
    const symbol_record* s = sym_fetch(n);
    if (s->symbol_class != sym_class_common_block && s->symbol_class != sym_class_variable) continue;
    const int32_t symbol_class = s->symbol_class;
    const int32_t shape = s->shape;
    const int32_t type = s->type;
    char name[512];
    int32_t length = 0;
    sym_name(n, name, static_cast<int32_t>(sizeof name), length);
    // Checked before the row begins, so on a full page the whole row moves to the next one.
    cprint_page_check(unit, false, title_text);
    // The loop writes no line end itself; returning to column 1 separates the rows.
    unit_tab_to_column(unit, 1);
    put(unit, cs(name, length));
    // Two blanks from column 17 put the type at column 19, under its heading.
    unit_tab_to_column(unit, 17);
    put(unit, cs("  "));
    put(unit, list_symbol_type_name(type));
    unit_tab_to_column(unit, 26);
    put(unit, cs("  "));
    put(unit, list_symbol_class_name(symbol_class, shape));
    unit_tab_to_column(unit, 37);
    put(unit, cs("  "));
    put(unit, list_symbol_storage(n));
  }

  unit_tab_to_column(unit, 1);
  LQQPLN(unit);
  unit_tab_to_column(unit, 1);
  put_listing_text(unit, 203);
  unit_tab_to_column(unit, 1);
  LQQPLN(unit);
  for (int32_t text = 204; text <= 207; ++text) {
    unit_tab_to_column(unit, 2);
    put_listing_text(unit, text);
  }
  unit_tab_to_column(unit, 1);
}

// The source comes first here, unlike in cprint_copy_words. Overlapping ranges are allowed, and a
// zero or negative count copies nothing.
void list_copy_words(const int32_t* from, int32_t* to, int32_t count) {
  if (count > 0) std::memmove(to, from, static_cast<std::size_t>(count) * sizeof(int32_t));
}

void listing_words_init() {
  st.words_initialised = true;
  std::memset(st.words, 0, sizeof st.words);
}
bool listing_words_initialised() { return st.words_initialised; }
// Points at the live array, so a later init or reset zeroes what the caller sees through it.
const int32_t* listing_words() { return st.words; }

void cross_reference_module_reset() { st = cross_reference_state{}; }

}  // namespace lor
