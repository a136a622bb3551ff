/*
 * Compares the text the expression printer writes with expected strings, first for statements
 * parsed from C source and then for trees put together by hand. A test gets its tree from the
 * parser or from the small builders in the fixture, and hands it to print, which runs the printer
 * inside capture and returns what reached the output file. The printer also reads and changes
 * state outside the tree, namely the operator spacing flag, the trace mode and its own initialised
 * mark, so some tests set or inspect these around a print. Symbols made by var live in the same
 * symbol table that the printer reads names from. One test compares a whole table with a stored
 * golden file instead of strings in the code.
 */
#include "output/cprint_expression.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "output/cprint_output.hpp"
#include "output/keyword_table.hpp"
#include "printer_test_support.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

// The expression printer over a parsed unit or hand-built trees; each print goes to a fresh file
// unit of width 130, as the unit printer selects it, and comes back as the file's text.
class CprintExpression : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    print_keyword_table_init();
  }

  // The counter goes up before the name is built, so the prints of a test go to out1.c, out2.c and
  // so on, and no print reads back the text of an earlier one.
  template <class F> std::string capture(F&& write) {
    return capture_printed(dir_.file("out" + std::to_string(++files_) + ".c"), write);
  }
  std::string print(const expression_node* e) {
    return capture([&] { cprint_expression(e); });
  }

  // The expressions of the assignments of the parsed function, in order.
  static std::vector<const expression_node*> assignments() {
    // Follows the lexical chain from the unit's first statement and keeps assignments alone, so a
    // return or any other kind in between does not shift the indices. It reads the current unit,
    // so a unit must have been parsed before.
    std::vector<const expression_node*> found;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_assignment) found.push_back(s->stmt_expression);
    return found;
  }

  // Hand-built trees: symbols and nodes with the words as given.
  static int32_t var(const std::string& name, int32_t symbol_class = sym_class_variable) {
    // The call fills both n, the symbol's number, and r, its record. Class, type and shape are
    // then written over whatever the record held, so asking again for a name with another class
    // changes the symbol for earlier references too.
    int32_t n = 0;
    symbol_record* r = nullptr;
    sym_find_or_create(cs(name.c_str()), n, r, 0, ns_ordinary);
    r->symbol_class = symbol_class;
    // Type 14 is the code that TypeKeywords expects to print as int; node and payload use it as
    // well.
    r->type = 14;
    r->shape = 2;
    return n;
  }
  static expression_node* ref(const std::string& name) { return expr_make_symref(var(name), op_ref_use); }
  // Either operand may be null, which leaves that side without a node; unary relies on this for
  // its left side.
  static expression_node* node(int32_t op, expression_node* l, expression_node* r) {
    expression_node* e = expr_new_node(true);
    e->type_of_operation = op;
    e->type = 14;
    e->left.set_node(l);
    e->right.set_node(r);
    return e;
  }
  // Here the two words hold plain numbers, not nodes. Which reading applies depends on the
  // operator code, so this builder fits codes such as op_constant, whose value sits in the left
  // word.
  static expression_node* payload(int32_t op, int32_t l, int32_t r, int32_t type = 14) {
    expression_node* e = expr_new_node(true);
    e->type_of_operation = op;
    e->type = type;
    e->left.set_value(l);
    e->right.set_value(r);
    return e;
  }
  static expression_node* unary(int32_t op, expression_node* r) { return node(op, nullptr, r); }
  static expression_node* constant(int32_t value, int32_t type = 14) { return payload(op_constant, value, 0, type); }
  // Goes through the items backwards so that the head cell ends up with the first one: {x, y}
  // becomes a cell with x on the left and, on the right, a cell with y and a null tail. An empty
  // list gives null.
  static expression_node* list(std::initializer_list<expression_node*> items) {
    expression_node* head = nullptr;
    for (auto it = std::rbegin(items); it != std::rend(items); ++it) head = node(op_list, *it, head);
    return head;
  }
  // The left word of a call holds the intrinsic's number, so it is written after node has stored a
  // null there; the argument list hangs on the right.
  static expression_node* call(int32_t intrinsic, expression_node* arguments) {
    expression_node* e = node(op_intrinsic_call, nullptr, arguments);
    e->left.set_value(intrinsic);
    return e;
  }

  int files_ = 0;
};

// --- Parsed C. ---

