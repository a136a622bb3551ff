// Listing notes: storing each message once, ordering by line and column, column letters, footnotes,
// the mark text of class codes, the legend, trial steps and deleted statements.
#include "messages/notation.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/heap.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

// Stores reports on the statements of a three-statement unit and checks what the listing reads
// back. A report number is class times 10000 plus identifier, so 230013 is class 23, identifier
// 13. Tests report first, then call notation_prepare for lines or statements, then
// notation_for_line, which also sets where notation_next_for_line starts its walk; a record with
// identifier 0 ends that walk. The store is global state, so the fixture starts it anew, and some
// tests call SetUp again halfway to empty it.
constexpr int32_t warning = 12;     // class 0, column-marked
constexpr int32_t warning2 = 13;
constexpr int32_t info = 230012;    // class 23, listed as a footnote
constexpr int32_t info2 = 230013;

// Passes -1 as the line, so the note takes the line of its statement, and gives no parameters and
// no symbol.
void report_at(int32_t number, statement_record* s, int32_t column) {
  report_to_user(number, s, -1, column, msg_no_param(), msg_no_param(), 0);
}

int32_t num(const statement_record* s) { return stmt_ptr_to_num(s, true); }

class Notation : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    u = test::build_unit("@x x = 1\n@y y = 2\n@z z = 3");
    marker.assign(80, ' ');
  }
  // The notes of line or statement n, with the marker line.
  notation_line_note notes(int32_t n) {
    notation_line_note note;
    bool flag = false;
    notation_for_line(note, n, marker.data(), static_cast<int32_t>(marker.size()), flag);
    return note;
  }
  std::string mark(const notation_line_note& note) const { return std::string(note.mark.c, notation_mark_length); }
  test::ir_unit u;
  std::string marker;
};

TEST_F(Notation, AMessageIsStoredOnceAndListedOncePerPlace) {
  report_at(info, u["y"], 5);
  report_at(info, u["y"], 5);
  report_at(info2, u["y"], 5);
  // Two messages but three occurrences: the repeated report at column 5 adds an occurrence without
  // adding a message. The listing drops that repeat, so only two notes come out below.
  EXPECT_EQ(notation_message_total(), 2);
  EXPECT_EQ(notation_stored_count(), 3);
  notation_prepare(notation_mode_by_line);
  const notation_line_note note = notes(u["y"]->line);
  EXPECT_EQ(note.footnote_count, 2);
  EXPECT_EQ(note.footnotes[0], 1);
  EXPECT_EQ(note.footnotes[1], 2);
  int32_t count = 0;
  for (message_record rec; (notation_next_for_line(rec), rec.identifier != 0); ++count)
    EXPECT_EQ(rec.line, u["y"]->line);
  EXPECT_EQ(count, 2);
  int32_t total = 0;
  notation_message_count(total);
  EXPECT_EQ(total, 2);
  // Notes at one column are listed from the latest report back.
  message_record first;
  notation_get_message(1, first);
  EXPECT_EQ(first.identifier, 13);
  EXPECT_EQ(first.message_class, 23);
}

TEST_F(Notation, ByLineTheNotesComeInColumnOrderWithTheirLetters) {
  report_at(warning, u["x"], 30);
  report_at(warning2, u["x"], 10);
  notation_prepare(notation_mode_by_line);
  const notation_line_note note = notes(u["x"]->line);
  EXPECT_EQ(note.letter_count, 2);
  message_record a, b;
  notation_next_for_line(a);
  notation_next_for_line(b);
  EXPECT_EQ(a.column, 10);
  EXPECT_EQ(a.column_letter, '1');
  EXPECT_EQ(b.column, 30);
  EXPECT_EQ(b.column_letter, '2');
  EXPECT_EQ(marker[9], '1');
  EXPECT_EQ(marker[29], '2');
}

// A unit far down a long file: its notes by line take tables of its own lines, not of the file's
// line number (a file of many small functions ran out of memory).
TEST_F(Notation, ByLineTheTablesHoldTheUnitsLinesNotTheFiles) {
  constexpr int32_t first = 40000000;
  current_unit_globals.unit_first_line = first;
  current_unit_globals.unit_last_line = first + 2;
  for (const char* tag : {"x", "y", "z"}) u[tag]->line += first - 1;
  report_at(warning, u["z"], 7);
  const std::uint64_t before = heap_bytes_obtained();
  notation_prepare(notation_mode_by_line);
  // The limit is 1048576 bytes; a table with even one byte for each line number of the file would
  // need about 40 million.
  EXPECT_LT(heap_bytes_obtained() - before, std::uint64_t{1} << 20);
  // The line asked for counts from the unit's first line: 40000002 - 40000000 + 1 = 3. The record
  // still holds the line of the file.
  const notation_line_note note = notes(3);
  EXPECT_EQ(note.letter_count, 1);
  message_record rec;
  notation_next_for_line(rec);
  EXPECT_EQ(rec.line, first + 2);
  EXPECT_EQ(rec.column, 7);
  notation_free();
}

