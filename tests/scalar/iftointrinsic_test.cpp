// IFs into MAX and MIN over small parsed C routines: the three shapes in both operand orders and
// all four orderings, the refusals that keep the IF (equality, side effects, a second assignment,
// a label entered from outside, a type that cannot hold both values, floating comparisons without
// the roundoff permission, shape 3 whose comparison reads the stored target), the absolute-value
// annotation, the block permission, the listing line of an IF without its end, and the internal
// errors; the IR checker after each.
#include "scalar/iftointrinsic.hpp"

#include <gtest/gtest.h>

#include <string>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/message_reporter.hpp"
#include "c_layer/cpdata.hpp"
#include "output/keyword_table.hpp"
#include "output/printer_test_support.hpp"
#include "simplifier_fixture.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

constexpr std::uint32_t reported_70151 = 1u << 7;
constexpr std::uint32_t default_flags = feature_optimize_1 | feature_roundoff_1 | feature_roundoff_2 | feature_roundoff_3;

class IfToIntrinsic : public simplifier_test {
 protected:
  // Parses the body as the routine g after the declarations and gives every block the flags.
  void parse(const std::string& body, std::uint32_t flags = default_flags, const std::string& decls = "") {
    parser_start_clean();
    simplify_module_init();
    const unit_result u = parse_first_unit(std::string(simplifier_declarations()) +
                                           "unsigned char uc; float f2; long double ld; int b[4]; struct S s2;\n" +
                                           "int cnt;\n" + decls + "void g(void) {\n" + body + "}\n");
    ASSERT_EQ(u.syntax_errors, 0) << errors();
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->block != nullptr) s->block->feature_flags = flags;
  }
  // The executable statements: assignments as their text, the rest by kind.
  static std::string summary() {
    std::string out;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      std::string item;
      if (k == stmt_kind_assignment) {
        item = text(s->stmt_expression);
        if ((s->stmt_marks & reported_70151) != 0) item += "!";
      } else if (k == stmt_kind_block_if || k == stmt_kind_logical_if) {
        item = "if " + text(s->stmt_expression);
      } else if (k == stmt_kind_else || k == stmt_kind_end_if || k == stmt_kind_end_logical_if) {
        item = ir_kind_name(k);
      } else {
        continue;
      }
      out += (out.empty() ? "" : "; ") + item;
    }
    return out;
  }
  static std::string run() {
    iftointrinsic_phase();
    return summary();
  }
};

struct shape_case {
  const char* body;
  const char* expected;  // the statements afterwards; nil: unchanged
  std::uint32_t flags = default_flags;
  const char* decls = "";
};

