// The frame of option resolution: every problem is reported in step order without stopping, a
// warning neither sets nor clears the error flag, and the input is registered for the driver.
#include "options/option_resolution.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "c_layer/c_scanner.hpp"
#include "options/resolve_files.hpp"
#include "resolution_fixture.hpp"

namespace lor {
namespace {

using test::child_result;
using test::invalid;

class OptionResolution : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(dir.file("x.c"), "int x;\n"); }
  test::temp_dir dir;
};

TEST_F(OptionResolution, EveryProblemIsReportedInStepOrderAndOnlyErrorsFail) {
  const std::string unroll_warning =
      test::warning_line("\"unroll\" too big; using maximum value: 100.");
  struct {
    std::vector<std::string> args;
    std::string err;
    int error;
  } const cases[] = {
      // A cross-check (include directories), the on/off group, the files group, the integers.
      {{"-unroll=2000", "-novectorize", "-include=nodir", "-assertions"},
       test::error_line("INCLUDE file does not exist or is not readable: \"nodir\".") + invalid("assertions") +
           invalid("vectorize") + invalid("include") + unroll_warning,
       1},
      {{"-unroll=200"}, unroll_warning, 0},
      {{"-assertions", "-unroll=200"}, invalid("assertions") + unroll_warning, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"x.c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const child_result r = test::resolve(args, {}, dir.path());
    EXPECT_EQ(r.status, 0) << c.args.front();
    EXPECT_EQ(r.err, c.err) << c.args.front();
    EXPECT_EQ(r.out, "error=" + std::to_string(c.error) + "\n") << c.args.front();
  }
}

TEST_F(OptionResolution, TheInputIsRegisteredForTheDriver) {
  const auto report = [] {
    return "[" + std::string(switch_block.input_file_name.c, switch_block.input_file_name.trimmed_length()) +
           "] more " + std::to_string(cscan_more_input()) + "\n";
  };
  for (const auto& [args, out] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"x.c"}, "[x.c] more 1\n"}, {{"-"}, "[] more 1\n"}}) {
    const child_result r = test::run_options(args, test::stage::resolved, {nullptr, report}, dir.path());
    EXPECT_EQ(r.out, "error=0\n" + out) << args.front();
  }
  // Without an input name and without standard input, nothing is registered.
  const child_result r = test::run_in_child(
      [&] {
        test::start_messages();
        opt_table_reset();
        opt_stdio_chain_reset();
        resolution_switches_reset();
        opt_values_init();
        option_cells.flag[flag_no_listing] = 1;
        option_cells.flag_state[flag_no_listing] = cell_given;
        switch_block.input_file_name.assign("kept");
        opt_resolve();
        std::fputs(report().c_str(), stdout);
      },
      dir.path());
  EXPECT_EQ(r.out, "[kept] more 0\n");
}

}  // namespace
}  // namespace lor
