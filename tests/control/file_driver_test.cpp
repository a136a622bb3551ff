// The per-file driver: the fate table of a parsed unit (first matching row wins), the skip option
// read only for optimisable units, and the compile output of a unit without definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_parser.hpp"
#include "c_layer/c_scanner.hpp"
#include "control/file_driver.hpp"
#include "control/frame_fixture.hpp"
#include "control/ir_step_check.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor::test {
namespace {

using trace_list = std::vector<std::string>;

const std::vector<std::string> landmarks{"opt_take_value", "phase_run_unit",     "phase_finish_unit",
                                         "msg_report_stmt", "cprint_unit",       "list_messages",
                                         "list_options",    "unit_finish_reports"};

struct fate_case {
  const char* name;
  std::uint8_t syntax_errors;
  std::uint8_t pass_through;
  std::uint8_t skip;  // kernel option "skip" for the next construct
  std::uint8_t optimisable;
  std::uint8_t has_definitions;
  unit_fate fate;
  trace_list calls;
  const char* after;  // more_input, written_unoptimised, and the skip value a take then gives
};

TEST(FileDriver, FateTableFirstMatchingRowWins) {
  const fate_case cases[] = {
      {"syntax errors before everything", 1, 1, 1, 1, 1, unit_fate::syntax_errors,
       {"list_options", "unit_finish_reports"}, "more 0 unopt 0 skip 1"},
      // A pass-through unit is written as parsed even when it could be optimized; its options
      // section comes twice.
      {"pass through", 0, 1, 1, 1, 1, unit_fate::pass_through,
       {"cprint_unit", "list_messages", "list_options", "unit_finish_reports", "list_options"},
       "more 1 unopt 0 skip 1"},
      {"skip", 0, 0, 1, 1, 1, unit_fate::skipped,
       {"opt_take_value", "phase_finish_unit", "msg_report_stmt", "msg_report_stmt", "cprint_unit", "list_messages",
        "unit_finish_reports", "list_options"},
       "more 1 unopt 0 skip 0"},
      // A unit that is not optimisable does not consume the skip value.
      {"not optimisable", 0, 0, 1, 0, 1, unit_fate::unoptimised,
       {"list_options", "cprint_unit", "unit_finish_reports"}, "more 1 unopt 1 skip 1"},
      {"no definitions", 0, 0, 0, 1, 0, unit_fate::unoptimised,
       {"opt_take_value", "list_options", "cprint_unit", "unit_finish_reports"},
       "more 1 unopt 1 skip 0"},
      {"optimized", 0, 0, 0, 1, 1, unit_fate::optimized,
       {"opt_take_value", "phase_run_unit", "phase_finish_unit", "cprint_unit", "list_messages",
        "unit_finish_reports", "list_options"},
       "more 1 unopt 0 skip 0"},
  };
  for (const fate_case& c : cases) {
    SCOPED_TRACE(c.name);
    const frame_run run = run_frame({"-cmp=out.c", "-nolist"}, [&] {
      ir_step_check_set(false);  // two unlinked statements are no consistent unit
      block_record root;
      root.block_kind = block_kind_unit;
      statement_record first, last;
      first.type_of_statement = last.type_of_statement = stmt_kind_assignment;
      current_unit_globals.root_block = &root;
      current_unit_globals.block_count = 1;
      current_unit_globals.first_statement = &first;
      current_unit_globals.last_statement = &last;
      switch_block.listing_on = 1;
      switch_block.listoptions_k = 1;
      if (c.skip != 0) opt_set_value(100, 1, scope_next_construct, false);
      unit_status_flags_type& unit = unit_status_flags;
      unit.syntax_errors = c.syntax_errors;
      unit.optimisable = c.optimisable;
      unit.has_definitions = c.has_definitions;
      unit_set_pass_through(c.pass_through);
      cscan_set_more_input(1);
      frame_note(std::to_string(static_cast<int>(unit_handle_fate())));
      frame_note("more " + std::to_string(cscan_more_input()) + " unopt " + std::to_string(unit.written_unoptimised) +
                 " skip " + std::to_string(opt_take_value(100)));
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.notes, (trace_list{std::to_string(static_cast<int>(c.fate)), c.after}));
    EXPECT_EQ(entries_named(run.trace, landmarks), c.calls);
  }
}

TEST(FileDriver, CompileOutputOfAUnitWithoutDefinitionsBeginsWithABlank) {
  // An empty input is one unit without definitions.
  temp_dir dir;
  write_file(dir.file("e.c"), "");
  const child_result r = run_program({bin_path("lorckern"), "-cmp=out.c", "e.c"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(file_exists(dir.file("out.c")));
  EXPECT_EQ(read_file(dir.file("out.c")).substr(0, 1), " ");
}

TEST(FileDriver, ErrorTotalCountsFrontEndErrorsAndErrorMessages) {
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [] {
    frame_note(std::to_string(kernel_error_total()));
    settings_block.message_totals.errors = 2;
    frame_note(std::to_string(kernel_error_total()));
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.notes, (trace_list{"0", "2"}));
}

}  // namespace
}  // namespace lor::test
