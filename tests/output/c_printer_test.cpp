// The unit printer: line directives (the file's opening one, per statement, the empty line that
// keeps the output in step), the passes of sub-process mode, the I/O include marks, the trace form
// and the initialisers it runs. C texts are parsed in-process and printed as the per-file driver
// prints them; the region markers of sub-process mode are made with the IR builder.
#include "output/c_printer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "c_layer/lio_format.hpp"
#include "c_layer/parser_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"
#include "printer_test_support.hpp"
#include "output/cprint_statement.hpp"
#include "output/keyword_table.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// C text parsed and printed unit by unit, as the per-file driver does it, into one output file.
class CPrinter : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    units_reset(true);
    print_keyword_table_init();
    switch_block.input_file_name.assign("in.i");
    srcline_start_file();
  }

  // The printed file; flag 1 the C form, 0 the trace form.
  std::string print_file(const std::string& text, int32_t flag = 1) {
    path_ = dir_.file("t.c");
    write_file(path_, text);
    const std::string out = dir_.file("out.c");
    errors_ = parse_and_print_units(path_, out, flag);
    return read_file(out);
  }
};

// --- The opening directive and the file-level flag. ---

TEST_F(CPrinter, WithoutLetterIThereIsNoDirectiveAndTheFirstUnitClearsTheRequest) {
  ASSERT_TRUE(cpdata_first_line_pending());
  EXPECT_EQ(print_file("int x;\nint f(void)\n{\n    return x;\n}\n"),
            "int x;\n"
            "int f( void  )\n"
            "{\n"
            "    \n"
            "    return x; \n"
            "}\n");
  EXPECT_FALSE(cpdata_first_line_pending());
}

struct opening_case {
  const char* name;
  const char* text;        // the C text; line markers give the file names
  std::uint8_t ansi;       // the ANSI dialect
  const char* first_line;  // the first line printed
  const char* map_name = nullptr;  // an entry of the line map at line 1, as a marker leaves it
};

class CPrinterOpening : public CPrinter, public ::testing::WithParamInterface<opening_case> {};

TEST_P(CPrinterOpening, FirstLineOfTheFile) {
  const opening_case& c = GetParam();
  switch_block.cmpoptions_i = 1;
  switch_block.ansi_mode = c.ansi;
  if (c.map_name != nullptr) srcline_add(1, -1, cs(c.map_name));
  const std::string text = print_file(c.text);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), std::string(c.first_line) + "\n") << text;
  EXPECT_FALSE(cpdata_first_line_pending());
}

INSTANTIATE_TEST_SUITE_P(
    Names, CPrinterOpening,
    ::testing::Values(
        // The line map holds only the input file's entry.
        opening_case{"InputEntry", "int x;\n", 0, "# 1  \"in.i\""},
        opening_case{"InputEntryAnsi", "int x;\n", 1, "#line 1  \"in.i\""},
        // The preprocessor's own first directive on the first line names the file.
        opening_case{"MarkerOnLineOne", "# 1 \"a.c\"\nint x;\n", 0, "# 1  \"a.c\""},
        // A later first directive does not.
        opening_case{"MarkerLater", "\n\n# 7 \"a.c\"\nint x;\n", 0, "# 1  \"in.i\""},
        // The name is copied as the line map holds it, escapes included.
        opening_case{"NameWithQuote", "int x;\n", 0, "# 1  \"we\\\"ird.c\"", "we\\\"ird.c"}),
    [](const ::testing::TestParamInfo<opening_case>& info) { return std::string(info.param.name); });

TEST_F(CPrinter, TheOpeningDirectiveIsWrittenOncePerFile) {
  switch_block.cmpoptions_i = 1;
  const std::string text = print_file("# 1 \"a.c\"\nint f(void)\n{\n    return 1;\n}\nint g(void)\n{\n    return 2;\n}\n");
  // Each unit's pass starts its count at -1: the header on line 1 gets the empty line, the one
  // on line 5 a directive.
  EXPECT_EQ(text,
            "# 1  \"a.c\"\n"
            "  \n"
            "int f( void  )\n"
            "{\n"
            "    \n"
            "# 3  \"a.c\"\n"
            "    return 1; \n"
            "}\n"
            "# 5  \"a.c\"\n"
            "int g( void  )\n"
            "{\n"
            "    \n"
            "# 7  \"a.c\"\n"
            "    return 2; \n"
            "}\n");
}

// --- Statement directives. ---

