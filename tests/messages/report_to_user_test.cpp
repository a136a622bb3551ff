// Reporting: counting, severity, phantom and expanded-routine drops, the override, parameters,
// hidden classes, the statement-table check, and the internal error as a whole run.
#include "foundation/report_to_user.hpp"
#include "messages/message_reporter.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "c_layer/parser_test_support.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/stmtutil.hpp"
#include "support/child_process.hpp"
#include "support/message_setup.hpp"

namespace lor {
namespace {

class ReportToUser : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_messages();
    stmt.type_of_statement = stmt_kind_assignment;  // an assignment
    stmt.line = 12;
    current_unit_globals.current_statement = &stmt;
  }
  statement_record stmt;
};

TEST_F(ReportToUser, SeverityRisesByClassAndNeverFalls) {
  struct {
    int32_t number;
    int32_t severity_after;
  } steps[] = {{50012, 0}, {12, 1}, {10012, 2}, {12, 2}, {230001, 2}};
  for (auto s : steps) {
    msg_report(s.number);
    EXPECT_EQ(rt_get_exit_severity(), s.severity_after) << s.number;
  }
  EXPECT_EQ(msg_class_count(0), 2);
  EXPECT_EQ(msg_class_count(1), 1);
  EXPECT_EQ(msg_class_count(5), 1);
  EXPECT_EQ(msg_class_count(23), 1);
  // Identifier 1 is a class-only report: counted, not stored.
  EXPECT_EQ(notation_stored_count(), 4);
  EXPECT_EQ(notation_stored(1)->identifier, 12);
  EXPECT_EQ(notation_stored(1)->line, 12);  // from the statement
}

TEST_F(ReportToUser, ClassOnlyReportsMarkTheStatementUnlessColumnMarked) {
  statement_record do_stmt;
  do_stmt.type_of_statement = stmt_kind_do;
  msg_report_class_stmt(26, &do_stmt);
  EXPECT_EQ(msg_class_count(26), 1);
  EXPECT_EQ(rt_get_exit_severity(), 0);
  EXPECT_EQ(notation_stored_count(), 0);
  EXPECT_EQ(do_stmt.stmt_marks, 1u << 26);
  msg_report_class_stmt(2, &do_stmt);
  EXPECT_EQ(do_stmt.stmt_marks, 1u << 26);
  EXPECT_EQ(notation_reported_classes(), (1u << 26) | (1u << 2));
}

TEST_F(ReportToUser, PhantomStatementsDropReportsUnlessKept) {
  statement_record sink;
  sink.type_of_statement = stmt_kind_flow_sink;
  msg_report_stmt(12, &sink);
  EXPECT_EQ(msg_class_count(0), 0);
  EXPECT_EQ(rt_get_exit_severity(), 0);
  sink.stmt_flags = stmt_flag_keep;
  msg_report_stmt(12, &sink);
  EXPECT_EQ(msg_class_count(0), 1);
  // The fatal class is never dropped.
  sink.stmt_flags = 0;
  const test::child_result r = test::run_in_child([&] { msg_report_stmt_p1(190156, &sink, cs("x")); });
  EXPECT_EQ(r.status, 3);
}

TEST_F(ReportToUser, ExpandedRoutineStatementsKeepOnlySomeClasses) {
  switch_block.ipa_mode = 1;
  stmt.stmt_flags = stmt_flag_expanded;
  msg_report(12);       // class 0: counted and raising, not kept
  msg_report(140201);   // class 14: kept
  EXPECT_EQ(msg_class_count(0), 1);
  EXPECT_EQ(rt_get_exit_severity(), 1);
  ASSERT_EQ(notation_stored_count(), 1);
  EXPECT_EQ(notation_stored(1)->message_class, 14);
}

TEST_F(ReportToUser, TheOverrideAppliesToTheNextReportOfItsNumberOnly) {
  msg_override_class(12, 23);
  msg_report(13);  // another number still uses up the override
  msg_report(12);
  EXPECT_EQ(msg_class_count(23), 0);
  msg_override_class(12, 23);
  msg_report(12);
  msg_report(12);
  EXPECT_EQ(msg_class_count(23), 1);
  EXPECT_EQ(msg_class_count(0), 3);
}

