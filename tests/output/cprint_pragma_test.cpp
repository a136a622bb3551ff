#include "output/cprint_pragma.hpp"
#include "printer_test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"
#include "output/cprint_statement.hpp"
#include "output/keyword_table.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// Directive chains over a unit of the IR builder, printed to a file unit of width 130.
class CprintPragma : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    unit_ = build_unit("x = 1\n");
    units_reset(true);
    cprint_output_module_reset();
    cprint_module_init();
    cprint_util_module_init();
    print_keyword_table_init();
    cprint_expression_init();
    cprint_decl_module_init();
    cprint_statement_module_reset();
    cprint_statement_module_init();
    path_ = dir_.file("out.c");
    file_unit_ = open_file_unit(path_);
    cprint_select_output(file_unit_, cprint_statement_width, true);
  }
  void TearDown() override {
    units_reset(false);
    cprint_decl_module_reset();
  }

  // A directive cell of the code before the rest of the chain.
  static expression_node* directive(int32_t code, expression_node* next = nullptr) {
    return expr_make_pair(code, next);
  }
  // A list cell holding the argument.
  static expression_node* argument(expression_node* item, expression_node* next = nullptr) {
    return expr_make_op(item, op_list, next);
  }
  expression_node* expr(const char* text) { return build_expression(unit_, text); }

  // What cprint_pragma leaves on the output line, and its result.
  static std::string pragma_text(const expression_node* chain, bool& opens) {
    cprint_set_line_length(0);
    opens = cprint_pragma(chain);
    std::string text(cprint_line(), static_cast<std::size_t>(cprint_line_length()));
    cprint_set_line_length(0);
    return text;
  }

  // A directive statement (stmt_kind_directive) over the chain, outside the unit's lists.
  static statement_record* directive_statement(expression_node* chain) {
    statement_record* s = stmt_new_record();
    s->type_of_statement = stmt_kind_directive;
    s->stmt_expression = chain;
    return s;
  }
  static void print(statement_record* s) {
    cprint_trace_statement() = nullptr;
    cprint_statement(s, true);
    cprint_flush_line();
  }
  std::string text() {
    cprint_new_line(cs(" "), true);
    unit_close(file_unit_);
    return read_file(path_);
  }

  ir_unit unit_;
  temp_dir dir_;
  std::string path_;
  int32_t file_unit_ = 0;
};

// The code table is the data of the directive texts: 105 codes in 89 rows, and 67 codes named
// invalid, none of them in the table.
TEST_F(CprintPragma, CodeTableCounts) {
  int32_t count = 0;
  const cprint_pragma_code* table = cprint_pragma_table(count);
  EXPECT_EQ(count, 105);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) {
      EXPECT_LT(table[i - 1].code, table[i].code) << "in code order";
    }
    EXPECT_EQ(cprint_pragma_lookup(table[i].code), &table[i]);
  }
  int32_t invalid = 0;
  const int32_t* codes = cprint_pragma_invalid_codes(invalid);
  EXPECT_EQ(invalid, 67);
  for (int32_t i = 0; i < invalid; ++i) EXPECT_EQ(cprint_pragma_lookup(codes[i]), nullptr) << codes[i];
  EXPECT_EQ(cprint_pragma_lookup(0), nullptr);
  EXPECT_EQ(cprint_pragma_lookup(900), nullptr);
  std::vector<int32_t> closing;
  for (int32_t i = 0; i < count; ++i)
    if (cprint_pragma_is_closing_code(table[i].code)) closing.push_back(table[i].code);
  EXPECT_EQ(closing, (std::vector<int32_t>{721, 723, 724, 732, 806, 807, 808}));
}

