/*
 * Checks how the C printer starts, fills, breaks and writes its output lines. A typical test sets
 * printer state such as the indentation level, starts a line, appends texts, flushes it and
 * compares the file read back with the expected text. That state lives outside the fixture, so it
 * is reset and initialised before each test. A line's newline is written when the next line
 * starts, not at the flush, so the file is read only after one more line has been started and the
 * unit closed. Expected texts are worked out in columns: four blanks per level and, unless a test
 * selects another width, 130 columns per line.
 */
#include "output/cprint_output.hpp"
#include "printer_test_support.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// The printer set up as the unit printer leaves it: one file unit of width 130, level 0.
class CprintOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    units_reset(true);
    cprint_output_module_reset();
    cprint_module_init();
    cprint_util_module_init();
    path_ = dir_.file("out.c");
    unit_ = open_file_unit(path_);
    // Unit number 0 means the open failed; a fatal failure in SetUp keeps the test body from
    // running without a file.
    ASSERT_NE(unit_, 0);
    cprint_select_output(unit_, cprint_statement_width, false);
  }
  void TearDown() override { units_reset(false); }

  // One statement: a new line with the label, the texts, and the flush.
  static void statement(const char* label, const std::vector<std::string>& texts) {
    cprint_new_line(cs(label), true);
    for (const std::string& t : texts) cprint_append(cs(t.data(), static_cast<int32_t>(t.size())));
    cprint_flush_line();
  }
  // The file's text once the unit's last line has been ended.
  std::string text() {
    // Starting an empty line writes the newline still owed to the last statement; closing the unit
    // straight away would leave it out of the expected text.
    cprint_new_line(cs(""), true);
    unit_close(unit_);
    return read_file(path_);
  }

  temp_dir dir_;
  std::string path_;
  int32_t unit_ = 0;
};

TEST_F(CprintOutput, InitialStateAfterTheInitialisers) {
  // Run again because SetUp has already selected the file unit and its width; the checks below
  // need the defaults, one slot on unit_output with width 80.
  cprint_output_module_reset();
  cprint_module_init();
  cprint_util_module_init();
  EXPECT_TRUE(cprint_module_initialised());
  EXPECT_TRUE(cprint_util_module_initialised());
  EXPECT_EQ(cprint_unit_count(), 1);
  EXPECT_EQ(cprint_output_unit(1), unit_output);
  EXPECT_EQ(cprint_width(), 80);
  EXPECT_EQ(cprint_line_length(), 0);
  EXPECT_EQ(cprint_indent_level(), 0);
  EXPECT_FALSE(cprint_pragma_mode());
  EXPECT_FALSE(cprint_trace_mode());
  EXPECT_TRUE(cprint_operator_spacing());
  EXPECT_FALSE(cprint_trace_block_numbers());
  EXPECT_STREQ(cprint_digit_table(), "0123456789ABCDEF");
  cprint_module_set_initialised(false);
  cprint_util_module_set_initialised(false);
  EXPECT_FALSE(cprint_module_initialised());
  EXPECT_FALSE(cprint_util_module_initialised());
}

struct label_case {
  const char* label;
  int32_t level;
  std::string expected;
};

TEST_F(CprintOutput, LabelAndIndentationStartTheLine) {
  const label_case cases[] = {
      {"L10", 2, "L10:    x;\n"},           // text at column 9
      {"LONGLABEL1", 1, "LONGLABEL1:  x;\n"},  // right after the colon and two blanks
      {"", 2, "        x;\n"},
      {"   ", 1, "    x;\n"},
      {"L7      ", 0, "L7:  x;\n"},  // a blank-padded label field loses its padding
      {"", 25, repeat(' ', 80) + "x;\n"},  // no deeper than 20 levels
  };
  std::string expected;
  for (const label_case& c : cases) {
    // The level must be set before the line is started, since cprint_new_line lays out the label
    // and the blanks from it.
    cprint_indent_level() = c.level;
    statement(c.label, {"x;"});
    expected += c.expected;
  }
  EXPECT_EQ(text(), expected);
}

