/*
 * Checks column-based text output and input on numbered units, comparing whole files, read
 * positions and stop messages. Output calls build up a line in the unit's buffer, which reaches
 * the stream at put-line, at a page eject, when the buffer is full or at close. Input calls take
 * characters from the unit's current line, and unit_read_line moves to the next. The units live in
 * a shared table, so tests that loop over cases reset it between them. Failures that end the run
 * are exercised in child processes, where exit status and both output streams can be compared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "unit_test_support.hpp"

namespace lor {
namespace {

using test::open_unit;
using test::read_file;
using test::run_started;

// The base class resets the unit table once per test. A test that calls these helpers repeatedly
// must reset the table itself, since the helpers reuse the same file names.
class unit_io_test : public test::unit_table_test {
 protected:
  // Runs the writes on a fresh output unit and gives back what reached the file at close.
  std::string written(const std::function<void(int32_t)>& writes, bool carriage = false) {
    const std::string path = dir.file("out.txt");
    int32_t u = open_unit(path, false, carriage);
    writes(u);
    unit_close(u);
    // The file may be gone after the close, and the marker keeps that outcome apart from an
    // existing but empty file.
    return test::file_exists(path) ? read_file(path) : "<removed>";
  }

  // Opens an input unit on a file holding the text.
  int32_t input(const std::string& text) {
    test::write_file(dir.file("in.txt"), text);
    return open_unit(dir.file("in.txt"), true);
  }
};

// Width 0 writes the string at its own length; another width cuts or pads it, as the cases below
// show.
void str(int32_t u, const std::string& s, int32_t width = 0) {
  unit_write_string(u, s.data(), static_cast<int32_t>(s.size()), width);
}

TEST_F(unit_io_test, LinesBuiltByColumn) {
  struct write_case {
    const char* name;
    std::function<void(int32_t)> writes;
    const char* file;
  };
  // A positive width aligns integers right and a negative one left; a width too small is exceeded
  // rather than cutting digits. Strings are cut: "abcdef" at width 3 gives "abc", and "gh" at
  // width 4 gets two blanks.
  const write_case cases[] = {
      {"integer right-aligned", [](int32_t u) { unit_write_integer(u, -42, 6); }, "   -42\n"},
      {"integer wider than width", [](int32_t u) { unit_write_integer(u, -42, 1); }, "-42\n"},
      {"integer left-aligned", [](int32_t u) { unit_write_integer(u, 7, -3); str(u, "|"); }, "7  |\n"},
      {"integer extremes",
       [](int32_t u) {
         // The minimum takes 11 characters at width 0. The maximum has 10 digits, so width 12 puts
         // two blanks before it.
         unit_write_integer(u, INT32_MIN, 0);
         unit_write_integer(u, INT32_MAX, 12);
       },
       "-2147483648  2147483647\n"},
      {"boolean", [](int32_t u) { unit_write_boolean(u, true, 3); unit_write_boolean(u, false, 0); }, "  TF\n"},
      {"char padded", [](int32_t u) { unit_write_char(u, 'x', 3); unit_write_char(u, 'y', 0); }, "x  y\n"},
      {"string cut and padded", [](int32_t u) { str(u, "abcdef", 3); str(u, "gh", 4); str(u, "|"); }, "abcgh  |\n"},
      {"string trunc", [](int32_t u) { unit_write_string_trunc(u, "abcdef", 6, 2); }, "ab\n"},
      {"tab forward",
       [](int32_t u) {
         // The "a" fills column 1, the tab blanks columns 2 to 4, and "b" lands in column 5.
         str(u, "a");
         unit_tab_to_column(u, 5);
         str(u, "b");
       },
       "a   b\n"},
      {"tab backwards starts a new line",
       [](int32_t u) {
         // After 19 characters the next column is 20. Column 10 lies behind it, so the line is put
         // out and the next one starts with 9 blanks.
         str(u, std::string(19, 'a'));
         EXPECT_EQ(unit_write_column(u), 20);
         unit_tab_to_column(u, 10);
         EXPECT_EQ(unit_write_column(u), 10);
         str(u, "b");
       },
       "aaaaaaaaaaaaaaaaaaa\n         b\n"},
      {"empty put-line",
       [](int32_t u) {
         // The put-line writes one empty line. The close then finds nothing pending and adds no
         // second newline.
         LQQPLN(u);
         EXPECT_EQ(unit_entry(u).lines_on_page, 1);
       },
       "\n"},
      {"trailing blanks kept", [](int32_t u) { str(u, "abc   "); }, "abc   \n"},
      {"trailing NULs dropped", [](int32_t u) { unit_write_string(u, "ab\0\0", 4, 0); }, "ab\n"},
      {"eject without carriage", [](int32_t u) { str(u, "abc"); unit_page_eject(u); str(u, "d"); }, "abc\n\f\nd\n"},
  };
  for (const write_case& c : cases) {
    units_reset(true);
    EXPECT_EQ(written(c.writes), c.file) << c.name;
  }
}

TEST_F(unit_io_test, TrailingBlankSwitchTrimsLines) {
  // The second line has no put-line of its own and is written by the close, so trimming is checked
  // on both paths.
  switch_block.trim_trailing_blanks = 1;
  // Index 0 is always kept.
  EXPECT_EQ(written([](int32_t u) { str(u, "abc   "); LQQPLN(u); str(u, "   "); }), "abc\n \n");
}

TEST_F(unit_io_test, CarriageControl) {
  // Every line starts with its control character; two ejects in a row give an empty page.
  EXPECT_EQ(written(
                [](int32_t u) {
                  // The control character is not counted as a column: text starts at column 1
                  // behind it. After the second eject, the tab to column 3 leaves two blanks,
                  // which gives "1  x".
                  EXPECT_EQ(unit_write_column(u), 1);
                  str(u, "abc");
                  unit_page_eject(u);
                  unit_page_eject(u);
                  unit_tab_to_column(u, 3);
                  str(u, "x");
                  EXPECT_EQ(unit_entry(u).page_count, 2);
                },
                true),
            " abc\n1\n1  x\n");
  units_reset(true);
  // A carriage-control unit with an untouched line writes nothing at close.
  EXPECT_EQ(written([](int32_t) {}, true), "<removed>");
  units_reset(true);
  // An eject leaves its control character pending, so the line no longer counts as untouched and
  // the close writes it.
  EXPECT_EQ(written([](int32_t u) { unit_page_eject(u); }, true), "1\n");
}

TEST_F(unit_io_test, FullBufferBecomesOneLine) {
  // 10000 characters: 8192 at once, 1808 at put-line.
  EXPECT_EQ(written([](int32_t u) { str(u, std::string(10000, 'a')); }),
            std::string(8192, 'a') + "\n" + std::string(1808, 'a') + "\n");
  units_reset(true);
  // A character that fills the buffer writes it at once; an integer digit waits for the next write.
  EXPECT_EQ(written([](int32_t u) {
              str(u, std::string(8191, 'a'));
              // This is character 8192, so the line goes out here and the put-line that follows
              // adds an empty one.
              unit_write_char(u, 'b', 1);
              LQQPLN(u);
            }),
            std::string(8191, 'a') + "b\n\n");
  units_reset(true);
  EXPECT_EQ(written([](int32_t u) {
              str(u, std::string(8191, 'a'));
              // The digit also brings the line to 8192 characters, but they stay in the buffer, so
              // the put-line writes them and no empty line follows.
              unit_write_integer(u, 5, 1);
              LQQPLN(u);
            }),
            std::string(8191, 'a') + "5\n");
  units_reset(true);
  // A tab past the last column stops at it.
  EXPECT_EQ(written([](int32_t u) {
              // Column 8193 means the buffer holds 8192 blanks and has no room left. The next
              // write puts that line out before storing "z".
              unit_tab_to_column(u, 100000);
              EXPECT_EQ(unit_write_column(u), 8193);
              str(u, "z");
            }),
            std::string(8192, ' ') + "\nz\n");
}

TEST_F(unit_io_test, ReadLinesCharsAndStrings) {
  int32_t u = input("  12ab\nabc \r\n\nlast");
  int32_t v = 0;
  // No line has been read yet, so this call fetches the first one itself. It skips two blanks,
  // takes "12" and leaves "a" as the next character.
  LQQGIN(u, v);
  EXPECT_EQ(v, 12);
  char c = 0;
  unit_read_char(u, c);
  EXPECT_EQ(c, 'a');
  unit_read_char(u, c);
  EXPECT_EQ(c, 'b');
  EXPECT_TRUE(rt_unit_at_eoln(u));
  // Reading at the end of a line yields a blank and does not run on into the next line.
  unit_read_char(u, c);
  EXPECT_EQ(c, ' ');

  unit_read_line(u);  // a CR before the newline and trailing blanks are not part of the line
  EXPECT_EQ(unit_entry(u).line_length, 3);
  char field[6];
  // With width 0 the rest of the line is taken, and the field is filled up with blanks: 3
  // characters and 3 blanks.
  unit_read_string(u, field, 6, 0);
  EXPECT_EQ(std::string(field, 6), "abc   ");
  EXPECT_TRUE(rt_unit_at_eoln(u));

  unit_read_line(u);
  EXPECT_EQ(unit_entry(u).line_length, 0);
  EXPECT_TRUE(rt_unit_at_eoln(u));
  unit_read_line(u);  // the last line has no newline
  EXPECT_EQ(unit_entry(u).line_length, 4);
  // Columns count from 1, so column 3 of "last" is the "s".
  unit_read_to_column(u, 3);
  unit_read_char(u, c);
  EXPECT_EQ(c, 's');
  // End of file does not show while the last line is current; it takes a further line read that
  // finds nothing.
  EXPECT_FALSE(rt_unit_at_eof(u));
  unit_read_line(u);
  EXPECT_TRUE(rt_unit_at_eof(u));
  EXPECT_TRUE(rt_unit_at_eoln(u));
  unit_close(u);
  EXPECT_TRUE(rt_unit_at_eof(u));  // a closed unit answers true
}

TEST_F(unit_io_test, ReadStringAndColumnBounds) {
  int32_t u = input("abcdefgh\n");
  char field[4];
  // Width 2 takes two characters and blanks the other two, so the next read starts at "c".
  unit_read_string(u, field, 4, 2);
  EXPECT_EQ(std::string(field, 4), "ab  ");
  unit_read_string(u, field, 4, 10);  // never more than the field holds
  EXPECT_EQ(std::string(field, 4), "cdef");
  unit_read_to_column(u, 2);  // the read position never moves back
  // The two reads took 2 and 4 characters, and the position is still 6 after the request for
  // column 2.
  EXPECT_EQ(unit_entry(u).position, 6);
  unit_read_to_column(u, 50);
  // A column far past the end is held at 9 for this line of 8 characters.
  EXPECT_EQ(unit_entry(u).position, 9);
  EXPECT_TRUE(rt_unit_at_eoln(u));
}

TEST_F(unit_io_test, LongLinesAreCutAt8192) {
  // The lengths lie just below, at, just above and far above the limit. Characters past 8192 are
  // dropped, not returned as a further line, which is why the second read must give "next".
  for (size_t length : {8191u, 8192u, 8193u, 20000u}) {
    units_reset(true);
    int32_t u = input(std::string(length, 'x') + "\nnext\n");
    unit_read_line(u);
    // The reference follows the live record, so the checks after the second read see the new line
    // through it.
    const unit_record& r = unit_entry(u);
    const int32_t kept = static_cast<int32_t>(length < 8192 ? length : 8192);
    EXPECT_EQ(r.line_length, kept) << length;
    // A blank and a NUL follow the text even at full length, so the line buffer needs two bytes
    // beyond 8192.
    EXPECT_EQ(r.line[kept], ' ');
    EXPECT_EQ(r.line[kept + 1], '\0');
    unit_read_line(u);
    EXPECT_EQ(std::string(r.line, 4), "next") << length;
    unit_close(u);
  }
}

TEST_F(unit_io_test, GetIntegerForms) {
  struct gin_case {
    const char* text;
    int32_t value;
    char next;
  };
  // The last field is the character read after the number, a blank where the line ends. Of the 23
  // digits in the longest text, 19 are taken, up to the second 9, so the "0" comes next.
  const gin_case cases[] = {
      {"42\n", 42, ' '},          {"\t-17,3\n", -17, ','},
      {"+5\n", 5, ' '},           {"2147483647\n", INT32_MAX, ' '},
      {"-2147483648\n", INT32_MIN, ' '},
      {"99999999999\n", INT32_MAX, ' '},  // held at the bound
      {"12345678901234567890123\n", INT32_MAX, '0'},  // 19 characters are taken
  };
  for (const gin_case& c : cases) {
    units_reset(true);
    int32_t u = input(c.text);
    // Starts at -1, which no case expects, so a value left unset would show.
    int32_t v = -1;
    LQQGIN(u, v);
    EXPECT_EQ(v, c.value) << c.text;
    char next = 0;
    unit_read_char(u, next);
    EXPECT_EQ(next, c.next) << c.text;
    unit_close(u);
  }
}

TEST_F(unit_io_test, StderrLine) {
  // The length argument decides how much is written: 3 of the 6 characters, and then a newline.
  auto r = test::run_in_child([] { rt_write_stderr_line(3, "abcdef"); });
  EXPECT_EQ(r.err, "abc\n");
}

TEST(unit_io_stops, GetIntegerAndUnopenedReports) {
  test::temp_dir dir;
  // The bad character has index 99, so it is reported in column 100. The message shows 70
  // characters from index 60, which puts the caret behind 99 - 60 = 39 blanks.
  const std::string long_line = std::string(99, ' ') + "?" + std::string(100, 'x');
  test::write_file(dir.file("long.in"), long_line + "\n");
  test::write_file(dir.file("short.in"), "  7x\n   \n");
  test::write_file(dir.file("empty.in"), "");
  struct stop_case {
    const char* name;
    std::function<void()> body;
    std::string out;
    int status;
  };
  // The returned function captures file and count by value because it runs later, in the child.
  // File names are relative, as the child runs in the test directory. A new line is read between
  // two numbers but not after the last: for short.in the first pass takes 7 and "x", and the
  // second meets the blank line.
  auto gin_on = [](const char* file, int reads) {
    return [file, reads] {
      int32_t u = open_unit(file, true);
      int32_t v = 0;
      for (int i = 0; i < reads; ++i) {
        LQQGIN(u, v);
        char c = 0;
        unit_read_char(u, c);
        if (i + 1 < reads) unit_read_line(u);
      }
    };
  };
  const stop_case cases[] = {
      {"bad char in column 100", gin_on("long.in", 1),
       " ***** Illegal character encountered in GET INTEGER\n"
       " ***** in column 100 of the following record\n"
       " ***** ->" + long_line.substr(60, 70) + "\n" +
           " *****   " + std::string(39, ' ') + "^\n\n",
       3},
      {"bad char near the start",
       [] {
         // The record is short enough to be shown whole, and the caret stands below the "a" in
         // column 3.
         test::write_file("x.in", "  a12\n");
         int32_t u = open_unit("x.in", true);
         int32_t v = 0;
         LQQGIN(u, v);
       },
       " ***** Illegal character encountered in GET INTEGER\n"
       " ***** in column 3 of the following record\n"
       " ***** ->  a12 \n"
       " *****     ^\n\n",
       3},
      {"end of line", gin_on("short.in", 2), " ***** End of line encountered during GET INTEGER.\n\n", 3},
      {"end of file", gin_on("empty.in", 1), " ***** End of file encountered during read.\n\n", 3},
      {"put-line on a unit without stream", [] { LQQPLN(1); },
       " ***** I/O operation on unopened file at line     0\n\n\n", 3},
  };
  for (const stop_case& c : cases) {
    auto r = run_started(c.body, dir.path());
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, " LOR -- Fatal Error\n") << c.name;
  }
}

TEST(unit_io_stops, StreamFailures) {
  // The unit's file is a regular one; its stream is moved onto a device that refuses writes.
  test::temp_dir dir;
  // Reopening keeps the same stream object, so the unit goes on using it and messages still name
  // out.txt. With buffering, a put-line succeeds and the error appears at the flush; without it,
  // the write itself fails.
  auto failing_unit = [](bool unbuffered) {
    int32_t u = open_unit("out.txt");
    std::FILE* stream = std::freopen("/dev/full", "w", unit_entry(u).stream);
    // Status 99 differs from the expected 4 and 6, so a failed setup is not mistaken for a result.
    if (stream == nullptr) std::_Exit(99);
    if (unbuffered) std::setvbuf(stream, nullptr, _IONBF, 0);
    return u;
  };
  // A stream left in error after put-line ends the run at once: no banner, no closing.
  auto r = run_started(
      [&] {
        int32_t u = failing_unit(false);
        str(u, "abc");
        LQQPLN(u);
        // The flush meets the full device and sets the stream's error mark, which the next
        // put-line finds and answers with status 4.
        std::fflush(unit_entry(u).stream);
        str(u, "x");
        LQQPLN(u);
        std::fputs("not reached", stdout);
      },
      dir.path());
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "out.txt: No space left on device\n");
  EXPECT_EQ(r.out, "");

  // A failing fputs is an I/O error, reported once: the stop does not write the line again.
  r = run_started(
      [&] {
        // Unbuffered, so the put-line's own fputs fails and the stop takes the I/O error path with
        // status 6 and a banner.
        int32_t u = failing_unit(true);
        str(u, "abc");
        LQQPLN(u);
      },
      dir.path());
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.out, " ***** I/O error in module PLNN at entry LQQPLN during FPUTS.\n\n");
  EXPECT_EQ(r.err, "out.txt: No space left on device\n LOR -- I/O Error Detected\n");
}

}  // namespace
}  // namespace lor
