// C types of IR expressions: the conversions typing makes explicit, seen as the printed C of small
// functions whose statements were typed, and the routines one by one on parsed trees.
#include "c_layer/ctypeexpr.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "c_layer/unit_print_support.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "support/child_process.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// Types the expression of every executable statement of the current unit.
void type_unit_statements() {
  // Walks the statements by lexical_succ and stops at the end of the chain or after
  // last_statement, whichever comes first.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    // The comparison relies on the order of the statement kinds: executable ones lie below
    // stmt_kind_first_nonexecutable. A statement without an expression has nothing to type and is
    // passed over.
    if (s->type_of_statement < stmt_kind_first_nonexecutable && s->stmt_expression != nullptr) {
      // The resulting type is dropped. What counts here is that the call rewrites the tree, so the
      // casts it adds show up in the printed C.
      c_type_node* type = nullptr;
      ctype_convert_expression(s->stmt_expression, type);
    }
    // Tested after the typing, so the last statement is itself typed before the walk ends.
    if (s == current_unit_globals.last_statement) break;
  }
}

class CtypeExpr : public unit_print_fixture {
 protected:
  // The printed statement lines of a function typed after its parse (the declarations left out).
  std::string typed(const std::string& text) {
    // The callback must do its work before the unit is printed. The standard nodes are made first
    // because the typing takes its conversion targets from them.
    const std::string printed = print_file(text, [] {
      ctype_std_nodes_init();
      type_unit_statements();
    });
    std::string lines;
    // The first brace followed by a newline opens the function body. If there is none, the whole
    // print is returned, so the failed comparison shows what was printed.
    std::size_t at = printed.find("{\n");
    if (at == std::string::npos) return printed;
    // Starts two characters on, past the brace and its newline. A last line without a newline sets
    // end to the size, so pos becomes size + 1 and the loop ends.
    for (std::size_t pos = at + 2; pos < printed.size();) {
      std::size_t end = printed.find('\n', pos);
      if (end == std::string::npos) end = printed.size();
      std::string line = printed.substr(pos, end - pos);
      pos = end + 1;
      const std::size_t first = line.find_first_not_of(' ');
      // Compared before the indentation is cut, so this matches the brace in column 0 that closes
      // the function. An indented lone brace is dropped by the filter below.
      if (first == std::string::npos || line == "}") continue;
      // Just the leading blanks go. Trailing ones stay, which is why many expected strings have a
      // space between the semicolon and the newline.
      line = line.substr(first);
      // Declarations end in ';' without '='; statements are what typing changes.
      if (line.find('=') == std::string::npos && line.find("return") != 0 && line.find('(') == std::string::npos)
        continue;
      // Kept lines hold an '=' or a '(' or start with return: "a = b;" stays for its '=', "g( x, i
      // );" for its parenthesis, while "int c;" is dropped.
      lines += line + "\n";
    }
    return lines;
  }
};

struct printed_case {
  // Also becomes the test's name suffix, so two names must differ in more than punctuation and
  // blanks.
  const char* name;
  // Written without the final newline, which the test body appends.
  const char* source;
  const char* expected;  // the statement lines
};

// Typed trees as printed C, with the host's sizes (long 8 bytes) unless a case sets them.
const printed_case default_sizes[] = {
    {"char plus one casts the char to int", "int f(char c) { return c + 1; }", "return (int )(c) + 1; \n"},
    {"int plus long casts the int", "long f(int i, long l) { return i + l; }", "return (long )(i) + l; \n"},
    {"long plus unsigned int casts the unsigned (long is wider)", "long f(long l, unsigned u) { return l + u; }",
     "return l + (long )(u); \n"},
    {"long long plus unsigned long gives unsigned long long",
     "unsigned long long f(long long a, unsigned long b) { return a + b; }",
     "return (unsigned long long )(a) + b; \n"},  // b has that size and sign already
    {"a product of floats has no cast", "float f(float a, float b) { return a * b; }", "return a * b; \n"},
    {"float and double: the float becomes double", "double f(float a, double b) { return a * b; }",
     "return (double )(a) * b; \n"},
    {"a double literal assigned to a float becomes a float literal", "void f(float x) { x = 1.5; }",
     "x = 1.5f;\n"},
    {"int to int: no cast", "void f(int a, int b) { a = b; }", "a = b;\n"},
    {"int to long: a cast (they differ in size)", "void f(long a, int b) { a = b; }", "a = (long )(b);\n"},
    {"int to short: a cast", "void f(short a, int b) { a = b; }", "a = (short )(b);\n"},
    {"int to plain char: signed char", "void f(char a, int b) { a = b; }", "a = (signed char )(b);\n"},
    {"a shift promotes each operand on its own", "int f(short a, char b) { return a << b; }",
     "return (int )(a) << (int )(b); \n"},
    {"a subscript promotes its index", "int f(int *p, char c) { return p[c]; }", "return p[(int )(c)]; \n"},
    {"unsigned compared with int converts the int", "int f(unsigned u, int i) { return u < i; }",
     "return u < (unsigned int )(i); \n"},
    {"an int assigned to a pointer is cast to the pointer type", "void f(int *p) { p = 0; }",
     "p = (int  *)(0);\n"},
    {"a call's float argument gets the default promotion", "void g(float); void f(float x) { g(x); }",
     "g( (double )(x) );\n"},
    {"a char argument becomes int", "void g(); void f(char c) { g(c); }", "g( (int )(c) );\n"},
};

