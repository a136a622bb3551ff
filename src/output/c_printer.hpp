// Cprint: the C printer of a program unit. One call of cprint_unit writes the current unit as C on
// a text unit: the opening line directive of the file (first unit of a file, with line directives
// on), the file-scope declarations not yet written, the I/O runtime's include lines before the
// first function header after the I/O rewriting generated calls, the main routine, and, when the
// parallel lowering made region routines (sub-process mode), one pass per region routine.
//
// The C form (flag 1) is the compile output; the trace form (flag 0) is a debugging print that
// prefixes every physical line with the statement's line and record numbers and shows the
// statements the C form leaves out.
//
// The printer runs the lazy initialisers of the output line, the expression, statement and
// declarations printers whose flags are clear, and clears those flags again at its end, so each
// unit starts from their initial state.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct statement_record;

// Length of the printer's file-name fields (blank-padded).
constexpr int32_t cprint_file_name_length = 512;

// Writes the current program unit on the unit. flag 1: the C form with lines of `width`
// characters; flag 0: the trace form, whose lines are 29 characters narrower for their prefix.
void cprint_unit(counted_string title, int32_t& unit, int32_t width, int32_t flag);

// Enters a region begin statement (stmt_kind_unit_header) as a new region routine, or a region end
// statement (stmt_kind_unit_end) as the end of the last one. An end without a begin ("record_subprocess: bad end_sub"),
// a second end ("record_subprocess: underflow") and any other kind ("record_subprocess: bad stmt")
// are internal errors that stop the run.
void cprint_record_subprocess(statement_record* statement);

// Whether a line directive must precede the statement, given cprint_source_line and the file name
// of the statement and the output lines counted since the last directive. When the statement is
// exactly two lines ahead it writes one empty line instead and answers false.
bool cprint_needs_line_directive(const statement_record* statement);

// --- State shared with the declarations printer (its own line directives). ---

// The source line of the statement or declaration being printed (line directives on only).
int32_t cprint_source_line();
void cprint_set_source_line(int32_t line);
// The file name of the last line directive written (512 characters, blank-padded).
counted_string cprint_last_file_name();
void cprint_set_last_file_name(counted_string name);
// The file name of the statement being printed (512 characters, blank-padded).
counted_string cprint_current_file_name();

// Back to the start state (tests start each case clean).
void cprint_unit_module_reset();

}  // namespace lor
