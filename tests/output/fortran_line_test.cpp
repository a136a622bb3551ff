/*
 * Drives the Fortran line buffer and checks the exact text that reaches its output units. The
 * fixture's run() resets the buffer, attaches temporary file units, lets a test's callback write,
 * then flushes and reads the files back. Tests that change the buffer's settings do so inside the
 * callback, because the reset comes first. Column arithmetic carries most expectations: six label
 * and continuation columns, then text up to column 72. The last test checks marker tables and
 * array helpers without any unit.
 */
#include "output/fortran/fprint_line.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "output/listing_page.hpp"
#include "printer_test_support.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

// std::getline drops each newline, and a newline at the very end adds no empty element, so the
// size equals the number of written lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line buffer writing to fresh file units in a print mode (2 by default: no margin), the
// last line flushed and put out; returns the text of each unit.
class FprintLine : public ::testing::Test {
 protected:
  // Needs at least one unit, since u[0] is the selected output; further units are added as copies.
  // The callback receives the unit numbers so that it can position a unit or write to it directly.
  template <class F> std::vector<std::string> run(F&& write, int32_t mode = 2, int32_t units = 1) {
    fprint_line_init();
    fprint_line_output_init();
    std::vector<int32_t> u;
    std::vector<std::string> paths;
    for (int32_t i = 0; i < units; ++i) {
      // files_ keeps counting across calls, so a test that calls run() repeatedly gets a new file
      // each time.
      paths.push_back(dir_.file("u" + std::to_string(++files_) + ".txt"));
      u.push_back(open_file_unit(paths.back()));
    }
    fprint_line_select_output(u[0], mode);
    for (int32_t i = 1; i < units; ++i) fprint_line_add_output(u[static_cast<std::size_t>(i)]);
    write(u);
    fprint_line_flush();
    std::vector<std::string> texts;
    for (int32_t i = 0; i < units; ++i) {
      // Flushing the buffer only hands the line to the unit, which may still hold it as pending;
      // it must be put out and the unit closed before the file is read.
      unit_flush_pending_line(u[static_cast<std::size_t>(i)]);
      unit_close(u[static_cast<std::size_t>(i)]);
      texts.push_back(read_file(paths[static_cast<std::size_t>(i)]));
    }
    return texts;
  }
  temp_dir dir_;
  int files_ = 0;
};

// From column 20 the 100 characters do not fit, so the whole text moves to a continuation line.
// That line spends 6 columns on the mark and 2 on blanks, leaving 72 - 8 = 64 characters. The
// other 36 follow directly after the next mark, giving 6 + 36 = 42.
TEST_F(FprintLine, HundredCharactersAfterColumnTwentyContinueTwiceWithEveryCharacterOnce) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += static_cast<char>('A' + i % 26);
  const auto out = run([&](auto&) {
    fprint_line_start_statement(cs(" "), true);
    fprint_line_append(cs("ABCDEFGHIJKLMN"));  // 20 columns used
    fprint_line_append(cs(text.c_str()));
  });
  const auto lines = lines_of(out[0]);
  ASSERT_EQ(lines.size(), 3u) << out[0];
  EXPECT_EQ(lines[0], "      ABCDEFGHIJKLMN");
  EXPECT_EQ(lines[1], "     X  " + text.substr(0, 64));
  EXPECT_EQ(lines[2], "     X" + text.substr(64));
  EXPECT_EQ(lines[1].size(), 72u);
  EXPECT_EQ(lines[2].size(), 42u);
}

TEST_F(FprintLine, LabelsBlankColumnsFullLineAndEmptyFlush) {
  const auto out = run([&](auto&) {
    fprint_line_start_statement(cs("10"), true);
    fprint_line_append(cs("X = 1"));
    fprint_line_flush();
    fprint_line_flush();  // empty: nothing
    fprint_line_start_statement(cs("   "), true);
    fprint_line_append(cs(std::string(66, 'a').c_str()));  // ends exactly at column 72
    EXPECT_EQ(fprint_line_column(), 72);
    // The line is already full, so this single character has to open a continuation line.
    fprint_line_append_char('b');
  });
  EXPECT_EQ(out[0], "   10 X = 1\n      " + std::string(66, 'a') + "\n     X  b\n");
}

TEST_F(FprintLine, NumberAndCharacterForms) {
  struct {
    std::function<void()> write;
    const char* expected;
  } cases[] = {
      {[] { fprint_line_append_integer(-42); }, "-42"},
      {[] { fprint_line_append_integer(INT_MIN); }, "-2147483648"},
      {[] { fprint_line_append_real(5, 17); }, "5."},
      {[] { fprint_line_append_real(5, 18); }, "5.D0"},
      {[] { fprint_line_append_real(5, 19); }, "5.Q0"},
      {[] { fprint_line_append_quoted(cs("'abc'")); }, "'abc'"},
      {[] { fprint_line_append_quoted(cs("'a\tb'")); }, "'a'//ACHAR(9)//'b'"},
      {[] { fprint_line_append_quoted(cs("'a\n'")); }, "'a'//ACHAR(10)"},
      {[] { fprint_line_append_quoted(cs("'\xE9'")); }, "ACHAR(233)"},
  };
  for (const auto& c : cases) {
    const auto out = run([&](auto&) {
      fprint_line_start_statement(cs(" "), true);
      c.write();
    });
    EXPECT_EQ(out[0], std::string("      ") + c.expected + "\n") << c.expected;
  }
  switch_block.quad_precision = 0;
  // No statement is started here, so the expected text lacks the six leading blanks.
  const auto out = run([&](auto&) { fprint_line_append_real(5, 19); });
  EXPECT_EQ(out[0], "5.\n");
}