class CtypeExprPrinted : public CtypeExpr, public ::testing::WithParamInterface<printed_case> {};

TEST_P(CtypeExprPrinted, MakesTheConversionsExplicit) {
  const printed_case& c = GetParam();
  // The name is repeated in the message because the test's own name has lost its punctuation.
  EXPECT_EQ(typed(std::string(c.source) + "\n"), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CtypeExprPrinted, ::testing::ValuesIn(default_sizes),
                         [](const ::testing::TestParamInfo<printed_case>& info) {
                           // GoogleTest takes only letters, digits and underscores here, so "int
                           // to int: no cast" becomes "int_to_int__no_cast".
                           std::string n;
                           // The character goes through unsigned char because isalnum is undefined
                           // for negative values other than EOF.
                           for (const char* p = info.param.name; *p != '\0'; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
                           return n;
                         });

// Long and int of one size: a conversion between integers of equal size and signedness makes no
// cast, in arithmetic as in assignments; only the change of signedness shows.
TEST_F(CtypeExpr, WithLongAsWideAsIntOnlyTheSignednessChangeIsCast) {
  // Has to be set before typed() runs, since the sizes are consulted while the unit is processed.
  switch_block.c_long_size = 4;
  // At 4 bytes a long cannot hold all unsigned int values, so the common type is unsigned long.
  // The long operand changes sign and is cast; u already has that size and sign.
  EXPECT_EQ(typed("long f(long l, unsigned u) { return l + u; }\n"), "return (unsigned long )(l) + u; \n");
  // The same source gives "a = (long )(b);" in the table above, where long has 8 bytes.
  EXPECT_EQ(typed("void f(long a, int b) { a = b; }\n"), "a = b;\n");
  EXPECT_EQ(typed("long f(int i, long l) { return i + l; }\n"), "return i + l; \n");
  EXPECT_EQ(typed("void f(long a, unsigned b) { a = b; }\n"), "a = (long )(b);\n");
}

TEST_F(CtypeExpr, SwitchesChangeTheChoices) {
  switch_block.value_preserving_arithmetic = 0;
  // Without value preservation an unsigned char promotes to unsigned int instead of int, and that
  // pulls the constant 1 over to unsigned int as well.
  EXPECT_EQ(typed("int f(unsigned char c) { return c + 1; }\n"), "return (unsigned int )(c) + (unsigned int )(1); \n");
  switch_block.value_preserving_arithmetic = 1;
  switch_block.float_to_double = 1;
  // Both operands are widened, yet the product is not cast back to float: typed() converts the
  // expression alone, and the conversion to the function's result type belongs to
  // ctype_convert_return.
  EXPECT_EQ(typed("float f(float a, float b) { return a * b; }\n"), "return (double )(a) * (double )(b); \n");
  // Put back so that the next expectation depends on float_literals alone.
  switch_block.float_to_double = 0;
  switch_block.float_literals = 0;
  // The literal stays a double and is cast, where the table above expects 1.5f.
  EXPECT_EQ(typed("void f(float x) { x = 1.5; }\n"), "x = (float )(1.5);\n");
}

TEST_F(CtypeExpr, StrictAnsiConvertsArgumentsToThePrototype) {
  EXPECT_EQ(typed("void g(float, long); void f(double x, int i) { g(x, i); }\n"),
            "g( x, i );\n");  // only the default promotions: double and int stay
  switch_block.ansi_mode = 1;
  EXPECT_EQ(typed("void g(float, long); void f(double x, int i) { g(x, i); }\n"),
            "g( (float )(x), (long )(i) );\n");
  // Arguments past the parameters get the default promotions.
  EXPECT_EQ(typed("void g(int, ...); void f(char c, float x) { g(c, c, x); }\n"),
            "g( (int )(c), (int )(c), (double )(x) );\n");
}

TEST_F(CtypeExpr, APointerDifferenceHasTheLeftPointersType) {
  parse_first_unit("void f(int *p, int *q) { p - q; }\n");
  ctype_std_nodes_init();
  int32_t p = 0;
  int32_t q = 0;
  // Symbols are numbered from 1, which leaves 0 free to mean not found in the assertions below.
  for (int32_t n = 1; n <= sym_count(); ++n) {
    char name[8];
    int32_t length = 0;
    sym_name(n, name, 8, length);
    // The name is compared by its returned length, without relying on a terminator in the buffer.
    if (length == 1 && name[0] == 'p') p = n;
    if (length == 1 && name[0] == 'q') q = n;
  }
  ASSERT_NE(p, 0);
  ASSERT_NE(q, 0);
  // The tree is built by hand instead of being taken from the parsed statement, so the test holds
  // the node and can look at its type directly.
  expression_node* difference =
      expr_make_op(expr_make_symref(p, op_ref_use), op_subtract, expr_make_symref(q, op_ref_use));
  c_type_node* type = nullptr;
  ctype_convert_expression(difference, type);
  // Compares addresses: the result is the very node of p's type, not a copy and not an integer
  // type.
  EXPECT_EQ(type, ctype_of_symbol(p, false));
  EXPECT_EQ(difference->type_of_operation, op_subtract);  // no cast
}

TEST_F(CtypeExpr, CastingTheConstantFiveToUnsignedLongGivesATypedConstantSymbol) {
  parse_first_unit("int f(void) { return 5; }\n");
  ctype_std_nodes_init();
  expression_node* five = expr_make_int_constant(5);
  // The node is rewritten in place: the constant turns into a reference to a symbol that carries
  // the value and the new type, so the pointer five stays usable.
  ctype_cast_expression(five, ctype_conversion_node(ctconv_unsigned_long));
  ASSERT_EQ(five->type_of_operation, op_ref_use);
  // For a reference, right_value holds the symbol number.
  const int32_t symbol = five->right_value();
  char name[8];
  int32_t length = 0;
  sym_name(symbol, name, 8, length);
  EXPECT_EQ(std::string(name, static_cast<std::size_t>(length)), "5");
  const symbol_record* r = sym_fetch(symbol);
  EXPECT_NE(r->flags & flag_value_known, 0u);
  EXPECT_EQ(r->value, 5);
  const c_type_node* t = ctype_of_symbol(symbol, false);
  ASSERT_NE(t, nullptr);
  // Unsigned long has no kind of its own; it is ctype_long with the unsigned qualifier bit set.
  EXPECT_EQ(t->kind, ctype_long);
  EXPECT_NE(t->qualifiers & ctype_qualifier_unsigned, 0u);
  // Anything else gets a cast holding its own copy of the target; an alike type gets nothing.
  expression_node* ref = expr_make_symref(symbol, op_ref_use);
  ctype_cast_expression(ref, ctype_conversion_node(ctconv_unsigned_long));
  EXPECT_EQ(ref->type_of_operation, op_ref_use);
  ctype_cast_expression(ref, ctype_conversion_node(ctconv_double));
  ASSERT_EQ(ref->type_of_operation, op_cast);
  // The standard node is shared by all conversions, so a cast pointing at it would let a later
  // change of that cast's type leak into the others.
  EXPECT_NE(ref->left_ctype(), ctype_conversion_node(ctconv_double));
  EXPECT_EQ(ref->left_ctype()->kind, ctype_double);
  EXPECT_EQ(ref->type, 18);
  // To a symbol's type: the constant symbol's own type is alike, so nothing changes.
  expression_node* again = expr_make_symref(symbol, op_ref_use);
  ctype_cast_to_symbol_type(again, symbol);
  EXPECT_EQ(again->type_of_operation, op_ref_use);
}

TEST_F(CtypeExpr, ConstantsTakeTheirStandardTypeAndConvertWithoutCasts) {
  parse_first_unit("int f(void) { return 5; }\n");
  ctype_std_nodes_init();
  expression_node* c = expr_make_int_constant(3);
  c_type_node* type = nullptr;
  ctype_convert_expression(c, type);
  // The type returned is the shared standard node for IR type 14, checked by address.
  EXPECT_EQ(type, ctype_standard_for_ir_type(14));
  // The conversion takes the source type by reference and may replace it, so type keeps the
  // original for the comparison at the end.
  c_type_node* source = type;
  // The returned expression must be assigned back, since a conversion may put another node on top.
  c = ctype_usual_conversion(c, source, ctype_conversion_node(ctconv_double), true);
  EXPECT_EQ(c->type_of_operation, op_constant);
  // The constant is retyped where it stands, from 14 to 18, instead of being wrapped in a cast.
  EXPECT_EQ(c->type, 18);
  EXPECT_EQ(source, type);  // no cast node, so the source type stays
}

// The internal errors stop the run.
TEST_F(CtypeExpr, ImpossibleShapesAreInternalErrors) {
  struct shape {
    const char* text;
    // A plain function pointer, so the lambdas in the table must not capture.
    expression_node* (*make)();
  };
  const shape shapes[] = {
      {"unknown C intrinsic", [] { return expr_make_call_n(1, 1, expr_make_int_constant(1)); }},
      {"unexpected type of constant.",
       [] {
         expression_node* c = expr_make_int_constant(1);
         c->type = 5;
         return c;
       }},
      {"unexpected type of infinity.",
       [] {
         expression_node* n = expr_new_node(true);
         n->type_of_operation = op_infinity;
         n->type = 2;
         return n;
       }},
      {"bad structure subfield",
       [] { return expr_make_op(expr_make_int_constant(1), op_member, expr_make_int_constant(2)); }},
  };
  for (const shape& s : shapes) {
    // An internal error ends the process, so each shape runs in a child and the test goes on to
    // the next one. The tree is built in there too.
    const child_result r = run_in_child([&] {
      ctype_std_nodes_init();
      expression_node* e = s.make();
      c_type_node* type = nullptr;
      ctype_convert_expression(e, type);
    });
    EXPECT_NE(r.status, 0) << s.text;
    // The message is checked as well as the status, so a child that dies for some other reason
    // does not pass.
    EXPECT_NE(r.err.find(s.text), std::string::npos) << s.text << ": " << r.err;
  }
}

TEST_F(CtypeExpr, IntrinsicResultTypes) {
  ctype_std_nodes_init();
  struct row {
    int32_t code;
    c_type_node* expected;
  };
  c_type_node* last = ctype_conversion_node(ctconv_long);
  const row rows[] = {{317, ctype_conversion_node(ctconv_int)},    {713, ctype_conversion_node(ctconv_int)},
                      {140, ctype_conversion_node(ctconv_double)}, {588, ctype_conversion_node(ctconv_float)},
                      {432, last},                                 {464, nullptr},
                      {499, nullptr},                              {711, nullptr}};
  for (const row& r : rows) {
    expression_node* call = expr_make_call_n(r.code, 1, expr_make_int_constant(1));
    c_type_node* left = nullptr;
    c_type_node* right = last;
    // Preset to short, which no row expects. A call that leaves result untouched therefore fails,
    // and the nullptr rows show that it was really cleared.
    c_type_node* result = ctype_conversion_node(ctconv_short);
    ctype_type_intrinsic_call(call, left, right, result);
    EXPECT_EQ(result, r.expected) << r.code;
    expr_dispose(call);
  }
}

// The set-up of a later unit keeps a node that still reads as made (a file of many units does not
// grow by the nodes) and makes afresh one that something wrote.
TEST_F(CtypeExpr, TheConversionNodesAreMadeAfreshWhenWrittenAndTheFlagCleared) {
  ctype_std_nodes_init();
  EXPECT_TRUE(ctype_std_nodes_initialised());
  c_type_node* first = ctype_conversion_node(ctconv_unsigned_short);
  EXPECT_EQ(first->kind, ctype_short);
  EXPECT_EQ(first->qualifiers, ctype_qualifier_unsigned);
  EXPECT_EQ(ctype_conversion_node(ctconv_signed_char)->qualifiers, ctype_qualifier_signed);
  EXPECT_FALSE(ctype_node_is_local(first));  // the run's pool
  ctype_std_nodes_clear_initialised();
  EXPECT_FALSE(ctype_std_nodes_initialised());
  // Clearing the flag leaves the nodes in place; just the next set-up decides whether to keep
  // them.
  EXPECT_EQ(ctype_conversion_node(ctconv_unsigned_short), first);
  ctype_std_nodes_init();
  EXPECT_EQ(ctype_conversion_node(ctconv_unsigned_short), first);
  c_type_node* int_node = ctype_conversion_node(ctconv_int);
  // Two nodes are spoiled in different fields, qualifiers here and typedef_symbol below, to show
  // that the set-up compares both.
  int_node->qualifiers = ctype_qualifier_unsigned;
  first->typedef_symbol = 1;
  ctype_std_nodes_init();
  EXPECT_NE(ctype_conversion_node(ctconv_int), int_node);
  EXPECT_EQ(ctype_conversion_node(ctconv_int)->qualifiers, 0u);
  EXPECT_NE(ctype_conversion_node(ctconv_unsigned_short), first);
  EXPECT_EQ(ctype_conversion_node(ctconv_unsigned_short)->typedef_symbol, 0);
  EXPECT_EQ(ctype_conversion_node(ctconv_signed_char)->qualifiers, ctype_qualifier_signed);
}

// A left-deep sum of 100,000 terms is typed without deep recursion.
TEST_F(CtypeExpr, ALongSumIsTypedIteratively) {
  parse_first_unit("int f(char c) { return c; }\n");
  ctype_std_nodes_init();
  int32_t c = 0;
  for (int32_t n = 1; n <= sym_count(); ++n) {
    char name[4];
    int32_t length = 0;
    sym_name(n, name, 4, length);
    if (length == 1 && name[0] == 'c') c = n;
  }
  ASSERT_NE(c, 0);
  expression_node* sum = expr_make_symref(c, op_ref_use);
  // Each step puts the sum so far on the left, so the tree is 100,000 levels deep and a recursive
  // walk would need a stack frame per level.
  for (int i = 0; i < 100000; ++i) sum = expr_make_op(sum, op_add, expr_make_symref(c, op_ref_use));
  c_type_node* type = nullptr;
  ctype_convert_expression(sum, type);
  ASSERT_NE(type, nullptr);
  // A char plus a char is already an int after promotion, and adding further chars keeps it so.
  EXPECT_EQ(type->kind, ctype_int);
  // The innermost left operand was cast.
  const expression_node* e = sum;
  while (e->type_of_operation == op_add) e = e->left_node();
  EXPECT_EQ(e->type_of_operation, op_cast);
}

TEST_F(CtypeExpr, ReturnAndSwitchConversions) {
  parse_first_unit("short f(int x) { switch (x) { case 1: return x; } return x; }\n");
  ctype_std_nodes_init();
  int converted = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_return && s->stmt_expression != nullptr) {
      // Converts the int x to the function's result type, short, which replaces the top of the
      // expression by a cast.
      ctype_convert_return(s);
      ASSERT_EQ(s->stmt_expression->type_of_operation, op_cast);
      EXPECT_EQ(s->stmt_expression->left_ctype()->kind, ctype_short);
      ++converted;
    }
  }
  // The function has two return statements. The count keeps the test from passing when the loop
  // finds none.
  EXPECT_EQ(converted, 2);
  // A switch on a char: the expression is promoted; its case targets carry no expression here.
  parse_first_unit("int g(char c) { switch (c) { case 1: return 1; } return 0; }\n");
  ctype_std_nodes_init();
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_switch && s->stmt_expression != nullptr) {
      ctype_convert_switch_cases(s);
      ASSERT_EQ(s->stmt_expression->type_of_operation, op_cast);
      EXPECT_EQ(s->stmt_expression->left_ctype()->kind, ctype_int);
      // Leaves at the first switch, so reaching the end of the loop means that none was found.
      return;
    }
  }
  ADD_FAILURE() << "no switch statement\n" << ir_dump();
}

TEST(MemZero, ClearsExactlyTheBytes) {
  // The furthest write ends at 3 + 20 = 23, so bytes remain behind each cleared range to reveal an
  // overrun.
  unsigned char buffer[32];
  for (const std::size_t offset : {0u, 1u, 3u}) {
    for (const std::size_t count : {0u, 1u, 12u, 13u, 20u}) {
      // Refilled with a nonzero pattern for each pair, so zeros from an earlier round cannot hide
      // a missed byte.
      std::memset(buffer, 0xAB, sizeof buffer);
      mem_zero(buffer + offset, count);
      for (std::size_t i = 0; i < sizeof buffer; ++i) {
        // With offset 3 and count 13, bytes 3 to 15 must be zero while 2 and 16 keep 0xAB. With
        // count 0 no byte is inside, so nothing may change.
        const bool inside = i >= offset && i < offset + count;
        EXPECT_EQ(buffer[i], inside ? 0 : 0xAB) << offset << " " << count << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace lor::test
