/*
 * Exercises a table of I/O units, numbered 0 to 20, through which output, input and listing files
 * are opened, written, positioned and closed. A caller holds an int32_t that starts at 0; opening
 * or assigning stores a unit number in it, the later calls take that number, and closing sets it
 * back to 0 unless the unit is a standard one. The table is process-wide state, so tests that stop
 * the program or close the real standard streams run in a child process and are judged by its exit
 * status and captured output. Most other tests compare the bytes left in a temporary directory
 * after the close.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "unit_test_support.hpp"

namespace lor {
namespace {

using test::file_exists;
using test::open_unit;
using test::read_file;
using test::run_started;
using units_test = test::unit_table_test;

TEST_F(units_test, StartupSetsUpStandardUnitsAndFreeTable) {
  struct expected {
    int32_t number;
    std::FILE* stream;
    // The two values differ in 0x80 alone, the bit that marks the unit open; stdin has 0x10 on top
    // of the flags of the output units.
    std::uint32_t open_flags, closed_flags;
    const char *logical, *external;
  };
  const expected standard[] = {{4, stderr, 0xA1, 0x21, "ERROR", "STDERR"},
                               {5, stdin, 0xB1, 0x31, "INPUT", "STDIN"},
                               {6, stdout, 0xA1, 0x21, "OUTPUT", "STDOUT"}};
  // The stream is expected in both passes, so a standard unit's non-null stream does not show that
  // it is open; only the flags do.
  for (bool open_standard : {true, false}) {
    units_reset(open_standard);
    EXPECT_EQ(unit_error, 4);
    EXPECT_EQ(unit_input, 5);
    EXPECT_EQ(unit_output, 6);
    for (const expected& e : standard) {
      const unit_record& u = unit_entry(e.number);
      EXPECT_EQ(u.stream, e.stream);
      EXPECT_EQ(u.flags, open_standard ? e.open_flags : e.closed_flags) << e.number;
      EXPECT_STREQ(u.logical_name, e.logical);
      EXPECT_STREQ(u.external_name, e.external);
    }
    // Samples both ends of the table and the gaps around 4, 5 and 6. Record 0 exists too, although
    // a variable holding 0 means that no unit is assigned.
    for (int32_t n : {0, 1, 3, 7, 20}) {
      const unit_record& u = unit_entry(n);
      EXPECT_EQ(u.stream, nullptr);
      EXPECT_EQ(u.flags, 0x0Cu);
      EXPECT_EQ(u.line_length, -1);
      EXPECT_EQ(u.newline_after_line, 1);
    }
  }
  EXPECT_EQ(unit_find(21), nullptr);
  EXPECT_EQ(unit_find(-1), nullptr);
}

TEST_F(units_test, AssignmentTakesLowestFreeUnitAndFindsNamedOnes) {
  int32_t a = 0, b = 0, c = 0, d = 0;
  LQQASO(a, "anon", false, 1);
  LQQASO(b, "file.txt", true, 1);
  EXPECT_EQ(a, 1);
  // The third argument was false, so the unit carries no UNIT_NAMED bit, which keeps it out of
  // later searches by name.
  EXPECT_EQ(unit_entry(a).flags, 0u);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(unit_entry(b).flags, UNIT_NAMED);
  LQQASO(c, "file.txt", true, 1);  // a named assignment finds the same unit
  EXPECT_EQ(c, 2);
  LQQASO(d, "OUTPUT", true, 1);  // and the standard units by their names
  EXPECT_EQ(d, 6);
  EXPECT_EQ(unit_entry(6).flags, 0xA1u);
  int32_t e = 0;
  LQQASO(e, "anon", true, 1);  // an anonymous unit is never found by name
  // Unit 1 has the same text but is skipped. The result is 3 because the lookups for c and d
  // returned existing units and used up no number.
  EXPECT_EQ(e, 3);
}

TEST_F(units_test, OutputFileThatReceivedNothingIsRemovedAtClose) {
  const std::string empty = dir.file("empty.out"), one_line = dir.file("line.out"), paged = dir.file("page.out");
  int32_t u1 = open_unit(empty), u2 = open_unit(one_line), u3 = open_unit(paged);
  EXPECT_TRUE(file_exists(empty));
  // An empty line counts as output, and so does the page eject below, so these two files survive
  // the close.
  LQQPLN(u2);
  unit_page_eject(u3);
  unit_close(u1);
  unit_close(u2);
  unit_close(u3);
  EXPECT_EQ(u1, 0);
  EXPECT_FALSE(file_exists(empty));
  EXPECT_EQ(read_file(one_line), "\n");
  // The eject leaves the line unfinished, and the close ends it with the newline.
  EXPECT_EQ(read_file(paged), "\f\n");
  EXPECT_EQ(unit_entry(1).flags, UNIT_FREE);
  EXPECT_EQ(unit_entry(1).stream, nullptr);
}

TEST_F(units_test, PendingLineIsWrittenAtClose) {
  const std::string path = dir.file("pending.out");
  int32_t u = open_unit(path);
  unit_write_string(u, "abc", 3, 0);
  unit_close(u);
  EXPECT_EQ(read_file(path), "abc\n");
}

TEST_F(units_test, SecondVariableOnAnOpenNamedFileSharesTheUnit) {
  const std::string path = dir.file("shared.out");
  int32_t first = open_unit(path);
  unit_write_string(first, "kept", 4, 0);
  LQQPLN(first);
  int32_t second = open_unit(path);
  EXPECT_EQ(second, first);
  // A reopen would have emptied the file and set this count back to 0.
  EXPECT_EQ(unit_entry(first).lines_on_page, 1);  // not reopened, counters kept
  unit_write_string(second, "more", 4, 0);
  unit_close(second);
  EXPECT_EQ(read_file(path), "kept\nmore\n");
}

TEST_F(units_test, FileNameEndsAtBlankAndIsCutTo256) {
  int32_t u = open_unit(dir.file("name.out") + " trailing words");
  EXPECT_STREQ(unit_entry(u).external_name, dir.file("name.out").c_str());
  LQQPLN(u);
  unit_close(u);
  EXPECT_TRUE(file_exists(dir.file("name.out")));

  // A 300-character name: a directory of 200 characters and a file of 99; 256 are kept.
  const std::string sub(200, 'd');
  // The name is split because common file systems limit one path component to 255 bytes, which
  // would make a single 256-character file name fail.
  ASSERT_TRUE(std::filesystem::create_directory(dir.file(sub)));
  const std::string long_name = sub + "/" + std::string(99, 'f');
  // The child works inside the temporary directory, so the name can be relative and the cut falls
  // at a known place: 200 + 1 + 55 characters, leaving 55 of the 99 f's.
  auto r = test::run_in_child(
      [&] {
        units_reset(true);
        int32_t v = 0;
        test::name_field field(long_name);
        unit_open(v, "COMPILE", field.text, 256, true, false, 1, false);
        LQQPLN(v);
        unit_close(v);
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(file_exists(dir.file(long_name.substr(0, 256))));
}

TEST_F(units_test, ListingReplacesStandardOutputOnUnit6) {
  const std::string listing = dir.file("prog.lst");
  test::name_field field(listing);
  unit_open(unit_output, "OUTPUT", field.text, 256, true, false, 1, false);
  EXPECT_EQ(unit_entry(6).stream, stdout);  // still open: nothing changes
  // Closing must come first, since an open standard unit ignores the new file name. The variable
  // keeps 6, so the next open lands on the same unit.
  unit_close(unit_output);
  EXPECT_EQ(unit_output, 6);
  EXPECT_EQ(unit_entry(6).flags, 0x21u);
  unit_open(unit_output, "OUTPUT", field.text, 256, true, false, 1, false);
  const unit_record& u = unit_entry(6);
  EXPECT_EQ(u.flags & (UNIT_STANDARD | UNIT_OPEN), UNIT_STANDARD | UNIT_OPEN);
  EXPECT_STREQ(u.logical_name, "OUTPUT");
  EXPECT_STREQ(u.external_name, listing.c_str());
  unit_write_string(6, "listing", 7, 0);
  unit_close(unit_output);
  EXPECT_EQ(read_file(listing), "listing\n");
  EXPECT_EQ(unit_entry(6).stream, nullptr);
}

TEST_F(units_test, ClosingStandardUnitsLeavesStandardStreamsOpen) {
  auto r = run_started([] {
    unit_close(unit_output);
    unit_close(unit_error);
    unit_close(unit_input);
    std::fputs("still open", stdout);
    std::fputs("still open", stderr);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "still open");
  EXPECT_EQ(r.err, "still open");
}

TEST_F(units_test, ConnectedStandardStreamsOwnNoFile) {
  // A unit connected to standard output that wrote nothing removes no file of its name, and
  // truncation leaves a file of that name alone.
  test::write_file(dir.file("OUTPUT"), "user file");
  auto r = run_started(
      [] {
        int32_t out = 0, in = 0;
        unit_connect_stdout(out);
        unit_connect_stdin(in);
        // A failed EXPECT in the child would not reach the parent, so a mismatch is reported
        // through exit status 9.
        if (unit_entry(out).flags != UNIT_OPEN || unit_entry(in).flags != (UNIT_OPEN | UNIT_INPUT)) std::_Exit(9);
        unit_truncate(out, 0);  // a unit named "OUTPUT" is never cut
        unit_close(out);
        unit_close(in);
        // Closing put 0 back in the variable, so it can be connected again. The newline before
        // "after" in the expected output comes from the second close.
        unit_connect_stdout(out);
        unit_write_string(out, "to stdout", 9, 0);
        unit_close(out);
        std::fputs("after", stdout);
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "to stdout\nafter");
  EXPECT_EQ(read_file(dir.file("OUTPUT")), "user file");
}

TEST_F(units_test, ReadOpenFailureReadsAsEmpty) {
  int32_t u = open_unit(dir.file("missing.in"), true);
  // A missing input file is no error at open: the unit is assigned and open but already at end of
  // file, so reads give a blank and an empty line.
  ASSERT_NE(u, 0);
  EXPECT_TRUE(unit_is_open(u));
  EXPECT_TRUE(rt_unit_at_eof(u));
  EXPECT_TRUE(rt_unit_at_eoln(u));
  char c = 0;
  unit_read_char(u, c);
  EXPECT_EQ(c, ' ');
  unit_read_line(u);
  EXPECT_EQ(unit_entry(u).line_length, 0);
  unit_close(u);
  EXPECT_FALSE(file_exists(dir.file("missing.in")));
}

TEST_F(units_test, SeekTellAndTruncate) {
  const std::string path = dir.file("cut.out");
  int32_t u = open_unit(path);
  unit_write_string(u, "hello", 5, 0);
  LQQPLN(u);
  unit_write_string(u, "world", 5, 0);
  LQQPLN(u);
  int32_t at = 0;
  unit_tell(u, at);
  // Two lines of five characters plus a newline each: 2 * 6 = 12.
  EXPECT_EQ(at, 12);
  unit_truncate(u, 6);
  unit_tell(u, at);
  EXPECT_EQ(at, 6);
  // The file is read while the unit is still open, so the truncation must also have brought the
  // buffered text to disk.
  EXPECT_EQ(read_file(path), "hello\n");
  // Seeking back does not shorten the file: "J" and its newline replace "he", and "llo" stays.
  LQQSEEK(u, 0);
  unit_write_string(u, "J", 1, 0);
  LQQPLN(u);
  // Saved because the close sets u to 0, and the loop below needs the number of a unit that was
  // once open.
  const int32_t closed = u;
  unit_close(u);
  EXPECT_EQ(read_file(path), "J\nllo\n");

  // Units outside 1..20, and a unit that is not open, have no position.
  for (int32_t n : {0, -1, 21, closed}) {
    // A value that is neither -1 nor a likely result, so the check proves that unit_tell stored
    // something.
    at = 7;
    unit_tell(n, at);
    EXPECT_EQ(at, -1) << n;
  }
  // Unit 6 is open on standard output and tells that stream's position: none (-1) on a terminal
  // or a pipe, the offset when standard output is a file.
  const long own = std::ftell(stdout);
  const int32_t six = 6;
  unit_tell(six, at);
  EXPECT_EQ(at, own < 0 ? -1 : static_cast<int32_t>(own));
}

TEST_F(units_test, NewlineFlag) {
  int32_t u = open_unit(dir.file("nl.out"));
  EXPECT_EQ(unit_get_newline_flag(u), 1);
  // With 0 here, LQQPLN ends the line without writing a newline, so "ab" and "cd" join. Once the
  // flag is set again, the close writes the newline.
  unit_entry(u).newline_after_line = 0;
  unit_write_string(u, "ab", 2, 0);
  LQQPLN(u);
  unit_set_newline_flag(u);
  unit_write_string(u, "cd", 2, 0);
  unit_close(u);
  EXPECT_EQ(read_file(dir.file("nl.out")), "abcd\n");
}

// The stops of the unit operations: report texts on the listing stream and the exit status.
TEST(units_stops, ReportsAndStatuses) {
  test::temp_dir dir;
  struct stop_case {
    const char* name;
    std::function<void()> body;
    const char* out;
    // The cases expect 3 for misuse of the unit table and 6 for a failed or illegal file
    // operation.
    int status;
  };
  const stop_case cases[] = {
      {"no free unit",
       [] {
         // Units 1 to 20 without 4, 5 and 6 leave 17 free. name0 to name16 take them all, and the
         // 18th request, name17, stops; the report drops " tail" because a name ends at the first
         // blank.
         for (int i = 0; i < 18; ++i) {
           int32_t v = 0;
           LQQASO(v, ("name" + std::to_string(i) + " tail").c_str(), true, 1);
         }
       },
       " ***** No unit numbers available for opening file name17\n\n", 3},
      {"reopen",
       [] {
         // A nonzero variable counts as already opened, even though unit 3 was never opened here.
         int32_t v = 3;
         test::name_field f("x.out");
         unit_open(v, "COMPILE", f.text, 256, true, false, 1, false);
       },
       " ***** Open attempted on previously opened file.\n\n", 3},
      {"file type",
       [] {
         int32_t v = 0;
         LQQASO(v, "x", false, 2);
       },
       " ***** I/O error in module ASO at entry LQQASO during ILLEGAL FILE TYPE.\n\n", 6},
      {"write open",
       [] { test::open_unit("no/such/dir/x.out"); },
       " ***** Unable to write to file: no/such/dir/x.out.\n\n", 6},
      {"close removal",
       [] {
         int32_t v = test::open_unit("gone.out");
         // Nothing was written, so the close tries to remove the file itself and fails because it
         // is already gone.
         std::remove("gone.out");
         unit_close(v);
       },
       " ***** I/O error in module DSO at entry  during CLOSE.\n\n", 6},
      {"seek",
       [] {
         int32_t v = test::open_unit("seek.out");
         LQQSEEK(v, -5);
       },
       " ***** I/O error in module LQQSEEK at entry LQQSEEK during SEEK.\n\n", 6},
  };
  for (const stop_case& c : cases) {
    auto r = run_started(c.body, dir.path());
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
  // The seek failure prints the system's text for the file first.
  auto r = run_started(cases[5].body, dir.path());
  // rfind with position 0 is a prefix test, so the report text may follow. The child ran cases[5],
  // so the seek entry must keep that index when cases are added.
  EXPECT_EQ(r.err.rfind("seek.out: Invalid argument\n", 0), 0u) << r.err;
}

}  // namespace
}  // namespace lor