TEST_F(CprintExpression, ParsedAssignmentsKeepTheirParenthesesAndSpacing) {
  // The source has one assignment for each expected text, in the same order; the return at the end
  // is not an assignment and is passed over.
  parse_first_unit(
      "struct S { int m; int a[4]; }; int g(int, int);\n"
      "int f(int a, int b, int c, int *p, struct S *s, int (*fp)(int, int), char *q, double d) {\n"
      "  int x;\n"
      "  x = a - (b - c);\n"
      "  x = (a - b) - c;\n"
      "  x = a - -b;\n"
      "  x = -(-a);\n"
      "  x = (a + b) * c;\n"
      "  x = a << (b + c);\n"
      "  x = !(a && b);\n"
      "  x = *(p + 1);\n"
      "  x = p[a + 1] + a + 1;\n"
      "  x = s->a[b * 2];\n"
      "  x = g(a, b);\n"
      "  x = (*fp)(a, b);\n"
      "  x = -5;\n"
      "  q = (char *) p;\n"
      "  d = 2.5 / d * 3;\n"
      "  x = ~a | b ^ c & a;\n"
      "  x = a == b != c;\n"
      "  x = (a < b) + (a >= c) || a <= b && a > c;\n"
      "  x = a >> b % c;\n"
      "  x = sizeof(struct S);\n"
      "  return x;\n"
      "}\n");
  ASSERT_EQ(errors(), "");
  // Some texts differ from the source on purpose: a - -b gains parentheses, so the two minus signs
  // cannot join into a decrement, s->a comes out as (*s).a, and operators inside brackets lose
  // their blanks. The size of struct S is 4 + 4 * 4 = 20, printed as a number with the suffix UL.
  const std::vector<std::string> expected = {
      "x = a - (b - c)",
      "x = (a - b) - c",
      "x = a - (-b)",
      "x = -(-a)",
      "x = (a + b) * c",
      "x = a << (b + c)",
      "x = !(a && b)",
      "x = *(p + 1)",
      "x = p[a+1] + a + 1",
      "x = (*s).a[b*2]",
      "x = g( a, b )",
      "x = (*fp)( a, b )",
      "x = -5",
      "q = (char  *)(p)",
      "d = 2.5 / d * 3",
      "x = ~a | b ^ c & a",
      "x = a == b != c",
      "x = (a < b) + (a >= c) || a <= b && a > c",
      "x = a >> b % c",
      "x = 20UL",  // a size keeps its type
  };
  const std::vector<const expression_node*> found = assignments();
  // Must stop the test on a mismatch, since the loop below uses one index for both vectors.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(print(found[k]), expected[k]) << "statement " << k;
}

// A typed constant's suffix stays with its digits where the line is full: the break comes before
// the number, never between "20" and "UL" (which the compiler would read as two tokens). At every
// fill of the line around the number's end, the printed lines join to the same text without
// blanks, and no line starts with the suffix.
TEST_F(CprintExpression, TypedConstantIsNeverBrokenBeforeItsSuffix) {
  parse_first_unit(
      "struct S { int m; int a[4]; };\n"
      "unsigned long f(void) {\n"
      "  unsigned long x;\n"
      "  x = sizeof(struct S);\n"
      "  return x;\n"
      "}\n");
  ASSERT_EQ(errors(), "");
  const std::vector<const expression_node*> found = assignments();
  ASSERT_EQ(found.size(), 1u);
  // Just the size is printed, without the assignment around it, so the filler alone decides the
  // column at which the number starts.
  const expression_node* size = found[0]->right_node();
  ASSERT_NE(size, nullptr);
  // Six fills leave from five columns down to none. With a width of 130, fill 126 leaves exactly
  // the four columns that 20UL takes, and fill 127 would leave room for 20 and one letter of the
  // suffix.
  for (int32_t fill = cprint_statement_width - 5; fill <= cprint_statement_width; ++fill) {
    const std::string filler(static_cast<std::size_t>(fill), 'a');
    const std::string text = capture([&] {
      // The filler and the number are written in one capture, so they share an output line for as
      // long as they fit.
      cprint_append(cs(filler.c_str(), fill));
      cprint_expression(size);
    });
    std::string joined;
    bool suffix_alone = false;
    std::size_t start = 0;
    // The test is <= so that the piece after a final line break, even an empty one, is looked at
    // too; start then moves to size + 1 or beyond and the loop ends.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      // Drops the indentation of a continuation line. On a line of blanks the search gives npos,
      // and erase then removes the whole line.
      line.erase(0, line.find_first_not_of(' '));
      // Searching backwards from position 0 can match at the start alone, so this is a prefix
      // test.
      if (line.rfind("UL", 0) == 0) suffix_alone = true;
      joined += line;
      start = end + 1;
    }
    EXPECT_FALSE(suffix_alone) << "fill " << fill << ":\n" << text;
    // Joined without indentation, the lines must give back all the characters in order, so a break
    // may neither drop nor repeat one.
    EXPECT_EQ(joined, filler + "20UL") << "fill " << fill;
  }
}

// --- The precedence rule over trees without parentheses nodes. ---

