// The IR consistency checker of the tests: the kernel's check of the current unit
// (ir/ir_verify), to run after every phase a test runs.
#pragma once
#include <string>

#include "ir/ir_verify.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {

using ir_check_options = ir_verify_checks;

// The problems found, one a line; empty when the unit is consistent.
inline std::string ir_check(const ir_check_options& options = {}) { return ir_verify_unit(options); }

}  // namespace lor::test

// Fails the test (with the problems and a dump of the unit) when the unit is not consistent.
#define EXPECT_IR_CONSISTENT(...)                                                          \
  do {                                                                                     \
    const std::string ir_problems_ = ::lor::test::ir_check(__VA_ARGS__);                   \
    EXPECT_TRUE(ir_problems_.empty()) << ir_problems_ << ::lor::test::ir_dump();           \
  } while (0)