TEST_F(ReportToUser, ParametersAndSymbolsFillTheRecord) {
  const std::string forty(40, 'q');
  msg_report_p2(10004, cs("--no--"), cs("y"));
  msg_report_p1(10004, cs(forty.c_str()));
  msg_report_int_p2(140201, 7, cs("two"));
  msg_report_p2(10004, cs("ab"), cs("--no--    "));
  ASSERT_EQ(notation_stored_count(), 4);
  const message_record* none = notation_stored(1);
  EXPECT_EQ(none->param1_length, 0);
  EXPECT_EQ(none->param2_length, 0);
  const message_record* cut = notation_stored(2);
  EXPECT_EQ(cut->param1_length, 30);  // the notes keep at most 30 characters of a parameter
  EXPECT_EQ(std::string(cut->param1.c, 30), std::string(30, 'q'));
  const message_record* sym = notation_stored(3);
  EXPECT_EQ(sym->param1_length, -7);
  EXPECT_EQ(sym->param2_length, 3);
  const message_record* padded = notation_stored(4);
  EXPECT_EQ(padded->param1_length, 2);
  EXPECT_EQ(padded->param2_length, 0);  // "--no--" compares blank-padded
}

TEST_F(ReportToUser, HiddenClassesCountAndRaiseButStoreNoText) {
  switch_block.suppress_cells[6] = 0;  // w: classes 0 and 2
  switch_block.suppress_cells[0] = 0;  // d: class 14
  optmask_init();
  msg_report(12);
  msg_report(140201);
  msg_report(10004);
  EXPECT_EQ(rt_get_exit_severity(), 2);
  ASSERT_EQ(notation_stored_count(), 1);
  EXPECT_EQ(notation_stored(1)->message_class, 1);
  EXPECT_EQ(notation_reported_classes(), 1u | 2u | 1u << 14);
  msg_epilogue_sums sums;
  msg_report(40004);  // class 4: a warning in the sums
  msg_sum_class_counts(sums);
  EXPECT_EQ(sums.warnings, 1);
  EXPECT_EQ(sums.errors, 1);
  EXPECT_EQ(sums.data_dependence, 0);
}

TEST_F(ReportToUser, LinesComeFromTheArgumentOrTheStatement) {
  statement_record sink;
  sink.type_of_statement = stmt_kind_flow_sink;
  sink.line = 3;
  sink.stmt_flags = stmt_flag_keep;
  current_unit_globals.unit_last_line = 40;
  struct {
    statement_record* s;
    int32_t line;
    int32_t expect;
  } cases[] = {{&stmt, -1, 12}, {&stmt, 30, 30}, {&sink, -1, 41}};
  for (auto c : cases) report_to_user(12, c.s, c.line, -1, msg_no_param(), msg_no_param(), 0);
  ASSERT_EQ(notation_stored_count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(notation_stored(i + 1)->line, cases[i].expect) << i;
}

TEST_F(ReportToUser, AReportWithoutAnyStatementIsATranslatorError) {
  current_unit_globals.current_statement = nullptr;
  const test::child_result r = test::run_in_child([] { msg_report(12); });
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out,
            "error in statement table:\n"
            "real_statement=0\n"
            "stmtab.current_statement#=0\n"
            "fill_in_next_stmt=0  postpone_next_stmt=0\n");
  EXPECT_EQ(r.err, "Invalid value in report_to_user : TRANSLATOR_ERROR\n LOR -- Fatal Error\n");
}

// The internal error of the kernel as a run sees it: the listing (reopened on its file) and
// "errors.txt" (standard error) get the message, the traceback and the closing lines; status 3.
void internal_error_run(bool with_statement) {
  std::freopen("errors.txt", "w", stderr);
  test::start_messages();
  switch_block.listing_opened = 0;
  switch_block.listing_file_name.assign("prog.l");
  rt_set_routine_being_processed("main");
  rt_set_traceback_version("LOR C 1.0");
  static statement_record s;
  s.type_of_statement = stmt_kind_assignment;
  if (with_statement) current_unit_globals.current_statement = &s;
  msg_report_p1(190156, cs("vln_conflict"));
}

