#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "output/fortran/niceprint.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint_decl.hpp"
#include "output/fortran/niceprint_directives.hpp"
#include "output/fortran/niceprint_expr.hpp"
#include "output/fortran/niceprint_stmt.hpp"
#include "output/keyword_table.hpp"
#include "printer_test_support.hpp"

namespace lor::test {
namespace {

// Expressions and statements printed onto the line buffer in a print mode (2: compile text, no
// margin), one fresh file unit per print; hand-built trees and statements.
class FortranPrint : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    print_keyword_table_init();
  }

  std::string capture(const std::function<void()>& write, int32_t mode = 2) {
    const std::string path = dir_.file("f" + std::to_string(++files_) + ".txt");
    fprint_line_init();
    fprint_line_output_init();
    niceprintexpr_module_init();
    int32_t unit = open_file_unit(path);
    fprint_line_select_output(unit, mode);
    write();
    fprint_line_flush();
    unit_flush_pending_line(unit);
    unit_close(unit);
    std::string text = read_file(path);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string expr(const expression_node* e) {
    return capture([&] { fprint_expression(e); });
  }
  std::string stmt(const statement_record* s, int32_t mode = 2) {
    return capture([&] { fprint_statement(s, true); }, mode);
  }

  static int32_t var(const std::string& name, int32_t symbol_class = sym_class_variable, int32_t space = ns_ordinary) {
    int32_t n = 0;
    symbol_record* r = nullptr;
    sym_find_or_create(cs(name.c_str()), n, r, 0, space);
    r->symbol_class = symbol_class;
    r->type = 14;
    r->shape = 2;
    return n;
  }
  static expression_node* ref(const std::string& name) { return expr_make_symref(var(name), op_ref_use); }
  static expression_node* node(int32_t op, expression_node* l, expression_node* r, int32_t type = 14) {
    expression_node* e = expr_new_node(true);
    e->type_of_operation = op;
    e->type = type;
    e->left.set_node(l);
    e->right.set_node(r);
    return e;
  }
  static expression_node* payload(int32_t op, int32_t l, int32_t r, int32_t type = 14, int32_t shape = 0) {
    expression_node* e = expr_new_node(true);
    e->type_of_operation = op;
    e->type = type;
    e->shape = shape;
    e->left.set_value(l);
    e->right.set_value(r);
    return e;
  }
  static expression_node* constant(int32_t value, int32_t type = 14) { return payload(op_constant, value, 0, type); }
  static expression_node* list(std::initializer_list<expression_node*> items, int32_t op = op_list) {
    expression_node* head = nullptr;
    for (auto it = std::rbegin(items); it != std::rend(items); ++it) head = node(op, *it, head);
    return head;
  }
  static expression_node* code_cell(int32_t code, expression_node* next) {
    expression_node* e = payload(op_clause, code, 0);
    e->right.set_node(next);
    return e;
  }
  // A chain cell: item on the left, next on the right, with the operator and type word given.
  static expression_node* cell(int32_t op, expression_node* item, expression_node* next, int32_t type = 0,
                               int32_t shape = 0) {
    expression_node* e = node(op, item, next, type);
    e->shape = shape;
    return e;
  }

  statement_record* make(int32_t kind, expression_node* e = nullptr, int32_t label = 0) {
    statements_.emplace_back(new statement_record{});
    statement_record* s = statements_.back().get();
    s->type_of_statement = kind;
    s->stmt_expression = e;
    s->label = label;
    return s;
  }
  static void chain(std::initializer_list<statement_record*> list) {
    statement_record* prev = nullptr;
    for (statement_record* s : list) {
      if (prev != nullptr) prev->lexical_succ = s;
      s->lexical_pred = prev;
      prev = s;
    }
  }
  void links(statement_record* s, std::vector<statement_record*>& arr, bool preds) {
    if (preds) {
      s->flow_preds = arr.data();
      s->flow_pred_count = static_cast<int32_t>(arr.size());
    } else {
      s->flow_succs = arr.data();
      s->flow_succ_count = static_cast<int32_t>(arr.size());
    }
  }
  int32_t label(const std::string& text) { return var(text, sym_class_label, ns_labels); }

  std::vector<std::unique_ptr<statement_record>> statements_;
  int files_ = 0;
};

TEST_F(FortranPrint, ExpressionsParenthesesConstantsAndReferences) {
  switch_block.logical_model = 0;  // every nonzero value is true
  expression_node* a = ref("a");
  struct {
    expression_node* e;
    std::string expected;
  } cases[] = {
      {node(op_subtract, a, node(op_subtract, ref("b"), ref("c"))), "a - (b - c)"},
      {node(op_subtract, node(op_subtract, ref("a"), ref("b")), ref("c")), "a - b - c"},
      {node(op_subtract, ref("a"), node(op_negate, nullptr, ref("b"))), "a - (-b)"},
      {node(op_add, ref("a"), constant(-2)), "a + (-2)"},
      {node(op_multiply, ref("a"), constant(-2)), "a * -2"},
      {node(op_subscript, node(op_subscript, ref("A"), node(op_add, ref("i"), constant(1))), ref("j")), "A(i+1,j)"},
      {constant(1, 9), ".TRUE."},
      {constant(0, 9), ".FALSE."},
      {constant(3, 21), "(3.D0, 0.D0)"},
      {constant(5, 18), "5.D0"},
      {payload(op_tripcount, 0, 0), "tc#0"},
      {payload(op_infinity, -1, 0), "?[-INF]?"},
      {node(op_do_index, ref("i"), constant(1)), "i=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(expr(c.e), c.expected);
  // An I/O control cell of code 102 with shape 0 and no operand: the keyword, then "*".
  const std::string kw(print_keyword_text(102).addr, static_cast<std::size_t>(print_keyword_text(102).length()));
  EXPECT_EQ(expr(payload(op_io_fmt, 0, 0)), kw + "*");
  // Long sums lean left as parsed, or right as an assignment chain does: no deep recursion.
  expression_node* sum = ref("a");
  for (int i = 0; i < 100000; ++i) sum = node(op_add, sum, ref("a"));
  EXPECT_EQ(expr(sum).substr(0, 7), "a + a +");
  expression_node* chain_of = ref("b");
  for (int i = 0; i < 100000; ++i) chain_of = node(op_assign, ref("b"), chain_of);
  EXPECT_EQ(expr(chain_of).substr(0, 6), "b = b ");
}

// Every operator code in four operand set-ups against a golden file: both operands, both with
// shape 3 (the I/O items' other form), the left operand alone, the right operand alone. A field
// the operand tables mark holds a leaf with empty words (INPUT on the left, OUTPUT on the right:
// safe where a form walks a chain of its own cells); any other field a small payload (1 on the
// left, 2 on the right), or 0 where the payload is a record (block, string constant). Each line
// ends with "!" when the print counted a construct with no Fortran form; line breaks show as "|".
TEST_F(FortranPrint, EveryOperatorCodeInFourOperandSetUps) {
  switch_block.logical_model = 0;
  auto word = [&](expression_node* e, int32_t op, bool left, bool present) {
    expr_word& w = left ? e->left : e->right;
    const bool record = (left && ((op >= op_loop_sdi && op <= op_raw_tripcount) || op == op_vstride)) ||
                        (!left && op == op_string_constant);
    if (!present)
      w.clear();
    else if (left ? op_has_left(op) : op_has_right(op))
      w.set_node(payload(left ? op_file_input : op_file_output, 0, 0));
    else
      w.set_value(record ? 0 : (left ? 1 : 2));
  };
  struct set_up {
    const char* name;
    bool left, right;
    int32_t shape;
  };
  const set_up set_ups[] = {{"both", true, true, 0}, {"shape3", true, true, 3}, {"left", true, false, 0},
                            {"right", false, true, 0}};
  std::string table;
  for (int32_t op = 0; op < operator_code_count; ++op) {
    for (const set_up& u : set_ups) {
      expression_node* e = payload(op, 0, 0, 14, u.shape);
      word(e, op, true, u.left);
      word(e, op, false, u.right);
      bool illegal = false;
      std::string text = capture([&] {
        fprint_expression(e);
        illegal = fprint_line_settings().illegal_count > 0;
      });
      std::replace(text.begin(), text.end(), '\n', '|');
      table += std::to_string(op) + " " + u.name + ": [" + text + "]" + (illegal ? "!" : "") + "\n";
    }
  }
  const std::string golden = std::string(LOR_SOURCE_DIR) + "/tests/output/fortran_golden/operator_forms.txt";
  if (std::getenv("LOR_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << table;
  EXPECT_EQ(table, read_file(golden));
}

TEST_F(FortranPrint, MemberSelectionMarksDerivedTypesAndCountsIllegalConstructs) {
  const int32_t rec = var("r");
  const int32_t record_struct = var("s1", sym_class_structure);
  const int32_t derived_struct = var("s2", sym_class_structure);
  sym_fetch(derived_struct)->flags2 |= flags2_derived_form;
  const int32_t m1 = var("m1", sym_class_structure_field);
  const int32_t m2 = var("m2", sym_class_structure_field);
  sym_fetch(m1)->value = record_struct;
  sym_fetch(m2)->value = derived_struct;
  EXPECT_EQ(expr(node(op_member, expr_make_symref(rec, op_ref_use), expr_make_symref(m1, op_ref_use))), "r.m1");
  EXPECT_EQ(expr(node(op_member, expr_make_symref(rec, op_ref_use), expr_make_symref(m2, op_ref_use))), "r%m2");
  // A reduction cell has no source form: it is written and counted.
  capture([&] {
    fprint_expression(payload(op_c_reduction, 0, 0));
    EXPECT_EQ(fprint_line_settings().illegal_count, 1);
    EXPECT_TRUE(fprint_line_settings().illegal_exprs);
  });
}

TEST_F(FortranPrint, ControlStatementsAndLabels) {
  const int32_t l10 = label("10"), l20 = label("20"), l30 = label("30"), l100 = label("100");
  statement_record* t10 = make(stmt_kind_continue, nullptr, l10);
  statement_record* t20 = make(stmt_kind_continue, nullptr, l20);
  statement_record* t30 = make(stmt_kind_continue, nullptr, l30);
  statement_record* end100 = make(stmt_kind_continue, nullptr, l100);

  statement_record* computed = make(stmt_kind_computed_goto, ref("k"));
  std::vector<statement_record*> three = {t10, t20, t30};
  links(computed, three, false);
  EXPECT_EQ(stmt(computed), "      GO TO (20, 30), k");

  EXPECT_EQ(stmt(make(stmt_kind_goto)), "      GO TO <missing label>");
  EXPECT_EQ(stmt(make(stmt_kind_max + 1)), "      ** statement type 198 not implemented");
  EXPECT_EQ(stmt(t10), "   10 CONTINUE");

  statement_record* loop = make(stmt_kind_do, node(op_do_index, ref("i"), ref("n")));
  std::vector<statement_record*> preds = {t10, end100};
  links(loop, preds, true);
  EXPECT_EQ(stmt(loop), "      DO 100 i=n");

  statement_record* dowhile = make(stmt_kind_do_while, ref("c"));
  EXPECT_EQ(stmt(dowhile), "      DO <missing> WHILE ( c )");  // no defined loop label

  statement_record* ifs = make(stmt_kind_logical_if, ref("c"));
  statement_record* go = make(stmt_kind_goto);
  std::vector<statement_record*> target = {t10};
  links(go, target, false);
  chain({ifs, go});
  EXPECT_EQ(stmt(ifs, 2), "      IF (c) GO TO 10");
  EXPECT_EQ(stmt(ifs, 5).substr(29), "      IF (c) ");

  // "** Deleted **" counts as an illegal statement.
  capture([&] {
    fprint_statement(make(stmt_kind_deleted), true);
    EXPECT_EQ(fprint_line_settings().illegal_count, 1);
    EXPECT_TRUE(fprint_line_settings().illegal_stmts);
  });
}

// Every statement kind against a golden file, in print modes 2 and 5, once bare (no expression,
// no flow links, no next statement) and once full: an expression (a list of the leaves INPUT and
// OUTPUT, whose words are empty; a type keyword over that list for the type declarations; an
// UNDEFINED range for IMPLICIT), successors labelled 10, 20
// and 30, predecessors labelled 10 and 100 and a next statement CONTINUE labelled 40. Each line
// shows the indentation before and after, and "!" when the statement counted as no Fortran.
// The bare DO in mode 2 stops the run (InternalErrorsStopTheRun) and is left out.
TEST_F(FortranPrint, EveryStatementKindBareAndFull) {
  const int32_t l10 = label("10"), l20 = label("20"), l30 = label("30"), l40 = label("40"), l100 = label("100");
  std::vector<statement_record*> succs = {make(stmt_kind_continue, nullptr, l10),
                                          make(stmt_kind_continue, nullptr, l20),
                                          make(stmt_kind_continue, nullptr, l30)};
  std::vector<statement_record*> preds = {make(stmt_kind_continue, nullptr, l10),
                                          make(stmt_kind_continue, nullptr, l100)};
  statement_record* next = make(stmt_kind_continue, nullptr, l40);
  auto full_expression = [&](int32_t kind) -> expression_node* {
    if (kind == stmt_kind_common || kind == stmt_kind_record || kind == stmt_kind_structure ||
        kind == stmt_kind_declaration || kind == stmt_kind_derived_type) {
      expression_node* type = payload(op_decl_item, 0, 0, 14);
      type->right.set_node(list({payload(op_file_input, 0, 0), payload(op_file_output, 0, 0)}));
      return type;
    }
    if (kind == stmt_kind_implicit) return list({payload(op_decl_item, 86, 0)});
    return list({payload(op_file_input, 0, 0), payload(op_file_output, 0, 0)});
  };
  std::string table;
  for (int32_t mode : {2, 5}) {
    for (bool full : {false, true}) {
      for (int32_t kind = 0; kind <= stmt_kind_max; ++kind) {
        if (kind == stmt_kind_do && mode == 2 && !full) continue;
        statement_record* s = make(kind, full ? full_expression(kind) : nullptr);
        if (full) {
          links(s, succs, false);
          links(s, preds, true);
          s->lexical_succ = next;
        }
        int32_t before = 0, after = 0;
        bool illegal = false;
        std::string text = capture(
            [&] {
              before = fprint_line_settings().indentation;
              fprint_statement(s, true);
              after = fprint_line_settings().indentation;
              illegal = fprint_line_settings().illegal_count > 0;
            },
            mode);
        std::replace(text.begin(), text.end(), '\n', '|');
        table += std::to_string(mode) + (full ? " full " : " bare ") + std::to_string(kind) + " " +
                 std::to_string(before) + ">" + std::to_string(after) + ": [" + text + "]" + (illegal ? "!" : "") +
                 "\n";
      }
    }
  }
  const std::string golden = std::string(LOR_SOURCE_DIR) + "/tests/output/fortran_golden/statement_forms.txt";
  if (std::getenv("LOR_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << table;
  EXPECT_EQ(table, read_file(golden));
}

TEST_F(FortranPrint, IndentationOfBlockIfWithTheIndentingSwitch) {
  switch_block.fortran_indenting = 1;
  const std::string out = capture([&] {
    EXPECT_EQ(fprint_line_settings().indentation, 1);
    for (statement_record* s : {make(stmt_kind_block_if, ref("c")),
                                make(stmt_kind_assignment, node(op_assign, ref("x"), constant(1))),
                                make(stmt_kind_else), make(stmt_kind_end_if)}) {
      fprint_statement(s, true);
      fprint_line_flush();
    }
    EXPECT_EQ(fprint_line_settings().indentation, 1);
  });
  EXPECT_EQ(out,
            "      IF (c) THEN\n"
            "       x = 1\n"
            "      ELSE\n"
            "      END IF");
}

TEST_F(FortranPrint, ListFormatAndDataForms) {
  // FORMAT I5, F10.2, 3X: every item but the last flagged for a comma.
  auto number = [&](int32_t v, expression_node* next = nullptr) { return cell(op_list, constant(v), next); };
  expression_node* x3 = cell(op_type_carrier, number(3), nullptr, 0, 27);
  expression_node* f10 = cell(op_type_carrier, number(10, number(2)), x3, 1, 8);
  expression_node* i5 = cell(op_type_carrier, number(5), f10, 1, 10);
  EXPECT_EQ(stmt(make(stmt_kind_format, i5)), "      FORMAT(I5,F10.2,3X)");
  // D10 writes its point without decimals; F10 does not.
  EXPECT_EQ(stmt(make(stmt_kind_format, cell(op_type_carrier, number(10), nullptr, 0, 4))), "      FORMAT(D10.)");
  EXPECT_EQ(stmt(make(stmt_kind_format, cell(op_type_carrier, number(10), nullptr, 0, 8))), "      FORMAT(F10)");
  // A variable width: I<N>.
  EXPECT_EQ(stmt(make(stmt_kind_format, cell(op_type_carrier, cell(op_list, ref("N"), nullptr, 0, 1), nullptr, 0, 10))),
            "      FORMAT(I<N>)");

  // READ (5, 100) a, b and PRINT 100, a without the default unit.
  expression_node* read_node = node(op_none, list({constant(5), constant(100)}), list({ref("a"), ref("b")}));
  EXPECT_EQ(stmt(make(stmt_kind_read, read_node)), "      READ (5, 100) a, b");
  expression_node* print_node =
      node(op_none, list({payload(op_io_default_unit, 0, 0), constant(100)}), list({ref("a")}));
  print_node->shape = 1;
  EXPECT_EQ(stmt(make(stmt_kind_print, print_node)), "      PRINT 100, a");

  // DATA a / 1, 3*0 /.
  expression_node* values = list({constant(1), node(op_data_repeat, constant(3), constant(0))});
  expression_node* data = node(op_data, nullptr, list({node(op_none, list({ref("a")}), values)}));
  EXPECT_EQ(stmt(make(stmt_kind_data, data)), "      DATA a/1,3*0/ ");
  EXPECT_EQ(stmt(make(stmt_kind_data)), "      DATA  ** no expression **");

  // FORALL triplets I=1:N:2, and a fold of a nested head, a mask and an assignment.
  auto triplets = [&](const char* index, expression_node* step) {
    return node(op_do_index, ref(index), node(op_do_initial, constant(1), node(op_do_limit, ref("N"), step)));
  };
  statement_record* head = make(stmt_kind_forall, triplets("I", node(op_do_step, constant(2), nullptr)));
  statement_record* inner = make(stmt_kind_forall, triplets("J", nullptr));
  statement_record* mask = make(stmt_kind_where, ref("m"));
  statement_record* assign = make(stmt_kind_assignment, node(op_assign, ref("x"), constant(0)));
  statement_record* end1 = make(stmt_kind_end_forall);
  statement_record* end2 = make(stmt_kind_end_forall);
  chain({head, inner, mask, assign, end1, end2});
  EXPECT_EQ(stmt(head), "      FORALL (I=1:N:2, J=1:N, m) x = 0");

  // Type with a length: the keyword, "*", the length.
  expression_node* real8 = node(op_pointer_declarator, payload(op_decl_item, 0, 0, 17), constant(8));
  EXPECT_EQ(capture([&] { fprint_type_spec(real8); }), "REAL*8");
}

TEST_F(FortranPrint, DirectiveLines) {
  niceprintdirectives_module_init();
  struct {
    expression_node* e;
    std::string expected;
  } cases[] = {
      {code_cell(1123, nullptr), ""},
      {code_cell(226, list({constant(5)})), "CDIR$  = 5"},
      {code_cell(0, nullptr), "C  compiler directive"},
      {code_cell(754, list({ref("a"), ref("b")})), "C$PAR LOCAL (a,b)"},
      {code_cell(738, code_cell(757, cell(op_list, ref("a"), code_cell(754, list({ref("b")}))))),
       "C$PAR PARALLEL SHARED (a) LOCAL (b)"},
      {code_cell(761, list({constant(4)})), "C$PAR CHUNK =4"},
      {code_cell(316, list({ref("x")})), "C*$* ASSERT DO( x"},
  };
  for (const auto& c : cases) {
    statement_record* s = make(stmt_kind_directive, c.e, label("7"));
    EXPECT_EQ(stmt(s), c.expected);
  }
  // An include without its statement bit is a comment from column 1, even with a label.
  EXPECT_EQ(stmt(make(stmt_kind_include, nullptr, label("8"))), "C     include");
}

using FortranPrintDeathTest = FortranPrint;

TEST_F(FortranPrintDeathTest, InternalErrorsStopTheRun) {
  EXPECT_DEATH(stmt(make(stmt_kind_directive, code_cell(753, nullptr))), "invalid C\\$PAR  directives");
  EXPECT_DEATH(stmt(make(stmt_kind_do, ref("i"))), "DO stmt with wrong #predecesso");
  EXPECT_DEATH(expr(payload(op_infinity, 5, 0)), "wrong infinity sign");
  EXPECT_DEATH(capture([&] { fprint_type_spec(ref("x")); }), "invalid type tree");
  EXPECT_DEATH(expr(constant(1, 9)), "PRINT - logical constant");  // undefined under model 1
  switch_block.quad_precision = 0;
  EXPECT_DEATH(expr(constant(3, 22)), "PRINT-complex constant");
}

TEST_F(FortranPrint, StatementsWithoutTheirOperandsPrintWhatTheyHave) {
  struct {
    int32_t kind;
    const char* expected;
  } cases[] = {
      {stmt_kind_assign_list, "      ASSIGN , "}, {stmt_kind_type_bracket, "      (  )"},
      {stmt_kind_expression_statement, "      "}, {stmt_kind_end_type, "      END TYPE "},
      {stmt_kind_pointer, "      "}, {stmt_kind_unit_header, "      SUBROUTINE "}, {stmt_kind_read, "      READ"},
      {stmt_kind_buffer_in, "      BUFFER IN () ()"}, {stmt_kind_forall, "      FORALL ("},
      {stmt_kind_namelist, "      NAMELIST** not valid **"}, {stmt_kind_data, "      DATA  ** no expression **"},
      {stmt_kind_do_while, "      DO <missing> WHILE (  )"}, {stmt_kind_implicit_none, "      IMPLICIT NONE"},
      {stmt_kind_include, "C     include"},
  };
  for (const auto& c : cases) EXPECT_EQ(stmt(make(c.kind)), c.expected) << c.kind;
  // A header whose argument operand is no list leaves it out.
  EXPECT_EQ(stmt(make(stmt_kind_program_heading, node(op_none, ref("p"), ref("x")))), "      PROGRAM p");
  EXPECT_EQ(stmt(make(stmt_kind_program_heading, node(op_none, ref("p"), list({ref("x"), ref("y")})))),
            "      PROGRAM p ( x, y )");
}

TEST_F(FortranPrint, CompanionRoutines) {
  // Clause arguments: a pair cell joins with ":", a separator goes before any next cell, and the
  // first cell that is no argument is returned.
  expression_node* stop = code_cell(736, nullptr);
  expression_node* args = cell(op_range, ref("a"), cell(op_list, ref("b"), stop));
  const expression_node* rest = nullptr;
  EXPECT_EQ(capture([&] { rest = fprint_clause_arguments(args, 0, 72, true, true); }), " ( a:b,  )");
  EXPECT_EQ(rest, stop);
  // Value expressions of the scope's chain, one statement line each.
  const int32_t k = var("k");
  sym_fetch(k)->value_expr = constant(5);
  sym_live_counts().list_heads[list_head_common_blocks] = k;
  EXPECT_EQ(capture([] { fprint_value_expressions(); }), "      5");
  // First executable statements.
  EXPECT_TRUE(fprint_is_first_executable(make(stmt_kind_assignment)));
  EXPECT_FALSE(fprint_is_first_executable(make(stmt_kind_structure)));
  EXPECT_TRUE(fprint_is_first_executable(make(stmt_kind_data)));
  statement_record* directive = make(stmt_kind_directive);
  chain({directive, make(stmt_kind_deleted), make(stmt_kind_directive2), make(stmt_kind_assignment)});
  EXPECT_TRUE(fprint_is_first_executable(directive));
  // Filling words.
  int32_t words[4] = {};
  EXPECT_EQ(array_fill_words(words, 3, 9), words + 3);
  EXPECT_EQ(std::vector<int32_t>(words, words + 4), (std::vector<int32_t>{9, 9, 9, 0}));
  // Holding a unit's line: the pending line is put out and the hold bit set.
  const std::string path = dir_.file("hold.txt");
  int32_t unit = open_file_unit(path);
  unit_write_string(unit, "abc", 3, 0);
  unit_set_line_hold(unit, true);
  EXPECT_NE(unit_find(unit)->flags & (1u << 4), 0u);
  unit_set_line_hold(unit, false);
  EXPECT_EQ(unit_find(unit)->flags & (1u << 4), 0u);
  unit_close(unit);
  EXPECT_EQ(read_file(path), "abc\n");
}

TEST_F(FortranPrint, TypeDeclarationsOfTheUnit) {
  // 41 declared integers give statements of 40 and 1 names; records of two structures share one
  // RECORD statement; a symbol that stands for an expression is not declared.
  for (int32_t i = 1; i <= 41; ++i) sym_fetch(var("v" + std::to_string(i)))->flags |= 0x8;
  const int32_t s1 = var("s1", sym_class_structure), s2 = var("s2", sym_class_structure);
  for (const char* name : {"a", "b", "c"}) {
    symbol_record* r = sym_fetch(var(name));
    r->type = 27;
    r->flags |= 0x8;
    r->struct_def = name[0] == 'c' ? s2 : s1;
  }
  symbol_record* substitute = sym_fetch(var("t"));
  substitute->flags |= 0x8 | 0x4;
  substitute->value_expr = constant(1);
  niceprint_module_init();
  niceprintdecl_module_init();
  const std::string out = capture([] { fprint_type_declarations(); });
  const std::string golden = std::string(LOR_SOURCE_DIR) + "/tests/output/fortran_golden/declarations_mode2.txt";
  if (std::getenv("LOR_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << out;
  EXPECT_EQ(out, read_file(golden));
  EXPECT_EQ(out.find(" t"), std::string::npos);
}

TEST_F(FortranPrint, DeclarationEntities) {
  const int32_t c = var("c");
  sym_fetch(c)->type = 4;
  sym_fetch(c)->length = 12;
  EXPECT_EQ(capture([&] { fprint_decl_entity(c, false, true); }), "c*12");
  sym_fetch(c)->length = 0;
  sym_fetch(c)->flags2 |= flags2_implicit_length;
  EXPECT_EQ(capture([&] { fprint_decl_entity(c, false, true); }), "c*(*)");
  EXPECT_EQ(capture([&] { fprint_decl_entity(c, false, false); }), "c");
}

}  // namespace
}  // namespace lor::test
