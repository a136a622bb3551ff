/*
 * Runs the C statement printer on statements made in two ways, from C source parsed in-process and
 * from a short IR text, and compares the characters it writes. Both fixtures hold a printer_setup,
 * whose start() prepares the printer modules and directs output to a file in a temporary directory
 * once the statements exist. Whole bodies travel through print_from() into that file and are read
 * back by text(), which closes the unit. Checks of a single line use line_of() instead, which
 * takes the text straight from the output line and empties it. Indentation level, trace mode and
 * the switches are global, so a test that changes them sets them back or sets them again before
 * the next check.
 */
#include "output/cprint_statement.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"
#include "printer_test_support.hpp"
#include "output/keyword_table.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// The printers as the unit printer sets them up, writing to a file unit of width 130.
struct printer_setup {
  temp_dir dir;
  std::string path;
  int32_t unit = 0;

  // The order matters at the end: the file is opened after the units have been reset, and the
  // output is selected last because it needs the unit number that open_file_unit returns. A test
  // that changes a switch or the indentation level does so after this call.
  void start() {
    units_reset(true);
    cprint_output_module_reset();
    cprint_module_init();
    cprint_util_module_init();
    print_keyword_table_init();
    cprint_expression_init();
    cprint_decl_module_init();
    cprint_statement_module_reset();
    cprint_statement_module_init();
    path = dir.file("out.c");
    unit = open_file_unit(path);
    cprint_select_output(unit, cprint_statement_width, true);
  }
  // One statement as the unit printer writes it.
  static void print(statement_record* s) {
    // The statement is stored here before it is printed, where line_of() stores null. The flush
    // below then moves the finished text off the output line, so that each statement starts on a
    // line of its own.
    cprint_trace_statement() = s;
    cprint_statement(s, true);
    cprint_flush_line();
  }
  // The statements from `from` in lexical order, up to the flow sink.
  static void print_from(statement_record* from) {
    // The walk ends at the flow sink without printing it, or at the end of the chain if there is
    // no sink. Nothing else is filtered: a flow source at the front is handed to the printer too,
    // which leaves no text for it in the C form.
    for (statement_record* s = from; s != nullptr && s->type_of_statement != stmt_kind_flow_sink; s = s->lexical_succ)
      print(s);
  }
  // The file's text once its last line has been ended.
  std::string text() {
    // The unit is closed before the file is read, so that output still held back is in it. After
    // this call the unit is gone, and more printing would need start() again; a test therefore
    // takes its text once, at the end.
    cprint_new_line(cs(" "), true);
    unit_close(unit);
    return read_file(path);
  }
  // The text the statement leaves on the output line (nothing flushed).
  static std::string line_of(statement_record* s) {
    cprint_trace_statement() = nullptr;
    cprint_statement(s, true);
    // The characters are copied out by their counted length before that length goes back to 0.
    // Without the reset, the text of this statement would stand in front of the next one's when a
    // test calls line_of() in a loop.
    std::string line(cprint_line(), static_cast<std::size_t>(cprint_line_length()));
    cprint_set_line_length(0);
    return line;
  }
};

// --- C functions parsed in-process and printed statement by statement. ---

class CprintParsed : public parser_fixture {
 protected:
  void SetUp() override {
    // The globals are cleared before the base fixture sets itself up, so that the statement chain
    // of an earlier test cannot be taken for this one's.
    current_unit_globals = current_unit_globals_type{};
    parser_fixture::SetUp();
  }
  void TearDown() override {
    // The fresh value drops the pointer to the first statement, which body() and the tests start
    // their walk from.
    current_unit_globals = current_unit_globals_type{};
    units_reset(false);
    cprint_decl_module_reset();
  }

  // Parses the function and prints its body: the statements after its header, at level 1.
  std::string body(const std::string& c_text) {
    const unit_result u = parse_first_unit(c_text);
    EXPECT_EQ(u.syntax_errors, 0) << errors();
    out_.start();
    // The first statement need not be the heading, so the chain is searched for it. If there is
    // none, the search ends with null.
    statement_record* header = current_unit_globals.first_statement;
    while (header != nullptr && header->type_of_statement != stmt_kind_function_heading) header = header->lexical_succ;
    // An ASSERT cannot be used in a function that returns a string, so the failure is recorded
    // here and the null case returns an empty text by hand.
    EXPECT_NE(header, nullptr) << ir_dump();
    if (header == nullptr) return "";
    // The heading would normally raise the level when it opens the body. It is skipped here, so
    // the level is set to 1 by hand; the expected texts thus begin four blanks in and have a
    // closing brace in column 0 but no opening one.
    cprint_indent_level() = 1;
    printer_setup::print_from(header->lexical_succ);
    return out_.text();
  }

