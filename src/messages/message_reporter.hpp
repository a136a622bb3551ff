// The message system's half of Reporttouser: what happens to a report after report_to_user
// (foundation/report_to_user) took it. Counting by class, severity, the drops of phantom statements
// and of statements from expanded routines, the statement-table check, and the hand-over to the
// notation or, for the fatal class, to the writer, which stops the run.
#pragma once
#include <cstdint>

#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

// One message ready for listing or writing.
struct message_record {
  int32_t identifier = 0;  // within the class; 0 for class-only and hidden reports
  fixed_string<msg_param_length> param1;
  fixed_string<msg_param_length> param2;
  // 0 none; 1 or more the parameter's full length (the field holds at most 30 characters of it);
  // negative: the message names the symbol whose number is its absolute value.
  int32_t param1_length = 0;
  int32_t param2_length = 0;
  int32_t message_class = 0;
  int32_t line = -1;         // source line; -1 none
  int32_t column = -1;       // -1 or 0 none
  int32_t column_offset = 0; // added to the column when written
  int32_t reserved = 0;
  char column_letter = ' ';  // ' ' none; '0' written without a letter; else the column's marker
  int32_t footnote = 0;
};

// The delivery that report_to_user hands every report to (installed by kernel control).
void msg_deliver(int32_t number, statement_record* stmt, int32_t line, int32_t column, counted_string p1,
                 counted_string p2, int32_t symbol);

// The next report of exactly this number uses this class; one shot.
void msg_override_class(int32_t number, int32_t cls);

// The epilogue's sums of diagnosed conditions (the listing keeps them over the file's units).
struct msg_epilogue_sums {
  int32_t warnings = 0;
  int32_t errors = 0;
  int32_t standardized = 0;
  int32_t data_dependence = 0;
  int32_t questions = 0;
  int32_t informational = 0;
};
// Adds the unit's class counts of the classes not hidden into the sums.
void msg_sum_class_counts(msg_epilogue_sums& sums);

// The line to report for a statement (nil: the current statement; none: line is left alone).
void msg_line_of_statement(const statement_record* stmt, int32_t& line);
// Whether the statement's messages are dropped (a phantom kind without the keep flag).
bool msg_is_phantom_statement(const statement_record* stmt);

// Where the kernel is, for the tracebacks of stops (rt_set_location_provider): the real line and
// file of the statement a fatal report named, else of the current statement, else of the unit's
// first statement with a line; without a line map entry the file is the kernel's input file. It
// allocates nothing and reports nothing.
bool msg_stop_location(int32_t& line, char* file, int32_t file_size, int32_t& file_length);

// Clears the class counts, the writer's counter, the override and the quiet flag.
void message_reporter_module_init();
// The per-unit reset of the class counts.
void msg_clear_class_counts();

// Messages counted by class for the current unit.
int32_t msg_class_count(int32_t cls);

}  // namespace lor