TEST_F(CPrinter, StatementDirectivesFollowTheSourceLines) {
  switch_block.cmpoptions_i = 1;
  const std::string text = print_file(
      "# 1 \"a.c\"\n"
      "int a;\n"
      "int b;\n"
      "int c;\n"
      "int d;\n"
      "int e;\n"
      "void f(void)\n"
      "{\n"
      "    a = 1;\n"   // 8
      "    b = 2;\n"   // 9: one past the output
      "\n"
      "    c = 3;\n"   // 11: two past, an empty line
      "\n\n\n"
      "    d = 4;\n"   // 15: a gap, a directive
      "# 40 \"b.h\"\n"
      "    e = 5;\n"   // 40 of b.h: another file
      "}\n");
  // The header of f is the pass's first statement (the count starts at -1); the declarations
  // printer follows the same lines with its own directives, none needed here.
  EXPECT_EQ(text,
            "# 1  \"a.c\"\n"
            "int a;\n"
            "int b;\n"
            "int c;\n"
            "int d;\n"
            "int e;\n"
            "# 6  \"a.c\"\n"
            "void f( void  )\n"
            "{\n"
            "    \n"
            "# 8  \"a.c\"\n"
            "    a = 1;\n"
            "    b = 2;\n"
            "  \n"
            "    c = 3;\n"
            "# 15  \"a.c\"\n"
            "    d = 4;\n"
            "# 40  \"b.h\"\n"
            "    e = 5;\n"
            "}\n");
}

// cprint_needs_line_directive on its own: the output has n lines since the last directive.
struct directive_case {
  int32_t n;
  int32_t source_line;
  int32_t kind;
  bool differs;          // the statement's file differs from the last one written
  bool expected;
  const char* written;   // what the call wrote on the output unit
  int32_t count_after;   // cprint_output_line_count afterwards
};

class CPrinterNeedsDirective : public ::testing::TestWithParam<directive_case> {};