TEST_F(Notation, ColumnLettersAreSharedPerColumnAndRunOutAfterThirtyFive) {
  report_at(warning, u["x"], 12);
  report_at(warning2, u["x"], 12);
  report_at(warning, u["x"], 0);
  notation_prepare(notation_mode_by_statement);
  EXPECT_EQ(notes(num(u["x"])).letter_count, 3);
  std::string letters;
  for (message_record rec; (notation_next_for_line(rec), rec.identifier != 0);) letters += rec.column_letter;
  // Both notes at column 12 share '1'. Column 0 has no position in the marker, so its note gets
  // '0' and comes last, yet it is included in the count of 3 above.
  EXPECT_EQ(letters, "110");
  EXPECT_EQ(marker.substr(11, 1), "1");

  SetUp();
  // Columns 1 to 9 take the digits, 10 to 35 take A to Z, and column 36 finds no letter left: it
  // is still listed, with '0', but marker[35] stays blank. Marker indexes are one less than the
  // column.
  for (int32_t col = 1; col <= 36; ++col) report_at(warning, u["y"], col);
  notation_prepare(notation_mode_by_statement);
  EXPECT_EQ(notes(num(u["y"])).letter_count, 35);
  EXPECT_EQ(marker.substr(0, 12), "123456789ABC");
  EXPECT_EQ(marker[34], 'Z');
  EXPECT_EQ(marker[35], ' ');
  letters.clear();
  for (message_record rec; (notation_next_for_line(rec), rec.identifier != 0);) letters += rec.column_letter;
  EXPECT_EQ(letters.size(), 36u);
  EXPECT_EQ(letters.substr(9, 2), "AB");
  EXPECT_EQ(letters.back(), '0');
}

TEST_F(Notation, ClassOnlyReportsShowTheirCodeInTheMark) {
  msg_report_class_stmt(26, u["x"]);
  EXPECT_EQ(notation_stored_count(), 0);
  notation_prepare(notation_mode_by_statement);
  notation_line_note note;
  bool flag = false;
  notation_for_line(note, num(u["x"]), marker.data(), 80, flag);
  EXPECT_EQ(mark(note), "C              ");
  EXPECT_TRUE(flag);
  EXPECT_TRUE(note.transformed);
  EXPECT_EQ(notation_get_class_mask(), 1u << 26);
}

TEST_F(Notation, TheMarkTextKeepsTheCodesThatEndWithinFifteenColumns) {
  u["z"]->stmt_marks = 1u << 7 | 1u << 8 | 1u << 14 | 1u << 15 | 1u << 16 | 1u << 23;
  notation_prepare(notation_mode_by_statement);
  // The six bits give five codes here: 3 + 1 + 3 + 1 + 2 + 1 + 1 + 1 + 2 = 15 columns with the
  // blanks between, so SO ends exactly at the edge.
  EXPECT_EQ(mark(notes(num(u["z"]))), "STD OPT DD Q SO");
  // Class 4 (output translation fails) says the statement was not transformed after all.
  u["z"]->stmt_marks |= 1u << 4;
  EXPECT_FALSE(notes(num(u["z"])).transformed);
}

TEST_F(Notation, ATrialStepIsForgottenWithItsSeverity) {
  report_at(info, u["x"], 1);
  const int32_t severity = rt_get_exit_severity();
  // The trial runs from here to notation_restore_state. Class 0 raises the severity to 1 and class
  // 1 raises it to 2; the restore must take back this and both messages.
  notation_save_state();
  report_at(warning, u["x"], 2);
  report_at(10012, u["x"], 3);
  EXPECT_EQ(rt_get_exit_severity(), 2);
  notation_restore_state();
  EXPECT_EQ(rt_get_exit_severity(), severity);
  EXPECT_EQ(notation_message_total(), 1);
  EXPECT_EQ(notation_stored_count(), 1);
  EXPECT_EQ(notation_reported_classes(), 1u << 23);
  // The forgotten message is stored anew.
  report_at(warning, u["x"], 2);
  EXPECT_EQ(notation_message_total(), 2);
}

TEST_F(Notation, DeletedStatementsTakeOrLeaveTheirNotes) {
  statement_record* inserted = nullptr;
  stmt_create(inserted, stmt_kind_assignment, nullptr, 2, 0, nullptr, u["x"], false, nullptr, nullptr);
  report_at(info, inserted, 1);
  report_at(info2, u["y"], 1);
  delete_statement(inserted);
  // y belongs to the built unit, so its note survives the deletion with statement number 0 and is
  // found below as an unplaced one. The note on the inserted statement disappears with it.
  delete_statement(u["y"]);
  ASSERT_EQ(notation_stored_count(), 1);
  EXPECT_EQ(notation_occurrence_statement(1), 0);
  notation_prepare(notation_mode_by_statement);
  message_record rec;
  notation_next_unplaced(rec);
  EXPECT_EQ(rec.identifier, 13);
  notation_next_unplaced(rec);
  EXPECT_EQ(rec.identifier, 0);
}