TEST_F(CprintOutput, OverflowStartsAContinuationLineOneStepDeeper) {
  // 125 + 10 columns pass 130, so the second text moves whole to a continuation line, four blanks
  // deeper than the level of the statement.
  statement("", {repeat('a', 125), "bbbbbbbbbb"});
  cprint_indent_level() = 1;
  statement("", {repeat('c', 121), "dddddddddd"});
  cprint_indent_level() = 30;
  // Level 30 is held at 20, so the line starts with 80 blanks; 80 + 47 + 4 = 131 is one column too
  // many. The continuation step is added after the limit, which gives 84 blanks.
  statement("", {repeat('e', 47), "ffff"});
  EXPECT_EQ(text(), repeat('a', 125) + "\n    bbbbbbbbbb\n" +               //
                        "    " + repeat('c', 121) + "\n        dddddddddd\n" +  //
                        repeat(' ', 80) + repeat('e', 47) + "\n" + repeat(' ', 84) + "ffff\n");
}

TEST_F(CprintOutput, PragmaModeEndsABrokenLineWithABackslash) {
  cprint_pragma_mode() = true;
  // 8 + 117 columns leave room for 5, and the last text needs 9. The next line shows five blanks:
  // four of indentation and the text's own leading one.
  statement("", {"#pragma ", repeat('p', 117), " x(1,2,3)"});
  EXPECT_EQ(text(), "#pragma " + repeat('p', 117) + "\\\n     x(1,2,3)\n");
}

TEST_F(CprintOutput, AppendCharBreaksAFullLine) {
  // Exactly 130 columns still fit; only the 131st character forces a break, as the semicolon below
  // shows.
  statement("", {repeat('a', 130)});
  cprint_new_line(cs(""), true);
  cprint_append(cs(repeat('b', 130).c_str()));
  cprint_append_char(';');
  cprint_flush_line();
  EXPECT_EQ(text(), repeat('a', 130) + "\n" + repeat('b', 130) + "\n    ;\n");
}

TEST_F(CprintOutput, LongTokenIsSplicedOverLines) {
  std::string literal = "\"" + repeat('s', 298) + "\"";
  // The literal of 300 characters fits on no line. It first moves to a continuation line, where
  // 126 characters follow the four blanks, then 130 go on the next line and 44 on the last. The
  // spliced lines start at column 1 because indentation there would become part of the literal.
  // The backslash stands one column beyond the width.
  statement("", {repeat('x', 20), literal});
  EXPECT_EQ(text(), repeat('x', 20) + "\n    " + literal.substr(0, 126) + "\\\n" + literal.substr(126, 130) +
                        "\\\n" + literal.substr(256) + "\n");
}

TEST_F(CprintOutput, SplicedPieceNeverEndsWithAnOddRunOfBackslashes) {
  // Columns 5..130 take 126 characters; the 126th is a lone backslash, so it moves on.
  std::string odd = repeat('s', 125) + "\\n" + repeat('t', 50);
  statement("", {repeat('x', 20), odd});
  // Two backslashes at the end of the piece stay where they are.
  std::string even = repeat('s', 124) + "\\\\" + repeat('t', 50);
  statement("", {repeat('x', 20), even});
  // A run of three: the third moves on with what follows.
  std::string three = repeat('s', 123) + "\\\\\\n" + repeat('t', 50);
  statement("", {repeat('x', 20), three});
  // In each splice the last backslash before the newline is the one added by the printer; those
  // ahead of it belong to the text and are even in number, so no escape pair is split.
  EXPECT_EQ(text(), repeat('x', 20) + "\n    " + repeat('s', 125) + "\\\n\\n" + repeat('t', 50) + "\n" +
                        repeat('x', 20) + "\n    " + repeat('s', 124) + "\\\\\\\n" + repeat('t', 50) + "\n" +
                        repeat('x', 20) + "\n    " + repeat('s', 123) + "\\\\\\\n\\n" + repeat('t', 50) + "\n");
}