TEST_P(CPrinterNeedsDirective, Decides) {
  const directive_case& c = GetParam();
  start_ir();
  units_reset(true);
  cprint_output_module_reset();
  cprint_module_init();
  cprint_util_module_init();
  temp_dir dir;
  const std::string path = dir.file("out.c");
  int32_t unit = open_file_unit(path);
  cprint_select_output(unit, cprint_statement_width, true);
  cprint_unit_module_reset();
  if (c.differs) cprint_set_last_file_name(cs("other.c"));
  cprint_set_source_line(c.source_line);
  cprint_output_line_count() = c.n;
  statement_record s;
  s.type_of_statement = c.kind;
  EXPECT_EQ(cprint_needs_line_directive(&s), c.expected);
  EXPECT_EQ(cprint_output_line_count(), c.count_after);
  cprint_new_line(cs(" "), true);
  unit_close(unit);
  EXPECT_EQ(read_file(path), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CPrinterNeedsDirective,
    ::testing::Values(directive_case{4, 5, stmt_kind_assignment, false, false, "", 4},       // in step
                      directive_case{4, 6, stmt_kind_assignment, false, false, "  \n", 5},   // one empty line
                      directive_case{4, 9, stmt_kind_assignment, false, true, "", 4},        // a gap
                      directive_case{4, 3, stmt_kind_assignment, false, true, "", 4},        // backwards
                      directive_case{4, 4, stmt_kind_assignment, false, true, "", 4},        // the same line again
                      directive_case{4, 5, stmt_kind_assignment, true, true, "", 4},         // another file
                      directive_case{4, 9, stmt_kind_enddo, false, false, "", 4},            // closers write no text
                      directive_case{4, 6, stmt_kind_enddo, false, false, "", 4},            // not even the empty line
                      directive_case{4, 9, stmt_kind_end, false, false, "", 4},
                      directive_case{4, 9, stmt_kind_flow_source, false, false, "", 4},
                      directive_case{4, 9, stmt_kind_flow_sink, false, false, "", 4},
                      directive_case{4, 9, stmt_kind_bracket_open, false, false, "", 4},
                      directive_case{4, 9, stmt_kind_bracket_close, false, false, "", 4},
                      directive_case{4, 9, stmt_kind_deleted, false, false, "", 4},
                      directive_case{-1, 1, stmt_kind_assignment, false, false, "  \n", 0},  // a pass starts at -1
                      directive_case{-1, 2, stmt_kind_assignment, false, true, "", -1}));

// --- Passes. ---

TEST_F(CPrinter, AUnitOfDeclarationsPrintsTheDeclarationsOnly) {
  EXPECT_EQ(print_file("int f(void)\n{\n    return 1;\n}\nint x = 3;\nstatic char c;\n"),
            "int f( void  )\n"
            "{\n"
            "    \n"
            "    return 1; \n"
            "}\n"
            "int x = 3;\n"
            "static char c;\n");
}

// What the printed unit must not declare or leave untyped, else the host compiler rejects it or
// links a function that does not exist: an implicitly declared host builtin, and the temporary of
// a discarded volatile read (declared with the read's type; a whole structure is not read).
TEST_F(CPrinter, BuiltinsAreNotDeclaredAndTemporariesHaveTheirTypes) {
  EXPECT_EQ(print_file("int main(int argc) { if (argc > 5) __builtin_abort(); return 0; }\n"),
            "int main( int argc )\n"
            "{\n"
            "    \n"
            "    if (argc > 5) {\n"
            "        __builtin_abort(  );\n"
            "    } \n"
            "    return 0; \n"
            "}\n");
  test::parser_start_clean();
  const std::string volatile_read =
      print_file("struct s { const int k; int v; }; volatile struct s vs; volatile short h;\n"
                 "int f(int x) { return (vs, h, x); }\n");
  EXPECT_NE(volatile_read.find("short _L"), std::string::npos) << volatile_read;
  EXPECT_EQ(volatile_read.find("= vs;"), std::string::npos) << volatile_read;
  // A function called without a declaration stays undeclared, so that the host compiler gives a
  // name it knows its own type ("int malloc( );" cut the pointer malloc returns).
  test::parser_start_clean();
  const std::string implicit = print_file("int f(void) { char *p = (char *) malloc(4); return p != 0; }\n");
  EXPECT_EQ(implicit.find("int malloc"), std::string::npos) << implicit;
  EXPECT_NE(implicit.find("malloc( 4 )"), std::string::npos) << implicit;
}

TEST_F(CPrinter, IncludeMarksOncePerFileInTheCFormOnly) {
  lio_set_calls_generated(true);
  print_file("int f(void)\n{\n    return 1;\n}\n", 0);
  EXPECT_FALSE(lio_includes_written());  // the trace form does not count
  print_file("int g(void)\n{\n    return 1;\n}\n");
  EXPECT_TRUE(lio_includes_written());
}

TEST_F(CPrinter, NoIncludeMarkWithoutGeneratedCalls) {
  print_file("int f(void)\n{\n    return 1;\n}\n");
  EXPECT_FALSE(lio_includes_written());
}

TEST_F(CPrinter, TheTraceFormHasATitleAndPrefixedLines) {
  const std::string text = print_file("int f(void)\n{\n    return 1;\n}\n", 0);
  // A new page, the title and an empty line; then every line carries the 29-column prefix: the
  // statement's source line (5 columns), its number and its block's number (10 each).
  EXPECT_EQ(text.substr(0, 26), "\f\n Print -- LOR/C output\n\n") << text;
  EXPECT_NE(text.find("\n    3         2         1        return 1; \n"), std::string::npos) << text;
}

TEST_F(CPrinter, TheInitialisersItRanAreClearedAgain) {
  print_file("int x;\n");
  EXPECT_FALSE(cprint_module_initialised());
  EXPECT_FALSE(cprint_util_module_initialised());
  EXPECT_FALSE(cprint_expression_initialised());
  EXPECT_FALSE(cprint_statement_initialised());
  EXPECT_FALSE(cprint_decl_initialised());
  // Those already initialised by the caller stay so.
  cprint_statement_module_init();
  cprint_decl_module_init();
  print_file("int y;\n");
  EXPECT_TRUE(cprint_statement_initialised());
  EXPECT_TRUE(cprint_decl_initialised());
  EXPECT_FALSE(cprint_module_initialised());
}

// --- Hand-made units: the flow sink, and the region routines of sub-process mode. ---

class CPrinterIr : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    units_reset(true);
    print_keyword_table_init();
  }
  std::string print() {
    const std::string path = dir_.file("out.c");
    int32_t unit = open_file_unit(path);
    cprint_unit(cs("LOR/C output"), unit, cprint_statement_width, 1);
    unit_close(unit);
    return read_file(path);
  }
  // Moves the statement out of its place to just after the flow sink.
  static void move_after_sink(statement_record* s, statement_record* sink) {
    s->lexical_pred->lexical_succ = s->lexical_succ;
    s->lexical_succ->lexical_pred = s->lexical_pred;
    s->lexical_pred = sink;
    s->lexical_succ = sink->lexical_succ;
    sink->lexical_succ = s;
  }
  temp_dir dir_;
};

