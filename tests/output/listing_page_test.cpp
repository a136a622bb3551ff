// Listing page control: when a page starts, the wide and narrow headers of Checkforfullpage and of
// the simple page check, the shared page counter, the `lines` option's page lengths and the date's
// month in English.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/unit_io.hpp"
#include "output/cprint_util.hpp"
#include "output/listing_page.hpp"
#include "output/listing_test_support.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// Checks when Checkforfullpage and cprint_page_check begin a new page, and what header each then
// writes. The fixture's settings are bound by pointer, so a test changes the page length, width or
// counter by assigning to settings_ before the call it should affect. Passing true as the second
// argument forces a page, while false leaves the choice to the number of lines already on it.
// Output is compared after the writing is done, because file_.text() closes the unit.
class ListingPage : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    set_unit_name("sieve");
  }
  listing_settings settings_;
  listing_file file_;
};

TEST_F(ListingPage, WideHeaderColumnsAndCentredSubtitle) {
  struct subtitle_case {
    std::string subtitle;
    bool source;
    std::string shown;
    int column;
  };
  // The subtitle is centred in the 25 columns from 71 to 95, just before the date at 96.
  // "Compilation Statistics" has 22 characters, so 3 are spare, halved to 1, giving column 72;
  // "Transformed" has 11, giving 71 + 7 = 78. The marker "--no--" and a subtitle of 26 characters
  // both give way to the word chosen by the source flag.
  const subtitle_case cases[] = {
      {"--no--", false, "Transformed", 78},
      {"--no--", true, "Source", 80},
      {"Compilation Statistics", false, "Compilation Statistics", 72},
      {std::string(25, 'x'), false, std::string(25, 'x'), 71},
      {std::string(26, 'x'), true, "Source", 80},  // too long: replaced
  };
  std::string expected;
  int page = 0;
  for (const subtitle_case& c : cases) {
    EXPECT_TRUE(Checkforfullpage(file_.unit(), true, c.source, cs(c.subtitle.c_str())));
    expected += "\f\n" + line_at({{2, title30_version()}, {61, "sieve"}, {c.column, c.shown}, {96, date_time()},
                                  {123, page_text(++page)}}) + "\n\n";
  }
  EXPECT_EQ(file_.text(), expected);
  EXPECT_EQ(settings_.counter_, 5);
}

TEST_F(ListingPage, NarrowHeaderTakesTwoLinesAndALongSubtitlePushesTheDate) {
  settings_.width_ = 80;
  EXPECT_TRUE(Checkforfullpage(file_.unit(), true, false, cs("--no--")));
  EXPECT_TRUE(Checkforfullpage(file_.unit(), true, true, cs("Loop")));
  // Narrow headers join the subtitle and the page kind. Here that makes 33 characters, from column
  // 2 to 34, past the date's column 21, so the date and page number need a line of their own.
  EXPECT_TRUE(Checkforfullpage(file_.unit(), true, false, cs("Compilation Statistics")));
  const std::string first = line_at({{2, title25_version()}, {51, "sieve"}}) + "\n";
  EXPECT_EQ(file_.text(),
            "\f\n" + first + line_at({{2, "Transformed"}, {21, date_time()}, {48, page_text(1)}}) + "\n\n" +
                "\f\n" + first + line_at({{2, "LoopSource"}, {21, date_time()}, {48, page_text(2)}}) + "\n\n" +
                "\f\n" + first + line_at({{2, "Compilation StatisticsTransformed"}}) + "\n" +
                line_at({{21, date_time()}, {48, page_text(3)}}) + "\n\n");
}

TEST_F(ListingPage, UnitNameLeftOutBeforeTheFirstUnit) {
  set_unit_name("");
  Checkforfullpage(file_.unit(), true, false, cs("--no--"));
  EXPECT_EQ(file_.text(), "\f\n" + line_at({{2, title30_version()}, {78, "Transformed"}, {96, date_time()},
                                            {123, page_text(1)}}) + "\n\n");
}

TEST_F(ListingPage, ANewPageOnlyWhenThePageIsFull) {
  settings_.page_lines_ = 5;
  int32_t& unit = file_.unit();
  // Four lines on a page of five still leave room, so both checks decline; the fifth line fills
  // the page and the next check starts a new one.
  for (int i = 0; i < 4; ++i) LQQPLN(unit);
  EXPECT_EQ(list_page_line_count(unit), 4);
  EXPECT_FALSE(Checkforfullpage(unit, false, false, cs("--no--")));
  EXPECT_FALSE(cprint_page_check(unit, false, cs("Loop Table")));
  LQQPLN(unit);
  EXPECT_TRUE(Checkforfullpage(unit, false, false, cs("--no--")));
  // The count starts again with the page and leaves out the line holding the form feed.
  EXPECT_EQ(list_page_line_count(unit), 2);  // the header and the empty line after it
  EXPECT_EQ(list_page_line_count(0), 0);
}

TEST_F(ListingPage, LinesOptionGivesThePageLength) {
  // Zero stands for no limit, expressed as a length no listing reaches, while a negative value
  // falls back to 55.
  EXPECT_EQ(listing_page_lines_for(0), 1000000000);
  EXPECT_EQ(listing_page_lines_for(1), 1);
  EXPECT_EQ(listing_page_lines_for(70), 70);
  EXPECT_EQ(listing_page_lines_for(-3), 55);
  listing_page_module_reset();  // unbound: the listing's own defaults
  EXPECT_EQ(listing_page_length(), 55);
  EXPECT_EQ(listing_width(), 132);
}

TEST_F(ListingPage, SimplePageCheckHeadersShareTheCounter) {
  int32_t& unit = file_.unit();
  // The counter is raised before it is printed, so a start at 6 gives pages 7, 8 and 9 here and 10
  // from Checkforfullpage.
  settings_.counter_ = 6;
  EXPECT_TRUE(cprint_page_check(unit, true, cs("Loop Table")));
  set_unit_name("");
  EXPECT_TRUE(cprint_page_check(unit, true, cs("Loop Table")));
  settings_.width_ = 80;
  set_unit_name("sieve");
  EXPECT_TRUE(cprint_page_check(unit, true, cs("Optimization Summary")));
  EXPECT_TRUE(Checkforfullpage(unit, true, false, cs("--no--")));
  EXPECT_EQ(settings_.counter_, 10);
  const std::string expected =
      // Wide: title and version reach column 64, so the unit name starts a second line.
      "\f\n" + line_at({{2, title40_version()}}) + "\n" +
      line_at({{51, "sieve"}, {75, "Loop Table"}, {96, date_time()}, {123, page_text(7)}}) + "\n\n" +
      "\f\n" + line_at({{2, title40_version()}, {75, "Loop Table"}, {96, date_time()}, {123, page_text(8)}}) +
      "\n\n" +
      // Narrow.
      "\f\n" + line_at({{2, title40_version()}}) + "\n" + line_at({{51, "sieve"}}) + "\n" +
      line_at({{2, "Optimization Summary"}}) + "\n" + line_at({{23, date_time()}, {50, page_text(9)}}) + "\n\n";
  const std::string text = file_.text();
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  // The other tests cover this header's layout, so its page number is enough to show that both
  // checks count together.
  EXPECT_NE(text.find(page_text(10)), std::string::npos);
}

}  // namespace
}  // namespace lor::test
