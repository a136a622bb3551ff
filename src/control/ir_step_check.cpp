#include "control/ir_step_check.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "foundation/report_to_user.hpp"
#include "foundation/unit_io.hpp"

// The build's default of the switch (the CMake option LOR_CHECK_IR).
#ifndef LOR_CHECK_IR_DEFAULT
#define LOR_CHECK_IR_DEFAULT 0
#endif

namespace lor {
namespace {

struct ir_step_check_state {
  bool on = false;
};
ir_step_check_state st;

// The longest line of the problem report: a problem text names a few statement numbers, so this
// is only a guard.
constexpr std::size_t report_line_limit = 200;

}  // namespace

void ir_step_check_read_switch() {
  const char* value = std::getenv("LOR_CHECK_IR");
  const std::string_view v = value != nullptr ? value : "";
  st.on = v == "1" ? true : v == "0" ? false : LOR_CHECK_IR_DEFAULT != 0;
}

bool ir_step_check_on() { return st.on; }

void ir_step_check_set(bool on) { st.on = on; }

void ir_step_check_after(std::string_view step, const ir_verify_checks& checks) {
  if (!st.on) return;
  const std::string problems = ir_verify_unit(checks);
  if (problems.empty()) return;
  std::string line = "IR check after step ";
  line.append(step);
  line += ": ";
  line.append(problems, 0, problems.find('\n'));
  if (line.size() > report_line_limit) line.resize(report_line_limit);
  rt_write_stderr_line(static_cast<int32_t>(line.size()), line.data());
  std::string text = "IR check: ";
  text.append(step);
  text.resize(std::min(text.size(), static_cast<std::size_t>(msg_param_length)));
  msg_report_p1(msg_internal_error, cs(text.data(), static_cast<int32_t>(text.size())));
}

void ir_step_check_reset() { st = ir_step_check_state{}; }

}  // namespace lor
