// Loop table: records and entries of source loops (a split loop, a serial loop inside a concurrent
// one), the messages distributed to them, merged line ranges with their files, the heading, the
// legend, the narrow width, and the internal errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c_layer/cpdata.hpp"
#include "foundation/heap.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "ir/operator_tables.hpp"
#include "options/option_resolution.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint.hpp"
#include "output/listing_test_support.hpp"
#include "output/loop_table.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

constexpr int32_t concurrent_note = 260405;     // C: "Call is assumed to be concurrent."
constexpr int32_t not_concurrent_note = 270321;  // NC: "Too little concurrentizable code."
constexpr int32_t scalar_note = 160175;          // SO: "Loop partially unrolled to improve scalar performance."
constexpr int32_t optimized_note = 80150;        // OPT: "Only last value of this variable is assigned."
constexpr int32_t warning_note = 20;             // W: not a class of the table

std::string code(int32_t cls) {
  const counted_string c = notation_class_code(cls);
  return padded(std::string(c.addr, static_cast<std::size_t>(c.length())), 3);
}
// A message line of the wide table: at column 17 the line, the class code and the text.
std::string message_line(int32_t line, int32_t number) {
  const std::string where = line != 0 ? "Line:" + std::to_string(line) + "  " : "";
  return line_at({{17, where + code(number / 10000) + "  " + text_of(number)}});
}

std::string heading() {
  return joined({listing_text(294), "", line_at({{56, "Nest"}}),
                 line_at({{1, "Loop"}, {17, "Message"}, {55, "Level"}, {65, "Contains Lines"}}), std::string(78, '=')});
}
std::string loop_table_header(int page, const std::string& unit_name) {
  return "\f\n" + line_at({{2, title40_version()}}) + "\n" +
         line_at({{51, unit_name}, {75, "Loop Table"}, {96, date_time()}, {123, page_text(page)}}) + "\n\n";
}
std::string legend(const std::vector<int32_t>& classes) {
  std::string s = "\n\n" + listing_text(68) + "\n";
  for (int32_t cls : classes) {
    const counted_string name = notation_class_name(cls);
    s += line_at({{3, code(cls)}, {12, std::string(name.addr, static_cast<std::size_t>(name.length()))}}) + "\n";
  }
  return s;
}
std::string record_line(const std::string& label, int depth, const std::string& ranges) {
  const std::string d = std::to_string(depth);
  return line_at({{1, label}, {55, std::string(4 - d.size(), ' ') + d}, {65, ranges}});
}
std::string entry_line(int number, const std::string& text, int level, const std::string& ranges) {
  const std::string n = std::to_string(number);
  const std::string l = std::to_string(level);
  return line_at({{2, std::string(4 - n.size(), ' ') + n + "."},
                  {8, text},
                  {55, std::string(4 - l.size(), ' ') + l},
                  {65, ranges}});
}

class LoopTable : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    set_unit_name("sieve");
    srcline_clear();
    srcline_add(0, 0, cs("main.c"));
  }
  // The table of the current unit, as kernel control builds and prints it.
  std::string table(bool no_loops_transformed = false) {
    Lqqmrk();
    loop_table_init();
    loop_table_begin();
    loop_table_build();
    loop_table_print(file_.unit(), cs("--none--"), cs("--none--"), cs("--none--"), 1, 1,
                         no_loops_transformed ? 1 : 0);
    loop_table_free();
    loop_table_end();
    loop_table_clear_initialised();
    heap_release();
    return file_.text();
  }
  listing_settings settings_;
  listing_file file_;
};

