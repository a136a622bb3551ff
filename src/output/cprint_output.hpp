// The C output line buffer and the output-unit stack.
//
// Every character of C the kernel writes passes through here: the printers append text to one
// output line (132 columns), start new lines with a label and the current indentation, and flush
// the line to the output units. Lines are broken at the width W of the primary unit: a continuation
// line is indented one step (4 columns) deeper than its statement and, in pragma mode, the broken
// line ends with a backslash. A token longer than the room left is carried over with
// backslash-newline splices. The module also formats integers and whole-number real constants and
// writes the statement prefix of the trace form.
//
// Lazy initialisation: `cprint_module_init` and `cprint_util_module_init` run on first use; the unit
// printer runs them when their flags are clear and clears the flags of those it ran at its end.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"
#include "foundation/units.hpp"

namespace lor {

struct statement_record;

// Layout constants of the output line.
constexpr int32_t cprint_line_columns = 132;  // columns of `cprint_line`
constexpr int32_t cprint_max_width = 131;     // W plus one continuation backslash fit the line
constexpr int32_t cprint_indent_step = 4;     // columns per indentation level
constexpr int32_t cprint_indent_cap = 20;     // levels beyond this indent no further (80 columns)
constexpr int32_t cprint_unit_slots = 2;      // output units the stack holds
constexpr int32_t cprint_statement_width = 130;  // the unit printer's width
constexpr int32_t cprint_trace_width = 101;      // the same in the trace form (29-column prefix)
constexpr int32_t cprint_trace_prefix_columns = 29;

// The output context the append routines (and the printers above them) take: no unit (0) means the
// output line and the stack's units; a unit number writes straight to that unit, each line that
// overflows being continued there under the text of the column-marker kind (0..4). Every printer of
// the kernel passes a default-constructed context ("none, kind 0").
struct cprint_context {
  int32_t unit = 0;         // 0: none; else the number held by a unit variable
  int32_t marker_kind = 0;  // column-marker kind heading continuation lines on that unit
};

// --- Module state the printers read and write (references into the module's state). ---

int32_t& cprint_indent_level();        // nesting depth of the C text, starts at 0
int32_t& cprint_output_line_count();   // non-empty lines flushed since it was last set
bool& cprint_pragma_mode();            // on while a pragma line is written
bool& cprint_trace_mode();             // on only in the trace form of the unit printer
const statement_record*& cprint_trace_statement();  // the statement the trace prefix describes
bool& cprint_operator_spacing();       // blanks around the spaced operators (expression printer)
bool& cprint_trace_block_numbers();    // the trace block-number mode (off after util init)
// Characters of `cprint_line` in use (0..132); set through `cprint_set_line_length`.
int32_t cprint_line_length();
// The current output line, columns 1..132 at indexes 0..131 (blank beyond the length).
const char* cprint_line();
// "0123456789ABCDEF" once `cprint_util_module_init` has run.
const char* cprint_digit_table();
// The output-unit stack: count (1 or 2), the unit and the width of slot 1 or 2.
int32_t cprint_unit_count();
int32_t cprint_output_unit(int32_t slot);
int32_t cprint_output_width(int32_t slot);
// W: the width of slot 1, which governs all line breaking.
inline int32_t cprint_width() { return cprint_output_width(1); }

// --- Output-unit stack. ---

// Stores the unit into slot 1 or 2 of the stack.
void cprint_copy_unit(int32_t unit, int32_t slot);
// Makes the unit the only output unit with the width; no trace statement, the line blank and
// empty. The flag has no effect. A width outside 1..131 is taken as the nearer end.
void cprint_select_output(int32_t unit, int32_t width, bool flag);
// Adds one more output unit with the width (at most 2) and returns the new count.
int32_t cprint_push_output(int32_t unit, int32_t width);
// Initialised flag set, one unit (OUTPUT, width 80), indentation 0, line count 0, pragma mode off,
// operator spacing on.
void cprint_module_init();
bool cprint_module_initialised();
void cprint_module_set_initialised(bool initialised);

// --- Line operations. ---

// Starts a new output line: with start set, ends the physical line of every unit first; then the
// label (unless blank) followed by ":" and two blanks, and at least the indentation.
void cprint_new_line(counted_string label, bool start);
// Writes the line onto the pending line of the unit (0: every output unit) when it holds anything,
// counting it; the line is left blank and empty.
void cprint_flush_line(int32_t unit = 0);
// Appends text, breaking the line and splicing over-long text as needed.
void cprint_append(counted_string text, cprint_context context = {});
// Appends one character; a full line is broken first.
void cprint_append_char(char c, cprint_context context = {});
// Appends the value in decimal ("-" before a negative value; INT32_MIN is written in full).
void cprint_append_integer(int32_t value, cprint_context context = {});
// Appends the value as a real constant of the real type code: 17 float ("3.e0", "3.0F" in the
// ANSI dialect), 18 double ("3.e0"), 19 the extended type ("3.0L"), any other "3.".
void cprint_append_whole_real(int32_t value, cprint_context context, int32_t type_code);
// Breaks the line for text that does not fit (a backslash after it in pragma mode), then continues.
void cprint_break_line();
// Flushes the line, ends the physical lines, and starts a continuation line one step deeper.
void cprint_continue_line();
// Takes `steps` levels of indentation off the line already started (steps < 1 adds -steps levels).
void cprint_unindent_line(int32_t steps);
// Sets the line length; 0 discards whatever the line holds. Taken within 0..W.
void cprint_set_line_length(int32_t n);
// The trace prefix on the pending line of output unit 1 or 2 (only in trace mode): line number
// (5 columns), statement number (10), block number (10), 4 blanks.
void cprint_trace_prefix(int32_t unit_index);
// One comment line "/* a b c */" on output unit 1 or 2; nothing when any text is blank.
void cprint_comment_line(counted_string a, counted_string b, counted_string c, int32_t unit_index);
// Initialised flag set, trace block-number mode off, the digit table filled.
void cprint_util_module_init();
bool cprint_util_module_initialised();
void cprint_util_module_set_initialised(bool initialised);

// --- Unit operations. ---

// Clears the unit's newline flag, so that LQQPLN writes no newline after its lines until
// `unit_set_newline_flag`.
void unit_clear_newline_flag(unit_designator unit);

// Back to the state before any initialisation (tests start each case clean).
void cprint_output_module_reset();

}  // namespace lor
