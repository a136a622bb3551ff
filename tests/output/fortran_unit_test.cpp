/*
 * Prints whole units as Fortran and compares the text with golden files or with strings spelled
 * out in the tests. A unit comes from parsed C source or from statement records built by hand and
 * hung into current_unit_globals. print_in_child then runs fprint_unit in a child process and
 * reads back the two files it wrote. State set before the print, such as switch_block, reaches the
 * child, but what the child changes in memory is lost with it, so results travel through files,
 * exit status and stderr. Two tests print in the test process itself, because they look at the
 * printer's own state afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "control/kernel_print_fortran.hpp"
#include "messages/option_mask.hpp"
#include "options/option_table.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/symbol_cache.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint.hpp"
#include "output/fortran/niceprint_expr.hpp"
#include "output/fortran/niceprint_stmt.hpp"
#include "output/keyword_table.hpp"
#include "output/listing_page.hpp"
#include "printer_test_support.hpp"

namespace lor::test {
namespace {

// LOR_SOURCE_DIR must be defined by the build as a string. The path leads into the source tree, so
// a golden update changes the files there directly.
std::string golden_path(const std::string& name) {
  return std::string(LOR_SOURCE_DIR) + "/tests/output/fortran_golden/" + name;
}

// Whole units through the driver. The printer may end the run at the end of a unit (constructs it
// cannot write in Fortran), so each print runs in a child process; the files it wrote come back.
class FortranUnit : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    print_keyword_table_init();
    // The view takes the addresses of these two numbers, not their values. Being static, they
    // outlive SetUp, whereas plain locals would leave dangling pointers in anything that keeps the
    // addresses.
    static const int32_t width = 132;
    static const int32_t lines = 55;
    listing_settings_view view;
    view.page_width = &width;
    view.page_lines = &lines;
    listing_bind_settings(view);
  }

  // The fixture owns the record through statements_ and the caller gets a plain pointer. Growth of
  // the vector moves only the owning pointers, so records already handed out keep their addresses
  // until statements_ is cleared or the fixture goes away.
  statement_record* make(int32_t kind, expression_node* e, int32_t line) {
    statements_.emplace_back(new statement_record{});
    statement_record* s = statements_.back().get();
    s->type_of_statement = kind;
    s->stmt_expression = e;
    s->line = line;
    return s;
  }
  // The statements become the current unit, in order.
  static void make_unit(const std::vector<statement_record*>& list) {
    // Only neighbours are linked: the first record's lexical_pred and the last record's
    // lexical_succ stay as they were, so pass freshly made records. The list must not be empty,
    // since front() and back() below need an element.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      list[i]->lexical_succ = list[i + 1];
      list[i + 1]->lexical_pred = list[i];
    }
    current_unit_globals.first_statement = list.front();
    current_unit_globals.last_statement = list.back();
    current_unit_globals.statement_count = static_cast<int32_t>(list.size());
  }
  static expression_node* symbol_ref(const char* name) {
    int32_t n = 0;
    symbol_record* r = nullptr;
    // Fills in both the symbol number n, which the reference node is built from, and the record r,
    // whose class and type are set here because no declaration has been parsed for the name.
    sym_find_or_create(cs(name), n, r, 0, ns_ordinary);
    r->symbol_class = sym_class_variable;
    r->type = 14;
    return expr_make_symref(n, op_ref_use);
  }
  // Builds the tree for "target = value": an op_assign node with a symbol reference on the left
  // and an op_constant node on the right. The constant keeps its number in its own left operand
  // through set_value, where other nodes hold a child through set_node.
  static expression_node* assign(const char* target, int32_t value) {
    expression_node* e = expr_new_node(true);
    e->type_of_operation = op_assign;
    e->type = 14;
    e->left.set_node(symbol_ref(target));
    expression_node* c = expr_new_node(true);
    c->type_of_operation = op_constant;
    c->type = 14;
    c->left.set_value(value);
    e->right.set_node(c);
    return e;
  }

  std::vector<std::unique_ptr<statement_record>> statements_;

  struct printed {
    std::string output1;
    std::string output2;
  };

  // An empty stderr_pattern demands that the child finish with exit code 0. With a pattern, every
  // way of ending is accepted and only the stderr text is matched, so a printer that stops early
  // and one that reports and goes on both pass. What was written is returned in either case, and
  // callers check it themselves.
  printed print_in_child(int32_t mode, const char* stderr_pattern = "", bool quiet = false) {
    // The counter advances here and is reused for the second name, so the first call uses
    // out1_1.txt and out2_1.txt, the next out1_2.txt and out2_2.txt. It is raised in the parent,
    // outside the body; a change made in the child would not last to the next call.
    const std::string p1 = dir_.file("out1_" + std::to_string(++files_) + ".txt");
    const std::string p2 = dir_.file("out2_" + std::to_string(files_) + ".txt");
    auto body = [&] {
      int32_t u1 = open_file_unit(p1);
      int32_t u2 = open_file_unit(p2);
      fprint_set_compile_unit(u2);
      fprint_unit(u1, mode, quiet);
      unit_close(u1);
      unit_close(u2);
      // The body has to end the process itself: a death-test child that merely returns from its
      // statement counts as a failure. Both units are closed first so that the parent reads
      // finished files.
      std::exit(0);
    };
    if (*stderr_pattern == '\0')
      EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
    else
      EXPECT_EXIT(body(), [](int) { return true; }, stderr_pattern);
    return {read_file(p1), read_file(p2)};
  }

  static void expect_golden(const std::string& text, const std::string& name) {
    const std::string path = golden_path(name);
    // With LOR_UPDATE_GOLDEN set to anything, even an empty string, the text replaces the golden
    // file and nothing is compared, so such a run passes whatever was printed. Binary mode keeps
    // the newlines as the printer wrote them.
    if (std::getenv("LOR_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(path, std::ios::binary) << text;
      return;
    }
    EXPECT_EQ(text, read_file(path)) << name;
  }

  int files_ = 0;
};

// One small function with a for loop, an if, a while loop and a return, shared by the tests that
// need a parsed unit but do not care about a particular construct.
const char* const fixture =
    "int f(int n, int *a) {\n"
    "  int i, s;\n"
    "  s = 0;\n"
    "  for (i = 0; i < n; i++) {\n"
    "    if (a[i] > 0) s = s + a[i];\n"
    "  }\n"
    "  while (s > 100) s = s - 1;\n"
    "  return s;\n"
    "}\n";

TEST_F(FortranUnit, ParsedUnitPrintsWholeInEveryStatementMode) {
  parse_first_unit(fixture);
  // ASSERT leaves the test at once, so a parse failure shows up as its own message and not as a
  // golden mismatch.
  ASSERT_EQ(errors(), "");
  const printed mode2 = print_in_child(2);
  const printed mode3 = print_in_child(3);
  const printed mode4 = print_in_child(4);
  expect_golden(mode2.output1, "unit_mode2.txt");
  expect_golden(mode3.output1, "unit_mode3.txt");
  // Mode 2 has no headings, margin or footnotes; mode 4 writes the mode-3 listing on output 1 and
  // the mode-2 text on output 2.
  EXPECT_EQ(mode2.output1.find("Footnotes"), std::string::npos);
  EXPECT_NE(mode3.output1.find("Footnotes"), std::string::npos);
  EXPECT_EQ(mode4.output1, mode3.output1);
  EXPECT_EQ(mode4.output2, mode2.output1);
  EXPECT_TRUE(mode2.output2.empty());
}

TEST_F(FortranUnit, ParsedBranchesCallsAndTemporariesPrintWhole) {
  parse_first_unit(
      "struct S { int m; double d[3]; };\n"
      "extern int printf(const char *, ...);\n"
      "double h(struct S *p, int n) {\n"
      "  int i = 0; double t = 0.5;\n"
      "  do { t += p->d[i % 3] * 2.0; i++; } while (i < n);\n"
      "  if (t > 1e3) goto out;\n"
      "  for (i = 0; i < n; i += 2) { if (i == 5) continue; t = t / (i + 1); }\n"
      "  printf(\"%d %f\\n\", n, t);\n"
      " out:\n"
      "  return n > 0 ? t : -t;\n"
      "}\n");
  ASSERT_EQ(errors(), "");
  expect_golden(print_in_child(2).output1, "branches_mode2.txt");
}

TEST_F(FortranUnit, ModeOneListsNoSourceLinesWhenTheStoreHoldsNone) {
  parse_first_unit(fixture);
  const printed mode1 = print_in_child(1);
  expect_golden(mode1.output1, "unit_mode1.txt");
}

using FortranUnitDeathTest = FortranUnit;

TEST_F(FortranUnitDeathTest, BadModeAndBlockWhereInsideForallStop) {
  parse_first_unit(fixture);
  // The other tests print in modes 1 to 4, so 7 serves as the mode outside the accepted set.
  print_in_child(7, "niceprint:bad print mode");
  make_unit({make(stmt_kind_forall, nullptr, 1), make(stmt_kind_where_block, symbol_ref("m"), 2),
             make(stmt_kind_end_where, nullptr, 3), make(stmt_kind_end_forall, nullptr, 4)});
  print_in_child(2, "block where inside forall");
}

// A quiet print (the kernel's dumps between steps) stops on nothing: the problem that would stop
// the run is written into the text, an illegal construct is not reported, and the next print is
// not quiet again.
TEST_F(FortranUnitDeathTest, AQuietPrintWritesItsProblemsAndGoesOn) {
  expression_node* reduction = expr_new_node(true);
  reduction->type_of_operation = op_c_reduction;
  expression_node* with_cell = assign("y", 2);
  // Replaces the constant 2 that assign() put on the right, leaving "y = reduction", an expression
  // that has no Fortran form.
  with_cell->right.set_node(reduction);
  make_unit({make(stmt_kind_forall, nullptr, 1), make(stmt_kind_where_block, symbol_ref("m"), 2),
             make(stmt_kind_end_where, nullptr, 3), make(stmt_kind_end_forall, nullptr, 4),
             make(stmt_kind_assignment, with_cell, 5)});
  const printed quiet = print_in_child(2, "", true);
  EXPECT_NE(quiet.output1.find("<block where inside forall>"), std::string::npos) << quiet.output1;
  // The assignment follows the forall in the unit, so finding it shows that the print went past
  // the place where a print that is not quiet stops.
  EXPECT_NE(quiet.output1.find("y ="), std::string::npos) << quiet.output1;
  // The same unit printed without quiet still stops, which shows that the text checked above came
  // from the quiet flag and not from a harmless unit.
  print_in_child(2, "block where inside forall");
}

TEST_F(FortranUnitDeathTest, IllegalConstructsAreReportedAfterTheWholeUnit) {
  expression_node* reduction = expr_new_node(true);
  reduction->type_of_operation = op_c_reduction;
  expression_node* with_cell = assign("y", 2);
  with_cell->right.set_node(reduction);
  struct {
    int32_t kind;
    expression_node* second;
    const char* report;
  } cases[] = {
      {stmt_kind_nonexecutable, nullptr, "niceprint-illegal stmts"},
      {stmt_kind_assignment, with_cell, "niceprint-illegal exprs"},
  };
  for (const auto& c : cases) {
    // Frees the records of the previous case. Until make_unit runs, current_unit_globals still
    // points at them, so nothing may print or walk the unit in between.
    statements_.clear();
    make_unit({make(stmt_kind_assignment, assign("x", 1), 1), make(c.kind, c.second, 2),
               make(stmt_kind_continue, nullptr, 3)});
    const printed out = print_in_child(2, c.report);
    EXPECT_NE(out.output1.find("CONTINUE"), std::string::npos) << c.report;  // printed to the end
  }
}

TEST_F(FortranUnit, SourceRecordsAreEchoedOnlyWhereTheStoreHoldsThem) {
  // Statement 1 has records 1 and 2 (a comment and its statement line), statement 2 record 3,
  // which the store lacks, statement 3 a continuation record after a comment.
  auto record = [](int32_t n, int32_t kind, const char* text) {
    std::string padded(text);
    padded.resize(80, ' ');
    // The text is brought to exactly 80 characters first, since a record is echoed at that full
    // width, trailing blanks included.
    SORWRT(n, 1, kind, 0, padded.c_str());
  };
  record(1, 0, "C     a comment");
  record(2, 1, "      X = 1");
  record(4, 0, "C     another");
  record(5, 3, "     &  + 2");
  statement_record* s1 = make(stmt_kind_assignment, assign("x", 1), 2);
  // line_extra packs the first record number times 10000 plus the number of records. Here 10002
  // means two records from 1 on; 30001 below is record 3 alone, and 40002 is records 4 and 5.
  s1->line_extra = 1 * 10000 + 2;
  statement_record* s2 = make(stmt_kind_assignment, assign("y", 2), 3);
  s2->line_extra = 3 * 10000 + 1;
  statement_record* s3 = make(stmt_kind_assignment, assign("z", 3), 5);
  s3->line_extra = 4 * 10000 + 2;
  make_unit({s1, s2, s3});
  switch_block.prefix_line = 0;
  const printed out = print_in_child(2);
  auto echoed = [](std::string text) {  // a record echoes its 80 characters
    text.resize(80, ' ');
    return text + "\n";
  };
  // Statement 1 is echoed from its records and not printed again as "x = 1". Statement 2 has no
  // stored record, so it is printed from its tree. Statement 3 echoes its comment, but the
  // continuation record is left out and the statement is printed from its tree.
  EXPECT_EQ(out.output1, echoed("C     a comment") + echoed("      X = 1") + "      y = 2\n" +
                             echoed("C     another") + "      z = 3\n");
}

TEST_F(FortranUnit, LineDirectivesOnlyWhereTheOutputIsOutOfStep) {
  make_unit({make(stmt_kind_assignment, assign("a", 1), 1), make(stmt_kind_assignment, assign("b", 2), 2),
             make(stmt_kind_assignment, assign("c", 3), 3), make(stmt_kind_assignment, assign("d", 4), 7)});
  switch_block.prefix_line = 0;
  switch_block.cmpoptions_i = 1;
  const printed out = print_in_child(2);
  EXPECT_EQ(out.output1,
            "# 1 \"  \"\n      a = 1\n      b = 2\n      c = 3\n"
            "# 7 \"  \"\n      d = 4\n");
}

TEST_F(FortranUnit, NestedUnitPrintsAfterTheUnit) {
  // The header and the unit end bracket "n = 5". The outer unit's "a = 1" and "b = 2" are printed
  // together first, although the nested unit lies between them. The header has no expression,
  // hence the bare SUBROUTINE in the expected text.
  statement_record* header = make(stmt_kind_unit_header, nullptr, 2);
  make_unit({make(stmt_kind_assignment, assign("a", 1), 1), header, make(stmt_kind_assignment, assign("n", 5), 3),
             make(stmt_kind_unit_end, nullptr, 4), make(stmt_kind_assignment, assign("b", 2), 5)});
  switch_block.prefix_line = 0;
  const printed out = print_in_child(2);
  EXPECT_EQ(out.output1,
            "      a = 1\n      b = 2\n"
            "      SUBROUTINE \n      n = 5\n      END\n");
}

TEST_F(FortranUnit, KernelControlPrintsOnTheCompileOutputAndClosesIt) {
  make_unit({make(stmt_kind_assignment, assign("a", 1), 1)});
  const std::string path = dir_.file("compile.f");
  switch_block.prefix_line = 0;
  switch_block.compile_to_standard_output = 0;
  option_cells.compile_name.text.assign(cs(path.c_str()));
  EXPECT_EXIT(
      {
        kernel_print_fortran_and_close(2);
        std::exit(unit_is_open(compile_unit_variable()) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(path), "      a = 1\n");
}

TEST_F(FortranUnit, EachCallStartsFromFreshDefaults) {
  make_unit({make(stmt_kind_assignment, assign("a", 1), 1)});
  const std::string path = dir_.file("fresh.txt");
  int32_t unit = open_file_unit(path);
  // Printed in this process, because the initialised flags checked next would be lost with a
  // child. The second print goes to the same open unit and must repeat the first exactly,
  // identification line included.
  fprint_unit(unit, 2);
  EXPECT_FALSE(fprint_line_output_initialised());
  EXPECT_FALSE(fprint_line_initialised());
  EXPECT_FALSE(niceprintexpr_initialised());
  EXPECT_FALSE(niceprintstmt_initialised());
  EXPECT_FALSE(niceprint_initialised());
  fprint_unit(unit, 2);
  unit_close(unit);
  // The identification line: blank title and version, the option digits, blank date and time.
  const std::string once = "C     " + std::string(42, ' ') + "o0r0so0 " + " " + std::string(11, ' ') + " " +
                           std::string(8, ' ') + "\n      a = 1\n";
  EXPECT_EQ(read_file(path), once + once);
}

TEST_F(FortranUnit, ElevenNestedLoopLevelsKeepTenColumns) {
  std::vector<statement_record*> list;
  for (int32_t i = 0; i < 11; ++i) list.push_back(make(stmt_kind_doall, symbol_ref("i"), i + 1));
  list.push_back(make(stmt_kind_assignment, assign("x", 1), 12));
  for (int32_t i = 0; i < 11; ++i) list.push_back(make(stmt_kind_end_doall, nullptr, 13 + i));
  make_unit(list);
  const printed mode3 = print_in_child(3);
  expect_golden(mode3.output1, "nested_mode3.txt");
  const printed mode2 = print_in_child(2);
  expect_golden(mode2.output1, "nested_mode2.txt");
}

TEST_F(FortranUnit, FootnotesBreakTheMarginBeforeTheFourthNumber) {
  const std::string path = dir_.file("margin.txt");
  int32_t unit = open_file_unit(path);
  // fprint_unit is bypassed, so the steps it would otherwise take care of are done by hand before
  // the margin is filled.
  fprint_line_init();
  fprint_line_output_init();
  fprint_line_select_output(unit, 3);
  niceprint_module_init();
  fprint_margin_set_context(3, nullptr);
  // This is a reference to the printer's own record, so the numbers stored through it are the ones
  // fprint_margin_fill sees.
  notation_line_note& note = fprint_notation_record_ref();
  note.footnote_count = 4;
  const int32_t numbers[] = {3, 12, 150, 2001};
  for (int32_t i = 0; i < 4; ++i) note.footnotes[i] = numbers[i];
  fprint_margin_fill(1, 0, false, false);
  const std::string margin(fprint_margin(), fprint_margin_width);
  unit_close(unit);
  // The first three numbers take 3 + 3 + 4 = 10 characters and go out as a line of their own,
  // filled with 40 blanks to 50. The fourth, 2001, stays in the margin for the line to come.
  EXPECT_EQ(read_file(path), "  3 12 150" + std::string(40, ' ') + "\n");
  EXPECT_EQ(margin.substr(0, 15), "  2001         ");
}

}  // namespace
}  // namespace lor::test
