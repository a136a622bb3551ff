// End-of-unit reports: which listing sections are written and in which order, the per-unit
// releases that always run, the unit-name and summary lines on the error stream, and the
// version texts the banner shows.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "control/file_driver.hpp"
#include "control/frame_fixture.hpp"
#include "control/unit_reports.hpp"
#include "foundation/kernel_services.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "output/statistics.hpp"
#include "parallel/full_timer.hpp"

namespace lor::test {
namespace {

using trace_list = std::vector<std::string>;

// The full trace a unit leaves when nothing is listed, and the tail of the trace when everything
// is. Both tests compare whole vectors, so a release that is added, dropped or moved must be
// changed here too.
const trace_list releases{"equiv_headers_free",  "equiv_range_free",        "range_sets_free",
                          "ctype_std_nodes_clear_initialised", "block_sets_release",
                          "loop_cloning_pool_release", "assertdb_unit_end", "ipa_maps_destroy"};

// Switches every section letter on and leaves listing_on to the caller, so a missing section can
// be put down to listing_on or to the processed argument, not to a letter left at zero.
void all_listing_letters(std::uint8_t listing_on) {
  switch_block_type& sw = switch_block;
  sw.listing_on = listing_on;
  sw.listoptions_c = sw.listoptions_k = sw.listoptions_l = sw.listoptions_p = sw.listoptions_s = 1;
}

TEST(UnitReports, SectionsComeInTheirOrderThenTheReleases) {
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [] {
    all_listing_letters(1);
    current_unit_globals.unit_first_line = 3;
    current_unit_globals.unit_last_line = 7;
    unit_finish_reports(true, false);
    // Taken after the call, so the note shows the counters as unit_finish_reports leaves them,
    // with the per-unit count at 0.
    frame_note("lines " + std::to_string(full_timer_counters().file_lines) + " per-unit " +
               std::to_string(listing_statistics().per_unit));
  });
  ASSERT_EQ(run.status, 0) << run.err;
  trace_list expected{"list_statistics",      "loop_table_init",          "loop_table_begin",         "loop_table_build",
                      "loop_table_print", "loop_table_free",          "loop_table_end",           "list_loop_summary",
                      "list_options",         "list_symbol_table_init", "list_call_summary_init",
                      "list_symbol_table",    "list_call_summary"};
  expected.insert(expected.end(), releases.begin(), releases.end());
  EXPECT_EQ(run.trace, expected);
  EXPECT_EQ(run.notes, trace_list{"lines 5 per-unit 0"});
}

TEST(UnitReports, UnprocessedUnitsAndAnUnlistedRunOnlyRelease) {
  struct release_case {
    bool processed;
    std::uint8_t listing_on;
  };
  // Each case turns off one condition and keeps the other: an unprocessed unit with listing on,
  // then a processed unit with listing off. Either one alone must suppress every section while the
  // releases still run.
  for (const release_case c : {release_case{false, 1}, release_case{true, 0}}) {
    const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
      all_listing_letters(c.listing_on);
      unit_finish_reports(c.processed, false);
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.trace, releases);
  }
}

TEST(UnitReports, UnitNameLineForUnitsOfTheNamedKinds) {
  struct name_case {
    int32_t kind;
    std::string name;
    int32_t length;
    std::string line;  // empty: none
  };
  // The 63 characters are printed whole when the recorded length is 63, and a recorded length of
  // 90 must give the same line instead of reading on past the name.
  const std::string long_name(63, 'n');
  const name_case cases[] = {
      {2, "f", 1, "   f:"},
      {4, "main", 4, "   main:"},
      {25, "blk", 3, "   blk:"},
      {6, "x", 1, ""},
      {1, "x", 1, ""},
      {2, long_name, 63, "   " + long_name + ":"},
      {2, long_name, 90, "   " + long_name + ":"},  // a recorded length beyond the field is cut
  };
  for (const name_case& c : cases) {
    const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
      // The markers fence off what list_unit_name writes: text before "<<" is dropped below, and
      // ">>" directly after it shows that a unit of another kind prints nothing, not even a
      // newline.
      std::fputs("<<", stderr);
      sym_live_unit().unit_class = c.kind;
      sym_live_unit().unit_name.assign(cs(c.name.c_str()));
      sym_live_unit().unit_name_length = c.length;
      list_unit_name();
      std::fputs(">>", stderr);
    });
    ASSERT_EQ(run.status, 0);
    const std::string err = run.err.substr(run.err.find("<<"));
    EXPECT_EQ(err, "<<" + (c.line.empty() ? "" : c.line + "\n") + ">>") << c.kind;
  }
}

TEST(UnitReports, SummaryLinesWarningsFirst) {
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [] {
    std::fputs("<<", stderr);
    list_unit_message_summary();
    std::fputs("|", stderr);
    // The flag stays set for the third summary as well, which is why that one holds both lines.
    unit_status_flags.syntax_errors = 1;
    list_unit_message_summary();
    std::fputs("|", stderr);
    statement_record stmt;
    stmt.type_of_statement = stmt_kind_assignment;
    current_unit_globals.current_statement = &stmt;
    // Raised after the syntax error flag was set, yet its line is expected first: the order of the
    // summary is fixed and does not follow the order of events.
    msg_report_stmt(20001, &stmt);  // a message of warning class 2
    list_unit_message_summary();
    std::fputs(">>", stderr);
  });
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string warnings = "  This compilation unit has warning messages in it.\n";
  const std::string errors = "  This compilation unit has syntax errors in it.\n";
  EXPECT_EQ(run.err.substr(run.err.find("<<")), "<<|" + errors + "|" + warnings + errors + ">>");
}

TEST(VersionTexts, CopiesAtMostTheCapacity) {
  struct version_case {
    bool data_format;
    int32_t capacity;
    std::string text;
  };
  // The first text has 18 characters, so capacity 20 leaves room, 18 fits exactly and 10 cuts it
  // to "5.1 l01030". Zero and negative capacities both give an empty text.
  const version_case cases[] = {
      {false, 20, "5.1 l010300 971020"}, {false, 18, "5.1 l010300 971020"}, {false, 10, "5.1 l01030"},
      {false, 0, ""},  {false, -3, ""},  {true, 14, "Data 0100.0000"}, {true, 40, "Data 0100.0000"},
      {true, 4, "Data"},
  };
  for (const version_case& c : cases) {
    char buffer[64];
    // Starts at a value no case expects, so a call that leaves the length unset fails even where
    // the text is empty.
    int32_t length = -1;
    const bool failed = c.data_format ? version_get_data_format(buffer, length, c.capacity)
                                      : version_get_text(buffer, length, c.capacity);
    // A shortened text is not a failure: the result is false for every capacity here, including 0
    // and -3.
    EXPECT_FALSE(failed);
    // Must stop the test on a mismatch, because the next line converts length to size_t and a
    // negative one would become a huge count. Passing the length also means that no terminating
    // null is needed in the buffer.
    ASSERT_EQ(length, static_cast<int32_t>(c.text.size())) << c.capacity;
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), c.text);
  }
}

}  // namespace
}  // namespace lor::test
