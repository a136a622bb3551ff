// Lioformat: the format side of the rewriting of formatted I/O calls. It scans the format literal
// of a printf-family or scanf-family call into a table of items, tells whether every item can be
// rewritten, splits literal text into single characters, builds the character and string
// constants that the generated calls pass, keeps the table of I/O runtime entries with their
// symbols for the current unit and chooses the entry of each item. It also owns the two file-level
// flags that tie the rewriting to the C printer and writes the runtime's two include lines.
//
// Positions in a format count from its opening quote as 1, so the content of a literal of length n
// runs from 2 to n-1. The tables describe only the call scanned last.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct expression_node;
struct statement_record;

// Limits of the scans.
constexpr int32_t lio_max_content = 256;  // characters of a format's content
constexpr int32_t lio_max_items = 64;     // printf items or scanf rows
constexpr int32_t lio_max_pieces = 127;   // pieces of a literal text
constexpr int32_t lio_max_corrected = 276;  // characters of a corrected scanf format (quotes included)
constexpr int32_t lio_number_limit = 1000000;  // a width or precision above it is too large

// Piece kinds.
enum : int32_t { piece_plain = 0, piece_simple_escape = 1, piece_octal_escape = 2, piece_hex_escape = 3 };

struct format_piece {
  int32_t start = 0;
  int32_t length = 0;
  int32_t kind = piece_plain;
};
struct format_piece_table_type {
  format_piece pieces[lio_max_pieces + 1];  // 1-based
  int32_t count = 0;
};
const format_piece_table_type& format_piece_table();

// printf_item_code values.
enum : int32_t {
  pcode_c = 0,
  pcode_s = 1,
  pcode_literal = 6,
  pcode_d = 7,
  pcode_u = 8,
  pcode_x = 9,
  pcode_X = 10,
  pcode_o = 11,
  pcode_p = 12,
  pcode_f = 13,
  pcode_n = 14,
  pcode_e = 15,
  pcode_E = 16,
  pcode_g = 17,
  pcode_G = 18,
  pcode_unknown = 20,
};
// Flag bits of an item.
enum : int32_t { pflag_minus = 1, pflag_zero = 2, pflag_plus = 4, pflag_blank = 8, pflag_hash = 16 };
// Size of an item.
enum : int32_t { psize_l = 0, psize_L = 1, psize_h = 2, psize_none = 3 };

struct printf_item {
  int32_t code = pcode_unknown;
  expression_node* argument = nullptr;
  int32_t start = 0;
  int32_t end = 0;
  int32_t pieces = 0;
  int32_t width = -1;
  int32_t flags = 0;
  std::uint8_t precision_flag = 0;
  int32_t precision = 0;
  int32_t size = psize_none;
};
struct printf_item_table_type {
  printf_item items[lio_max_items + 1];  // 1-based
  int32_t count = 0;
};
const printf_item_table_type& printf_item_table();

// scanf_item_class values.
enum : int32_t {
  sclass_d = 0,
  sclass_i = 1,
  sclass_u = 2,
  sclass_o = 3,
  sclass_x = 4,
  sclass_c = 5,
  sclass_s = 6,
  sclass_p = 7,
  sclass_n = 8,
  sclass_float = 9,
  sclass_set = 10,
  sclass_literal = 11,
  sclass_unknown = 12,
};
// Size of a row.
enum : int32_t { ssize_h = 0, ssize_l = 1, ssize_none = 2 };

struct scanf_row {
  int32_t item_class = sclass_unknown;
  expression_node* argument = nullptr;
  int32_t start = 0;
  int32_t end = 0;
  std::uint8_t suppressed = 0;
  int32_t width = -1;
  int32_t size = ssize_none;
  std::uint8_t whitespace_only = 0;
};
struct what_to_do_table_type {
  scanf_row rows[lio_max_items + 1];  // 1-based
  int32_t count = 0;
};
const what_to_do_table_type& what_to_do_table();
// The status of a scanf scan: why the format is not optimized, each with its message.
enum : int32_t {
  scanf_scanned = -1,              // the scan succeeded: no message
  scanf_ends_with_percent = 0,     // it ends with "%"
  scanf_ends_with_star = 1,        // it ends with "%*"
  scanf_ends_on_size = 2,          // it ends on a size specifier
  scanf_too_long = 3,              // the string is too long
  scanf_unknown_conversion = 4,    // an unrecognizable conversion specifier
  scanf_width_too_large = 5,       // a very large field width
  scanf_ends_on_number = 6,        // it ends on a number
  scanf_unterminated_bracket = 7,  // an unterminated "["
  scanf_too_few_arguments = 8,     // not enough arguments
  scanf_too_many_arguments = 9,    // more arguments than conversions
  scanf_unreported = 10,           // no message
  scanf_nonpositive_width = 11,    // a field width of 0
  scanf_too_many_items = 12,       // more items than the table holds: reported as too long
};
// The status of the last failed scanf scan (scanf_scanned after a scan that succeeded).
int32_t lio_scanf_status();

// lio_runtime_routine: the slots of the runtime table.
constexpr int32_t lio_slot_count = 49;
constexpr int32_t lio_slot_none = 48;
enum : int32_t {
  lio_sputs = 44,
  lio_sputd = 45,
  lio_sputc = 46,
  lio_sfinish = 47,
  lio_rst = 42,
  lio_rfst = 43,
  lio_rf = 25,
  lio_rd = 26,
};
// The entry name of a slot ("" for slot 48 and slots outside the table).
const char* lio_routine_name(int32_t slot);
// The symbol of a slot in the current unit (0 before lio_runtime_symbols_init and for slot 48).
int32_t lio_routine_symbol(int32_t slot);
// Fills the table for the current unit: finds or enters each entry name at the outermost level.
void lio_runtime_symbols_init();

