// Shared by the printer tests: an output file as a kernel unit, and the text one print leaves in it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "foundation/units.hpp"
#include "output/cprint_output.hpp"
#include "support/child_process.hpp"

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

}  // namespace lor::test