  printer_setup out_;
};

// Printing begins at the first statement here, not after the heading as in body(), so the header
// line, the opening brace and the local declarations are part of the result.
TEST_F(CprintParsed, FunctionHeaderOpensTheBodyAndDeclaresItsScope) {
  const unit_result u = parse_first_unit("int f(int n) { int k; k = n; return k; }\n");
  ASSERT_EQ(u.syntax_errors, 0) << errors();
  out_.start();
  printer_setup::print_from(current_unit_globals.first_statement);
  EXPECT_EQ(out_.text(),
            "int f( int n )\n"
            "{\n"
            "    int k;\n"
            "    \n"  // the line the declarations leave at the body's indentation
            "    k = n;\n"
            "    return k; \n"
            "}\n");
  // The heading raised the level to 1 and the end of the function must take it back. A level left
  // at 1 would shift everything printed afterwards by four blanks.
  EXPECT_EQ(cprint_indent_level(), 0);
}

TEST_F(CprintParsed, OldStyleHeaderDeclaresItsParametersOneLevelDeeper) {
  const unit_result u = parse_first_unit("int f(int n) { return n; }\n");
  ASSERT_EQ(u.syntax_errors, 0) << errors();
  out_.start();
  // The switch is read while the statements are printed, so it is turned off just around that
  // call. It is put back by hand before the comparison, because this fixture does not save the
  // switches.
  switch_block.print_prototypes = 0;
  printer_setup::print_from(current_unit_globals.first_statement);
  switch_block.print_prototypes = 1;
  EXPECT_EQ(out_.text(),
            "int f( n )\n"
            "    int n;\n"
            "{\n"
            "    \n"
            "    return n; \n"
            "}\n");
}

// An else-if in C is an if inside the else branch, and it comes out that way: nested one level
// deeper, with a closing line of its own. The IR builder's elseif gives a flat chain instead, as
// BlockIfWithElseIfAndElse shows. The assignment s = s / 2 is shortened to the /= form, and a lone
// return under an if gets braces. The lines closing an if end in a blank, the one closing the
// while does not.
TEST_F(CprintParsed, IfElseChainsWhileAndReturns) {
  EXPECT_EQ(body("int f(int n, int s) {\n"
                 "  while (s > 0) s = s / 2;\n"
                 "  if (s) s = 1; else if (n) s = 2; else s = 3;\n"
                 "  if (n) return 1;\n"
                 "  return s;\n"
                 "}\n"),
            "    while ( s > 0 ) {\n"
            "        s /=  2;\n"
            "        }\n"  // the closing brace of a WHILE stands at its body's level
            "    if (s) {\n"
            "        s = 1;\n"
            "    } else {\n"
            "        if (n) {\n"
            "            s = 2;\n"
            "        } else {\n"
            "            s = 3;\n"
            "        } \n"
            "    } \n"
            "    if (n) {\n"
            "        return 1; \n"
            "    } \n"
            "    return s; \n"
            "}\n");
}

// The braces and case labels stand at level 1 and the statements between them at level 2. The
// break has no form of its own here: it becomes a jump to l2, a label placed right behind the
// closing brace. As the source has its own label at that spot, l2 and out follow each other, and
// just the second one gets a semicolon.
TEST_F(CprintParsed, SwitchCaseLabelsStandOneStepLeft) {
  EXPECT_EQ(body("void f(int x, int s) {\n"
                 "  switch (x) { case 1: s = 4; break; case 2: goto out; default: s = 5; }\n"
                 " out: ;\n"
                 "  return;\n"
                 "}\n"),
            "    switch ( x )\n"
            "    {\n"
            "    case 1:\n"
            "        s = 4;\n"
            "        goto l2;\n"
            "    case 2:;\n"
            "        goto out;\n"
            "    default:\n"
            "        s = 5;\n"
            "    }\n"
            "l2:  \n"  // a label before a label takes no semicolon
            "out:  ;\n"
            "    ;\n"
            "    return ; \n"
            "}\n");
}