TEST_F(CprintExpression, PrecedenceDecidesTheParentheses) {
  // Lambdas rather than shared nodes: each use makes a new reference, so no node hangs in two
  // trees.
  auto a = [&] { return ref("a"); };
  auto b = [&] { return ref("b"); };
  auto c = [&] { return ref("c"); };
  struct tree_case {
    expression_node* tree;
    const char* text;
  };
  // A right operand of equal precedence is wrapped and a left one is not: a - (b - c) against a -
  // b - c. A sign after + or - or another sign is wrapped, while after * it stays bare, as in a *
  // -b. An op_paren node adds nothing of its own: two of them around a print as a, and one around
  // b - c gives the single pair that precedence asks for anyway.
  const tree_case cases[] = {
      {node(op_subtract, a(), node(op_subtract, b(), c())), "a - (b - c)"},
      {node(op_subtract, node(op_subtract, a(), b()), c()), "a - b - c"},
      {node(op_subtract, a(), unary(op_negate, b())), "a - (-b)"},
      {node(op_add, a(), unary(op_unary_plus, b())), "a + (+b)"},
      {unary(op_negate, unary(op_negate, b())), "-(-b)"},
      {unary(op_unary_plus, unary(op_negate, b())), "+(-b)"},
      {node(op_multiply, a(), unary(op_negate, b())), "a * -b"},
      {node(op_multiply, node(op_add, a(), b()), c()), "(a + b) * c"},
      {node(op_add, node(op_multiply, a(), b()), c()), "a * b + c"},
      {node(op_left_shift, a(), node(op_add, b(), c())), "a << b + c"},
      {node(op_add, node(op_left_shift, a(), b()), c()), "(a << b) + c"},
      {unary(op_not, node(op_and, a(), b())), "!(a && b)"},
      {unary(op_negate, node(op_add, a(), b())), "-(a + b)"},
      {unary(op_deref, node(op_add, ref("p"), constant(1))), "*(p + 1)"},
      {unary(op_not, a()), "!a"},
      {unary(op_deref, ref("p")), "*p"},
      {node(op_mod, a(), node(op_divide, b(), c())), "a % (b / c)"},
      {node(op_or, node(op_and, a(), b()), c()), "a && b || c"},
      {node(op_bit_and, a(), node(op_eq, b(), c())), "a & b == c"},
      {node(op_eq, node(op_bit_and, a(), b()), c()), "(a & b) == c"},
      {node(op_member, unary(op_deref, ref("s")), ref("m")), "(*s).m"},
      {node(op_subtract, a(), unary(op_paren, node(op_subtract, b(), c()))), "a - (b - c)"},
      {unary(op_paren, unary(op_paren, a())), "a"},
      {node(op_assign, ref("x"), node(op_add, a(), b())), "x = a + b"},
  };
  for (const tree_case& k : cases) EXPECT_EQ(print(k.tree), k.text);
}

TEST_F(CprintExpression, SubscriptsAndAssignmentCellsTurnSpacingOff) {
  // The same sum i + 1 would print with blanks outside brackets, so the expected text shows that
  // the subscript alone takes them away.
  expression_node* i1 = node(op_add, ref("i"), constant(1));
  // a[i+1] + i + 1: spacing is back on after the bracket.
  expression_node* sum = node(op_add, node(op_add, node(op_subscript, ref("a"), i1), ref("i")), constant(1));
  EXPECT_EQ(print(sum), "a[i+1] + i + 1");
  // The flag outlives the print, so it is read again here: a printer that left it off would close
  // up the operators of whatever is printed next.
  EXPECT_TRUE(cprint_operator_spacing());
  // Nested subscripts keep it off until the outer bracket closes.
  expression_node* inner = node(op_subscript, ref("b"), node(op_multiply, ref("j"), constant(2)));
  // The inner bracket closes before +k is written. If that close turned spacing on instead of
  // restoring the value found, the text would be a[b[j*2] + k].
  EXPECT_EQ(print(node(op_subscript, ref("a"), node(op_add, inner, ref("k")))), "a[b[j*2]+k]");
  // A subscript of a computed base wraps the base.
  EXPECT_EQ(print(node(op_subscript, node(op_add, ref("p"), constant(1)), ref("i"))), "( p + 1 )[i]");
  // The index cell of a loop prints both its = and its right side without blanks, unlike
  // op_assign, which gives x = a + b.
  EXPECT_EQ(print(node(op_do_index, ref("i"), node(op_add, ref("n"), constant(1)))), "i=n+1");
  // Spacing already off stays off after the bracket.
  expression_node* e = node(op_subscript, ref("a"), ref("i"));
  // The flag is cleared before the print, so the value to restore after the bracket is off.
  // Turning it on regardless would give a[i] + j.
  EXPECT_EQ(capture([&] {
              cprint_operator_spacing() = false;
              cprint_expression(node(op_add, e, ref("j")));
              EXPECT_FALSE(cprint_operator_spacing());
            }),
            "a[i]+j");
}