TEST_F(CprintOutput, TextTooLongForAFreshLinePutsOutTheIndentationFirst) {
  cprint_indent_level() = 1;
  std::string literal = repeat('q', 200);
  // The line holds only its four blanks when the text arrives, yet it is ended like a filled one.
  // The text then starts at column 9, which leaves 130 - 8 = 122 characters for the first piece
  // and 78 for the second.
  statement("", {literal});
  EXPECT_EQ(text(), "    \n        " + literal.substr(0, 122) + "\\\n" + literal.substr(122) + "\n");
}

TEST_F(CprintOutput, LabelLongerThanTheLineIsSplicedNotOverrun) {
  cprint_select_output(unit_, 20, false);
  std::string label = repeat('L', 30);
  statement(label.c_str(), {"x;"});
  const std::string out = text();
  // Every line fits the width and its backslash; joining the splices gives the label back.
  std::string joined;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    std::string line = out.substr(start, end - start);
    // 20 columns of text plus the splice backslash, which does not count towards the width.
    EXPECT_LE(line.size(), 21u) << line;
    if (!line.empty() && line.back() == '\\') {
      line.pop_back();
      joined += line;
    } else {
      joined += line + "\n";
    }
    start = end + 1;
  }
  // Comparing from the first L leaves out any blanks or line ends written ahead of the label.
  EXPECT_EQ(joined.substr(joined.find('L')), label + ":  x;\n");
}

TEST_F(CprintOutput, UnindentTakesBlankColumnsOff) {
  cprint_indent_level() = 2;
  // This line and the next one are never flushed; each is dropped when the following
  // cprint_new_line starts over, so only the last line reaches the file.
  cprint_new_line(cs(""), false);
  cprint_unindent_line(1);
  EXPECT_EQ(cprint_line_length(), 4);
  cprint_indent_level() = 2;
  cprint_new_line(cs("L1"), false);
  cprint_unindent_line(1);
  EXPECT_EQ(cprint_line_length(), 4);
  EXPECT_EQ(std::string(cprint_line(), 4), "L1: ");
  cprint_indent_level() = 0;
  cprint_new_line(cs("L10"), false);  // "L10:  "
  cprint_unindent_line(1);             // stops after the colon
  // A full step would take 6 columns down to 2 and cut into the label; the length stops at 5, the
  // colon and one blank kept.
  EXPECT_EQ(cprint_line_length(), 5);
  // A negative count adds steps: 5 + 2 * 4 = 13.
  cprint_unindent_line(-2);
  EXPECT_EQ(cprint_line_length(), 13);
  cprint_append(cs("case 1:"));
  cprint_flush_line();
  EXPECT_EQ(text(), "L10:         case 1:\n");
}

TEST_F(CprintOutput, SetLineLengthZeroDiscardsTheLine) {
  cprint_indent_level() = 1;
  cprint_new_line(cs("L5"), true);
  cprint_set_line_length(0);
  cprint_new_line(cs(""), false);
  cprint_append(cs("y;"));
  cprint_flush_line();
  EXPECT_EQ(text(), "    y;\n");
}