// The loop's start, test and step are gathered into one header, counting up with i<n and down with
// i>=1. The second body subtracts 1 in two ways to keep them apart: a[i]-- stays a decrement,
// while the written-out assignment becomes the -= form.
TEST_F(CprintParsed, ForLoopsAsCForHeadersAndShorthands) {
  EXPECT_EQ(body("void f(int n, int *a, int s) {\n"
                 "  int i;\n"
                 "  for (i = 0; i < n; i++) s += a[i];\n"
                 "  for (i = n; i >= 1; i--) { a[i]--; a[i] = a[i] - 1; }\n"
                 "}\n"),
            "    for ( i = 0; i<n; i++ ) {\n"
            "        s +=  a[i];\n"
            "    }\n"
            "    for ( i = n; i>=1; i-- ) {\n"
            "        a[i]--;\n"
            "        a[i] -=  1;\n"  // a literal of the source is a constant symbol, not the node 1
            "    }\n"
            "}\n");
}

// --- Statements built with the IR builder: the kinds C does not produce. ---

class CprintBuilt : public ::testing::Test {
 protected:
  void SetUp() override { start_ir(); }
  void TearDown() override {
    units_reset(false);
    cprint_decl_module_reset();
  }

  ir_unit build(const std::string& text) {
    // The statements are built before the printer is set up. The returned unit lets a test reach a
    // statement by its @ name, as in u["t"]; a test that needs no such access may drop it, since
    // printing starts from the current unit's globals.
    ir_unit u = build_unit(text);
    out_.start();
    return u;
  }
  std::string print_unit() {
    printer_setup::print_from(current_unit_globals.first_statement);
    return out_.text();
  }

  printer_setup out_;
};

// The three branches form one chain at a single level: each else line closes the branch before it
// and opens the next, and one closing line ends them all.
TEST_F(CprintBuilt, BlockIfWithElseIfAndElse) {
  build("if (a < 1) then\n"
        "  x = 1\n"
        "elseif (a < 2) then\n"
        "  x = 2\n"
        "else\n"
        "  x = 3\n"
        "endif\n");
  EXPECT_EQ(print_unit(),
            "if (a < 1) {\n"
            "    x = 1;\n"
            "} else if (a < 2) {\n"
            "    x = 2;\n"
            "} else {\n"
            "    x = 3;\n"
            "} \n");
}

// This form has no braces, so the deeper level must hold for exactly one statement. The second
// assignment is there to show that the level has dropped back to 0.
TEST_F(CprintBuilt, OneLineIfPutsItsStatementOneLevelDeeper) {
  build("if (c) x = 1\n"
        "y = 2\n");
  EXPECT_EQ(print_unit(),
            "if (c) \n"
            "    x = 1;\n"
            "y = 2;\n");
}

TEST_F(CprintBuilt, LabelledNullAfterATargetLosesItsLabel) {
  ir_unit u = build("goto 10\n"
                    "@t 10:\n"
                    "@c 20 continue\n"
                    "x = 1\n"
                    "@s 30:\n"
                    "@d 40 continue\n");
  // The continue was built with label 20 and is now given the label of the target just before it,
  // so that 10 would be written twice. The printer must leave the second one out.
  u["c"]->label = u["t"]->label;
  EXPECT_EQ(print_unit(),
            "goto 10;\n"
            "10:  ;\n"
            ";\n"
            "x = 1;\n"
            "30:  ;\n"
            "40:  ;\n");  // another label stays where it is: a jump may lead to it
  // Printing changes the statement itself: the duplicate label is cleared in the record, not just
  // left out of the text. Label 40 differs from the 30 before it, so that record must stay as it
  // was.
  EXPECT_EQ(u["c"]->label, 0);
  EXPECT_NE(u["d"]->label, 0);
}

// In C a label has to be followed by a statement. The assignment serves as that statement, so a
// semicolon after the label would be one too many.
TEST_F(CprintBuilt, TargetBeforeAStatementThatCanCarryALabelHasNoSemicolon) {
  build("goto 10\n"
        "10:\n"
        "x = 1\n");
  EXPECT_EQ(print_unit(),
            "goto 10;\n"
            "10:  \n"
            "x = 1;\n");
}