TEST_F(CprintExpression, CallsAndPostfixOperands) {
  EXPECT_EQ(print(node(op_call, ref("f"), list({ref("x"), ref("y")}))), "f( x, y )");
  // The wrapping of a computed callee has blanks inside, whereas the parsed call in the first test
  // keeps (*fp) without them.
  EXPECT_EQ(print(node(op_call, unary(op_deref, ref("fp")), list({ref("x"), ref("y")}))), "( *fp )( x, y )");
  // A null argument list still gets the blank after the opening and the one before the closing
  // parenthesis, hence two blanks.
  EXPECT_EQ(print(node(op_function_call, ref("g"), nullptr)), "g(  )");
  // Called directly, the operand printer wraps the sum but leaves a subscript and a member access
  // bare, since those already bind as tightly as what may follow them.
  EXPECT_EQ(capture([&] { cprint_postfix_operand(node(op_add, ref("a"), ref("b"))); }), "( a + b )");
  EXPECT_EQ(capture([&] { cprint_postfix_operand(node(op_subscript, ref("a"), ref("i"))); }), "a[i]");
  EXPECT_EQ(capture([&] { cprint_postfix_operand(node(op_member, ref("s"), ref("m"))); }), "s.m");
}

// --- Constants, symbols, operators. ---

TEST_F(CprintExpression, ConstantsByTypeCode) {
  struct constant_case {
    int32_t value;
    int32_t type;
    const char* text;
  };
  // The type code picks the form: 3 is a plain digit for an integer type, 3.e0 for types 17 and
  // 18, and nothing at all for type 20. A negative value carries its own parentheses. INT_MIN is
  // listed because its magnitude, 2147483648, does not fit in 32 signed bits, so negating the
  // value before printing would overflow.
  const constant_case cases[] = {
      {-5, 14, "(-5)"},       {5, 14, "5"},      {1, 7, "1"},           {-1, 8, "(-1)"},
      {3, 20, ""},            {7, 22, ""},       {3, 18, "3.e0"},        {-2, 19, "(-2.0L)"},
      {3, 17, "3.e0"},        {0, 0, "0"},       {INT_MIN, 15, "(-2147483648)"},
  };
  for (const constant_case& k : cases) EXPECT_EQ(print(constant(k.value, k.type)), k.text) << k.value << " " << k.type;
  // The parentheses come from the constant and not from precedence: a negated reference in the
  // same place prints as a * -b.
  EXPECT_EQ(print(node(op_multiply, ref("a"), constant(-3))), "a * (-3)");
}

TEST_F(CprintExpression, SymbolReferences) {
  const int32_t s = var("s");
  // Neither new symbol is given a name. The first has an origin, so its reference shows the
  // origin's name before its own number; the second has no origin and shows the number alone.
  symbol_record* child = sym_new(0, false);
  const int32_t unnamed = child->number;
  child->origin = s;
  symbol_record* orphan = sym_new(0, false);
  const int32_t alone = orphan->number;
  EXPECT_EQ(print(expr_make_symref(unnamed, op_ref_use)), "<s/" + std::to_string(unnamed) + ">");
  EXPECT_EQ(print(expr_make_symref(alone, op_ref_def)), "<" + std::to_string(alone) + ">");
  // Numbers outside the table, here five past the count and 0 below, must print in brackets
  // instead of being looked up as records.
  EXPECT_EQ(capture([&] { cprint_symbol_ref(sym_count() + 5); }), "<" + std::to_string(sym_count() + 5) + ">");
  EXPECT_EQ(capture([&] { cprint_symbol_ref(0); }), "<0>");

  // A label loses the mark its stored name starts with; a plain label name stays whole.
  const int32_t marked = var("=L5", sym_class_label);
  // The mark is taken off only where there is one, so done must not lose its first letter.
  const int32_t plain = var("done", sym_class_label);
  EXPECT_EQ(capture([&] { cprint_symbol_ref(marked); }), "L5");
  EXPECT_EQ(capture([&] { cprint_symbol_ref(plain); }), "done");

  // A symbol that stands for an expression prints as it; one that stands for itself by name.
  const int32_t t = var("t");
  symbol_record* r = sym_fetch(t);
  // The flag and the expression go together: the flag tells the printer to use value_expr in place
  // of the name.
  r->flags |= flag_value_is_expression;
  r->value_expr = node(op_add, ref("a"), constant(1));
  EXPECT_EQ(print(node(op_multiply, expr_make_symref(t, op_ref_use), ref("b"))), "a + 1 * b");
  const int32_t loop = var("loop");
  symbol_record* l = sym_fetch(loop);
  l->flags |= flag_value_is_expression;
  // The value of loop contains loop itself. The inner reference has to print by name, because
  // expanding it again would never end.
  l->value_expr = node(op_add, expr_make_symref(loop, op_ref_use), constant(1));
  EXPECT_EQ(print(expr_make_symref(loop, op_ref_use)), "loop + 1");

  // Operator 70: the name from its second character on.
  EXPECT_EQ(print(payload(op_label_ref, 0, var("xname"))), "name");
  // A symbol without a name has no second character to start from, so the bracketed number is used
  // here as well.
  EXPECT_EQ(print(payload(op_label_ref, 0, alone)), "<" + std::to_string(alone) + ">");
}

