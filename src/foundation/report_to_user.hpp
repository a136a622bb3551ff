// Reporttouser: every numbered diagnostic goes through report_to_user and its wrappers.
// A message number is class x 10000 + identifier; the class (0..31) selects severity, counting and
// the listing code, the identifier the diagnostic text. 190156 with a short fixed text is the
// kernel's internal error, which is written at once and stops the run. Reports of the other classes
// are kept on their statement for the listing (notation); the writer is message_writer.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct statement_record;

constexpr int32_t msg_internal_error = 190156;
constexpr int32_t msg_class_count_total = 32;
constexpr int32_t msg_param_length = 30;  // characters of a parameter a message keeps

// "--no--" stands for an absent parameter.
inline counted_string msg_no_param() { return cs("--no--"); }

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

void report_to_user(int32_t number, statement_record* stmt, int32_t line, int32_t column,
                    counted_string p1, counted_string p2, int32_t symbol);

void msg_report(int32_t number);
void msg_report_p1(int32_t number, counted_string p1);
void msg_report_p2(int32_t number, counted_string p1, counted_string p2);
void msg_report_col_p1(int32_t number, int32_t column, counted_string p1);
void msg_report_col_p2(int32_t number, int32_t column, counted_string p1, counted_string p2);
void msg_report_col_unless_quiet(int32_t number, int32_t column);
void msg_report_stmt(int32_t number, statement_record* stmt);
void msg_report_stmt_p1(int32_t number, statement_record* stmt, counted_string p1);
void msg_report_stmt_p2(int32_t number, statement_record* stmt, counted_string p1, counted_string p2);
void msg_report_stmt_col(int32_t number, statement_record* stmt, int32_t column);
void msg_report_stmt_col_p1(int32_t number, statement_record* stmt, int32_t column, counted_string p1);
void msg_report_stmt_col_p2(int32_t number, statement_record* stmt, int32_t column, counted_string p1,
                            counted_string p2);
void msg_report_int(int32_t number, int32_t symbol);
void msg_report_int_p2(int32_t number, int32_t symbol, counted_string p2);
void msg_report_class(int32_t cls);
void msg_report_class_stmt(int32_t cls, statement_record* stmt);

void msg_quiet_on();
void msg_quiet_off();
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
bool Reporttouser_isitaphantqq4xn(const statement_record* stmt);

// Clears the class counts, the writer's counter, the override and the quiet flag.
void reporttouser_module_init();
// The per-unit reset of the class counts.
void msg_clear_class_counts();

// Messages counted by class for the current unit.
int32_t msg_class_count(int32_t cls);

}  // namespace lor
