/*
 * Checks the run-time layer's error handling: exit severity, report texts, traceback, closing
 * banner and the way a stop ends the process. Since a report or rt_terminate ends the process,
 * those cases run in a child, and the test compares its standard output, standard error and exit
 * status. The stop picks banner and status from the severity and the banner mode, then closes the
 * units. State such as severity, mode, routine and version is therefore set inside the child,
 * before the call that stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/kernel_services.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/rt_stubs.hpp"
#include "foundation/unit_io.hpp"
#include "unit_test_support.hpp"

namespace lor {
namespace {

using test::run_started;

TEST(rt_errors, SeverityOnlyRisesUnlessSet) {
  // This test runs in the test process itself, so the reset clears any severity left by earlier
  // code.
  rt_errors_reset();
  EXPECT_EQ(rt_get_exit_severity(), 0);
  rt_raise_exit_severity(2);
  rt_raise_exit_severity(1);
  EXPECT_EQ(rt_get_exit_severity(), 2);
  rt_raise_exit_severity(6);
  EXPECT_EQ(rt_get_exit_severity(), 6);
  rt_set_exit_severity(0);
  EXPECT_EQ(rt_get_exit_severity(), 0);
}

// The arguments are value, low bound, high bound and source line. The result is value minus low
// bound, 5 - 1 = 4; over the whole 32-bit range the difference 2^32 - 1 wraps to -1, so a result
// of -1 is no sign of failure.
TEST(rt_errors, CheckSubscriptGivesOffsetFromLowBound) {
  EXPECT_EQ(rt_check_subscript(5, 1, 10, 3), 4);
  EXPECT_EQ(rt_check_subscript(-3, -3, 0, 3), 0);
  EXPECT_EQ(rt_check_subscript(INT32_MAX, INT32_MIN, INT32_MAX, 3), -1);  // wraps, no overflow
  EXPECT_EQ(rt_caller_line(), -1);
}

// Every report with the run-time layer started: reports go to unit 6 (standard output) alone.
TEST(rt_errors, ReportTexts) {
  struct report_case {
    const char* name;
    std::function<void()> report;
    const char* out;
    int status;
  };
  // Line numbers fill six columns and subscript and case values twelve, which is why 123456
  // touches the word before it. The file name in the unit number report is cut at the first tab or
  // non-ASCII byte, while \x01 stays; its literal is split after \x01 because the d would
  // otherwise join the hex escape. No routine is set in these cases, so no traceback appears.
  const report_case cases[] = {
      {"unknown", [] { rt_report_unknown_error(); }, "************ Unknown Error *************\n\n", 3},
      {"subscript", [] { rt_check_subscript(11, 1, 10, 42); },
       " ***** Subscript out of range at line    42\n"
       " ***** Value was          11; should be between           1 and          10\n\n\n",
       3},
      {"case value", [] { rt_report_case_value(-7); },
       " ***** No action specified for case value at line     0\n ***** Value was          -7\n", 3},
      {"invalid pointer", [] { rt_report_invalid_pointer(0, 12345678901); },
       " ***** Invalid pointer reference: 12345678901 at line     0\n\n\n", 3},
      {"nil pointer", [] { rt_report_nil_pointer(123456); }, " ***** Nil pointer reference at line123456\n\n\n", 3},
      {"uninitialized", [] { rt_report_uninitialized(7); },
       " ***** Use of uninitialized variable or storage at line     7\n\n\n", 3},
      {"no unit numbers", [] { rt_report_no_unit_numbers("abc\x01" "d\tefg"); },
       " ***** No unit numbers available for opening file abc\x01" "d\n\n", 3},
      {"no unit numbers, non-ASCII", [] { rt_report_no_unit_numbers("ab\xc3\xa9"); },
       " ***** No unit numbers available for opening file ab\n\n", 3},
      {"unopened", [] { rt_report_unopened_file(); }, " ***** I/O operation on unopened file at line     0\n\n\n", 3},
      {"reopen", [] { rt_report_reopen(); }, " ***** Open attempted on previously opened file.\n\n", 3},
      {"eof", [] { rt_report_eof_on_read(); }, " ***** End of file encountered during read.\n\n", 3},
      {"eol", [] { rt_report_eol_in_get_integer(); }, " ***** End of line encountered during GET INTEGER.\n\n", 3},
      {"write on input", [] { rt_report_write_on_input(); }, " ***** Write on file opened for input.\n\n", 3},
      {"free not in heap", [] { rt_report_free_not_in_heap(reinterpret_cast<void*>(4096)); },
       " ***** Attempt to free block to system heap that\n"
       " ***** was not allocated in the system heap.\n"
       " ***** Address freed is 4096\n\n",
       3},
      {"free before mark", [] { rt_report_free_before_mark(reinterpret_cast<void*>(8)); },
       " ***** Attempt to free block to system heap that\n"
       " ***** was allocated before the mark was set.\n"
       " ***** Address freed is 8\n\n",
       3},
      {"package", [] { rt_report_package_allocated(); },
       " ***** Attempt to allocate a package that\n ***** has already been allocated.\n\n", 3},
      {"out of memory", [] { rt_report_out_of_memory(); },
       " ***** Unable to allocate additional memory.\n ***** Process quota may have been exceeded.\n\n", 3},
      {"missing return", [] { rt_report_missing_return("Memorymanazhmxn_getloopnum2f2tq"); },
       " ***** No RETURN encountered in function: Memorymanazhmxn_getloopnum2f2tq\n\n", 3},
      {"write failure", [] { rt_report_write_failure("a.c"); }, " ***** Unable to write to file: a.c.\n\n", 6},
      {"io error", [] { rt_report_io_error("CMDC", "CKFILE", "FILE LIST"); },
       " ***** I/O error in module CMDC at entry CKFILE during FILE LIST.\n\n", 6},
      {"io error, empty entry", [] { rt_report_io_error("DSO", "", "CLOSE"); },
       " ***** I/O error in module DSO at entry  during CLOSE.\n\n", 6},
      {"stub entry", [] { rt_stub_table()[95](); }, "************ Unknown Error *************\n\n", 3},
  };
  for (const report_case& c : cases) {
    auto r = run_started(c.report);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.status == 3 ? " LOR -- Fatal Error\n" : " LOR -- I/O Error Detected\n") << c.name;
  }
}

// With the listing open on unit 6, a report goes to the listing and to standard error, each
// followed by the traceback; the banner comes after, on standard error alone.
TEST(rt_errors, ReportIntoListingAndErrorsWithTraceback) {
  test::temp_dir dir;
  auto open_listing = [] {
    // Unit 6 starts out as standard output and is closed first so that the listing can take its
    // number.
    unit_close(unit_output);
    test::name_field f("prog.lst");
    unit_open(unit_output, "OUTPUT", f.text, 256, true, false, 1, false);
    // This line precedes the report, so the file shows that the report is added after the listing
    // text and does not replace it.
    unit_write_string(6, "listing line", 12, 0);
    LQQPLN(6);
    rt_set_routine_being_processed("main");
    rt_set_traceback_version("V1.0");
  };
  const std::string report = " ***** No RETURN encountered in function: Symutil_adjusttype\n\n";
  const std::string traceback = " *** while processing routine main\n\n *** Version V1.0\n\n";
  auto r = run_started(
      [&] {
        open_listing();
        rt_report_missing_return("Symutil_adjusttype");
      },
      dir.path());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::read_file(dir.file("prog.lst")), "listing line\n" + report + traceback);
  EXPECT_EQ(r.err, report + traceback + " LOR -- Fatal Error\n");

  // An I/O stop writes the traceback too when there is a second report stream.
  r = run_started(
      [&] {
        open_listing();
        rt_report_io_error("GETPP", "GETPP", "CLOSE");
      },
      dir.path());
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, " ***** I/O error in module GETPP at entry GETPP during CLOSE.\n\n" + traceback +
                       " LOR -- I/O Error Detected\n");
}

TEST(rt_errors, TracebackOnStandardOutputIsCopiedToStandardError) {
  auto r = run_started([] {
    rt_set_routine_being_processed("f");
    rt_set_traceback_version("");  // an empty text is left out
    rt_traceback();
    // rt_traceback writes to units 6 and 4, this call to unit 4 alone, hence one copy on standard
    // output and two on standard error.
    rt_write_traceback(4);
    // Each traceback here adds one to its unit's line count. The counts have to be printed in the
    // child because they are gone once it ends.
    std::printf("[%d %d]", unit_entry(6).lines_on_page, unit_entry(4).lines_on_page);
  });
  EXPECT_EQ(r.out, " *** while processing routine f\n\n[1 2]");
  EXPECT_EQ(r.err, " *** while processing routine f\n\n *** while processing routine f\n\n");
  // Fatal stop without traceback: no version line, but the routine all the same, on the report's
  // stream.
  r = run_started([] {
    rt_set_routine_being_processed("f");
    rt_set_traceback_version("V1.0");
    rt_report_eof_on_read();
  });
  EXPECT_EQ(r.out, " ***** End of file encountered during read.\n\n *** while processing routine f\n\n");
  EXPECT_EQ(r.err, " LOR -- Fatal Error\n");
}

// The location the layer above knows follows the routine in every traceback, the signal stop's
// too, and in a stop without traceback.
TEST(rt_errors, TracebacksNameTheLocation) {
  struct location_case {
    const char* what;
    // Called for the current location: it sets the line, copies at most size characters of the
    // name, sets the length, and returns false when nothing is known.
    rt_location_provider provider;
    const char* where;  // the traceback line between routine and version, "" for none
  };
  // Static, so the lambdas can use it without a capture. They copy the six characters of prog.c;
  // the rest of the string shows that the length, not a terminating null, ends the name.
  static const char* const file = "prog.c ignored";
  const location_case cases[] = {
      {"line and file",
       [](int32_t& line, char* name, int32_t size, int32_t& length) {
         line = 12;
         length = std::min(6, size);
         std::memcpy(name, file, static_cast<std::size_t>(length));
         return true;
       },
       " *** line 12: file prog.c\n\n"},
      {"a file without a line",
       [](int32_t& line, char* name, int32_t size, int32_t& length) {
         line = 0;
         length = std::min(6, size);
         std::memcpy(name, file, static_cast<std::size_t>(length));
         return true;
       },
       " *** file prog.c\n\n"},
      {"a line without a file",
       [](int32_t& line, char*, int32_t, int32_t& length) {
         line = 7;
         length = 0;
         return true;
       },
       " *** line 7\n\n"},
      {"nothing known",
       [](int32_t& line, char*, int32_t, int32_t& length) {
         line = 0;
         length = 0;
         return false;
       },
       ""},
  };
  for (const location_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected = std::string(" *** while processing routine f\n\n") + c.where + " *** Version V1\n\n";
    const rt_location_provider provider = c.provider;
    auto r = run_started([provider] {
      rt_set_location_provider(provider);
      rt_set_routine_being_processed("f");
      rt_set_traceback_version("V1");
      rt_traceback();
      // The flushes fix the order: what stdio still holds goes out before rt_signal_traceback
      // writes, so the mark stays between the two tracebacks even if that function does not use
      // stdio.
      std::fflush(stdout);
      std::printf("--\n");
      std::fflush(stdout);
      rt_signal_traceback();
    });
    EXPECT_EQ(r.out, expected + "--\n" + expected);
    r = run_started([provider] {
      rt_set_location_provider(provider);
      rt_set_routine_being_processed("f");
      rt_report_eol_in_get_integer();
    });
    EXPECT_EQ(r.out, std::string(" ***** End of line encountered during GET INTEGER.\n\n *** while processing routine f\n\n") +
                         c.where);
  }
}

TEST(rt_errors, ClosingBannersPerModeAndSeverity) {
  struct banner_case {
    int32_t mode, severity;
    const char* err;
    int status;
  };
  // Modes 0 to 2 differ in the name before the message, and mode 3 has none. Mode 4 is silent for
  // severities 1 and 2, mode 5 for those tried here, and both turn severity 1 into exit status 0,
  // so warnings do not count as failure. The modes outside 0 to 5 give the internal error banner
  // but still exit with the severity. Severity 7 has no banner and remains the status.
  const banner_case cases[] = {
      {0, 0, "", 0},
      {0, 1, " LOR -- Syntax Warnings Detected\n", 1},
      {0, 2, " LOR -- Syntax Errors Detected\n", 2},
      {0, 3, " LOR -- Fatal Error\n", 3},
      {0, 4, " LOR -- Fatal Error 2\n", 4},
      {0, 5, " LOR -- Command Line Syntax Error Detected\n", 5},
      {0, 6, " LOR -- I/O Error Detected\n", 6},
      {0, 7, "", 7},
      {1, 2, " Orb -- Syntax Errors Detected\n", 2},
      {2, 6, " RAVURUREDE -- I/O Error Detected\n", 6},
      {3, 1, " Syntax Warnings Detected\n", 1},
      {3, 4, " Fatal Error 2\n", 4},
      {4, 1, "", 0},
      {4, 2, "", 2},
      {4, 3, " LOR -- Fatal Error\n", 3},
      {4, 6, " LOR -- I/O Error Detected\n", 6},
      {5, 1, "", 0},
      {5, 3, "", 3},
      {5, 6, "", 6},
      {6, 0, "\n Internal Program Error\n", 0},
      {-1, 2, "\n Internal Program Error\n", 2},
  };
  for (const banner_case& c : cases) {
    auto r = run_started([&] {
      rt_set_banner_mode(c.mode);
      rt_set_exit_severity(c.severity);
      rt_terminate();
    });
    EXPECT_EQ(r.err, c.err) << c.mode << "/" << c.severity;
    EXPECT_EQ(r.status, c.status) << c.mode << "/" << c.severity;
  }
}

TEST(rt_errors, TerminateClosesUnitsAfterTheBanner) {
  test::temp_dir dir;
  auto r = run_started(
      [] {
        int32_t u = test::open_unit("out.c");
        unit_write_string(u, "int x;", 6, 0);  // pending, written at the stop
        // Nothing is written to this unit, and the stop must not leave its file behind.
        int32_t empty = test::open_unit("empty.c");
        (void)empty;
        // Neither this text nor the next ends its line; the newline comes when the stop closes the
        // unit. The text for unit 4 is still pending when the banner is written, so it follows the
        // banner.
        unit_write_string(6, "partial", 7, 0);
        unit_write_string(4, "err partial", 11, 0);
        rt_raise_exit_severity(1);
        rt_terminate();
      },
      dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "partial\n");
  EXPECT_EQ(r.err, " LOR -- Syntax Warnings Detected\nerr partial\n");
  EXPECT_EQ(test::read_file(dir.file("out.c")), "int x;\n");
  EXPECT_FALSE(test::file_exists(dir.file("empty.c")));
}

TEST(rt_errors, ReenteredStopEndsWith255) {
  // A report raised while the stop closes the units ends the run at once.
  test::temp_dir dir;
  auto r = run_started(
      [] {
        int32_t u = test::open_unit("vanishing.c");
        (void)u;
        // The unit is still open when its file disappears, so closing it during the stop fails and
        // reports an I/O error. That report enters the stop a second time, which ends with 255 and
        // no banner; the first stop had severity 0 and wrote none either.
        std::remove("vanishing.c");
        rt_terminate();
      },
      dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, " ***** I/O error in module DSO at entry  during CLOSE.\n\n");
  EXPECT_EQ(r.err, "");

  // A second entry from an exit handler.
  r = run_started([] {
    // Registered before the stop, which leaves through exit and so runs this handler. The second
    // entry replaces status 2 with 255 and writes no second banner.
    std::atexit([] { rt_terminate(); });
    rt_raise_exit_severity(2);
    rt_terminate();
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, " LOR -- Syntax Errors Detected\n");
}

TEST(rt_errors, ReportsBeforeStartupGoToStandardError) {
  auto r = test::run_in_child([] {
    units_reset(false);
    // The run-time layer is not started in this child, and null streams leave units 4 and 6 with
    // nowhere to write, so the report has to reach standard error without them.
    unit_find(4)->stream = nullptr;
    unit_find(6)->stream = nullptr;
    rt_report_out_of_memory();
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            " ***** Unable to allocate additional memory.\n ***** Process quota may have been exceeded.\n\n"
            " LOR -- Fatal Error\n");
}

TEST(rt_errors, PerrorNamesTheProgram) {
  auto r = test::run_in_child([] {
    static char name[] = "lorckern";
    static char* argv[] = {name, nullptr};
    kernel_set_argv(1, argv);
    // Set right before the call, since a library call in between may change errno. The text after
    // the program name is the system's message for ENOENT.
    errno = ENOENT;
    rt_perror_program();
  });
  EXPECT_EQ(r.err, "lorckern: No such file or directory\n");
}

}  // namespace
}  // namespace lor