TEST_F(CprintExpression, OperatorTexts) {
  // While spacing is on the blanks belong to the operator's text, so the callers need not add
  // them; code 54 is a comma with no blank, code 72 one with a blank after it.
  EXPECT_EQ(capture([&] { cprint_operator_text(11); }), " + ");
  EXPECT_EQ(capture([&] { cprint_operator_text(20); }), " == ");
  EXPECT_EQ(capture([&] { cprint_operator_text(72); }), ", ");
  EXPECT_EQ(capture([&] { cprint_operator_text(54); }), ",");
  // With spacing off the same lookup gives the bare sign.
  EXPECT_EQ(capture([&] {
              cprint_operator_spacing() = false;
              cprint_operator_text(13);
            }),
            "*");
  // A code without a text, such as 15, and a code past the table, such as 300, both give a visible
  // marker holding the number.
  EXPECT_EQ(capture([&] { cprint_operator_text(15); }), "?<15>?");
  EXPECT_EQ(capture([&] { cprint_operator_text(300); }), "?<300>?");
  // With both words 0 there are no operands to print, so the marker stands alone; the next case
  // shows it between two operands, without blanks.
  EXPECT_EQ(print(payload(op_power, 0, 0)), "?<15>?");
  EXPECT_EQ(print(node(op_power, ref("a"), ref("b"))), "a?<15>?b");
}

// --- Intrinsics. ---

TEST_F(CprintExpression, SpecialIntrinsicForms) {
  // Builds a new list on each call, so no two cases share argument cells.
  auto args2 = [&] { return list({ref("x"), ref("y")}); };
  struct intrinsic_case {
    int32_t code;
    expression_node* arguments;
    const char* text;
  };
  // Arguments are wrapped one by one because the forms read like macro bodies. Three arguments
  // fold from the right: the choice between b and c is formed first and then stands twice in the
  // choice against a. With a single argument no comparison is left, just (a). Code 174 prints its
  // second argument only.
  const intrinsic_case cases[] = {
      {464, args2(), "((x)>(y) ? (x) : (y))"},
      {465, args2(), "((x)>(y) ? (x) : (y))"},
      {474, args2(), "((x)<(y) ? (x) : (y))"},
      {475, args2(), "((x)<(y) ? (x) : (y))"},
      {464, list({ref("a"), ref("b"), ref("c")}),
       "((a)>(((b)>(c) ? (b) : (c))) ? (a) : (((b)>(c) ? (b) : (c))))"},
      {474, list({ref("a")}), "(a)"},
      {140, list({ref("x")}), "(double) (x)"},
      {317, list({ref("x")}), "(int) (x)"},
      {588, list({ref("x")}), "(float) (x)"},
      {481, args2(), "((x)%(y))"},
      {495, list({ref("x")}), "(x++)"},
      {496, list({ref("x")}), "(x--)"},
      {497, list({ref("x")}), "(++x)"},
      {498, list({ref("x")}), "(--x)"},
      {499, list({ref("x"), node(op_add, ref("y"), constant(1))}), "((x)=(y + 1))"},
      {500, args2(), "((x)+=(y))"},
      {505, args2(), "((x)<<=(y))"},
      {509, args2(), "((x)^=(y))"},
      {713, list({ref("x")}), "__builtin_alignof(x)"},
      {174, args2(), "DOTPRODUCT (y)"},
  };
  for (const intrinsic_case& k : cases) {
    EXPECT_EQ(print(call(k.code, k.arguments)), k.text) << k.code;
    // Each code with a form of its own must also be reported by the predicate, so a new form needs
    // both.
    EXPECT_TRUE(cprint_is_special_intrinsic(k.code));
  }
  // The form can be asked for without a call node; the text equals that of the entry for 475
  // above.
  EXPECT_EQ(capture([&] { cprint_intrinsic_form(475, args2()); }), "((x)<(y) ? (x) : (y))");
  // MOD keeps its operands when it is the right operand of a product.
  EXPECT_EQ(print(node(op_multiply, ref("a"), call(481, list({ref("b"), ref("c")})))), "a * ((b)%(c))");
  // Code 6 is the one the next test prints by name.
  EXPECT_FALSE(cprint_is_special_intrinsic(6));
}

TEST_F(CprintExpression, OtherIntrinsicsByName) {
  char field[20];
  // The name comes from the intrinsic table itself, so the test does not fix its spelling. The
  // field is read as 20 characters, without counting on a terminator, and cut at the first blank;
  // if there is none, substr keeps all 20.
  intrinsic_name_text(6, field, 20);
  std::string name(field, 20);
  name = name.substr(0, name.find(' '));
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(print(call(6, list({ref("x")}))), name + "( x )");
  // Here the number sits in the left word and there are no arguments, so the name stands without
  // parentheses.
  EXPECT_EQ(print(payload(op_intrinsic_name, 6, 0)), name);
}

// --- Forms of the other codes. ---

