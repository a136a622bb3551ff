#include "control/ir_step_check.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "control/backend_sequence.hpp"
#include "control/phase_sequence.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/sym_scopes.hpp"
#include "output/fortran/niceprint.hpp"

// The build's default of the switch (the CMake option LOR_CHECK_IR).
#ifndef LOR_CHECK_IR_DEFAULT
#define LOR_CHECK_IR_DEFAULT 0
#endif

namespace lor {
namespace {

struct ir_step_check_state {
  bool on = false;
  std::vector<std::string> dump_steps;  // the steps LOR_DUMP_AFTER names
};
ir_step_check_state st;

// The longest line of the problem report: a problem text names a few statement numbers, so this
// is only a guard.
constexpr std::size_t report_line_limit = 200;

// The Fortran-syntax view's compile-text mode: every statement from the IR, without the listing's
// margin and page headings, printed quietly: what it cannot write it marks in the text, and the
// run goes on.
constexpr int32_t dump_print_mode = 2;

// Every step name the hook can meet: the phase sequence's, then the back end's.
std::vector<std::string_view> step_names() {
  std::vector<std::string_view> names;
  for (const phase_unit_step& step : phase_unit_steps()) names.emplace_back(step.name);
  for (const backend_step& step : backend_steps()) names.emplace_back(step.name);
  return names;
}

void write_error_line(const std::string& line) {
  rt_write_stderr_line(static_cast<int32_t>(line.size()), line.data());
}

// An unknown name: the message with the valid names, a few to a line, and the stop.
[[noreturn]] void refuse_dump_step(std::string_view name) {
  std::string line = "LOR_DUMP_AFTER: no step is named \"";
  line.append(name);
  line += "\"; the steps are:";
  write_error_line(line);
  line.clear();
  for (std::string_view step : step_names()) {
    if (!line.empty() && line.size() + step.size() > 96) {
      write_error_line(line);
      line.clear();
    }
    line += "  ";
    line.append(step);
  }
  if (!line.empty()) write_error_line(line);
  rt_raise_exit_severity(severity_command_line);
  rt_terminate();
}

// LOR_DUMP_AFTER's comma list, each name checked against the steps.
void read_dump_steps() {
  st.dump_steps.clear();
  const char* value = std::getenv("LOR_DUMP_AFTER");
  if (value == nullptr || *value == '\0') return;
  const std::vector<std::string_view> names = step_names();
  std::string_view rest = value;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    if (std::find(names.begin(), names.end(), name) == names.end()) refuse_dump_step(name);
    st.dump_steps.emplace_back(name);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
}

// The current unit in the Fortran-syntax view, in "<unit>.<step>.dump".
void dump_unit(std::string_view step) {
  const scope_unit_state& unit = sym_live_unit();
  std::string file(unit.unit_name.c, static_cast<std::size_t>(unit.unit_name.trimmed_length()));
  file += '.';
  file.append(step);
  file += ".dump";
  int32_t dump = 0;
  unit_open(dump, "DUMP", file.c_str(), static_cast<int32_t>(file.size()), true, false, 1, false);
  fprint_unit(dump, dump_print_mode, true);
  unit_close(dump);
}

}  // namespace

void ir_step_check_read_switch() {
  const char* value = std::getenv("LOR_CHECK_IR");
  const std::string_view v = value != nullptr ? value : "";
  st.on = v == "1" ? true : v == "0" ? false : LOR_CHECK_IR_DEFAULT != 0;
  read_dump_steps();
}

bool ir_step_check_on() { return st.on; }

void ir_step_check_set(bool on) { st.on = on; }

void ir_step_check_after(std::string_view step, const ir_verify_checks& checks) {
  if (!st.dump_steps.empty() && std::find(st.dump_steps.begin(), st.dump_steps.end(), step) != st.dump_steps.end())
    dump_unit(step);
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

const std::vector<std::string>& ir_step_dump_steps() { return st.dump_steps; }

void ir_step_check_reset() { st = ir_step_check_state{}; }

}  // namespace lor
