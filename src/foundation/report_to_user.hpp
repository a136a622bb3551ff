// Reporttouser: every numbered diagnostic goes through report_to_user and its wrappers.
// A message number is class x 10000 + identifier; 190156 with a short fixed text is the kernel's
// internal error, which is written at once and stops the run.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct statement_record;

constexpr int32_t msg_internal_error = 190156;

// "--no--" stands for an absent parameter.
inline counted_string msg_no_param() { return cs("--no--"); }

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
void msg_override_class(int32_t number, int32_t cls);
void reporttouser_module_init();

// Messages counted by class for the current unit.
int32_t msg_class_count(int32_t cls);

}  // namespace lor