TEST_F(CprintBuilt, UnnamedLabelIsItsNumberInAngleBrackets) {
  ir_unit u = build("@t 10:\n");
  std::string text;
  int32_t length = 0;
  // A missing statement, a label of 0 and a label number beyond the symbol table all give a single
  // blank, so a caller gets some text in each case.
  cprint_label_text(nullptr, text, length);
  EXPECT_EQ(text, " ");
  EXPECT_EQ(length, 1);
  statement_record none;
  none.label = 0;
  cprint_label_text(&none, text, length);
  EXPECT_EQ(text, " ");
  // This is one past the last symbol, the smallest number that is out of range.
  none.label = sym_count() + 1;
  cprint_label_text(&none, text, length);
  EXPECT_EQ(text, " ");
  cprint_label_text(u["t"], text, length);
  EXPECT_EQ(text, "10");
  EXPECT_EQ(length, 2);
  // The new symbol has no name, and sym_count() is now its number. The label is therefore in range
  // but nameless, and the text falls back to that number in angle brackets.
  sym_new(0, false);
  none.label = sym_count();
  cprint_label_text(&none, text, length);
  EXPECT_EQ(text, "<" + std::to_string(sym_count()) + ">");
}

TEST_F(CprintBuilt, ReturnWithoutValue) {
  // With no value to print, the blank after the word remains in front of the semicolon, as does
  // the one behind it.
  build("return\n");
  EXPECT_EQ(print_unit(), "return ; \n");
}

TEST_F(CprintBuilt, DoLoopAndItsEnd) {
  ir_unit u = build("@d do i = 1, n\n"
                    "  x = i\n"
                    "enddo\n");
  // The direction of the loop is read from its block when the header is printed, so the flag is
  // set between building and printing. With it the header tests i<=n, which keeps n itself in the
  // range, and steps with i++, as no step is given.
  u["d"]->block->block_flags |= block_flag_ascending;
  EXPECT_EQ(print_unit(),
            "for ( i = 1; i<=n; i++ ) {\n"
            "    x = i;\n"
            "}\n");
}

// Kinds written the same in both forms, as their lines read (no expression).
TEST_F(CprintBuilt, FortranWordsOfKindsWithoutOperands) {
  struct word_case {
    int32_t kind;
    const char* text;
  };
  const word_case cases[] = {
      {stmt_kind_free, "FREE"}, {stmt_kind_end_logical_where, "END logical WHERE"},
      {stmt_kind_end_forall, "END FORALL"}, {stmt_kind_end_doall, "END DOALL"}, {stmt_kind_cloop, "CLOOP"},
      {stmt_kind_endcloop, "ENDCLOOP"}, {stmt_kind_end_doacross, "END DOACROSS"},
      {stmt_kind_end_do_reduction, "END DO reduction"}, {stmt_kind_end_do_recurrence, "END DO recurrence"},
      {stmt_kind_send_sync, "SEND SYNC"}, {stmt_kind_wait_sync, "WAIT SYNC"}, {stmt_kind_common, "COMMON "},
      {stmt_kind_data, "DATA "}, {stmt_kind_end_map, "END MAP"}, {stmt_kind_end_structure, "END STRUCTURE"},
      {stmt_kind_end_union, "END UNION"}, {stmt_kind_equivalence, "EQUIVALENCE "}, {stmt_kind_format, "FORMAT("},
      {stmt_kind_implicit, "IMPLICIT "}, {stmt_kind_implicit_none, "IMPLICIT NONE"}, {stmt_kind_map, "MAP"},
      {stmt_kind_record, "RECORD "}, {stmt_kind_save, "SAVE "}, {stmt_kind_structure, "STRUCTURE "},
      {stmt_kind_union, "UNION"}, {stmt_kind_external, "EXTERNAL "}, {stmt_kind_intrinsic, "INTRINSIC "},
      {stmt_kind_parameter, "PARAMETER "}, {stmt_kind_namelist, "NAMELIST"}, {stmt_kind_overlay, "OVERLAY"},
      {stmt_kind_level, "LEVEL"}, {stmt_kind_interface, "INTERFACE"}, {stmt_kind_end_interface, "END INTERFACE"},
      {stmt_kind_eject, "EJECT"}, {stmt_kind_pause, "PAUSE "}, {stmt_kind_stop, "STOP "}, {stmt_kind_continue, ";"},
      // The closers stand one level left of their body.
      {stmt_kind_else, "} else {"}, {stmt_kind_end_if, "} "}, {stmt_kind_end, "}"}, {stmt_kind_enddo, "}"},
      {stmt_kind_otherwise, "OTHERWISE"}, {stmt_kind_unit_end, "}"},
  };
  build("x = 1\n");
  for (const word_case& c : cases) {
    // A record with nothing but its kind filled in is enough, as these kinds are printed here
    // without an expression, label or block. Blanks at the end of a text, as in "COMMON ", are
    // part of what is compared.
    statement_record s;
    s.type_of_statement = c.kind;
    // Set again for each case, because printing some kinds moves the level. A closer steps back to
    // level 0 first and so starts in column 0, giving "}" for an enddo, while MAP stays at level 1
    // and comes out as four blanks and the word.
    cprint_indent_level() = 1;
    const bool closer = c.kind == stmt_kind_else || c.kind == stmt_kind_end_if || c.kind == stmt_kind_otherwise ||
                        c.kind == stmt_kind_end || c.kind == stmt_kind_enddo || c.kind == stmt_kind_unit_end;
    const std::string indentation = closer ? "" : "    ";
    EXPECT_EQ(printer_setup::line_of(&s), indentation + c.text) << "kind " << c.kind;
  }
}

