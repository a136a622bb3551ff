// The message writer's layouts (listing, standard error, compile output, saved text), parameter
// substitution with the 132-column cut, the 50-message rule of message 224, command-line messages
// and the fatal start-up error. Output goes through units 6 and 4 (standard output and error).
#include "messages/message_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "foundation/rt_errors.hpp"
#include "support/child_process.hpp"
#include "support/message_setup.hpp"

namespace lor {
namespace {

// Runs message calls in a child process and compares the captured standard output, standard error
// and exit status with exact text. A body sets up its record, switches and style inside the child
// after the message set-up has run, so one case's settings don't carry over to the next. Results
// that the writer keeps in memory, such as the saved text and the message count, are printed by
// the body, since the parent sees just the streams and files.
const std::string text12 = "String constant was not closed by end of statement.";

// Class 0 gives the word "warning" and column -1 leaves out the column part; cases change single
// fields from this base.
message_record warning12() {
  message_record rec;
  rec.identifier = 12;
  rec.message_class = 0;
  rec.line = 7;
  rec.column = -1;
  return rec;
}

// The flush hands over text still held in stdio buffers before the body returns. A body that ends
// the process, as in the fatal error test, doesn't reach it.
test::child_result write_in_child(const std::function<void()>& body) {
  return test::run_in_child([&] {
    test::start_messages();
    body();
    std::fflush(nullptr);
  });
}

// The same record is laid out by mode: the listing shows line(7), while standard error drops the
// line and closes with ###.
TEST(MessageWriter, ListingAndErrorLinesFollowTheirLayouts) {
  struct {
    const char* what;
    // Edits the base record. Column 12 with offset 3 is written as column(15), a column letter
    // replaces both line and column with (A), and identifier 0 leaves both streams empty.
    std::function<void(message_record&)> change;
    // At -1 the record's own line is written as line(7); 45 goes to the front of the line instead,
    // in place of ###.
    int32_t line_field;
    int32_t mode;
    std::string out, err;
  } cases[] = {
      {"listing", [](message_record&) {}, -1, msg_mode_listing,
       " ### warning                   line(7)  " + text12 + "\n", ""},
      {"stderr", [](message_record&) {}, -1, msg_mode_stderr, "",
       "     ### warning                  " + text12 + " ### \n"},
      {"both", [](message_record&) {}, -1, msg_mode_both,
       " ### warning                   line(7)  " + text12 + "\n",
       "     ### warning                  " + text12 + " ### \n"},
      {"line field", [](message_record&) {}, 45, msg_mode_listing, "  45: warning                    " + text12 + "\n",
       ""},
      {"column", [](message_record& r) { r.column = 12; r.column_offset = 3; }, -1, msg_mode_listing,
       " ### warning                   line(7) column(15)  " + text12 + "\n", ""},
      {"letter", [](message_record& r) { r.column = 12; r.column_letter = 'A'; }, -1, msg_mode_listing,
       " ### warning                   (A)  " + text12 + "\n", ""},
      {"no line", [](message_record& r) { r.line = 0; r.message_class = 1; }, 0, msg_mode_listing,
       " ### error                      " + text12 + "\n", ""},
      {"class only", [](message_record& r) { r.identifier = 0; }, -1, msg_mode_both, "", ""},
      {"no text", [](message_record& r) { r.identifier = 1047; }, -1, msg_mode_listing,
       " ### warning                   line(7)  No message text for message.\n", ""},
  };
  for (auto& c : cases) {
    message_record rec = warning12();
    c.change(rec);
    const test::child_result r = write_in_child([&] { msg_write(rec, nullptr, c.line_field, c.mode); });
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST(MessageWriter, CompileOutputGetsACommentLineOnlyWhenOn) {
  test::temp_dir dir;
  const std::string file = dir.file("out.c");
  // Off must run first: both passes share one file name, and the pass with output on leaves the
  // file behind.
  for (int on = 0; on <= 1; ++on) {
    const test::child_result r = write_in_child([&] {
      switch_block.compile_output_on = static_cast<std::uint8_t>(on);
      switch_block.compile_file_name.assign(file.c_str());
      msg_write(warning12(), nullptr, -1, msg_mode_compile);
      // Closes the unit in the child so that the line is in the file when the parent reads it.
      unit_close(compile_unit_variable());
    });
    EXPECT_EQ(r.out, "");
    if (on != 0)
      EXPECT_EQ(test::read_file(file), "C ### warning                   line(7)  " + text12 + "\n");
    else
      EXPECT_FALSE(test::file_exists(file));
  }
}

TEST(MessageWriter, SavedTextHoldsTheSubstitutedParametersAndNothingIsWritten) {
  const test::child_result r = write_in_child([] {
    message_record rec;
    rec.identifier = 4;
    // Just the first 30 of the 40 characters are substituted, so the ten y's vanish: 20 characters
    // before the parameter, 30 of it and 2 after it make the length 52.
    const std::string forty = std::string(30, 'x') + std::string(10, 'y');
    rec.param1.assign(forty.c_str());
    rec.param1_length = 40;
    msg_write(rec, nullptr, -1, msg_mode_save);
    int32_t length = 0;
    const char* saved = msg_saved_text(length);
    // Prints the text and then the rest of the 132-character buffer, which must be blank: 132 - 52
    // = 80. The precisions bound both parts, so no terminating null is needed.
    std::printf("[%.*s] %d [%.*s]", static_cast<int>(length), saved, static_cast<int>(length), 132 - length,
                saved + length);
  });
  EXPECT_EQ(r.out, "[Undefined operator \"" + std::string(30, 'x') + "\".] 52 [" + std::string(80, ' ') + "]");
  EXPECT_EQ(r.err, "");
}

TEST(MessageWriter, AParameterThatWouldPassColumn132IsCutAtItsLastBlank) {
  // Diagnostic 845 (91 characters) with #2 after #1: #2 first, then a first parameter that no longer
  // fits whole.
  const std::string p2(20, '9');
  // Thirty characters, so the length limit of a parameter doesn't shorten it. With #2 replaced the
  // text has 91 - 2 + 20 = 109 characters, and without the #1 mark 107, which leaves 25 columns.
  // The first 25 characters end inside "epsilon", so the cut falls back to the blank after "delta"
  // and keeps 23.
  const std::string p1 = "alpha beta gamma delta epsilon";
  const test::child_result r = write_in_child([&] {
    message_record rec;
    rec.identifier = 845;
    rec.message_class = 28;
    rec.param1.assign(p1.c_str());
    rec.param1_length = 30;
    rec.param2.assign(p2.c_str());
    rec.param2_length = 20;
    msg_write(rec, nullptr, -1, msg_mode_save);
    int32_t length = 0;
    const char* saved = msg_saved_text(length);
    std::printf("%.*s", static_cast<int>(length), saved);
  });
  EXPECT_EQ(r.out, "Routine \"alpha beta gamma delta \" not inlined/IPAed.  Need -inline_looplevel/-ipa_looplevel >= " +
                       p2 + " to inline/IPA.");
}

// Message 224 is held back from standard error until 50 other messages have been written; the
// listing gets it at once.
TEST(MessageWriter, Message224ReachesStandardErrorOnlyAfterFiftyMessages) {
  const test::child_result r = write_in_child([] {
    message_record overflow;
    overflow.identifier = 224;
    overflow.message_class = 20;
    msg_write(overflow, nullptr, -1, msg_mode_stderr);  // nothing at all
    msg_write(overflow, nullptr, -1, msg_mode_both);    // the listing only
    // Still 0 after two calls, one of which reached the listing: message 224 doesn't count itself.
    std::printf("count %d\n", static_cast<int>(msg_written_count()));
    std::fflush(stdout);
    // Stops one short of the limit, so the next 224 stays hidden and the single warning after it
    // makes 50.
    for (int i = 0; i < 49; ++i) msg_write(warning12(), nullptr, -1, msg_mode_stderr);
    msg_write(overflow, nullptr, -1, msg_mode_stderr);  // still hidden, and not counted
    msg_write(warning12(), nullptr, -1, msg_mode_stderr);
    std::fprintf(stderr, "-- 50\n");
    msg_write(overflow, nullptr, -1, msg_mode_stderr);  // written
  });
  const std::string text224 = "Too many messages (or program notations) were issued for this compilation unit.";
  EXPECT_EQ(r.out, " ### warning:                   " + text224 + "\ncount 0\n");
  const std::string tail = "-- 50\n     ### warning:                 " + text224 + " ### \n";
  // Without this check a shorter output would make the unsigned subtraction wrap and substr throw.
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

// Number 500517 finds the same text as 517. The parameter "---no---" means none, so its #1 or #2
// mark stays in the text, and style 2 puts the four-digit number 0517 before the text.
TEST(MessageWriter, CommandLineMessagesTakeTheirPrefixAndParameters) {
  struct {
    int32_t number;
    const char* p1;
    const char* p2;
    bool fatal;
    int32_t style;
    std::string err;
  } cases[] = {
      {517, "SUPPRESS", "z", true, 0, " Command line error -- Invalid SUPPRESS option setting: \"z\".\n"},
      {500517, "SUPPRESS", "---no---", false, 0,
       " Command line warning -- Invalid SUPPRESS option setting: \"#2\".\n"},
      {517, "---no---", "q", true, 2, " Command line error -- 0517 Invalid #1 option setting: \"q\".\n"},
      {1047, "a", "b", true, 0, " Command line error -- No message text for message.\n"},
  };
  for (const auto& c : cases) {
    const test::child_result r = write_in_child([&] {
      msg_set_style(msg_buffer_size, c.style);
      msg_report_cmdline(c.number, cs(c.p1), cs(c.p2), c.fatal);
    });
    EXPECT_EQ(r.err, c.err) << c.number;
    EXPECT_EQ(r.out, "");
  }
}

TEST(MessageWriter, AFatalStartUpErrorGoesToTheListingAndStops) {
  const test::child_result r = write_in_child([] {
    // Set before the error because msg_fatal_error ends the process with status 3; the version
    // line then appears in both streams.
    rt_set_traceback_version("LOR C 1.0");
    msg_fatal_error(190156, cs(" max of include files = 0 "));
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "\n\n ### Fatal error \" max of include files = 0 \"\n\n *** Version LOR C 1.0\n\n");
  EXPECT_EQ(r.err, " *** Version LOR C 1.0\n\n LOR -- Fatal Error\n");
}

}  // namespace
}  // namespace lor
