// The Fortran-syntax printer's driver (module Niceprint): `fprint_unit` writes the current program
// unit in a Fortran-like notation, as a source listing (mode 1), compile text without margin
// (mode 2), a listing with a 50-column margin of footnotes, action codes, DO-loop marks and line
// numbers (mode 3), or modes 3 and 2 at once on two outputs (mode 4). Also here: the margin, the
// echo of source records, statement lines, #line lines, the footnote list, the type declarations
// of a unit, and the collection of a statement's notation, which the loop table and the call
// summary use.
//
// Source records are echoed only where the record store holds them; a statement whose records it
// does not hold prints from the IR.
#pragma once
#include <cstdint>

#include "messages/notation.hpp"

namespace lor {

struct statement_record;

constexpr int32_t niceprint_column_line_length = 80;
constexpr int32_t fprint_margin_width = 50;

// --- Unit driver. ---

// Prints the current unit (and its nested units) in the mode (1..4) on the unit; mode 4 writes
// the compile text on the compile-output unit (fprint_set_compile_unit) as output 2. Another mode
// is the internal error "niceprint:bad print mode". A construct the notation cannot write is the
// internal error "niceprint-illegal ..." after the print in modes 2 to 4. A quiet print (a
// debugging dump of a unit the phases are still working on) stops on nothing: it reports no
// illegal construct, and writes the other problems it meets into the text (fprint_problem).
void fprint_unit(int32_t& unit, int32_t mode, bool quiet = false);
void fprint_unit_start(int32_t& unit);
// The compile-output unit of modes 2 and 4 (kernel control sets it before the call).
void fprint_set_compile_unit(int32_t unit);
// Steps the walk over a nested unit (first pass) and records it for the nested pass; returns the
// statement the walk goes on with.
const statement_record* fprint_skip_nested_unit(int32_t end_kind);
// Whether the type declarations must come before this statement.
bool fprint_is_first_executable(const statement_record* stmt);
void fprint_free_printed_lines();

void niceprint_module_init();
bool niceprint_initialised();
void niceprint_clear_initialised();
void niceprint_free_buffers();

// --- Margin, source echo and statement lines. ---

void fprint_margin_fill(int32_t record_kind, int32_t line, bool star, bool loop_message);
void fprint_margin_push_loop();
void fprint_margin_loop_start();
void fprint_margin_loop_end(int32_t closed, bool star);
void fprint_margin_loop_continue(bool star);
// The margin's 50 columns (inspection and tests).
const char* fprint_margin();
// The print mode and statement the margin operations act for (the driver sets them per statement).
void fprint_margin_set_context(int32_t mode, const statement_record* current);
int32_t fprint_do_loop_depth();
// Echoes the current statement's source records the store holds; returns the statement lines
// written.
int32_t fprint_source_lines(bool set_last, bool print_statement_lines, bool comment_out, bool recompute_columns,
                            bool star, bool print_directive_lines);
void fprint_source_line(bool not_continuation, int32_t line, bool continuation);
void fprint_generated_statement(bool star);
void fprint_line_directive(int32_t line);
bool fprint_directive_file_name();
void fprint_unit_footnotes();
void fprint_assert_do_vector();

// Collects the notation of the statement (by its number) into the printer's notation record, with
// the column-letter line as column buffer; sets the unchanged and print-as-generated flags.
void fprint_statement_notation(const statement_record* stmt);
const notation_line_note& fprint_notation_record();
// The record itself, for the listing's own fills and tests.
notation_line_note& fprint_notation_record_ref();
// The notes of the statement just collected: its message count (letters and footnotes).
int32_t fprint_notation_message_count();
bool fprint_statement_unchanged();
bool fprint_statement_print_as_generated();
// Whether the last collection met a message of class 11, 26 or 29.
bool fprint_loop_message_flag();

// --- Type declarations of a unit. ---

void fprint_type_declarations();
void fprint_collect_typed_symbols();
void fprint_type_statement(int32_t type_code, int32_t required, int32_t second_mask, bool array_pass, bool derived);
void fprint_type_statement_names(const char* keyword, int32_t type_code, int32_t required, int32_t second_mask,
                                 bool array_pass, int32_t size, bool derived);

// Back to the start values (tests start each case clean).
void niceprint_module_reset();

}  // namespace lor
