// Shared by the printer tests: an output file as a kernel unit, and the text one print leaves in it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "c_layer/c_parser.hpp"
#include "c_layer/c_scanner.hpp"
#include "foundation/units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "output/c_printer.hpp"
#include "output/cprint_output.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"

namespace lor::test {

// The file opened as a unit named COMPILE (for writing unless for_reading); 0 when it cannot be.
inline int32_t open_file_unit(const std::string& path, bool for_reading = false) {
  char field[256];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, path.data(), std::min(path.size(), sizeof field));
  int32_t unit = 0;
  unit_open(unit, "COMPILE", field, 256, true, for_reading, 1, false);
  return unit;
}

// The text `write` prints, on a fresh file unit of width 130 as the unit printer selects it: the
// line buffer starts clean, the last line is flushed and ended, one final newline is dropped.
template <class F> std::string capture_printed(const std::string& path, F&& write) {
  cprint_output_module_reset();
  cprint_module_init();
  cprint_util_module_init();
  int32_t unit = open_file_unit(path);
  EXPECT_NE(unit, 0);
  cprint_select_output(unit, cprint_statement_width, false);
  cprint_new_line(cs(""), true);
  write();
  cprint_flush_line();
  cprint_new_line(cs(""), true);
  unit_close(unit);
  std::string text = read_file(path);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The C file at `in` parsed unit by unit as the per-file driver does it, each unit printed into
// the file `out` (flag 1 the C form, 0 the trace form) until a unit has syntax errors. A pass, when
// given, runs on each optimisable unit before it is printed, with the IR checker after it. Returns
// what the front end wrote on the error stream.
inline std::string parse_and_print_units(const std::string& in, const std::string& out, int32_t flag,
                                         const std::function<void()>& pass = {}) {
  int32_t unit = open_file_unit(out);
  EXPECT_EQ(Lexinit(in.c_str()), 0);
  cscan_set_more_input(1);
  ::testing::internal::CaptureStderr();
  for (int guard = 0; guard < 1000 && cscan_more_input() != 0; ++guard) {
    stmtutil_pools_reset();
    notation_reset();
    std::uint8_t errors = 0;
    std::uint8_t optimisable = 0;
    cparse_unit(errors, optimisable);
    if (errors != 0) break;
    if (optimisable != 0 && pass) {
      pass();
      const std::string problems = ir_check();
      EXPECT_TRUE(problems.empty()) << problems;
    }
    cprint_unit(cs("LOR/C output"), unit, cprint_statement_width, flag);
  }
  std::string errors = ::testing::internal::GetCapturedStderr();
  Lexclose(in.c_str());
  unit_close(unit);
  return errors;
}

}  // namespace lor::test