TEST_F(FprintLine, PrintModesCutOnlyTheNarrowUnitAndMarginOutsidePrefixMode) {
  // Mode 5: both units receive the whole line, each line starts with the 29-column margin on unit 1.
  auto out = run(
      [&](const std::vector<int32_t>& u) {
        fprint_line_start_statement(cs(" "), true);
        unit_tab_to_column(u[1], 120);
        fprint_line_append(cs("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
      },
      5, 2);
  EXPECT_EQ(out[0], std::string(29, ' ') + "      ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
  EXPECT_EQ(out[1], std::string(119, ' ') + "      ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
  // Mode 2: the second unit's copy is cut to the room before the listing width (132).
  static const int32_t width = 132;
  listing_settings_view view;
  view.page_width = &width;
  listing_bind_settings(view);
  out = run(
      [&](const std::vector<int32_t>& u) {
        fprint_line_append(cs("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        // The tab comes after the append but before the flush, so the copy starts at column 125.
        // Columns 125 to 132 leave room for 8 characters, A to H, while the first unit still gets
        // all 26.
        unit_tab_to_column(u[1], 125);
        fprint_line_flush();
      },
      2, 2);
  EXPECT_EQ(out[0], "ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");
  EXPECT_EQ(out[1], std::string(124, ' ') + "ABCDEFGH\n");
}

TEST_F(FprintLine, OtherLineLengthsWriteEveryCharacterOnceWithinTheirWidth) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  // 100 checks that lines still end by column 72, and 5 that a very small width may yield lines of
  // up to 10 columns.
  for (int32_t width : {40, 72, 100, 5}) {
    switch_block.fortran_line_length = width;
    const auto out = run([&](auto&) {
      fprint_line_start_statement(cs(" "), true);
      fprint_line_append(cs(text.c_str()));
    });
    std::string joined;
    for (const std::string& line : lines_of(out[0])) {
      EXPECT_LE(line.size(), 72u) << width;
      if (width < 72) {
        EXPECT_LE(static_cast<int32_t>(line.size()), std::max(width, 10)) << width;
      }
      for (char c : line) {
        // Blanks and the mark X belong to the layout; the text is all lower case, so dropping them
        // loses none of its characters.
        if (c != ' ' && c != 'X') joined += c;
      }
    }
    std::string expected;
    for (char c : text) {
      if (c != 'X') expected += c;
    }
    EXPECT_EQ(joined, expected) << width;
  }
}

TEST_F(FprintLine, ContinuationStyleAndUnitPathWithColumnMarkers) {
  // Continuation style: an overflowing text at most half way along stays and is split.
  auto out = run([&](auto&) {
    fprint_line_fields& f = fprint_line_settings();
    // Seven bytes are copied without a terminator; the length is set separately. The first line
    // takes 6 + 66 = 72 columns, and the remaining 14 characters follow the prefix and one more
    // blank.
    std::memcpy(f.continuation_text, "C$PAR& ", 7);
    f.continuation_length = 7;
    f.continuation_style = true;
    fprint_line_append(cs("C$PAR "));
    fprint_line_append(cs(std::string(80, 'x').c_str()));
  });
  EXPECT_EQ(out[0], "C$PAR " + std::string(66, 'x') + "\nC$PAR&  " + std::string(14, 'x') + "\n");
  // With a unit, the line goes to it when full and goes on under the marker of kind 4.
  column_marker_init();
  out = run([&](const std::vector<int32_t>& u) {
    fprint_line_append(cs(std::string(100, 'y').c_str()), fprint_context{u[0], 4});
  });
  EXPECT_EQ(out[0], std::string(72, 'y') + "\n--  " + std::string(28, 'y') + "\n");
}

TEST_F(FprintLine, SequenceFieldAfterTheLineAndCommentLines) {
  const auto out = run([&](const std::vector<int32_t>& u) {
    fprint_line_fields& f = fprint_line_settings();
    f.sequence_numbering = true;
    f.next_sequence_number = 12;
    fprint_line_start_statement(cs(" "), true);
    fprint_line_append(cs("X = 1"));
    fprint_line_flush();
    // The flush comes first so that the field lands behind the finished line: 11 characters and 61
    // blanks fill 72 columns, and the number 12 is padded to five digits.
    fprint_line_write_sequence(u[0]);
    fprint_line_comment_line(cs("a"), cs("b"), cs("c"), 1);
  });
  EXPECT_EQ(out[0], "      X = 1" + std::string(61, ' ') + "L$$00012\nC     a b c\n");
}

TEST(FprintLineTables, ColumnMarkersAndArrayRoutines) {
  EXPECT_EQ(column_marker_length(1), 0);  // not built yet
  column_marker_ensure();
  const int32_t lengths[] = {0, 5, 0, 2, 4};
  for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(column_marker_length(k), lengths[k]);
  EXPECT_EQ(std::string(column_marker_text(1).addr, 6), "     X");
  EXPECT_EQ(std::string(column_marker_text(4).addr, 4), "--  ");
  column_marker_reset();
  EXPECT_EQ(column_marker_length(4), 0);

  int32_t a[9] = {1, 2, 3, 0, 0, 0, 0, 0, 0};
  array_replicate_first_row(a, 3, 3);
  EXPECT_EQ(std::vector<int32_t>(a, a + 9), (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
  // Only the first element of each group of three changes, at indexes 0, 3 and 6.
  array_fill_strided(a, 3, 3, 7);
  EXPECT_EQ(std::vector<int32_t>(a, a + 9), (std::vector<int32_t>{7, 2, 3, 7, 2, 3, 7, 2, 3}));
}

}  // namespace
}  // namespace lor::test