TEST_F(LoopTable, SerialLoopInsideAConcurrentOne) {
  ir_unit u = build_unit(
      "@outer do i = 1, n\n"
      "  x = 1\n"
      "  @inner do j = 1, n\n"
      "    @body y = 2\n"
      "  enddo\n"
      "enddo\n"
      "@after z = 3\n",
      builder_options{block_kind_wrapped_loop});
  u["outer"]->stmt_marks |= 1u << 26;
  msg_report_stmt(concurrent_note, u["outer"]);
  msg_report_stmt(not_concurrent_note, u["body"]);  // a reason inside a parallel loop: left out
  msg_report_stmt(scalar_note, u["body"]);
  msg_report_stmt(warning_note, u["body"]);          // not a class of the table
  msg_report_stmt(optimized_note, u["after"]);       // in no loop: listed first
  const std::string expected =
      loop_table_header(1, "sieve") + heading() + message_line(7, optimized_note) + "\n" + " \n" +
      record_line("for i", 1, "1-6 \"main.c\"") + "\n" + entry_line(1, "Concurrent", 1, "1-6 \"main.c\"") + "\n" +
      message_line(1, concurrent_note) + "\n" + " \n" + record_line("for j", 2, "3-5 \"main.c\"") + "\n" +
      entry_line(1, "Scalar", 2, "3-5 \"main.c\"") + "\n" +
      line_at({{17, code(27) + "  Already in a parallel loop."}}) + "\n" + message_line(4, scalar_note) + "\n" + legend({8, 16, 26, 27});
  EXPECT_EQ(table(), expected);
}

TEST_F(LoopTable, SplitLoopHasTwoNumberedEntries) {
  ir_unit u = build_unit(
      "@first do i = 1, n\n"
      "  x = 1\n"
      "enddo\n"
      "@second do i = 1, n\n"
      "  y = 2\n"
      "enddo\n",
      builder_options{block_kind_wrapped_loop});
  // Distribution made the two loops of one source loop: both blocks name the first record.
  original_loop_record* o = u.loops["first"]->orig_loop;
  o->origloop_end_line = 6;
  o->origloop_next = nullptr;
  u.loops["second"]->orig_loop = o;
  u["first"]->stmt_marks |= 1u << 11;
  u["second"]->stmt_marks |= (1u << 11) | (1u << 26);
  const std::string expected = loop_table_header(1, "sieve") + heading() + " \n" +
                               record_line("for i", 1, "1-6 \"main.c\"") + "\n" +
                               line_at({{17, listing_text(19)}}) + "\n" +
                               entry_line(1, "Vector", 1, "1-3 \"main.c\"") + "\n" +
                               entry_line(2, "Vector & Concurrent", 1, "4-6 \"main.c\"") + "\n";
  EXPECT_EQ(table(), expected);
}

TEST_F(LoopTable, LineRangesOfTwoFilesAndOfGaps) {
  ir_unit u = build_unit(
      "x = 0\n"
      "@loop do i = 1, n\n"
      "  x = 1\n"
      "  x = 2\n"
      "# lines 5 and 6 hold no statement\n"
      "\n"
      "  x = 3\n"
      "  x = 4\n"
      "enddo\n",
      builder_options{block_kind_wrapped_loop});
  // Lines from 8 on come from "inc.h" at 100.
  srcline_add(8, 92, cs("inc.h"));
  (void)u;
  const std::string expected = loop_table_header(1, "sieve") + heading() + " \n" +
                               record_line("for i", 1, "100-101 \"inc.h\", 2-7 \"main.c\"") + "\n" +
                               entry_line(1, "Scalar", 1, "100-101 \"inc.h\", 2-4, 7 \"main.c\"") + "\n";
  EXPECT_EQ(table(), expected);
}

TEST_F(LoopTable, RangesThatPassTheWidthContinueAtTheRangeColumn) {
  settings_.width_ = 80;  // 15 columns from column 65
  std::string text = "@loop do i = 1, n\n";
  for (int line = 2; line <= 16; ++line) text += line % 2 == 0 ? "  x = 1\n" : "\n";
  text += "enddo\n";
  build_unit(text, builder_options{block_kind_wrapped_loop});
  const std::string listing = table();
  const std::string entry = line_at({{2, "   1."}, {8, "Scalar"}, {55, "   1"}, {65, "1-2, 4, 6, 8, "}}) + "\n" +
                            line_at({{65, "10, 12, 14, "}}) + "\n" + line_at({{65, "16-17 \"main.c\""}}) + "\n";
  EXPECT_NE(listing.find(entry), std::string::npos) << listing;
}

