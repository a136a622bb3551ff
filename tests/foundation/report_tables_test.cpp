// Statement-image tables: sizes from the switches, reallocation, and the column mapping of reports
// onto physical lines, with and without a current token.
#include "foundation/report_tables.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ir/stmtutil.hpp"
#include "support/message_setup.hpp"

namespace lor {
namespace {

class ReportTables : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_messages();
    report_tables_alloc();
  }
};

TEST_F(ReportTables, SizesFollowTheContinuationCountAndRecordLength) {
  struct {
    int32_t continuations, record, image, tokens;
  } cases[] = {{19, 80, 1600, 1581}, {0, 80, 80, 1360}, {39, 132, 5280, 5241}};
  for (auto c : cases) {
    switch_block.continuation_lines = c.continuations;
    switch_block.record_length = c.record;
    report_tables_alloc();
    EXPECT_EQ(report_tables_image_size(), c.image);
    EXPECT_EQ(report_tables_token_table_size(), c.tokens);
    EXPECT_NE(report_tables_line(c.continuations + 1), nullptr);
    EXPECT_EQ(report_tables_line(c.continuations + 2), nullptr);
  }
}

TEST_F(ReportTables, ASecondAllocationFreesTheFirst) {
  const void* first = report_tables_line(1);
  for (int i = 0; i < 50; ++i) report_tables_alloc();
  EXPECT_EQ(report_tables_line(1), first);  // the same storage comes back each time
}

TEST_F(ReportTables, ColumnsMapOntoPhysicalLines) {
  *report_tables_line(1) = {0, 1, 66};
  *report_tables_line(2) = {1, 67, 132};
  struct {
    int32_t column, line_after, column_after;
  } cases[] = {
      {75, 1, 15},   // on the continuation line
      {40, 0, 40},   // within the statement field: the first line
      {-1, 99, -1},  // no column: nothing changes
      {0, 99, 0},
  };
  for (auto c : cases) {
    int32_t line = 99, column = c.column, offset = 5;
    msg_build_record(line, column, offset);
    EXPECT_EQ(line, c.line_after) << c.column;
    EXPECT_EQ(column, c.column_after) << c.column;
    EXPECT_EQ(offset, 0);
  }
}

TEST_F(ReportTables, TheCurrentTokenDecidesTheColumn) {
  std::memset(report_tables_image(), ' ', 1600);
  std::memcpy(report_tables_image(), "      x = y   ", 14);
  *report_tables_line(1) = {0, 1, 80};
  report_tables_token(1)->start_column = 7;
  report_tables_token(2)->start_column = 13;
  struct {
    int32_t index, count, column_after;
  } cases[] = {
      {1, 2, 7},   // a current token within the statement: its column
      {2, 2, 11},  // past the last token: back over the blanks before it
  };
  for (auto c : cases) {
    report_tables_set_token(c.index, c.count);
    int32_t line = 0, column = 30, offset = 0;
    msg_build_record(line, column, offset);
    EXPECT_EQ(column, c.column_after) << c.index;
  }
}

TEST_F(ReportTables, TokenReportsCarryTheTokenTextOrABlank) {
  statement_record s;
  s.type_of_statement = stmt_kind_assignment;
  current_unit_globals.current_statement = &s;
  std::memcpy(report_tables_token_text(), "alpha", 5);
  *report_tables_token(1) = {0, 1, 1, 5};
  report_tables_set_token(1, 2);
  msg_report_cmdline_token(10004);
  report_tables_set_token(0, 0);
  msg_report_cmdline_token(10004);
  ASSERT_EQ(notation_stored_count(), 2);
  EXPECT_EQ(std::string(notation_stored(1)->param1.c, notation_stored(1)->param1_length), "alpha");
  EXPECT_EQ(notation_stored(2)->param1_length, 0);  // a blank token text is stored as no text
}

}  // namespace
}  // namespace lor
