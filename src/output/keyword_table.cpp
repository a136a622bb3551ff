/*
 * Holds the table that gives the printers the text, precedence and spacing for each expression
 * operator code. A constant list of entries is replayed through print_keyword_set, which is the
 * one place where a text is cut, padded and marked defined. Lookups then index the rows directly
 * by operator code, and a code outside the table is answered from a separate blank row. All of
 * this works on one state object, filled with undefined rows even before the table is built, so an
 * early lookup finds a blank text of length 0. The build comes first, and single rows may be set
 * after it, because building again wipes them.
 */
#include "output/keyword_table.hpp"

#include <cstring>

#include "ir/operator_tables.hpp"

namespace lor {
namespace {

// One row to set: operator code, printed text, printed length, prefix, precedence, spaced.
struct keyword_entry {
  // Index of the row in the table, so the order of the entries is free. If a code appeared twice,
  // the later entry would win.
  int32_t code;
  // Must fit the 12 characters of a row: "BUFFERCOUNT=" fills it exactly, and a longer text would
  // lose its end.
  const char* text;
  // Counts the blanks inside the text too: " <= " is 4 and " ONLY : " is 8. It must be kept in
  // step with the text, since a smaller number would cut the printed form.
  int32_t length;
  // Tells apart operators that share a text: "-" is prefix 1 for negation and 0 for subtraction,
  // and "*" is 1 for indirection and 0 for multiplication.
  std::uint8_t prefix;
  // Only the order of the values matters: in a + b * c the multiplication (80) binds tighter than
  // the addition (70), while a shift (60) binds looser than both.
  int32_t precedence;
  // Set for the arithmetic signs + - * / %, whose texts have no blanks of their own. Comparisons
  // and logical operators carry blanks in the text and stay 0 here; using both would double the
  // blanks.
  std::uint8_t spaced;
};

// The operator rows and separators, then the Fortran input/output keyword rows (prefix 1,
// precedence 0, not spaced). Every other operator code stays undefined.
constexpr keyword_entry keyword_entries[] = {
    {op_unary_plus, "+", 1, 1, 90, 0},  // unary plus
    {op_negate, "-", 1, 1, 90, 0},  // negation
    {op_cast, " cast ", 6, 1, 90, 0},  // conversion (cast)
    {op_add, "+", 1, 0, 70, 1},  // addition
    {op_subtract, "-", 1, 0, 70, 1},  // subtraction
    {op_multiply, "*", 1, 0, 80, 1},  // multiplication
    {op_divide, "/", 1, 0, 80, 1},  // division
    {op_concat, " ", 1, 0, 95, 0},  // (one blank)
    {op_lt, " < ", 3, 0, 55, 0},  // less than
    {op_le, " <= ", 4, 0, 55, 0},  // less or equal
    {op_eq, " == ", 4, 0, 50, 0},  // equal
    {op_ne, " != ", 4, 0, 50, 0},  // not equal
    {op_gt, " > ", 3, 0, 55, 0},  // greater than
    {op_ge, " >= ", 4, 0, 55, 0},  // greater or equal
    {op_not, "!", 1, 1, 90, 0},  // logical not
    {op_and, " && ", 4, 0, 30, 0},  // logical and
    {op_or, " || ", 4, 0, 20, 0},  // logical or
    {op_left_shift, " << ", 4, 0, 60, 0},  // shift left
    {op_right_shift, " >> ", 4, 0, 60, 0},  // shift right
    {op_mod, "%", 1, 0, 80, 1},  // remainder
    {op_bit_and, " & ", 3, 0, 45, 0},  // bitwise and
    {op_bit_or, " | ", 3, 0, 35, 0},  // bitwise or
    {op_bit_xor, " ^ ", 3, 0, 40, 0},  // bitwise exclusive or
    {op_complement, "~", 1, 1, 90, 0},  // bitwise complement
    {op_member, ".", 1, 0, 95, 0},  // member selection
    {op_deref, "*", 1, 1, 90, 0},  // indirection
    {op_address, "&", 1, 1, 90, 0},  // address of
    {op_subscript, ",", 1, 0, 0, 0},  // subscript (list separator)
    {op_list, ", ", 2, 0, 0, 0},  // argument list
    {op_range, ":", 1, 0, 0, 0},  // colon
    {op_io_access, "ACCESS=", 7, 1, 0, 0},
    {op_io_blank, "BLANK=", 6, 1, 0, 0},
    {op_io_blocksize, "BLOCKSIZE=", 10, 1, 0, 0},
    {op_io_buffercount, "BUFFERCOUNT=", 12, 1, 0, 0},
    {op_io_buffered, "BUFFERED=", 9, 1, 0, 0},
    {op_io_bufs, "BUFS=", 5, 1, 0, 0},
    {op_io_defaultfile, "DEFAULTFILE=", 12, 1, 0, 0},
    {op_io_direct, "DIRECT=", 7, 1, 0, 0},
    {op_io_disp, "DISP=", 5, 1, 0, 0},
    {op_io_dispose, "DISPOSE=", 8, 1, 0, 0},
    {op_io_end, "END=", 4, 1, 0, 0},
    {op_io_err, "ERR=", 4, 1, 0, 0},
    {op_io_exist, "EXIST=", 6, 1, 0, 0},
    {op_io_extendsize, "EXTENDSIZE=", 11, 1, 0, 0},
    {op_io_file, "FILE=", 5, 1, 0, 0},
    {op_io_fmt, "FMT=", 4, 1, 0, 0},
    {op_io_form, "FORM=", 5, 1, 0, 0},
    {op_io_formatted, "FORMATTED=", 10, 1, 0, 0},
    {op_io_initialsize, "INITIALSIZE=", 12, 1, 0, 0},
    {op_io_iolength, "IOLENGTH=", 9, 1, 0, 0},
    {op_io_iostat, "IOSTAT=", 7, 1, 0, 0},
    {op_io_key, "KEY=", 4, 1, 0, 0},
    {op_io_keyed, "KEYED=", 6, 1, 0, 0},
    {op_io_keyeq, "KEYEQ=", 6, 1, 0, 0},
    {op_io_keyge, "KEYGE=", 6, 1, 0, 0},
    {op_io_keygt, "KEYGT=", 6, 1, 0, 0},
    {op_io_keyid, "KEYID=", 6, 1, 0, 0},
    {op_io_keyle, "KEYLE=", 6, 1, 0, 0},
    {op_io_keylt, "KEYLT=", 6, 1, 0, 0},
    {op_io_keynxt, "KEYNXT=", 7, 1, 0, 0},
    {op_io_keynxtne, "KEYNXTNE=", 9, 1, 0, 0},
    {op_io_maxrec, "MAXREC=", 7, 1, 0, 0},
    {op_io_name, "NAME=", 5, 1, 0, 0},
    {op_io_named, "NAMED=", 6, 1, 0, 0},
    {op_io_nextrec, "NEXTREC=", 8, 1, 0, 0},
    {op_io_nml, "NML=", 4, 1, 0, 0},
    {op_io_node, "NODE=", 5, 1, 0, 0},
    {op_io_nospanblocks, "NOSPANBLOCKS", 12, 1, 0, 0},
    {op_io_num, "NUM=", 4, 1, 0, 0},
    {op_io_number, "NUMBER=", 7, 1, 0, 0},
    {op_io_opened, "OPENED=", 7, 1, 0, 0},
    {op_io_readonly, "READONLY", 8, 1, 0, 0},
    {op_io_rec, "REC=", 4, 1, 0, 0},
    {op_io_recl, "RECL=", 5, 1, 0, 0},
    {op_io_recordsize, "RECORDSIZE=", 11, 1, 0, 0},
    {op_io_recordtype, "RECORDTYPE=", 11, 1, 0, 0},
    {op_io_sequential, "SEQUENTIAL=", 11, 1, 0, 0},
    {op_io_shared, "SHARED", 6, 1, 0, 0},
    {op_io_status, "STATUS=", 7, 1, 0, 0},
    {op_io_strid, "STRID=", 6, 1, 0, 0},
    {op_io_type, "TYPE=", 5, 1, 0, 0},
    {op_io_unformatted, "UNFORMATTED=", 12, 1, 0, 0},
    {op_io_unit, "UNIT=", 5, 1, 0, 0},
    {op_io_use, "USE=", 4, 1, 0, 0},
    {op_io_useropen, "USEROPEN=", 9, 1, 0, 0},
    {op_io_convert, "CONVERT=", 8, 1, 0, 0},
    {op_io_define_file, "DEFINE FILE", 11, 0, 0, 0},  // Fortran statement keyword
    {op_io_u, " U", 2, 0, 0, 0},  // (unit suffix)
    {op_assign, " = ", 3, 0, 0, 0},  // assignment
    {op_dim_item, "DIM=", 4, 1, 0, 0},
    {op_forall_item, "FORALL=", 7, 1, 0, 0},
    {op_mask_item, "MASK=", 5, 1, 0, 0},
    {op_io_fileopt, "FILEOPT=", 8, 1, 0, 0},
    {op_io_stat, "STAT=", 5, 1, 0, 0},
    {op_io_action, "ACTION=", 7, 1, 0, 0},
    {op_io_advance, "ADVANCE=", 8, 1, 0, 0},
    {op_io_delim, "DELIM=", 6, 1, 0, 0},
    {op_io_eor, "EOR=", 4, 1, 0, 0},
    {op_io_pad, "PAD=", 4, 1, 0, 0},
    {op_io_position, "POSITION=", 9, 1, 0, 0},
    {op_io_read, "READ=", 5, 1, 0, 0},
    {op_io_readwrite, "READWRITE=", 10, 1, 0, 0},
    {op_io_size, "SIZE=", 5, 1, 0, 0},
    {op_io_write, "WRITE=", 6, 1, 0, 0},
    {op_decl_list, ", ", 2, 0, 0, 0},  // list separator
    {op_pointer_assign, " => ", 4, 0, 0, 0},  // association
    {op_pointer_assign2, " => ", 4, 0, 0, 0},  // association
    {op_use_only, " ONLY : ", 8, 0, 0, 0},  // restriction list
    {op_interval, "..", 2, 0, 95, 0},  // range
};

// The text has no default value in the row type, so it is filled with blanks here; the other
// members start at 0 from their own defaults. The text has no terminating null, so it has to be
// read with a length.
print_keyword_row undefined_row() {
  print_keyword_row row;
  std::memset(row.text, ' ', sizeof row.text);
  return row;
}

// The constructor blanks the rows when the program starts, so lookups made before the build read
// undefined rows instead of unset characters.
struct keyword_table_state {
  bool initialised = false;
  print_keyword_row rows[print_keyword_rows];
  keyword_table_state() {
    for (print_keyword_row& r : rows) r = undefined_row();
  }
};
keyword_table_state st;

// Kept apart from the table so that no call to print_keyword_set can change what an out-of-range
// code reads.
const print_keyword_row blank_row = undefined_row();

}  // namespace

// Clears the rows before setting them, so a second call gives the same table as the first and
// drops rows set in between.
void print_keyword_table_init() {
  st.initialised = true;
  for (print_keyword_row& r : st.rows) r = undefined_row();
  for (const keyword_entry& e : keyword_entries) {
    print_keyword_set(e.code, cs(e.text), e.length, e.prefix, e.precedence, e.spaced);
  }
}

bool print_keyword_table_initialised() { return st.initialised; }

// Overwrites the whole row, so a repeated call for one code replaces the earlier text and flags.
void print_keyword_set(int32_t code, counted_string text, int32_t printed_length, std::uint8_t prefix,
                       int32_t precedence, std::uint8_t spaced) {
  if (code < 0 || code >= print_keyword_rows) return;
  print_keyword_row& r = st.rows[code];
  // A negative text length counts as empty, which leaves the row's text all blanks.
  const int32_t n = text.length() > 0 ? text.length() : 0;
  str_assign(r.text, print_keyword_text_length, text.addr, n);
  // The limits below apply to both sources of the length. A text of 15 characters with printed
  // length 0 takes 15 here and ends at 12, matching the cut text; a negative printed length ends
  // at 0. A printed length beyond the text prints the padding as well: "+" with 3 gives "+" and
  // two blanks.
  int32_t length = printed_length == 0 ? n : printed_length;
  if (length < 0) length = 0;
  if (length > print_keyword_text_length) length = print_keyword_text_length;
  r.printed_length = length;
  r.prefix = prefix;
  r.precedence = precedence;
  r.spaced = spaced;
  // Set last and only here, so a row whose code was never given to this function stays
  // distinguishable from one set with an empty text.
  r.defined = 1;
}

// The result refers to the live row, not to a copy, so a later set, build or reset shows through
// it. The initialised flag is not checked.
const print_keyword_row& print_keyword_table(int32_t code) {
  if (code < 0 || code >= print_keyword_rows) return blank_row;
  return st.rows[code];
}

// An undefined row or an out-of-range code has printed length 0 and so gives an empty text.
counted_string print_keyword_text(int32_t code) {
  const print_keyword_row& r = print_keyword_table(code);
  return cs(r.text, r.printed_length);
}

// Rows are cleared in place: references handed out earlier stay valid but now read as undefined.
void keyword_table_module_reset() {
  st.initialised = false;
  for (print_keyword_row& r : st.rows) r = undefined_row();
}

}  // namespace lor