TEST(InternalError, WritesTheListingAndErrorsFileAndStopsWithStatusThree) {
  test::temp_dir dir;
  const test::child_result r = test::run_in_child([] { internal_error_run(true); }, dir.path());
  EXPECT_EQ(r.status, 3);
  const std::string traceback = " *** while processing routine main\n\n *** Version LOR C 1.0\n\n";
  EXPECT_EQ(test::read_file(dir.file("prog.l")),
            " ### fatal error                Internal Error : vln_conflict\n" + traceback +
                "\n ** Please report this condition to a service representative **\n");
  EXPECT_EQ(test::read_file(dir.file("errors.txt")),
            "\n\n ### Internal Error : vln_conflict\n" + traceback + " LOR -- Fatal Error\n");
  EXPECT_EQ(r.out, "");
}

TEST(InternalError, WithoutAStatementTheTranslatorErrorComesFirst) {
  test::temp_dir dir;
  const test::child_result r = test::run_in_child([] { internal_error_run(false); }, dir.path());
  EXPECT_EQ(r.status, 3);
  const std::string errors = test::read_file(dir.file("errors.txt"));
  EXPECT_EQ(errors.rfind("Invalid value in report_to_user : TRANSLATOR_ERROR\n", 0), 0u) << errors;
  EXPECT_NE(errors.find(" ### Internal Error : vln_conflict\n"), std::string::npos);
  EXPECT_NE(test::read_file(dir.file("prog.l")).find(" ### fatal error "), std::string::npos);
}

}  // namespace
}  // namespace lor

namespace lor {
namespace {

// Where a stop was: the routine the C layer started and the real line and file, through the line
// directives, of the statement the report is on, else of the current statement, else of the
// unit's heading. The listing (standard output here) and "errors.txt" (standard error) both show
// them after the report's own text.
class StopLocation : public test::parser_fixture {
 protected:
  void SetUp() override {
    test::start_messages();
    parser_fixture::SetUp();
  }
};

TEST_F(StopLocation, InternalErrorsAndFatalStopsNameTheFileTheRoutineAndTheLine) {
  parse_first_unit("# 20 \"prog.c\"\nint a[10];\nvoid f(int n)\n{\n  int i;\n  for (i = 0; i < n; i++)\n"
                   "    a[i] = i;\n}\n");
  ASSERT_EQ(errors(), "");
  statement_record* loop = nullptr;
  statement_record* assignment = nullptr;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_do && loop == nullptr) loop = s;
    if (s->type_of_statement == stmt_kind_assignment) assignment = s;
  }
  ASSERT_NE(loop, nullptr);
  ASSERT_NE(assignment, nullptr);
  const std::string routine = " *** while processing routine f\n\n";
  // The internal error writes its text on standard error and the traceback on both streams; a
  // run-time report writes its text on the listing alone while that is standard output.
  struct stop_case {
    const char* what;
    std::function<void()> stop;
    std::string err;
    std::string out;
  };
  const std::string missing = " ***** No RETURN encountered in function: Adjustflowlinks_nextlexica9xxfn\n\n";
  const stop_case cases[] = {
      {"an internal error on a statement names that statement's line",
       [&] { msg_report_stmt_p1(msg_internal_error, assignment, cs("relink/no neighbours")); },
       " ### Internal Error : relink/no neighbours\n" + routine + " *** line 25: file prog.c\n\n",
       "Internal Error : relink/no neighbours\n" + routine + " *** line 25: file prog.c\n\n"},
      {"one on no statement names the current statement's",
       [&] {
         current_unit_globals.current_statement = loop;
         msg_report_p1(msg_internal_error, cs("DO, no pred"));
       },
       " ### Internal Error : DO, no pred\n" + routine + " *** line 24: file prog.c\n\n",
       "Internal Error : DO, no pred\n" + routine + " *** line 24: file prog.c\n\n"},
      {"a run-time report without a current statement names the unit's line",
       [&] {
         current_unit_globals.current_statement = nullptr;
         rt_report_missing_return("Adjustflowlinks_nextlexica9xxfn");
       },
       routine + " *** line 21: file prog.c\n\n", missing + routine + " *** line 21: file prog.c\n\n"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::child_result r = test::run_in_child(c.stop);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace lor