// Each rewrite and each refusal: a refusal leaves the routine exactly as it was.
TEST_F(IfToIntrinsic, ShapesAndRefusals) {
  constexpr std::uint32_t roundoff1 = feature_optimize_1 | feature_roundoff_1;
  const shape_case cases[] = {
      // Shape 1, the four orderings and both operand orders.
      {"if (i < j) i = j;\n", "(i=I464(i,j))!"},
      {"if (i <= j) i = j;\n", "(i=I464(i,j))!"},
      {"if (i > j) i = j;\n", "(i=I474(i,j))!"},
      {"if (i >= j) i = j;\n", "(i=I474(i,j))!"},
      {"if (j < i) i = j;\n", "(i=I474(i,j))!"},
      {"if (j >= i) i = j;\n", "(i=I464(i,j))!"},
      {"if (i == j) i = j;\n", nullptr},
      {"if (i != j) i = j;\n", nullptr},
      {"if (i < f(j)) i = f(j);\n", nullptr},
      {"if (i < j) { i = j; k = 1; }\n", nullptr},
      {"if (i < j) { i = j; f(1); }\n", nullptr},
      {"if (i < j) i = k;\n", nullptr},
      // Operand types: the common type must keep both values.
      {"if (c < c2) c = c2;\n", "(c=I464((int)c,(int)c2))!"},
      {"if (uc < c) uc = c;\n", "(uc=I464((int)uc,(int)c))!"},
      {"if (u < u2) u = u2;\n", "(u=I464(u,u2))!"},
      {"if (l < i) l = i;\n", "(l=I464(l,(long)i))!"},
      {"if (i < d) i = d;\n", "(i=I464((double)i,d))!"},
      {"if (d > e) d = e;\n", "(d=I474(d,e))!"},
      {"if (ld < l) ld = l;\n", "(ld=I464(ld,(ldouble)l))!"},
      {"if (c < 300) c = 300;\n", "(c=I464((int)c,300))!"},
      {"if (u < 5u) u = 5u;\n", "(u=I464(u,5u))!"},
      {"if (l < 5) l = 5;\n", "(l=I464(l,(long)5))!"},
      {"if (u < -1) u = -1;\n", nullptr},
      {"if (fl < 16777217) fl = 16777217;\n", nullptr},
      {"if (i < fl) i = fl;\n", nullptr},
      {"if (l < d) l = d;\n", nullptr},
      {"if (u < i) u = i;\n", nullptr},
      {"if (ul < l) ul = l;\n", nullptr},
      // Floating comparisons need ordered floating folds (roundoff 2 or more).
      {"if (d < e) d = e;\n", nullptr, roundoff1},
      {"if (i < j) i = j;\n", "(i=I464(i,j))!", roundoff1},
      // Not optimized: never touched.
      {"if (i < j) i = j;\n", nullptr, 0},
      // Elements and members as targets.
      {"if (a[i] < j) a[i] = j;\n", "(a[i]=I464(a[i],j))!"},
      {"if (st.x > j) st.x = j;\n", "(st.x=I474(st.x,j))!"},
      // A label in the body entered without the test.
      {"if (k) goto in;\nif (i < j) { in: i = j; }\n", nullptr},
      // A label only the body reaches, and an empty statement: still rewritten.
      {"if (i < j) { in: i = j; ; }\n", "(i=I464(i,j))!"},
      // Shape 2.
      {"if (i > j) k = i; else k = j;\n", "(k=I464(i,j))!"},
      {"if (i > j) k = j; else k = i;\n", "(k=I474(i,j))!"},
      {"if (i <= j) k = i; else k = j;\n", "(k=I474(i,j))!"},
      {"if (i < j) k = j; else k = i;\n", "(k=I464(i,j))!"},
      {"if (c < c2) a[k] = c2; else a[k] = c;\n", "(a[k]=I464((int)c,(int)c2))!"},
      {"if (i == j) k = i; else k = j;\n", nullptr},
      {"if (i > j) k = i; else k = l;\n", nullptr},
      {"if (i > j) k = i; else m = j;\n", nullptr},
      {"if (d > e) d = d; else d = e;\n", nullptr, roundoff1},
      // Shape 3.
      {"k = i;\nif (i < j) k = j;\n", "(k=I464(i,j))!"},
      {"k = j;\nif (i < j) k = i;\n", "(k=I474(j,i))!"},
      {"k = i;\nif (i >= j) k = j;\n", "(k=I474(i,j))!"},
      {"k = j;\nif (i > j) k = i;\n", "(k=I464(j,i))!"},
      {"st.x = i;\nif (i < j) st.x = j;\n", "(st.x=I464(i,j))!"},
      {"a[i] = j;\nif (j < k) a[i] = k;\n", "(a[i]=I464(j,k))!"},
      {"int loc;\nloc = *p;\nif (*p < j) loc = j;\n", "(loc=I464(*p,j))!"},
      {"k = i;\nif (i == j) k = j;\n", nullptr},
      {"k = i;\nif (i < j) k = l;\n", nullptr},
      // Shape 3 whose comparison reads what the first assignment stores.
      {"k = k + 1;\nif (k + 1 < j) k = j;\n", nullptr},
      {"a[i] = a[j];\nif (a[j] < k) a[i] = k;\n", nullptr},
      {"vi = i;\nif (i < j) vi = j;\n", nullptr},
      {"*p = i;\nif (i < j) *p = j;\n", nullptr},
      {"k = *p;\nif (*p < j) k = j;\n", nullptr},  // k may be reached through p
      {"int loc;\npq = &loc;\nloc = *p;\nif (*p < j) loc = j;\n", nullptr},
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.body);
    parse(c.body, c.flags, c.decls);
    const std::string before = summary();
    const std::string after = run();
    EXPECT_EQ(after, c.expected != nullptr ? std::string(c.expected) : before) << before;
    EXPECT_IR_CONSISTENT();
  }
}

