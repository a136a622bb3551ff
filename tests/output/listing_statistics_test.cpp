// Statistics section: the per-unit and cumulative pages, the CPU time as m:ss.hh, lines per minute
// (999999 at zero time, computed without overflow), the counters by difference per unit, and the
// expansion-file lines only in inline/IPA mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/program_units.hpp"
#include "output/listing_test_support.hpp"
#include "output/statistics.hpp"
#include "parallel/full_timer.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// Checks the statistics section against expected lines in which a value of at most eight
// characters ends in column 17 and its text begins in column 20. The fixture clears and starts the
// timer before each test, so a test sets only the counters it needs, through
// full_timer_counters(). The per_unit cell of listing_statistics() then decides whether
// list_statistics writes one unit's page or the cumulative one. Measured time differs between
// runs, so digits of times and rates are compared only where the test passes the time itself.
std::string value_line(int32_t value, const std::string& text) {
  const std::string v = std::to_string(value);
  return line_at({{10, std::string(8 - v.size(), ' ') + v}, {20, text}});
}

// Empty lines are kept, since the tests address lines by index, and a last piece without a newline
// still counts as a line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class Statistics : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    set_unit_name("main");
    full_timer_init();
    full_timer_start();
  }
  listing_settings settings_;
  listing_file file_;
};

TEST_F(Statistics, CpuTimeAsMinutesSecondsAndHundredths) {
  int32_t& unit = file_.unit();
  // Times are in hundredths of a second: 7530 is 75.30 seconds, one minute and 15.30. Below a
  // minute the minutes part is dropped and the text starts at column 13 instead of 10, so the
  // right edge stays at column 17.
  list_statistics_time(unit, 7530);  // 75.3 seconds
  list_statistics_time(unit, 0);
  list_statistics_time(unit, 1234);
  EXPECT_EQ(file_.text(), joined({line_at({{10, " 1:15.30"}, {20, "CPU Time"}}),
                                  line_at({{13, " 0.00"}, {20, "CPU Time"}}),
                                  line_at({{13, "12.34"}, {20, "CPU Time"}})}));
}

TEST_F(Statistics, LinesPerMinuteIn64Bits) {
  EXPECT_EQ(statistics_lines_per_minute(120, 0), 999999);
  // The rate is lines x 6000 / hundredths, rounded down: 50 x 6000 / 7530 = 39.8, shown as 39.
  EXPECT_EQ(statistics_lines_per_minute(50, 7530), 39);
  EXPECT_EQ(statistics_lines_per_minute(400000, 100), 24000000);  // 400000 x 6000 passes 32 bits
  // A rate too large for 32 bits is held at the largest 32-bit value.
  EXPECT_EQ(statistics_lines_per_minute(2147483647, 1), 2147483647);
}

TEST_F(Statistics, PerUnitAndCumulativePages) {
  // Both end lines belong to the unit, so 11 to 50 gives the 40 lines expected below.
  current_unit_globals.unit_first_line = 11;
  current_unit_globals.unit_last_line = 50;
  statistics_counters& c = full_timer_counters();
  c.file_lines = 120;
  c.units = 2;
  // The per-unit call must come first: it raises units from 2 to 3, and the cumulative page then
  // prints 3.
  listing_statistics().per_unit = 1;
  list_statistics(file_.unit());
  listing_statistics().per_unit = 0;
  list_statistics(file_.unit());
  EXPECT_EQ(c.units, 3);  // only per-unit calls count a unit
  const std::vector<std::string> lines = split_lines(file_.text());
  const std::string header = line_at({{2, title30_version()}, {61, "main"}, {72, "Compilation Statistics"},
                                      {96, date_time()}, {123, page_text(1)}});
  const std::vector<std::string> unit_page = {
      "\f", header, "", "", "",
      line_at({{10, "Compilation Statistics For the Routine " + padded("main", 63)}}),
      value_line(40, "Lines in Program Unit"), "<time>", "<rate>",
      value_line(0, "Name Table File Writes"), value_line(0, "Name Table File Reads")};
  // The cumulative page has two lines more than the per-unit one. This has to stop the test on
  // failure, because the checks below index into lines.
  ASSERT_EQ(lines.size(), unit_page.size() + unit_page.size() + 2) << file_.text();
  for (std::size_t i = 0; i < unit_page.size(); ++i) {
    if (unit_page[i] == "<time>")
      EXPECT_EQ(lines[i].substr(19), "CPU Time");
    else if (unit_page[i] == "<rate>")
      EXPECT_EQ(lines[i].substr(19), "Lines Per Minute");
    else
      EXPECT_EQ(lines[i], unit_page[i]) << i;
  }
  const std::size_t k = unit_page.size();
  EXPECT_EQ(lines[k + 1], line_at({{2, title30_version()}, {61, "main"}, {72, "Compilation Statistics"},
                                   {96, date_time()}, {123, page_text(2)}}));
  EXPECT_EQ(lines[k + 5], line_at({{10, "Cumulative Compilation Statistics"}}));
  EXPECT_EQ(lines[k + 6], value_line(120, "Lines in Source File"));
  EXPECT_EQ(lines[k + 7], value_line(3, "Program Units in Source File"));
  EXPECT_EQ(lines[k + 8].substr(19), "CPU Time");
  EXPECT_EQ(lines.back(), value_line(0, "Lines in Compile File"));
}

TEST_F(Statistics, CacheCountsWithLetterPAndExpansionFileInInlineMode) {
  switch_block.listoptions_p = 1;
  switch_block.inline_ipa_mode = 1;
  listing_statistics().per_unit = 1;
  list_statistics(file_.unit());
  const std::string text = file_.text();
  for (const char* t : {"Symbol Cache File Writes", "Symbol Cache File Reads", "Subroutine Expansion File Writes",
                        "Subroutine Expansion File Reads"})
    EXPECT_NE(text.find(t), std::string::npos) << t;
  EXPECT_NE(text.find(value_line(0, "Subroutine Expansion File Opens")), std::string::npos) << text;
  switch_block.inline_ipa_mode = 0;
  // A second file is needed because text() has closed the first; per_unit is still 1, so only the
  // inline mode differs.
  listing_file again;
  list_statistics(again.unit());
  EXPECT_EQ(again.text().find("Subroutine Expansion"), std::string::npos);
}

TEST(FullTimer, CellsClearedAndStarted) {
  statistics_counters& c = full_timer_counters();
  c.units = 5;
  full_timer_init();
  EXPECT_TRUE(full_timer_initialised());
  EXPECT_EQ(c.units, 0);
  full_timer_start();
  // After the start the previous time equals the start time, so the first unit's difference is
  // measured from there.
  EXPECT_EQ(c.previous_time, c.start_times[0]);
}

}  // namespace
}  // namespace lor::test