TEST_F(CprintOutput, IntegersAndWholeReals) {
  cprint_new_line(cs(""), true);
  // INT32_MIN has no positive counterpart in int32_t, so its digits cannot be had by simply
  // negating the value.
  const int32_t integers[] = {0, 42, -7, INT32_MAX, INT32_MIN};
  for (int32_t v : integers) {
    cprint_append_integer(v);
    cprint_append_char(' ');
  }
  cprint_flush_line();
  cprint_new_line(cs(""), true);
  cprint_append_whole_real(3, {}, 17);
  cprint_append_char(' ');
  cprint_append_whole_real(3, {}, 18);
  cprint_append_char(' ');
  cprint_append_whole_real(-2, {}, 19);
  cprint_append_char(' ');
  cprint_append_whole_real(5, {}, 4);
  cprint_append_char(' ');
  // The last argument picks the form of the constant, and ansi_mode changes it for 17, from 3.e0
  // to 3.0F, while 18 keeps the e0 form. The switch is global, so it is set back below.
  switch_block.ansi_mode = 1;
  cprint_append_whole_real(3, {}, 17);
  cprint_append_char(' ');
  cprint_append_whole_real(INT32_MIN, {}, 18);
  switch_block.ansi_mode = 0;
  cprint_flush_line();
  EXPECT_EQ(text(),
            "0 42 -7 2147483647 -2147483648 \n"
            "3.e0 3.e0 -2.0L 5. 3.0F -2147483648.e0\n");
}

TEST_F(CprintOutput, WholeRealIsNeverBrokenInside) {
  cprint_new_line(cs(""), true);
  cprint_append(cs(repeat('a', 128).c_str()));
  // Two columns are left and 3.e0 needs four, so the constant moves on as one piece.
  cprint_append_whole_real(3, {}, 18);
  cprint_flush_line();
  EXPECT_EQ(text(), repeat('a', 128) + "\n    3.e0\n");
}

TEST_F(CprintOutput, OnlyNonEmptyLinesAreCounted) {
  cprint_output_line_count() = -1;
  cprint_flush_line();
  EXPECT_EQ(cprint_output_line_count(), -1);
  statement("", {"a;"});
  cprint_new_line(cs(""), true);
  cprint_flush_line();  // an empty line at level 0
  EXPECT_EQ(cprint_output_line_count(), 0);
  // At level 0 the line left behind is empty and not counted. The continuation line takes 126
  // characters and the spliced one 14, so the count goes from 0 to 2.
  statement("", {repeat('b', 140)});  // two lines
  EXPECT_EQ(cprint_output_line_count(), 2);
}

TEST_F(CprintOutput, TracePrefixGivesLineStatementAndBlockNumbers) {
  start_ir();  // restarts the unit table too: the file unit is opened again
  unit_ = open_file_unit(path_);
  ir_unit u = build_unit("@s x = 1\n");
  statement_record* s = u["s"];
  const int32_t stmt_number = stmt_ptr_to_num(s, true);
  const int32_t block_number = block_ptr_to_num(s->block, true);
  ASSERT_GT(stmt_number, 0);
  ASSERT_GT(block_number, 0);
  cprint_select_output(unit_, cprint_trace_width, false);
  cprint_trace_mode() = true;
  cprint_trace_statement() = s;
  s->line = 12;
  statement("", {"x = 1;"});
  s->line = 0;
  statement("", {"y;"});
  s->block = nullptr;
  statement("", {"z;"});
  cprint_trace_statement() = nullptr;
  statement("", {"w;"});
  cprint_trace_mode() = false;
  // Ten digits and the terminator: enough for a positive int32_t, which the assertions above
  // ensure.
  char stmt_field[11];
  char block_field[11];
  std::snprintf(stmt_field, sizeof stmt_field, "%10d", static_cast<int>(stmt_number));
  std::snprintf(block_field, sizeof block_field, "%10d", static_cast<int>(block_number));
  const std::string s10 = stmt_field;
  const std::string b10 = block_field;
  // The prefix is 5 columns for the line and 10 each for statement and block. A line number of 0
  // and a null block leave their fields blank; without a trace statement only a single 0 closes
  // the prefix.
  EXPECT_EQ(text(), "   12" + s10 + b10 + "    x = 1;\n" +        //
                        "     " + s10 + b10 + "    y;\n" +         //
                        "     " + s10 + "          " + "    z;\n" +  //
                        "                        0    w;\n");
}