// --- Scans. `text` is the literal with its quotes, `length` its length. ---

// Splits positions 2..length-1 into pieces (percent_plain: a percent sign is an ordinary
// character; else a doubled one is one piece). False on a bad escape or a 128th piece.
bool lio_split_pieces(const char* text, int32_t length, bool percent_plain);
// Whether a piece is an escape of the NUL character (the output routines stop there).
bool lio_piece_is_nul(const char* text, const format_piece& piece);
// Splits positions first..last of the text (the literal item form).
bool lio_split_range(const char* text, int32_t first, int32_t last, bool percent_plain);

// Reads a decimal number at position pos (1-based) of the text of the given length: false when no
// digit is there. On success pos is past the digits, value holds the number and too_large is set
// when it passed lio_number_limit (it then stops accumulating).
bool lio_read_number(const char* text, int32_t length, int32_t& pos, int32_t& value, bool& too_large);

// The printf-family scan over the call's format: fills printf_item_table. `routine` is the stdio
// index (0 printf, 1 fprintf, 2 sprintf), `arg_count` the number of arguments from the format on.
// Failures leave no message.
bool lio_scan_printf(const char* text, int32_t length, expression_node* call, int32_t routine, int32_t arg_count);
// The scanf-family scan (routine 9 scanf, 8 fscanf, 10 sscanf): fills what_to_do_table, and on
// failure the status that lio_report_scanf_status reports.
bool lio_scan_scanf(const char* text, int32_t length, expression_node* call, int32_t routine, int32_t arg_count);
// The status message of the last scanf scan, at the statement (scanf_unreported and scanf_scanned: none).
void lio_report_scanf_status(statement_record* stmt);

// Every printf/fprintf item passes the item test and every literal splits (piece counts stored).
// floating: whether f, e, E, g, G are allowed (sw_lio_floating).
bool lio_printf_items_rewritable(const char* text, bool floating);
bool lio_sprintf_items_rewritable(const char* text);
// Every scanf row can be rewritten (never for sscanf, routine 10).
bool lio_scanf_rows_rewritable(int32_t routine);
// The row test alone (no table walk): whether one row may be rewritten.
bool lio_scanf_row_rewritable(const scanf_row& row);

// Integer actions: codes 7 to 12.
bool lio_is_integer_action(int32_t code);
// 0 when the expression's C type is neither float nor double, 1 float, 2 double.
int32_t lio_float_kind(const expression_node* expr);
// 0 when the expression is a pointer to float, 1 to double, 2 anything else (nil included).
int32_t lio_float_pointer_kind(const expression_node* expr);

// --- Entry selection. ---

// The slot of a printf item by code, '0' flag, width and argument.
int32_t lio_printf_slot(int32_t code, bool zero, int32_t width, const expression_node* argument);
// The slot of a scanf row; a class-9 row is fitted to its argument's pointee, and `mismatch` is set
// when that changed the slot.
int32_t lio_scanf_slot(const scanf_row& row, bool& mismatch);
int32_t lio_select_by_size(int32_t size, int32_t plain, int32_t h, int32_t l);

// --- Constants. ---

// A reference (operator 1) to the character constant of piece k of the last split; k one past the
// count is the newline. Other k outside 1..count are the internal error "bad component number".
expression_node* lio_piece_char_constant(const char* text, int32_t k);
// A reference (operator 3) to the string literal of a literal printf item, a doubled percent sign
// written once.
expression_node* lio_item_string_literal(const char* text, const printf_item& item);
// The symbol of a string literal whose text (with quotes) is given.
int32_t lio_string_literal_symbol(const char* text, int32_t length);

// The scanf format correction (runs when the rows are not all rewritable): builds the corrected
// text row by row; reports 230585 per fitted row at the statement. True, with the new literal's
// symbol, when a row changed and the text fits in lio_max_corrected characters.
bool lio_correct_scanf_format(const char* text, int32_t length, statement_record* stmt, int32_t& new_symbol);

// The argument item of the n-th list cell of the call (1-based), or nil when the list is shorter
// or a cell is not a list cell.
expression_node* lio_call_argument(const expression_node* call, int32_t n, bool flag);

// Digit tests.
bool lio_is_octal_digit(char c);
bool lio_is_hex_digit(char c);
int32_t lio_decimal_digit(char c);
// White space of a scanf literal row: blank, tab, vertical tab, form feed, newline and the escapes
// \f \n \t \v.
bool lio_is_white_space(char c);
bool lio_all_white_space(const char* text, int32_t first, int32_t last);

// An error-text writer nothing calls: text `index` of a small table and a newline on stderr.
void lio_write_error_text(int32_t index);

// --- File-level flags. ---

// Set when I/O runtime calls were generated since the start of the current input file.
bool lio_calls_generated();
void lio_set_calls_generated(bool value);
// Set when the include lines of the I/O runtime were written into the compile output of the file.
bool lio_includes_written();
void lio_set_includes_written(bool value);
// Both flags clear, as at the start of a file.
void lio_file_flags_reset();

// The module's initialiser (from the I/O rewriting's): sets its flag, clears the tables.
void lio_format_module_init();
bool lio_format_initialised();
// Back to the start state (tests).
void lio_format_module_reset();

}  // namespace lor
