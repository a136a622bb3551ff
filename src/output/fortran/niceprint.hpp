// The Fortran-syntax printer's driver module: here its notation record and the collection of a
// statement's notation, which the loop table and the call summary use, and the module's initialiser.
// The printer itself (unit driver, listing margin, source echo, statement lines) is entered by nothing
// in the kernel.
#pragma once
#include <cstdint>

#include "messages/notation.hpp"

namespace lor {

struct statement_record;

constexpr int32_t niceprint_column_line_length = 80;

// Sets the module's flag; the notation record and the column-letter line start blank.
void niceprint_module_init();
bool niceprint_initialised();
void niceprint_clear_initialised();

// Collects the notation of the statement (by its number) into the printer's notation record, with the
// column-letter line as column buffer; sets the unchanged and print-as-generated flags.
void fprint_statement_notation(const statement_record* stmt);
const notation_line_note& fprint_notation_record();
// The notes of the statement just collected: its message count (letters and footnotes).
int32_t fprint_notation_message_count();
bool fprint_statement_unchanged();
bool fprint_statement_print_as_generated();
// Whether the last collection met a message of class 11, 26 or 29.
bool fprint_loop_message_flag();

// Back to the start values (tests start each case clean).
void niceprint_module_reset();

}  // namespace lor