TEST_F(CprintOutput, PushedUnitReceivesEveryLine) {
  const std::string second_path = dir_.file("second.c");
  int32_t second = open_file_unit(second_path);
  EXPECT_EQ(cprint_push_output(second, 130), 2);
  EXPECT_EQ(cprint_push_output(second, 130), 2);  // the stack holds two units
  EXPECT_EQ(cprint_output_width(2), 130);
  statement("", {"a = 1;"});
  statement("", {"b = 2;"});
  // text() also starts the line that ends the last one on the second unit, so that unit must stay
  // open until afterwards.
  const std::string first = text();
  unit_close(second);
  EXPECT_EQ(first, "a = 1;\nb = 2;\n");
  EXPECT_EQ(read_file(second_path), "a = 1;\nb = 2;\n");
}

TEST_F(CprintOutput, CopyUnitFillsASlot) {
  // Slots count from 1. Filling slot 2 does not raise the unit count, so the slot is stored but
  // not yet in use.
  cprint_copy_unit(7, 2);
  EXPECT_EQ(cprint_output_unit(2), 7);
  EXPECT_EQ(cprint_unit_count(), 1);
  cprint_copy_unit(9, 3);  // no such slot
  EXPECT_EQ(cprint_output_unit(1), unit_);
}

TEST_F(CprintOutput, CommentLineNeedsThreeTexts) {
  statement("", {"a;"});
  cprint_comment_line(cs("one"), cs("two"), cs("three"), 1);
  // A blank middle text suppresses the whole comment, so just one comment line appears.
  cprint_comment_line(cs("one"), cs("  "), cs("three"), 1);
  statement("", {"b;"});
  EXPECT_EQ(text(), "a;\n/* one two three */\nb;\n");
}

TEST_F(CprintOutput, UnitDirectedTextContinuesUnderTheColumnMarker) {
  cprint_select_output(unit_, 20, false);
  cprint_new_line(cs(""), true);
  const cprint_context to_unit{unit_, 4};
  // Text directed to a unit is cut at the width without a backslash. Later lines begin with the
  // marker padded to column 4, so the 40 digits split into 20, 16 and 4, and the exclamation mark
  // joins the last line.
  cprint_append(cs("0123456789012345678901234567890123456789"), to_unit);
  cprint_append_char('!', to_unit);
  cprint_flush_line(unit_);
  EXPECT_EQ(text(), "01234567890123456789\n--  0123456789012345\n--  6789!\n");
}

TEST_F(CprintOutput, ClearedNewlineFlagJoinsLines) {
  // With the flag cleared, starting b writes no newline after a; once it is set again, starting c
  // ends the joined line.
  unit_clear_newline_flag(unit_);
  EXPECT_EQ(unit_get_newline_flag(unit_), 0);
  statement("", {"a"});
  statement("", {"b"});
  unit_set_newline_flag(unit_);
  statement("", {"c"});
  EXPECT_EQ(text(), "ab\nc\n");
  unit_clear_newline_flag(unit_designator::standard(6));
  EXPECT_EQ(unit_get_newline_flag(unit_designator::standard(6)), 0);
  unit_set_newline_flag(unit_designator::standard(6));
}

TEST_F(CprintOutput, SelectOutputKeepsTheWidthWithinTheLine) {
  cprint_select_output(unit_, 500, true);
  EXPECT_EQ(cprint_width(), cprint_max_width);
  EXPECT_EQ(cprint_trace_statement(), nullptr);
  cprint_select_output(unit_, 0, false);
  EXPECT_EQ(cprint_width(), 2);
  // After one blank there is room for a single backslash, an odd run, so the first piece is empty.
  // The next lines start at column 1 and take two, two and one. Width 2 is the least that holds a
  // pair, which is what lets the splicing move forward.
  statement("", {"\\\\\\\\\\"});  // five backslashes at width 2 still end
  EXPECT_EQ(text(), " \\\n\\\\\\\n\\\\\\\n\\\n");
}

}  // namespace
}  // namespace lor::test