TEST_F(LoopTable, NarrowWidthWritesNoClassCodesAndNoLegend) {
  settings_.width_ = 80;
  ir_unit u = build_unit("@loop do i = 1, n\n  @body x = 1\nenddo\n", builder_options{block_kind_wrapped_loop});
  msg_report_stmt(scalar_note, u["body"]);
  msg_report_stmt(scalar_note, u["body"]);  // the same message twice on one line: listed once
  const std::string listing = table();
  EXPECT_NE(listing.find("\n" + line_at({{17, "Line:2  " + text_of(scalar_note)}}) + "\n"), std::string::npos)
      << listing;
  EXPECT_EQ(listing.find(text_of(scalar_note)), listing.rfind(text_of(scalar_note)));
  EXPECT_EQ(listing.find(listing_text(68)), std::string::npos);
}

// Under concurrentization a serial loop whose lines name no reason shows its record's concurrent
// reason with its parameter; a for loop without one the engine's fallback; a loop whose lines
// already name one (a data dependence), a concurrent one and the loops inside it nothing more.
// (Without concurrentization the table adds none: the listing golden files.)
TEST_F(LoopTable, SerialLoopsWithoutAReasonShowTheirRecordsReasonUnderConcurrentization) {
  constexpr int32_t dependence_note = 140201;    // DD: "Data dependence involving this line ..."
  constexpr int32_t operation_reason = 90448;     // NO: "A non-parallelizable operation (#1) was found."
  constexpr int32_t scalar_best_reason = 90428;   // NO: "Scalar mode determined best."
  ir_unit u = build_unit(
      "@a do i = 1, n\n"
      "  @b do j = 1, n\n"
      "    @c y = 2\n"
      "  enddo\n"
      "enddo\n"
      "@d do k = 1, n\n"
      "  @e z = 3\n"
      "enddo\n"
      "@f do m = 1, n\n"
      "  @g do l = 1, n\n"
      "    w = 4\n"
      "  enddo\n"
      "enddo\n",
      builder_options{block_kind_wrapped_loop});
  u["a"]->block->orig_loop->concurrent_reason = 11;  // a non-parallelizable operation: +
  u["a"]->block->orig_loop->concurrent_reason_parameter = op_add;
  u["d"]->block->orig_loop->concurrent_reason = 23;
  msg_report_stmt(dependence_note, u["e"]);
  u["f"]->stmt_marks |= 1u << 26;
  std::uint8_t& concurrentize = option_cells.flag[resolution_cells::flag_concurrentize];
  const std::uint8_t saved = concurrentize;
  concurrentize = 1;
  const std::string listing = table();
  concurrentize = saved;
  auto has = [&](const std::string& text, const std::string& line) { return text.find("\n" + line + "\n") != std::string::npos; };
  const std::string plus = line_at({{17, "Line:1  " + code(9) + "  A non-parallelizable operation (+) was found."}});
  EXPECT_TRUE(has(listing, record_line("for i", 1, "1-5 \"main.c\"") + "\n" + plus)) << listing;
  EXPECT_TRUE(has(listing, record_line("for j", 2, "2-4 \"main.c\"") + "\n" + message_line(2, scalar_best_reason)))
      << listing;
  EXPECT_EQ(listing.find(text_of(scalar_best_reason)), listing.rfind(text_of(scalar_best_reason))) << listing;
  const std::string operation = text_of(operation_reason).substr(0, 20);
  EXPECT_EQ(listing.find(operation), listing.rfind(operation)) << listing;
}

TEST_F(LoopTable, NoLoopsTransformedShowsTheHeadingAndOneLine) {
  build_unit("@loop do i = 1, n\n  x = 1\nenddo\n", builder_options{block_kind_wrapped_loop});
  EXPECT_EQ(table(true), loop_table_header(1, "sieve") + heading() + listing_text(295) + "\n");
}