// The kinds written only in the trace form leave nothing in the C form.
TEST_F(CprintBuilt, TraceOnlyKindsWriteTheirTextOnlyInTheTraceForm) {
  struct trace_case {
    int32_t kind;
    const char* text;
  };
  const trace_case cases[] = {
      {stmt_kind_none, "unknown statement type"}, {stmt_kind_end_logical_if, "end logical IF"},
      {stmt_kind_begin_box, "begin box"}, {stmt_kind_end_box, "end box"},
      {stmt_kind_begin_copy, "begin copy from original"}, {stmt_kind_end_copy, "end copy from original"},
      {stmt_kind_begin_sequential, "begin sequential"}, {stmt_kind_end_sequential, "end sequential"},
      {stmt_kind_begin_critical, "begin critical"}, {stmt_kind_end_critical, "end critical"},
      {stmt_kind_null, "null statement"}, {stmt_kind_flow_source, "flow source"},
      {stmt_kind_flow_sink, "flow sink"}, {stmt_kind_unknown_side_effects, "unknown side effects"},
      {stmt_kind_unused, "unused statement"}, {stmt_kind_nonexecutable, "** non-executable ** "},
      {stmt_kind_expression_list, "STMT_DEC_OPTIONS "}, {stmt_kind_user_assertion, "User assertion"},
      {stmt_kind_derived_assertion, "Derived assertion "}, {stmt_kind_deleted, "** Deleted **"},
      {stmt_kind_include, "c     include"}, {stmt_kind_end_include, "c     end-include"},
      {stmt_kind_end_expanded, "/*     end expanded routine  */"},
      {stmt_kind_end_expanded_reversible, "/*     end reversible expanded routine */"},
      {stmt_kind_switch_cmp_file, "switch_cmp_file_name"}, {stmt_kind_restore_cmp_file, "restore_cmp_file_name"},
      {stmt_kind_print, "PRINT"}, {stmt_kind_define_file, "DEFINE FILE"}, {stmt_kind_program_heading, "PROGRAM "},
      {stmt_kind_program_unit, "program _main_"}, {stmt_kind_entry_heading, "ENTRY "}, {stmt_kind_bit, "BIT "},
      {stmt_kind_start_temporaries, "start using temporaries "},
  };
  build("x = 1\n");
  for (const trace_case& c : cases) {
    statement_record s;
    s.type_of_statement = c.kind;
    // The same record is printed in both modes, C form first, so the mode alone accounts for the
    // difference.
    cprint_trace_mode() = false;
    EXPECT_EQ(printer_setup::line_of(&s), "") << "kind " << c.kind;
    cprint_trace_mode() = true;
    EXPECT_EQ(printer_setup::line_of(&s), c.text) << "kind " << c.kind;
  }
  // The mode is global, so it goes back to the C form for the checks that follow.
  cprint_trace_mode() = false;
  for (int32_t kind : {stmt_kind_bracket_open, stmt_kind_bracket_close}) {
    statement_record s;
    s.type_of_statement = kind;
    // At level 1 a line that was started would hold four blanks. The empty result shows that the
    // brackets do not even write their indentation.
    cprint_indent_level() = 1;
    EXPECT_EQ(printer_setup::line_of(&s), "") << "kind " << kind;
  }
}

