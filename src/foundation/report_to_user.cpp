// Reporting to the user, the entry: report_to_user hands every report to the installed delivery of
// the message system; the wrappers fill in what their callers leave out.
#include "foundation/report_to_user.hpp"

#include <cstdio>

#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

// Null until msg_install_delivery stores a delivery. report_to_user tests it anew on each report,
// so installing null goes back to the plain lines on standard error.
message_delivery installed = nullptr;
// Of the wrappers only msg_report_col_unless_quiet tests this; the others report whether it is set
// or not.
bool quiet = false;

// The length goes in as the precision, so the text needs no closing NUL. An absent parameter
// prints nothing, not even the leading blank.
void print_param(counted_string p) {
  if (!msg_is_no_param(p))
    std::fprintf(stderr, " %.*s", static_cast<int>(p.length()), p.addr);
}

// Without the message system: the number and its parameters on standard error.
void deliver_plainly(int32_t number, counted_string p1, counted_string p2) {
  std::fprintf(stderr, " *** message %d:", number);
  print_param(p1);
  print_param(p2);
  std::fputc('\n', stderr);
  // Integer division drops the identifier: 190156 / 10000 is 19, and 10001 / 10000 is 1. A class
  // other than 0, 1 and 19 prints its line and leaves the exit severity alone.
  const int32_t cls = number / 10000;
  if (cls == 0) rt_raise_exit_severity(severity_warnings);
  if (cls == 1) rt_raise_exit_severity(severity_errors);
  if (cls == 19) {
    // Raised before the stop because rt_terminate takes both the closing banner and the exit
    // status from the recorded severity.
    rt_raise_exit_severity(severity_fatal);
    rt_terminate();
  }
}

}  // namespace

void msg_install_delivery(message_delivery delivery) { installed = delivery; }

// The wrappers below pass nullptr, -1, -1, msg_no_param() and 0 for what their callers leave out.
// The plain fallback uses the number and the two parameters; statement, line, column and symbol
// are dropped there.
void report_to_user(int32_t number, statement_record* stmt, int32_t line, int32_t column,
                    counted_string p1, counted_string p2, int32_t symbol) {
  if (installed != nullptr)
    installed(number, stmt, line, column, p1, p2, symbol);
  else
    deliver_plainly(number, p1, p2);
}

void msg_report(int32_t number) {
  report_to_user(number, nullptr, -1, -1, msg_no_param(), msg_no_param(), 0);
}
void msg_report_p1(int32_t number, counted_string p1) {
  report_to_user(number, nullptr, -1, -1, p1, msg_no_param(), 0);
}
void msg_report_p2(int32_t number, counted_string p1, counted_string p2) {
  report_to_user(number, nullptr, -1, -1, p1, p2, 0);
}
void msg_report_col_p1(int32_t number, int32_t column, counted_string p1) {
  report_to_user(number, nullptr, -1, column, p1, msg_no_param(), 0);
}
void msg_report_col_p2(int32_t number, int32_t column, counted_string p1, counted_string p2) {
  report_to_user(number, nullptr, -1, column, p1, p2, 0);
}
void msg_report_col_unless_quiet(int32_t number, int32_t column) {
  if (!quiet) report_to_user(number, nullptr, -1, column, msg_no_param(), msg_no_param(), 0);
}
void msg_report_stmt(int32_t number, statement_record* stmt) {
  report_to_user(number, stmt, -1, -1, msg_no_param(), msg_no_param(), 0);
}
void msg_report_stmt_p1(int32_t number, statement_record* stmt, counted_string p1) {
  report_to_user(number, stmt, -1, -1, p1, msg_no_param(), 0);
}
void msg_report_stmt_p2(int32_t number, statement_record* stmt, counted_string p1, counted_string p2) {
  report_to_user(number, stmt, -1, -1, p1, p2, 0);
}
void msg_report_stmt_col(int32_t number, statement_record* stmt, int32_t column) {
  report_to_user(number, stmt, -1, column, msg_no_param(), msg_no_param(), 0);
}
void msg_report_stmt_col_p1(int32_t number, statement_record* stmt, int32_t column, counted_string p1) {
  report_to_user(number, stmt, -1, column, p1, msg_no_param(), 0);
}
void msg_report_stmt_col_p2(int32_t number, statement_record* stmt, int32_t column, counted_string p1,
                            counted_string p2) {
  report_to_user(number, stmt, -1, column, p1, p2, 0);
}
void msg_report_int(int32_t number, int32_t symbol) {
  report_to_user(number, nullptr, -1, -1, msg_no_param(), msg_no_param(), symbol);
}
void msg_report_int_p2(int32_t number, int32_t symbol, counted_string p2) {
  report_to_user(number, nullptr, -1, -1, msg_no_param(), p2, symbol);
}
// Identifier 1 of the class: cls 3 gives 3 * 10000 + 1 = 30001.
void msg_report_class(int32_t cls) { msg_report(cls * 10000 + 1); }
void msg_report_class_stmt(int32_t cls, statement_record* stmt) { msg_report_stmt(cls * 10000 + 1, stmt); }

// A flag and not a count: after two calls of msg_quiet_on a single msg_quiet_off turns reporting
// back on.
void msg_quiet_on() { quiet = true; }
void msg_quiet_off() { quiet = false; }
bool msg_quiet() { return quiet; }

}  // namespace lor