TEST_F(Notation, MovedNotesFollowTheirNewStatement) {
  report_at(info, u["x"], 1);
  notation_renumber_statement(u["x"], u["z"]);
  notation_find_start(u["z"]);
  bool found = false;
  message_record rec;
  notation_find_next(found, rec);
  EXPECT_TRUE(found);
  EXPECT_EQ(rec.identifier, 12);
  notation_find_next(found, rec);
  EXPECT_FALSE(found);
}

TEST_F(Notation, TheUnitStoreEndsWithTheOverflowMessage) {
  // 1999 distinct messages; the next report stores message 200224 and nothing more is kept.
  const int32_t classes[] = {23, 5, 8};
  // i / 1000 picks the class and i % 1000 + 2 the identifier, from 2 since identifier 1 makes a
  // class-only report. The 2000th distinct report, 51001, already meets the full store, so none of
  // class 8 is kept although its 100 reports are counted.
  for (int32_t i = 0; i < 2100; ++i) report_at(classes[i / 1000] * 10000 + 2 + i % 1000, u["x"], 1);
  EXPECT_EQ(notation_message_total(), 2000);
  ASSERT_EQ(notation_stored_count(), 2000);
  EXPECT_EQ(notation_stored(2000)->message_class, 20);
  EXPECT_EQ(notation_stored(2000)->identifier, 224);
  EXPECT_EQ(notation_stored(2000)->line, -1);
  EXPECT_EQ(msg_class_count(8), 100);  // still counted
  // 1000 parameter texts.
  SetUp();
  char text[8];
  for (int32_t i = 0; i < 1100; ++i) {
    // The same buffer is rewritten for each report, so the store has to keep the text itself;
    // comparing against the buffer would make all 1100 reports one message.
    std::snprintf(text, sizeof text, "v%d", i);
    msg_report_stmt_p1(info, u["x"], cs(text));
  }
  EXPECT_EQ(notation_message_total(), 1001);
  EXPECT_EQ(notation_stored(1001)->identifier, 224);
  // 8999 occurrences of one message.
  SetUp();
  for (int32_t i = 0; i < 9100; ++i) report_at(info, u["x"], 1);
  EXPECT_EQ(notation_stored_count(), 9000);
  EXPECT_EQ(notation_stored(9000)->identifier, 224);
  notation_reset();
  report_at(info, u["x"], 1);
  EXPECT_EQ(notation_stored_count(), 1);
}

TEST_F(Notation, ParametersDecideWhetherTwoReportsAreOneMessage) {
  msg_report_stmt_p2(230012, u["x"], cs("alpha"), cs("beta"));
  msg_report_stmt_p2(230012, u["y"], cs("alpha"), cs("beta"));
  msg_report_stmt_p2(230012, u["y"], cs("alpha"), cs("gamma"));
  report_to_user(230012, u["z"], -1, -1, msg_no_param(), msg_no_param(), 7);
  report_to_user(230012, u["z"], -1, -1, msg_no_param(), msg_no_param(), 7);
  report_to_user(230012, u["z"], -1, -1, msg_no_param(), msg_no_param(), 8);
  const std::string forty(40, 'q');
  msg_report_stmt_p1(230012, u["z"], cs(forty.c_str()));
  // A symbol or a text of another length is another message.
  msg_report_stmt_p2(230012, u["z"], cs("alph"), cs("beta"));
  // Six messages from eight reports: the pair alpha and beta on x and y is one message, and so are
  // the two reports with symbol 7.
  EXPECT_EQ(notation_message_total(), 6);
  const message_record* cut = notation_stored(7);
  EXPECT_EQ(cut->param1_length, 30);
  EXPECT_EQ(std::string(cut->param1.c, 30), std::string(30, 'q'));
  // A symbol is kept as its negated number in the length of the first parameter, so 7 reads as -7.
  EXPECT_EQ(notation_stored(4)->param1_length, -7);
}

TEST_F(Notation, TheLegendListsTheUsedClasses) {
  const test::child_result r = test::run_in_child([&] {
    u["x"]->stmt_marks = 1u << 8 | 1u << 26;
    notation_prepare(notation_mode_by_statement);
    notes(num(u["x"]));
    // Five lines: two blank ones, the heading and one for each of the two classes, which come from
    // the marks set above, as nothing was reported.
    EXPECT_EQ(notation_legend_size(), 5);
    notation_write_legend(unit_output);
    unit_write_string(unit_output, "[", 1, 1);
    notation_write_class_code(unit_output, 8);
    unit_write_string(unit_output, "]", 1, 1);
    LQQPLN(unit_output);
    std::fflush(stdout);
  });
  EXPECT_EQ(r.out,
            "\n\n Abbreviations Used\n"
            "  OPT      optimized               \n"
            "  C        concurrentized          \n"
            "[OPT]\n");
  EXPECT_EQ(notation_legend_size(), 0);
}

}  // namespace
}  // namespace lor