TEST_F(CprintBuilt, ExpandedRoutineMarkersLeaveNoTraceInTheCompileOutput) {
  ir_unit u = build("x = 1\n"
                    "@b kind 184\n"
                    "y = 2\n"
                    "@e kind 185\n");
  // The opening marker is given an expression to show that its operand is dropped as well. An
  // empty line in place of either marker would also fail the comparison.
  u["b"]->stmt_expression = build_expression(u, "q");
  EXPECT_EQ(print_unit(), "x = 1;\ny = 2;\n");
}

// Followed through, the levels are: DOALL at 0 raises to 1, the assignment and END DOALL print at
// 1, then it drops to 0. WHERE at 0 raises to 1, OTHERWISE steps back to 0 for its own line and
// raises again, END WHERE prints at 1 and drops to 0, where the last assignment stands.
TEST_F(CprintBuilt, IndentationMovesWithTheFortranBlocks) {
  build("kind 45\n"
        "x = 1\n"
        "kind 46\n"
        "kind 23\n"
        "kind 24\n"
        "kind 25\n"
        "y = 2\n");
  EXPECT_EQ(print_unit(),
            "DOALL ()\n"
            "    x = 1;\n"
            "    END DOALL\n"  // an end stands at its body's level
            "WHERE () [block]\n"
            "OTHERWISE\n"
            "    END WHERE\n"
            "y = 2;\n");
}

// --- Operand forms of the Fortran kinds. ---

TEST_F(CprintBuilt, JumpFormsListTheirSuccessorLabels) {
  ir_unit u = build("@g kind 9\n"
                    "@a 10:\n"
                    "@b 20:\n"
                    "@c 30:\n");
  statement_record* g = u["g"];
  g->stmt_expression = build_expression(u, "k");
  // The labels in a jump are read from the successor array, so the array and its count are filled
  // in together, in the order in which the labels are to be listed.
  g->flow_succs = flow_new_succ_array(3);
  g->flow_succ_count = 3;
  g->flow_succs[0] = u["a"];
  g->flow_succs[1] = u["b"];
  g->flow_succs[2] = u["c"];
  // This form leaves out successor 0, label 10, and lists from successor 1 on. The two forms below
  // reuse the record with another kind and list all three successors, which shows that the
  // starting point depends on the kind.
  EXPECT_EQ(printer_setup::line_of(g), "GO TO (20, 30), k");
  g->type_of_statement = stmt_kind_assigned_goto;
  EXPECT_EQ(printer_setup::line_of(g), "GO TO k, (10, 20, 30)");
  g->type_of_statement = stmt_kind_two_way_if;
  EXPECT_EQ(printer_setup::line_of(g), "if (k) 10, 20, 30");
  // The second argument is the index of the first successor to list. With three successors the
  // last index is 2, so starting at 3 writes nothing, not even parentheses.
  cprint_label_list(g, 3);
  EXPECT_EQ(cprint_line_length(), 0);
}

TEST_F(CprintBuilt, DefaultTargetIsTheOneASwitchLeadsTo) {
  ir_unit u = build("@s kind 108\n"
                    "@t 10:\n"
                    "x = 1\n");
  statement_record* t = u["t"];
  t->flow_preds = flow_new_pred_array(1);
  t->flow_pred_count = 1;
  t->flow_preds[0] = u["s"];
  // The predecessor has the same kind in both checks; what tells a switch from a switch end is its
  // expression. Without one the target is an ordinary label, and once k is attached the same
  // target counts as the default.
  EXPECT_FALSE(cprint_is_default_target(t)) << "a switch end";
  u["s"]->stmt_expression = build_expression(u, "k");
  EXPECT_TRUE(cprint_is_default_target(u["t"]));
  EXPECT_FALSE(cprint_is_default_target(u["s"]));
  EXPECT_FALSE(cprint_is_default_target(nullptr));
}