TEST_F(CprintExpression, FormsOfTheOtherCodes) {
  expression_node* assign_cell = node(op_do_index, ref("i"), constant(1));
  struct form_case {
    expression_node* tree;
    const char* text;
  };
  // Loop clauses are chains in which the right side of a cell leads to the next, so i, l and u
  // nested three deep print as i=l:u inside FORALL. A constant length in a pointer declarator
  // stays bare while another expression is wrapped. The csg and csu forms print the right word
  // before the left one: left 1 and right 2 give csg(2,1).
  const form_case cases[] = {
      {payload(op_no_form, 0, 0), ""},
      {payload(op_stmt_function, 0, 5), "sf#5"},
      {node(op_question, ref("a"), node(op_colon, ref("b"), ref("c"))), "a?b:c"},
      {node(op_subroutine_call, ref("f"), list({ref("a"), ref("b")})), "f (a,b)"},
      {node(op_transparent_typed, nullptr, ref("a")), "a"},
      {node(op_pointer_declarator, ref("a"), constant(4)), "a*4"},
      {node(op_pointer_declarator, ref("a"), ref("n")), "a*(n)"},
      {node(op_do_initial, ref("a"), node(op_do_limit, ref("b"), nullptr)), "a;b"},
      {node(op_do_if, ref("c"), node(op_do_local, ref("v"), nullptr)), "(IF=c),(LOCAL=v)"},
      {node(op_forall_item, nullptr,
            node(op_do_index, ref("i"), node(op_do_initial, ref("l"), node(op_do_limit, ref("u"), nullptr)))),
       "FORALL=(i=l:u)"},
      {node(op_clause, nullptr, ref("a")), ""},
      {node(op_array_constructor, nullptr, ref("a")), "(/ a /)"},
      {node(op_complex, ref("a"), ref("b")), "( a, b )"},
      {payload(op_infinity, -1, 0), "?[-INF]?"},
      {payload(op_infinity, 0, 0), "?[UNK]?"},
      {payload(op_infinity, 1, 0), "?[+INF]?"},
      {node(op_interval, ref("a"), ref("b")), "[a..b]"},
      {node(op_interval, nullptr, ref("b")), "[..b]"},
      {node(op_pointer_pair, ref("p"), ref("q")), " (p,q)"},
      {node(op_expanded, ref("a"), ref("b")), "[a <expanded> b]"},
      {node(op_substituted_pair, ref("a"), ref("b")), "[a <substituted> b]"},
      {node(op_ipa_function, ref("a"), ref("b")), "[a <ipaed-function> b]"},
      {node(op_do_hic, ref("a"), nullptr), " (hic=a)"},
      {node(op_reduction, nullptr, ref("a")), " <a> "},
      {payload(op_csg, 1, 2), "csg(2,1)"},
      {payload(op_csu, 3, 4), "csu(4,3)"},
      {node(op_vstart, ref("a"), ref("b")), "aVstart(b)"},
      {node(op_vref, ref("a"), ref("b")), "aVref(b)"},
      {node(op_search_call, nullptr, ref("a")), "search_call(a)"},
      {node(op_search_a, ref("a"), nullptr), "a=a "},
      {node(op_search_noelse, ref("a"), nullptr), "noelse=a "},
      {node(op_search_return, nullptr, nullptr), "return{nil}"},
      {node(op_search_return, ref("a"), nullptr), "return{a}"},
      {payload(op_search_continue, 0, 0), "{continue}"},
      {node(op_section, ref("a"), ref("b")), ""},
      {node(op_io_extendsize, ref("a"), nullptr), ""},
      {node(op_list, ref("a"), node(op_list, ref("b"), nullptr)), "a, b"},
      {assign_cell, "i=1"},
  };
  for (const form_case& k : cases) EXPECT_EQ(print(k.tree), k.text);

  expression_node* reduction = node(op_c_reduction, nullptr, ref("x"));
  // This form takes a number in the left word, which node cannot store, so it is written
  // afterwards.
  reduction->left.set_value(3);
  EXPECT_EQ(print(reduction), " C_REDUCTION(b# 3 )<x> ");
  expression_node* annotated = node(op_clause, nullptr, ref("a"));
  // In the table above op_clause with nothing on the left prints as an empty text; a number there,
  // here 12, makes the operand appear after a blank.
  annotated->left.set_value(12);
  EXPECT_EQ(print(annotated), " a");
}