TEST_F(LoopTable, AUnitWithoutLoopsOrMessagesWritesNothing) {
  build_unit("x = 1\n");
  EXPECT_EQ(table(), "");
}

TEST_F(LoopTable, DeletedSourceLoopIsLeftOutWithItsInnerLoops) {
  ir_unit u = build_unit("@a do i = 1, n\n  @b do j = 1, n\n    x = 1\n  enddo\nenddo\n@c do k = 1, n\n  y = 1\nenddo\n",
                         builder_options{block_kind_wrapped_loop});
  u.loops["a"]->orig_loop->origloop_flags |= origloop_flag_block_deleted;
  Lqqmrk();
  loop_table_init();
  loop_table_begin();
  loop_table_build();
  const loop_table_record* r = loop_table_records();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->label, static_cast<std::size_t>(r->label_length)), "for k");
  EXPECT_EQ(r->next, nullptr);
  loop_table_free();
  loop_table_end();
  heap_release();
}

TEST(LoopTableUtilities, Digits) {
  EXPECT_EQ(loop_table_digits(0), 1);
  EXPECT_EQ(loop_table_digits(9), 1);
  EXPECT_EQ(loop_table_digits(10), 2);
  EXPECT_EQ(loop_table_digits(99999), 5);
  EXPECT_EQ(loop_table_digits(999999999), 9);
  EXPECT_EQ(loop_table_digits(1000000000), 10);
  EXPECT_EQ(loop_table_digits(2147483647), 10);
}

TEST_F(LoopTable, MergeMessagesAndAppendLineRanges) {
  build_unit("x = 1\n");
  Lqqmrk();
  loop_table_init();
  loop_table_line* lines = nullptr;
  for (int32_t line : {12, 10, 15, 11, 11}) loop_table_add_line(lines, line);
  loop_table_append_line_ranges(lines);
  EXPECT_EQ(fprint_line_current(), "10-12, 15 \"main.c\"");
  // Two messages on lines 10 and 15 merged into a list that holds line 12; only those within
  // lines 10..12 with `within`, and an equal message is skipped on request.
  auto message = [](int32_t line, const char* text, loop_table_file_name* file) {
    loop_table_message* m = nullptr;
    heap_allocate(m, sizeof(loop_table_message));
    std::memset(static_cast<void*>(m), 0, sizeof *m);
    m->line = line;
    m->file = file;
    m->length = static_cast<int32_t>(std::strlen(text));
    std::memcpy(m->text, text, static_cast<std::size_t>(m->length));
    return m;
  };
  loop_table_file_name* file = lines->file;
  loop_table_message* into = message(12, "b", file);
  loop_table_message* from = message(10, "a", file);
  from->next = message(15, "c", file);
  from->next->next = message(12, "b", file);
  loop_table_merge_messages(into, from, true, lines);
  std::string order;
  for (const loop_table_message* m = into; m != nullptr; m = m->next) order += std::to_string(m->line) + m->text[0] + " ";
  EXPECT_EQ(order, "10a 12b 15c ");
  loop_table_free();
  heap_release();
}

TEST_F(LoopTable, InternalErrorsStopTheRun) {
  build_unit("x = 1\n");
  expect_internal_error_in_ir("RPL_utilities not allocated", [] { loop_table_build(); });
  expect_internal_error_in_ir("notation not allocated", [] {
    notation_module_reset();
    loop_table_init();
  });
  expect_internal_error_in_ir("notation mode invalid", [] {
    notation_prepare(notation_mode_nothing);
    loop_table_init();
    loop_table_begin();
  });
  expect_internal_error_in_ir("duplicate message found", [] {
    loop_table_init();
    loop_table_message* a = nullptr;
    heap_allocate(a, sizeof(loop_table_message));
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    a->line = 3;
    a->length = 1;
    a->text[0] = 'x';
    loop_table_message* into = a;
    loop_table_merge_messages(into, a, false, nullptr);
  });
}

}  // namespace
}  // namespace lor::test