TEST_F(CPrinterIr, NothingAfterTheFlowSinkIsPrinted) {
  ir_unit u = build_unit("@a x = 1\n@b y = 2\n");
  move_after_sink(u["b"], u.sink);
  EXPECT_EQ(print(), "x = 1;\n");
}

TEST_F(CPrinterIr, ARootBlockOfOneStatementPrintsNoStatement) {
  ir_unit u = build_unit("x = 1\n");
  u.unit_block->block_last = u.unit_block->block_first;
  EXPECT_EQ(print(), "");
}

// Marks the statements from begin to end (both included) as a region routine's.
void flag_region(statement_record* begin, statement_record* end) {
  for (statement_record* s = begin;; s = s->lexical_succ) {
    s->stmt_flags |= stmt_flag_region_routine;
    if (s == end) break;
  }
}

// A statement that both routines hold: its expression becomes a two-form node of the main form
// (its own) and the region form (the other statement's).
void make_two_form(statement_record* s, statement_record* region_form) {
  expression_node* two = expr_new_node(true);
  two->type_of_operation = op_substituted_pair;
  two->left.set_node(s->stmt_expression);
  two->right.set_node(region_form->stmt_expression);
  s->stmt_expression = two;
  s->stmt_flags |= stmt_flag_region_routine | stmt_flag_calling_unit;
}

TEST_F(CPrinterIr, SubprocessModePrintsTheMainRoutineThenEachRegionRoutine) {
  ir_unit u = build_unit(
      "@m1 a = 1\n"
      "@b1 kind 66\n"
      "@r1 b = 2\n"
      "@e1 kind 67\n"
      "@both c = 3\n"
      "@b2 kind 66\n"
      "@r2 d = 4\n"
      "@e2 kind 67\n"
      "@m2 e = 5\n"
      "@alt f = 6\n");
  flag_region(u["b1"], u["e1"]);
  flag_region(u["b2"], u["e2"]);
  make_two_form(u["both"], u["alt"]);
  u["alt"]->stmt_flags |= stmt_flag_region_routine;  // only the routines would print it
  switch_block.unit_has_regions = 1;
  const std::string text = print();
  EXPECT_EQ(text,
            "a = 1;\n"
            "c = 3;\n"
            "e = 5;\n"
            "{\n"
            "    \n"
            "    b = 2;\n"
            "}\n"
            "{\n"
            "    \n"
            "    d = 4;\n"
            "}\n");
  // The two-form node is the statement's own expression again.
  EXPECT_EQ(u["both"]->stmt_expression->type_of_operation, op_substituted_pair);
}

TEST_F(CPrinterIr, WithoutTheParallelRuntimeTheMarkersPrintInPlace) {
  ir_unit u = build_unit("a = 1\n@b kind 66\n@r b = 2\n@e kind 67\n");
  flag_region(u["b"], u["e"]);
  switch_block.unit_has_regions = 1;
  switch_block.parallel_runtime = 0;
  EXPECT_EQ(print(), "a = 1;\n{\n    \n    b = 2;\n}\n");
}

TEST_F(CPrinterIr, RecordSubprocessEntersBeginsAndEnds) {
  ir_unit u = build_unit("@b1 kind 66\n@e1 kind 67\n@b2 kind 66\n@e2 kind 67\n");
  for (const char* tag : {"b1", "e1", "b2", "e2"}) cprint_record_subprocess(u[tag]);
  // No internal error: each end closed the routine its begin opened.
}

struct subprocess_error_case {
  const char* kinds;  // the statements entered, in order
  const char* text;   // the internal error
};

class CPrinterRecordErrors : public ::testing::TestWithParam<subprocess_error_case> {};

TEST_P(CPrinterRecordErrors, StopTheRun) {
  const subprocess_error_case& c = GetParam();
  start_ir();
  ir_unit u = build_unit(c.kinds);
  expect_internal_error_in_ir(c.text, [&] {
    start_messages();
    for (statement_record* s = u.source->lexical_succ; s != u.sink; s = s->lexical_succ)
      cprint_record_subprocess(s);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CPrinterRecordErrors,
    ::testing::Values(subprocess_error_case{"kind 67\n", "record_subprocess: bad end_sub"},
                      subprocess_error_case{"kind 66\nkind 67\nkind 67\n", "record_subprocess: underflow"},
                      subprocess_error_case{"x = 1\n", "record_subprocess: bad stmt"}));

}  // namespace
}  // namespace lor::test