// Every operator code in three operand set-ups, in the C form and the trace form, against a golden
// file: both operands, the left one alone, the right one alone. A field the operand tables mark
// holds a reference (a on the left, b on the right); any other field a small payload (1 on the
// left, 2 on the right), or 0 where the payload is a record (C type, block). Line breaks show as
// "|".
TEST_F(CprintExpression, EveryOperatorCodeInThreeOperandSetUps) {
  // Fills one side of the node. Absence is tested first, so an operand that is left out is cleared
  // even where the tables mark the field; after that the tables decide between a reference and a
  // number.
  auto word = [&](expression_node* e, int32_t op, bool left, bool present) {
    expr_word& w = left ? e->left : e->right;
    // For the loop codes and op_vstride the left word is where a block goes, as BlockReferences
    // shows. A 1 there would stand for a record that was never made, so these fields stay 0.
    const bool record =
        (left && (op == op_cast || (op >= op_loop_sdi && op <= op_raw_tripcount) || op == op_vstride)) ||
        (!left && op == op_constant);
    if (!present)
      w.clear();
    else if (left ? op_has_left(op) : op_has_right(op))
      w.set_node(ref(left ? "a" : "b"));
    else
      w.set_value(record ? 0 : (left ? 1 : 2));
  };
  struct set_up {
    const char* name;
    bool left, right;
  };
  const set_up set_ups[] = {{"both", true, true}, {"left", true, false}, {"right", false, true}};
  std::string table;
  // The nesting fixes the order of the golden lines: all C forms first, then all trace forms, by
  // code and then by set-up. A new operator code therefore adds six lines, three in each half.
  for (bool trace : {false, true}) {
    for (int32_t op = 0; op < operator_code_count; ++op) {
      for (const set_up& u : set_ups) {
        expression_node* e = payload(op, 0, 0);
        word(e, op, true, u.left);
        word(e, op, false, u.right);
        std::string text = capture([&] {
          // The mode is switched inside the capture and put back before it returns, so neither the
          // next print nor a later test starts in trace form.
          cprint_trace_mode() = trace;
          cprint_expression(e);
          cprint_trace_mode() = false;
        });
        // Keeps each case on one line of the table, so a difference in the golden file points to
        // one code and one set-up.
        std::replace(text.begin(), text.end(), '\n', '|');
        table += std::string(trace ? "trace " : "") + std::to_string(op) + " " + u.name + ": [" + text + "]\n";
      }
    }
  }
  const std::string golden = std::string(LOR_SOURCE_DIR) + "/tests/output/cprint_golden/operator_forms.txt";
  // With the variable set, the file is rewritten before the comparison, which then compares the
  // table with itself. The stream is a temporary that closes at the end of the statement, so the
  // text is on disk before it is read back.
  if (std::getenv("LOR_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << table;
  EXPECT_EQ(table, read_file(golden));
}

TEST_F(CprintExpression, HeadingNameDeclaresItsSymbol) {
  parse_first_unit("double gx;\nint main() { return 0; }\n");
  int32_t gx = 0;
  sym_lookup_text(cs("gx"), gx, 0, ns_ordinary);
  // A number of 0 means that the name was not found; going on would print the reference to symbol
  // 0.
  ASSERT_NE(gx, 0);
  // The reference alone is enough for a full declaration: type, name and semicolon all come from
  // the symbol.
  EXPECT_EQ(print(node(op_heading_name, nullptr, expr_make_symref(gx, op_ref_list))), "double gx;");
}

TEST_F(CprintExpression, ReductionAnnotationPrintsTheConditionItStandsFor) {
  // IF (ABS(x) < ABS(y)) with its annotation x = code(x, y): the condition alone, as C.
  expression_node* condition = node(op_lt, ref("x"), ref("y"));
  // Neither the assignment nor the intrinsic call may show up in the text; only the left operand
  // of the outer node is printed.
  expression_node* annotation = node(op_assign, ref("x"), call(381, list({ref("x"), ref("y")})));
  EXPECT_EQ(print(node(op_conditional_assignment, condition, annotation)), "x < y");
}

TEST_F(CprintExpression, BlockReferences) {
  block_record* b = block_new_record();
  // The expected texts use the number the block table gives, so they hold whatever number the new
  // block receives.
  const int32_t number = block_ptr_to_num(b, true);
  const std::string digits = std::to_string(number);
  // Indexed by the distance from op_tripcount, so the six codes up to op_raw_tripcount must stay
  // consecutive and in this order. A code put between them would shift the heads and read past the
  // end of the array.
  const char* heads[] = {"tc#", "i#", "l.i#", "e.i#", "tt#", "ut#"};
  for (int32_t op = op_tripcount; op <= op_raw_tripcount; ++op) {
    expression_node* e = payload(op, 0, 0);
    e->left.set_block(b);
    EXPECT_EQ(print(e), heads[op - op_tripcount] + digits);
  }
  // This form needs both sides: the block's number comes from the left word and the stride from
  // the node on the right.
  expression_node* stride = node(op_vstride, nullptr, ref("s"));
  stride->left.set_block(b);
  EXPECT_EQ(print(stride), "Vstride(" + digits + ",s)");
}

TEST_F(CprintExpression, TypeKeywords) {
  struct keyword_case {
    int32_t keyword;
    int32_t type;
    const char* text;
  };
  // In the first seven entries the keyword picks the text and the type is 0; from then on the
  // keyword is 0 and the type decides. Codes without a word, such as keyword 7 and type 5, print
  // nothing, and with both at 0 the text is DIMENSION.
  const keyword_case cases[] = {
      {148, 0, "TASK COMMON"}, {99, 0, "LOCAL COMMON"}, {5, 0, "ALLOCATE"},
      {4, 0, "ALLOCATESTACK"}, {30, 0, "DEALLOCATE"},  {31, 0, "DEALLOCATESTACK"},
      {7, 0, ""},              {0, 0, "DIMENSION"},    {0, 2, "struct"},
      {0, 12, "char"},         {0, 14, "int"},         {0, 16, "long"},
      {0, 19, "DOUBLE PRECISION"}, {0, 21, "COMPLEX"}, {0, 25, "QUAD PRECISION MODE VECTOR"},
      {0, 5, ""},              {0, 26, "struct"},      {0, 9, "LOGICAL"},
  };
  for (const keyword_case& k : cases) EXPECT_EQ(print(payload(op_decl_item, k.keyword, 0, k.type)), k.text);
}

TEST_F(CprintExpression, WrongInfinitySignStopsTheRun) {
  // The statement runs in a child process. Should the print return, exit(0) ends the child with a
  // status other than 3 and the test fails, so the check covers both the message and the fact that
  // printing stops.
  EXPECT_EXIT(
      {
        capture([&] { cprint_expression(payload(op_infinity, 2, 0)); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "wrong infinity sign");
}

// --- Deep trees. ---

// The printed text with the continuation breaks taken out (a break starts a line 4 columns in).
std::string without_breaks(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n') {
      // Moves to the last of the four indent columns, and the loop's own step then goes on to the
      // first character of the continued text.
      k += 4;
      continue;
    }
    out += text[k];
  }
  return out;
}

TEST_F(CprintExpression, DeepTreesPrintWithoutRecursion) {
  constexpr int terms = 100000;
  const int32_t a = var("a");
  expression_node* sum = expr_make_symref(a, op_ref_use);
  // Each round puts the tree so far on the left, so the depth grows with the number of terms; a
  // printer that called itself for each level would need 100000 nested calls.
  for (int k = 1; k < terms; ++k) sum = node(op_add, sum, expr_make_symref(a, op_ref_use));
  std::string expected = "a";
  for (int k = 1; k < terms; ++k) expected += " + a";
  const std::string text = print(sum);
  // Compared inside EXPECT_TRUE, so a failure reports false instead of writing out two texts of
  // 399997 characters each.
  EXPECT_TRUE(without_breaks(text) == expected);
  // Breaks were taken out for the comparison above, so the raw text is walked here to check that
  // each line, without its line break, stays within the 130 columns.
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    EXPECT_LE(end - start, 130u);
  }

  // The argument list is deep on the right instead, which puts the other operand side under the
  // same load.
  expression_node* arguments = nullptr;
  for (int k = 0; k < terms; ++k) arguments = node(op_list, expr_make_symref(a, op_ref_use), arguments);
  std::string call_text = "f( a";
  for (int k = 1; k < terms; ++k) call_text += ", a";
  call_text += " )";
  EXPECT_TRUE(without_breaks(print(node(op_call, ref("f"), arguments))) == call_text);

  // A right-deep chain of negations through parentheses nodes.
  expression_node* negations = expr_make_symref(a, op_ref_use);
  // Each round adds a parentheses node and a negation. The innermost parentheses hold a plain
  // reference and vanish, so there is one pair fewer than there are signs: three rounds give
  // -(-(-a)).
  for (int k = 0; k < terms; ++k) negations = unary(op_negate, unary(op_paren, negations));
  std::string nested;
  for (int k = 1; k < terms; ++k) nested += "-(";
  nested += "-a" + std::string(terms - 1, ')');
  EXPECT_TRUE(without_breaks(print(negations)) == nested);
}

// --- The module. ---

TEST_F(CprintExpression, InitialiserAndBitRangeMask) {
  // Reset comes first so that the test does not depend on whether the fixture or an earlier test
  // has already run the initialiser.
  cprint_expression_reset();
  EXPECT_FALSE(cprint_expression_initialised());
  cprint_expression_init();
  EXPECT_TRUE(cprint_expression_initialised());
  cprint_expression_set_initialised(false);
  EXPECT_FALSE(cprint_expression_initialised());
  // A name longer than the buffer made at the first use still prints whole.
  cprint_expression_init();
  // 100 characters still fit on a line of 130, so a wrong text here cannot be put down to a line
  // break.
  const std::string long_name(100, 'n');
  EXPECT_EQ(print(ref(long_name)), long_name);

  struct mask_case {
    int32_t lo, hi;
    std::uint32_t mask;
  };
  // Both ends count and are cut to bits 0 to 31: 3..5 gives 8 + 16 + 32 = 0x38, -4..2 becomes 0..2
  // = 7, and 30..40 keeps bits 30 and 31. A range that is reversed or wholly outside gives 0. The
  // full range has its own entry because shifting a 32-bit value by 32 is undefined in C++.
  const mask_case cases[] = {{0, 0, 0x1u},   {0, 31, 0xFFFFFFFFu}, {3, 5, 0x38u},          {-4, 2, 0x7u},
                             {30, 40, 0xC0000000u}, {5, 4, 0u},     {-3, -1, 0u},            {32, 40, 0u}};
  for (const mask_case& k : cases) EXPECT_EQ(bit_range_mask(k.lo, k.hi), k.mask) << k.lo << ".." << k.hi;
}

}  // namespace
}  // namespace lor::test