// The reports: one 70151 per converted statement.
TEST_F(IfToIntrinsic, OneReportPerRewrite) {
  parse("if (i < j) i = j;\nif (i > j) k = i; else k = j;\nm = i;\nif (i < j) m = j;\nif (i == j) i = k;\n");
  EXPECT_EQ(run(), "(i=I464(i,j))!; (k=I464(i,j))!; (m=I464(i,j))!; if (i==j); (i=k); endif");
  EXPECT_EQ(msg_class_count(7), 3);
  EXPECT_IR_CONSISTENT();
}

// The absolute-value form: the IF stays, annotated with the extreme's code, and flagged.
TEST_F(IfToIntrinsic, AbsoluteValueAnnotation) {
  struct abs_case {
    const char* condition;
    int32_t code;
  };
  for (const abs_case c : {abs_case{"ABS(x) < ABS(y)", 381}, {"ABS(x) <= ABS(y)", 384}, {"ABS(x) > ABS(y)", 387},
                           {"ABS(x) >= ABS(y)", 390}, {"ABS(y) < ABS(x)", 387}}) {
    SCOPED_TRACE(c.condition);
    start_ir();
    ir_unit u = build_unit(std::string("@i if (") + c.condition + ") x = y\n");
    u.unit_block->feature_flags = default_flags;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->block != nullptr) s->block->feature_flags = default_flags;
    const std::string kinds = ir_kinds();
    iftointrinsic_phase();
    statement_record* s = u["i"];
    EXPECT_EQ(ir_kinds(), kinds);
    ASSERT_EQ(s->stmt_expression->type_of_operation, op_conditional_assignment);
    EXPECT_NE(s->stmt_flags & stmt_flag_conditional_assignment, 0u);
    const expression_node* assign = s->stmt_expression->right_node();
    ASSERT_EQ(assign->type_of_operation, op_assign);
    EXPECT_EQ(assign->right_node()->left_value(), c.code);
    EXPECT_EQ(text(assign), std::string("(x=I") + std::to_string(c.code) + "(x,y))");
    EXPECT_EQ(msg_class_count(7), 0);
    EXPECT_IR_CONSISTENT();
  }
}

// An annotated IF that no reduction consumed prints in the C form as the IF it was; the trace
// form keeps the notation.
TEST_F(IfToIntrinsic, AnAnnotatedIfPrintsAsItsCondition) {
  parser_start_clean();
  units_reset(true);
  print_keyword_table_init();
  switch_block.input_file_name.assign("in.i");
  srcline_start_file();
  temp_dir dir;
  const std::string in = dir.file("a.c");
  write_file(in, "int i, j;\nvoid g(void) {\n  if (i < j) i = j;\n}\n");
  // What the phase leaves for a comparison of absolute values.
  const auto annotate = [] {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      if (s->type_of_statement != stmt_kind_block_if) continue;
      expression_node* assign = expr_copy(s->lexical_succ->stmt_expression);
      s->stmt_expression = expr_make_op(s->stmt_expression, op_conditional_assignment, assign);
      s->stmt_flags |= stmt_flag_conditional_assignment;
    }
  };
  parse_and_print_units(in, dir.file("c.txt"), 1, annotate);
  const std::string c_form = read_file(dir.file("c.txt"));
  EXPECT_NE(c_form.find("if (i < j) {"), std::string::npos) << c_form;
  EXPECT_EQ(c_form.find("special-if"), std::string::npos) << c_form;
  parser_start_clean();
  units_reset(true);
  print_keyword_table_init();
  srcline_start_file();
  parse_and_print_units(in, dir.file("t.txt"), 0, annotate);
  const std::string trace = read_file(dir.file("t.txt"));
  EXPECT_NE(trace.find("<special-if>"), std::string::npos) << trace;
}

