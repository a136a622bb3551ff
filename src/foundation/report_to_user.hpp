// Reporttouser, the entry every layer calls: every numbered diagnostic goes through report_to_user
// and its wrappers. A message number is class x 10000 + identifier; the class (0..31) selects
// severity, counting and the listing code, the identifier the diagnostic text. 190156 with a short
// fixed text is the kernel's internal error, which is written at once and stops the run. Reports of
// the other classes are kept on their statement for the listing (notation); the writer is
// message_writer. Both, and the counting, are the message system's (messages/message_reporter).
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
// Whether a parameter is absent: nil or "--no--".
inline bool msg_is_no_param(counted_string p) {
  return p.addr == nullptr || str_compare(rel_equal, p, msg_no_param());
}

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
// The message system (messages/message_reporter) sits above the IR, since it reads statements,
// units and symbols; kernel control installs its delivery here at start-up. With none installed
// (tests of the lower layers on their own), a report is one plain line on standard error, classes 0
// and 1 raise the exit severity, and the internal-error class stops the run with severity 3.
using message_delivery = void (*)(int32_t number, statement_record* stmt, int32_t line, int32_t column,
                                  counted_string p1, counted_string p2, int32_t symbol);
void msg_install_delivery(message_delivery delivery);
// Whether quiet mode is on (msg_report_col_unless_quiet then reports nothing).
bool msg_quiet();

}  // namespace lor