TEST_F(CprintBuilt, ForallTripletsAndHeaderNesting) {
  ir_unit u = build("@f kind 42\n"
                    "@g kind 42\n"
                    "@w kind 21\n"
                    "x = 1\n"
                    "kind 44\n"
                    "kind 44\n"
                    "y = 2\n");
  // Builds an index range from the inside out: the step hangs below the upper bound, that below
  // the lower bound, and that below the index. The step is null here, so "i", "1", "n" prints as
  // i=1:n with no third part.
  auto triplet = [&](const char* index, const char* lo, const char* hi) {
    expression_node* step = nullptr;
    expression_node* upper = expr_make_op(build_expression(u, hi), op_do_limit, step);
    expression_node* lower = expr_make_op(build_expression(u, lo), op_do_initial, upper);
    return expr_make_op(build_expression(u, index), op_do_index, lower);
  };
  u["f"]->stmt_expression = triplet("i", "1", "n");
  u["g"]->stmt_expression = triplet("j", "2", "m");
  u["w"]->stmt_expression = build_expression(u, "a < b");
  cprint_forall_triplets(u["f"]->stmt_expression);
  EXPECT_EQ(std::string(cprint_line(), static_cast<std::size_t>(cprint_line_length())), "i=1:n");
  cprint_set_line_length(0);
  // One call prints four statements on one line: both nested headers are joined into a single
  // list, the condition follows as its last entry, and the assignment ends the line.
  EXPECT_EQ(printer_setup::line_of(u["f"]), "FORALL (i=1:n, j=2:m, a < b) x = 1");
  // The other kind takes just its own range and leaves the nested header alone. The level is set
  // to 0 below so that the expected text has no indentation, whatever the print before did to it.
  u["f"]->type_of_statement = stmt_kind_forall2;
  cprint_indent_level() = 0;
  EXPECT_EQ(printer_setup::line_of(u["f"]), "FORALL (i=1:n)");
}

TEST_F(CprintBuilt, IoListsAndOperands) {
  ir_unit u = build("x = 1\n");
  expression_node* items = expr_make_op(build_expression(u, "a"), op_list,
                                        expr_make_op(build_expression(u, "b"), op_list, nullptr));
  cprint_io_list(items);
  // Cuts out what stands between two one-letter items. For a line such as "a, b" the length is 4,
  // so skipping the first character and taking 4 - 2 = 2 leaves the comma and the blank.
  const std::string separator = std::string(cprint_line() + 1, static_cast<std::size_t>(cprint_line_length() - 2));
  cprint_set_line_length(0);
  // The list cell's operator text stands between the items.
  cprint_operator_text(op_list);
  const std::string list_text(cprint_line(), static_cast<std::size_t>(cprint_line_length()));
  cprint_set_line_length(0);
  EXPECT_EQ(separator, list_text);
  // An implied DO: "(", its items, ", ", its control, ")".
  expression_node* inner = expr_make_op(build_expression(u, "c"), op_list, nullptr);
  // The holder has the items on its left and the loop control on its right, and it is itself an
  // item of an outer list, which is why it is wrapped in a list cell for the call.
  expression_node* implied = expr_make_op(inner, op_list_holder, build_expression(u, "k"));
  cprint_io_list(expr_make_op(implied, op_list, nullptr));
  EXPECT_EQ(std::string(cprint_line(), static_cast<std::size_t>(cprint_line_length())), "(c, k)");
  cprint_set_line_length(0);
  // A control-list form (shape 0) and a bare list (shape 2) with a default unit first.
  expression_node* node = expr_make_op(expr_make_op(build_expression(u, "u"), op_list, nullptr), op_decl_list,
                                       expr_make_op(build_expression(u, "v"), op_list, nullptr));
  // The shape field selects the form here: with this value the left list is put in parentheses,
  // and with the one set further down it runs on into the right list.
  node->shape = expr_shape_none;
  cprint_io_operands(node);
  EXPECT_EQ(std::string(cprint_line(), static_cast<std::size_t>(cprint_line_length())), " (u) v");
  cprint_set_line_length(0);
  expression_node* unit = expr_make_op(build_expression(u, "u"), op_io_default_unit, nullptr);
  // The default unit is the first entry and is dropped together with its separator. The left list
  // of u and w and the right list of v therefore read as " w, v".
  node->left.set_node(expr_make_op(unit, op_list, expr_make_op(build_expression(u, "w"), op_list, nullptr)));
  node->shape = expr_shape_scalar;
  cprint_io_operands(node);
  EXPECT_EQ(std::string(cprint_line(), static_cast<std::size_t>(cprint_line_length())), " w, v");
  cprint_set_line_length(0);
}

// The braces print at level 0 and the body at level 1. As after a function header, a line with
// just the body's indentation follows the opening brace.
TEST_F(CprintBuilt, RegionRoutineBracesStandAtTheHeadersLevel) {
  build("@b kind 66\n"
        "x = 1\n"
        "kind 67\n"
        "y = 2\n");
  EXPECT_EQ(print_unit(),
            "{\n"
            "    \n"
            "    x = 1;\n"
            "}\n"
            "y = 2;\n");
}

