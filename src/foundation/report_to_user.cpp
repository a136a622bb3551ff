// Reporting to the user: counting by class and raising the exit severity.
//
// The message catalogue, the listing notes and the message writer are not built yet, so this
// keeps the honest minimum: a report is counted and raises the severity of its class; the fatal
// class (19) is written at once on standard error with its number and parameters and stops the
// run with severity 3. Reports that would be queued on their statement for the listing are dropped.
#include "foundation/report_to_user.hpp"

#include <cstdio>

#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

struct reporttouser_state {
  int32_t class_counts[32] = {};
  int32_t override_number = -1;
  int32_t override_class = 0;
  bool quiet = false;
};
reporttouser_state state;

bool is_no_param(counted_string p) { return p.addr == nullptr || str_compare(rel_equal, p, msg_no_param()); }

void write_param(counted_string p) {
  if (is_no_param(p)) return;
  std::fprintf(stderr, " \"%.*s\"", p.length(), p.addr);
}

}  // namespace

void reporttouser_module_init() { state = reporttouser_state{}; }

int32_t msg_class_count(int32_t cls) { return cls >= 0 && cls < 32 ? state.class_counts[cls] : 0; }

void report_to_user(int32_t number, statement_record* /*stmt*/, int32_t /*line*/, int32_t /*column*/,
                    counted_string p1, counted_string p2, int32_t /*symbol*/) {
  int32_t cls = number / 10000;
  if (state.override_number == number) cls = state.override_class;
  state.override_number = -1;
  if (cls < 0 || cls > 31) return;
  ++state.class_counts[cls];
  switch (cls) {
    case 0: rt_raise_exit_severity(severity_warnings); break;
    case 1: rt_raise_exit_severity(severity_errors); break;
    case 19:
      std::fprintf(stderr, " ### message %d:", static_cast<int>(number));
      write_param(p1);
      write_param(p2);
      std::fputc('\n', stderr);
      rt_fatal_stop(true);
    default: break;
  }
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
  if (!state.quiet) report_to_user(number, nullptr, -1, column, msg_no_param(), msg_no_param(), 0);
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
void msg_report_class(int32_t cls) { msg_report(cls * 10000 + 1); }
void msg_report_class_stmt(int32_t cls, statement_record* stmt) { msg_report_stmt(cls * 10000 + 1, stmt); }

void msg_quiet_on() { state.quiet = true; }
void msg_quiet_off() { state.quiet = false; }
void msg_override_class(int32_t number, int32_t cls) {
  state.override_number = number;
  state.override_class = cls;
}

}  // namespace lor