// A comparison of an integer with a logical operand is never rewritten.
TEST_F(IfToIntrinsic, MixedIntegerAndLogicalOperands) {
  start_ir();
  ir_unit u = build_unit("logical p\nif (x < p) x = p\n");
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->block != nullptr) s->block->feature_flags = default_flags;
  const std::string kinds = ir_kinds();
  iftointrinsic_phase();
  EXPECT_EQ(ir_kinds(), kinds);
}

TEST_F(IfToIntrinsic, AbsoluteValueCalls) {
  for (int32_t code : {6, 47, 71, 77, 105, 124, 207, 245, 266, 287, 340, 409, 523, 661})
    EXPECT_TRUE(iftointrinsic_is_abs_intrinsic(code)) << code;
  for (int32_t code : {0, 5, 7, 464, 474, 381, 715}) EXPECT_FALSE(iftointrinsic_is_abs_intrinsic(code)) << code;
}

TEST_F(IfToIntrinsic, ExamineTheIfAfterAnAssignment) {
  parse("k = i;\nif (i < j) k = j;\nif (i < j) { k = j; k = i; }\n");
  statement_record* ifs[2] = {};
  int n = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_block_if && n < 2) ifs[n++] = s;
  ASSERT_EQ(n, 2);
  bool block_if = false;
  statement_record* body = nullptr;
  EXPECT_TRUE(iftointrinsic_shape3_if_fits(ifs[0], block_if, body));
  EXPECT_TRUE(block_if);
  EXPECT_EQ(body, ifs[0]->lexical_succ);
  EXPECT_FALSE(iftointrinsic_shape3_if_fits(ifs[1], block_if, body));
}

// An IF whose flow successor 1 is not its end: the listing line, and the IF stays.
TEST_F(IfToIntrinsic, AnIfWithoutItsEnd) {
  parse("if (i < j) i = j;\n");
  statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr && s->type_of_statement != stmt_kind_block_if) s = s->lexical_succ;
  ASSERT_NE(s, nullptr);
  statement_record* end = s->flow_succs[1];
  s->type_of_statement = stmt_kind_logical_if;  // its end is an END IF: not a logical IF's end
  end->type_of_statement = stmt_kind_continue;
  const std::string before = summary();
  ::testing::internal::CaptureStdout();
  iftointrinsic_phase();
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("IF_TO_INTRINSIC - Error in Remove_IF\n"), std::string::npos) << out;
  EXPECT_EQ(summary(), before);
}

// The IF with ELSE whose assignment has lost its value: an internal error.
TEST_F(IfToIntrinsic, ShapeTwoWithoutAValueStops) {
  parse("if (i > j) k = i; else k = j;\n");
  statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr && s->type_of_statement != stmt_kind_block_if) s = s->lexical_succ;
  ASSERT_NE(s, nullptr);
  statement_record* a1 = s->lexical_succ;
  expression_node* value = a1->stmt_expression->right_node();
  a1->stmt_expression->set_right_node(nullptr);
  expect_internal_error_in_ir("unexpected null rhs expr", [] { iftointrinsic_phase(); });
  a1->stmt_expression->set_right_node(value);
  expression_node* whole = a1->stmt_expression;
  a1->stmt_expression = nullptr;
  expect_internal_error_in_ir("unexpected null expr", [] { iftointrinsic_phase(); });
  a1->stmt_expression = whole;
}

}  // namespace
}  // namespace lor::test