TEST_F(CprintBuilt, TypeDeclarationOfAPrivateList) {
  build("x = 1\n");
  statement_record s;
  s.type_of_statement = stmt_kind_declaration;
  EXPECT_EQ(printer_setup::line_of(&s), "");
  // The first check relies on this switch being on, when the statement writes nothing. It is set
  // back to 1 by hand, since the fixture does not save it.
  switch_block.parallel_runtime = 0;
  EXPECT_EQ(printer_setup::line_of(&s), "TYPE ");
  switch_block.parallel_runtime = 1;
}

// The mark goes between the label and its semicolon. The semicolon is written although a goto
// follows, unlike the case where an assignment follows the label.
TEST_F(CprintBuilt, PlainTargetIsMarkedInTheTraceForm) {
  ir_unit u = build("@t 10:\n"
                    "goto 10\n");
  cprint_trace_mode() = true;
  EXPECT_EQ(printer_setup::line_of(u["t"]), "10:  ** target statement **;");
  cprint_trace_mode() = false;
  EXPECT_EQ(printer_setup::line_of(u["t"]), "10:  ;");
}

TEST_F(CprintBuilt, DeeplyNestedImpliedDoPrintsWithoutRecursion) {
  ir_unit u = build("x = 1\n");
  expression_node* list = expr_make_op(build_expression(u, "c"), op_list, nullptr);
  // Each round puts the whole list so far inside another implied DO, which gives 100000 levels. A
  // printer that called itself for each level would need that many stack frames at once.
  for (int i = 0; i < 100000; ++i)
    list = expr_make_op(expr_make_op(list, op_list_holder, build_expression(u, "k")), op_list, nullptr);
  cprint_new_line(cs(" "), true);
  cprint_io_list(list);
  cprint_flush_line();
  const std::string out = out_.text();
  // Only the two ends are compared, as the text is far wider than one output line and is broken in
  // between.
  EXPECT_EQ(out.substr(0, 4), "((((");
  EXPECT_EQ(out.substr(out.size() - 5), ", k)\n");
}

TEST_F(CprintBuilt, CopyWordsCopiesCountWords) {
  std::intptr_t source[4] = {1, -2, 3, 4};
  // The 9 is a guard: with a count of 3 the fourth word must keep it, although the source has a 4
  // ready in that place. The count is in words, not bytes.
  std::intptr_t destination[4] = {0, 0, 0, 9};
  cprint_copy_words(destination, source, 3);
  EXPECT_EQ(destination[0], 1);
  EXPECT_EQ(destination[1], -2);
  EXPECT_EQ(destination[2], 3);
  EXPECT_EQ(destination[3], 9);
}

// --- The forms that are not C stop the run once their text is out. ---

TEST_F(CprintBuilt, KindWithoutAFormWritesItsTextAndStops) {
  ir_unit u = build("@k kind 57\n");
  printer_setup& out = out_;
  statement_record* k = u["k"];
  // The run stops inside the call, so text() cannot end the line and close the unit. The file is
  // read directly, which shows that the printer puts its line out before it reports the error.
  expect_internal_error_in_ir("cprint: statement type 57", [&] { printer_setup::print(k); });
  EXPECT_EQ(read_file(out.path), "** statement type 57 not implemented\n");
}

TEST_F(CprintBuilt, GotoWithoutSuccessorWritesMissingLabelAndStops) {
  ir_unit u = build("@g goto 10\n"
                    "10:\n");
  // The goto was built with a valid target, and taking its successor count to 0 is enough to lose
  // it: the printer finds the label through the successors.
  u["g"]->flow_succ_count = 0;
  expect_internal_error_in_ir("cprint: goto <missing label>", [&] { printer_setup::print(u["g"]); });
  EXPECT_EQ(read_file(out_.path), "goto <missing label>\n");
}

TEST_F(CprintBuilt, NullStatementIsReportedOnThePrimaryUnitAndStops) {
  build("x = 1\n");
  // The printer is called directly because it must handle the null itself. The null is reported as
  // statement number 0, and the line has to reach the file although no flush follows here.
  expect_internal_error_in_ir("cprint: invalid statement", [&] { cprint_statement(nullptr, true); });
  EXPECT_EQ(read_file(out_.path), "** invalid statement_number 0\n");
}

}  // namespace
}  // namespace lor::test
