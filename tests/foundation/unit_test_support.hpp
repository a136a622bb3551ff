// Small fixtures for the unit table tests: a clean table, file units in a private directory, and
// runs in a child process that start the run-time layer first.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/rt_errors.hpp"
#include "foundation/units.hpp"
#include "support/child_process.hpp"

namespace lor::test {

// A blank-padded 256-character file-name field, as the callers of unit_open pass it.
struct name_field {
  char text[256];
  explicit name_field(const std::string& name) {
    std::memset(text, ' ', sizeof text);
    std::memcpy(text, name.data(), name.size() < sizeof text ? name.size() : sizeof text);
  }
};

inline int32_t open_unit(const std::string& path, bool for_reading = false, bool carriage = false) {
  int32_t unit = 0;
  name_field field(path);
  unit_open(unit, "COMPILE", field.text, 256, true, for_reading, 1, carriage);
  return unit;
}

// Each case starts with the table as start-up leaves it (the severity is 0 in every clean start).
class unit_table_test : public ::testing::Test {
 protected:
  void SetUp() override { units_reset(true); }
  temp_dir dir;
};

// Runs body in a child after rt_startup with the standard units open.
inline child_result run_started(const std::function<void()>& body, const std::string& cwd = "") {
  return run_in_child(
      [&] {
        rt_startup(0, true);
        body();
      },
      cwd);
}

}  // namespace lor::test
