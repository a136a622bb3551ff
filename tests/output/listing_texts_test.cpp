// The listing texts the sections name are in the catalogue, and the loop summary's 45 reason texts
// are those of the table, typos included.
#include <gtest/gtest.h>

#include <string>

#include "foundation/message_catalogue.hpp"
#include "output/listing_test_support.hpp"
#include "output/loop_summary.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {


// Texts are compared whole, so the leading blank of " Abbreviations Used" and the dashes around
// "Loop Table" count; changing a text in the catalogue means changing its row here too.
TEST(ListingTexts, EveryTextASectionNamesIsInTheCatalogue) {
  start_messages();
  struct named {
    int32_t number;
    const char* text;
  };
  const named texts[] = {
      {18, "Line:"}, {19, "Original loop split into sub-loops"}, {20, "Loop"}, {21, "Message"}, {22, "Nest"},
      {23, "Level"}, {24, "Contains Lines"}, {25, "Vector"}, {26, "Concurrent"}, {27, "Enhanced Scalar"},
      {28, "Scalar"}, {68, " Abbreviations Used"}, {102, "Source"}, {103, "Transformed"}, {104, "Page"},
      {195, "CALL SUMMARY TABLE"}, {196, "CROSS REFERENCE TABLE"}, {197, "Name"}, {198, "Type"}, {199, "Class"},
      {201, "Storage"}, {203, "Abbreviations used in Source Program References"},
      {204, "A = used as actual argument"}, {205, "D = Declared or Defined"},
      {206, "M = Contents may get modified"}, {207, "U = Its value is used"}, {208, "Optimization Summary"},
      {211, "loops vectorized"}, {212, "loops concurrentized"}, {213, "loops partially vectorized"},
      {216, "loops vector concurrentized"}, {263, "Compilation Statistics"},
      {264, "Compilation Statistics For the Routine #1"}, {265, "Cumulative Compilation Statistics"},
      {266, "Lines in Program Unit"}, {268, "Lines in Source File"}, {270, "Program Units in Source File"},
      {271, "CPU Time"}, {272, "Lines Per Minute"}, {274, "Symbol Cache File Writes"},
      {275, "Symbol Cache File Reads"}, {280, "Name Table File Writes"}, {281, "Name Table File Reads"},
      {282, "Subroutine Expansion File Writes"}, {283, "Subroutine Expansion File Reads"},
      {284, "Subroutine Expansion File Opens"}, {285, "Lines in Compile File"},
      {294, "--------------------------------  Loop Table  --------------------------------"},
      {295, "No loops were transformed, see the original listing for details."},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each wrong
  // text with its number.
  for (const named& t : texts) EXPECT_EQ(listing_text(t.number), t.text) << t.number;
}

TEST(ListingTexts, LoopSummaryReasonTable) {
  start_messages();
  struct reason {
    int32_t listing_text;  // 0: none
    const char* text;
  };
  // The row's position is the reason code: the first included row is code 0. A row inserted in the
  // middle of the table shifts the code of those after it.
  const reason reasons[] = {
#include "output/loop_summary_reasons.inc"
  };
  // This has to stop the test on failure, because the loop below indexes the table up to
  // loop_summary_reason_count and would read past a shorter one.
  ASSERT_EQ(sizeof reasons / sizeof reasons[0], static_cast<std::size_t>(loop_summary_reason_count));
  ASSERT_EQ(loop_summary_reason_count, 45);
  int32_t with_text = 0;
  for (int32_t code = 0; code < loop_summary_reason_count; ++code) {
    EXPECT_EQ(loop_summary_reason_listing_text(code), reasons[code].listing_text) << code;
    // A code without a text has just its 0 mapping checked; number 0 is not looked up in the
    // catalogue.
    if (reasons[code].listing_text == 0) continue;
    ++with_text;
    EXPECT_EQ(listing_text(reasons[code].listing_text), reasons[code].text) << code;
  }
  // With 45 codes and 40 texts, five codes map to 0.
  EXPECT_EQ(with_text, 40);
  // Codes run from 0 to 44, so 45 is the first one outside the table, and it must give 0 as a code
  // without a text does.
  EXPECT_EQ(loop_summary_reason_listing_text(45), 0);
}

}  // namespace
}  // namespace lor::test