TEST_F(CprintPragma, WordsArgumentListsAndTheirEffects) {
  bool opens = false;
  // pfor, local(i, j) and nowait: each argument list closed by ") " before the next directive.
  EXPECT_EQ(
      pragma_text(directive(742, directive(829, argument(expr("i"), argument(expr("j"), directive(786))))), opens),
      "pfor local(i, j) nowait");
  EXPECT_FALSE(opens);
  EXPECT_EQ(pragma_text(directive(738), opens), "parallel region");
  EXPECT_TRUE(opens);
  EXPECT_EQ(pragma_text(directive(740), opens), "parallel region");
  EXPECT_FALSE(opens);
  // "(" is added only before a list cell.
  EXPECT_EQ(pragma_text(directive(720, argument(expr("lk"))), opens), "critical section(lk) ");
  EXPECT_TRUE(opens);
  EXPECT_EQ(pragma_text(directive(720), opens), "critical section");
  // A word and the directive cell after it stand apart.
  EXPECT_EQ(pragma_text(directive(809, directive(786)), opens), "enter gate nowait");
  EXPECT_EQ(pragma_text(directive(728, directive(786)), opens), "end pfor nowait");
  expression_node* local = directive(754, argument(expr("i")));
  expression_node* shared = directive(758, argument(expr("a"), local));
  EXPECT_EQ(pragma_text(directive(738, directive(751, argument(expr("q"), shared))), opens),
            "parallel region if(q) shared(a) local(i) ");
  EXPECT_TRUE(opens);
  // dependson opens unless a pfor came before; name opens only as the first directive.
  EXPECT_EQ(pragma_text(directive(798, argument(expr("a"))), opens), "dependson(a) ");
  EXPECT_TRUE(opens);
  EXPECT_EQ(pragma_text(directive(742, directive(798, argument(expr("a")))), opens), "pfor dependson(a) ");
  EXPECT_FALSE(opens);
  EXPECT_EQ(pragma_text(directive(800, argument(expr("r"))), opens), " name(r) ");
  EXPECT_TRUE(opens);
  EXPECT_EQ(pragma_text(directive(740, directive(800, argument(expr("r")))), opens), "parallel region name(r) ");
  EXPECT_FALSE(opens);
  // module: arguments apart by two blanks and never closed; dictionary: not closed.
  EXPECT_EQ(pragma_text(directive(816, argument(expr("m"), argument(expr("v")))), opens), "module m  v");
  EXPECT_EQ(pragma_text(directive(803, argument(expr("d"))), opens), "dictionary d");
  // inline( when any cell follows, else inline and a blank.
  EXPECT_EQ(pragma_text(directive(812, argument(expr("g"))), opens), "inline(g) ");
  EXPECT_EQ(pragma_text(directive(812), opens), "inline ");
  EXPECT_EQ(pragma_text(directive(819, directive(786)), opens), "noinline(nowait");
  // The codes without text write nothing.
  EXPECT_EQ(pragma_text(directive(806), opens), "");
  EXPECT_FALSE(opens);
}

TEST_F(CprintPragma, PlainExpressionInTheChainEndsItWithoutABlock) {
  bool opens = true;
  EXPECT_EQ(pragma_text(directive(738, expr("q")), opens), "parallel regionq");
  EXPECT_FALSE(opens);
}

TEST_F(CprintPragma, NestedDirectiveInAnArgumentListHasFlagsOfItsOwn) {
  bool opens = false;
  // The nested chain's opening counts for the whole; its pfor does not reach the outer dependson.
  EXPECT_EQ(pragma_text(directive(750, argument(directive(738), directive(798, argument(expr("a"))))), opens),
            "variable syncparallel region) dependson(a) ");
  EXPECT_TRUE(opens);
  EXPECT_EQ(pragma_text(directive(750, argument(directive(742), directive(798, argument(expr("a"))))), opens),
            "variable syncpfor ) dependson(a) ");
  EXPECT_TRUE(opens);
}

