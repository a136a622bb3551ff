// Fixed-width line buffer of the Fortran-syntax printer: one 72-column line filled text by text
// and written to one or more output units when it is full or finished. Text that does not fit goes
// on continuation lines in fixed-form layout ("     X" in columns 1-6, text from column 7 or 9);
// statement lines carry a label right-aligned in columns 1-5; each output line gets a 29-column
// margin, or in prefix mode the line prefix, on the first unit. Also here: the column-marker table,
// the output selection and the integer, real and character-constant forms.
//
// For a line length W other than 72 the text is broken at min(W, 72): every character is written
// once and no line is longer than 72 columns.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t fprint_line_width = 72;
constexpr int32_t fprint_prefix_length = 80;
constexpr int32_t fprint_max_units = 4;

// Where a text goes: no unit (the line, continuation lines on overflow) or a unit, which
// receives the line at once on overflow, each new line headed by the column marker of the kind.
struct fprint_context {
  int32_t unit = 0;
  int32_t marker = 0;
};

// The fields of the line buffer that the printer modules set and read.
struct fprint_line_fields {
  int32_t print_mode = 0;      // 0..5
  bool prefix_mode = false;    // print mode 2, 3 or 4
  char prefix[fprint_prefix_length] = {};
  int32_t prefix_length = 0;
  bool continuation_style = false;
  char continuation_text[fprint_line_width] = {};
  int32_t continuation_length = 0;
  int32_t indentation = 0;
  int32_t statement_column = 7;
  int32_t continuation_column = 9;
  bool put_line = false;
  bool sequence_numbering = false;
  int32_t sequence_number = 0;
  int32_t next_sequence_number = 0;
  bool operator_spacing = true;
  // Constructs the printers could not write; cleared when an output is selected.
  int32_t illegal_count = 0;
  bool illegal_decls = false;
  bool illegal_exprs = false;
  bool illegal_stmts = false;
};
fprint_line_fields& fprint_line_settings();

// Initialiser of the line buffer: digit table, just-started and put-line flags clear.
void fprint_line_init();
bool fprint_line_initialised();
void fprint_line_clear_initialised();
// Initialiser of the output selection: one unit, no prefix, mode 0, styles off, columns 7 and 9,
// indentation 0 (1 with indenting); then the OUTPUT unit in print mode 5.
void fprint_line_output_init();
bool fprint_line_output_initialised();
void fprint_line_output_clear_initialised();

// The unit becomes the only output (width 72, line count 0); prefix mode for modes 2-4; prefix
// cleared, line blank, illegal-construct counts cleared.
void fprint_line_select_output(int32_t unit, int32_t mode);
// One more output unit (print mode 4's second unit).
void fprint_line_add_output(int32_t unit);
void fprint_line_store_unit(int32_t& slot, int32_t unit);
int32_t fprint_line_unit_count();
int32_t fprint_line_unit(int32_t index);        // 1-based
int32_t fprint_line_unit_lines(int32_t index);  // lines begun on it since selected
void fprint_line_count_line(int32_t index);

// Begins a statement line: label right-aligned in columns 1-5 (blank label: six blank columns),
// text from the statement column. With new_line, every unit moves to column 1 first and the margin
// or prefix is written on the first. Returns the column.
int32_t fprint_line_start_statement(counted_string label, bool new_line);
void fprint_line_append(counted_string text, fprint_context ctx = {});
void fprint_line_append_char(char c, fprint_context ctx = {});
// Writes the line (to the unit, or to every output unit), then blanks it. An empty line writes
// nothing.
void fprint_line_flush(int32_t unit = 0);
// Flushes and starts a continuation line; inside_text: the break falls within one text.
void fprint_line_continue(bool inside_text);
// "C     " a, blank, b, blank, c as one line on output `index` (1-based), put out.
void fprint_line_comment_line(counted_string a, counted_string b, counted_string c, int32_t index);
void fprint_line_set_column(int32_t column);
int32_t fprint_line_column();
// The line's used columns (inspection).
std::string fprint_line_current();
void fprint_line_write_prefix(int32_t unit);
void fprint_line_write_sequence(int32_t unit);

void fprint_line_append_integer(int32_t value, fprint_context ctx = {});
// The value's digits and "."; "D0" for type 18, "Q0" for type 19 with quad precision.
void fprint_line_append_real(int32_t value, int32_t type_code, fprint_context ctx = {});
// A quoted constant; characters outside 32..126 become ACHAR(c) items joined by "//".
void fprint_line_append_quoted(counted_string text, fprint_context ctx = {});

// Column-marker table, kinds 0..4 (read as blank, length 0 until built).
counted_string column_marker_text(int32_t kind);
int32_t column_marker_length(int32_t kind);
void column_marker_ensure();
void column_marker_init();
void column_marker_reset();

// Companion array routines.
void array_fill_strided(int32_t* words, int32_t n, int32_t stride, int32_t value);
void array_replicate_first_row(int32_t* words, int32_t n, int32_t m);

// Back to the start values (tests start each case clean).
void fprint_line_module_reset();

}  // namespace lor