TEST_F(CprintPragma, DeeplyNestedChainsPrintWithoutRecursion) {
  expression_node* chain = directive(786);
  for (int i = 0; i < 100000; ++i) chain = directive(726, argument(chain));
  cprint_new_line(cs(" "), true);
  EXPECT_FALSE(cprint_pragma(chain));
  cprint_flush_line();
  const std::string out = text();
  EXPECT_EQ(out.substr(0, 8), "nowait) ");
}

TEST_F(CprintPragma, ParallelRegionOpensABlockAndItsEndClosesIt) {
  print(directive_statement(directive(738, directive(829, argument(expr("i"))))));
  statement_record body;
  body.type_of_statement = stmt_kind_assignment;
  body.stmt_expression = expr_make_op(expr_make_symref(unit_.symbol("x"), op_ref_def), op_assign, expr("y"));
  print(&body);
  print(directive_statement(directive(724)));
  EXPECT_EQ(text(),
            "#pragma parallel region local(i) \n"
            "{\n"
            "    x = y;\n"
            "}\n"
            "#pragma end parallel region\n");
  EXPECT_EQ(cprint_indent_level(), 0);
}

TEST_F(CprintPragma, ClosingCodeWithoutTextAndCodesWithoutOutput) {
  cprint_indent_level() = 1;
  print(directive_statement(directive(806)));
  EXPECT_EQ(cprint_indent_level(), 0);
  // 726 keeps only the line's label and indentation; the trace-only codes write nothing in the C form.
  cprint_indent_level() = 1;
  print(directive_statement(directive(726)));
  for (int32_t code : {257, 314, 354, 421, 422, 424}) print(directive_statement(directive(code, argument(expr("f")))));
  print(directive_statement(nullptr));
  EXPECT_EQ(cprint_indent_level(), 1);
  EXPECT_EQ(text(),
            "}\n"
            "#pragma \n"
            "    \n"
            "    \n"
            "    \n"
            "    \n"
            "    \n"
            "    \n"
            "    \n"
            "    \n");
}

TEST_F(CprintPragma, TraceOnlyCodesPrintInTheTraceForm) {
  cprint_trace_mode() = true;
  statement_record* s = directive_statement(directive(354, argument(expr("f"))));
  cprint_statement(s, true);
  EXPECT_EQ(std::string(cprint_line(), static_cast<std::size_t>(cprint_line_length())), "#pragma expand routine(f) ");
  cprint_set_line_length(0);
  cprint_trace_mode() = false;
}

TEST_F(CprintPragma, RawItemsStartAtColumnOne) {
  cprint_indent_level() = 1;
  print(directive_statement(argument(expr("a"), argument(expr("b")))));
  EXPECT_EQ(text(), "    \na b \n");
}

TEST_F(CprintPragma, LongChainContinuesAtColumnFiveAfterABackslash) {
  expression_node* names = nullptr;
  std::string list;
  for (int i = 20; i >= 1; --i) {
    const std::string name = "v" + std::to_string(i);
    names = argument(expr(name.c_str()), names);
    list = name + (list.empty() ? "" : ", ") + list;
  }
  // "#pragma pfor local(" and 20 names reach column 108: nowait goes to the next line.
  statement_record* s = directive_statement(directive(742, directive(829, names)));
  expression_node* last = s->stmt_expression->right_node()->right_node();
  while (last->right.is_set()) last = last->right_node();
  last->set_right_node(directive(786));
  print(s);
  EXPECT_EQ(text(), "#pragma pfor local(" + list + ") \\\n    nowait\n");
}

TEST_F(CprintPragma, InvalidCodeIsReportedOnTheOutputUnit) {
  const child_result r = run_in_child([&] {
    bool opens = true;
    cprint_new_line(cs(" "), true);
    opens = cprint_pragma(directive(443, directive(786)));
    cprint_flush_line();
    cprint_new_line(cs(" "), true);
    unit_close(file_unit_);
    if (opens) std::_Exit(1);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "+++ invalid C pragma: 443\n");
  EXPECT_EQ(read_file(path_), "nowait\n");
}

}  // namespace
}  // namespace lor::test
