// Expression checking: the messages each operator family gives on its operands, with the exact
// lines on the error stream, under the dialect switches that change them.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "c_layer/c_tokens.hpp"
#include "foundation/switch_block.hpp"
#include "parser_test_support.hpp"

namespace lor {
namespace {

// These tests feed short C fragments to the parser and compare the whole error stream with the
// expected text, so a missing, extra or reordered message fails. Most tests are tables of cases
// handed to one runner, which resets the parser, applies the case's switches, wraps the fragment
// in a function and parses it. The last tests parse whole declarations directly and check folding
// of constant expressions and joining of string literals. Switches have to be set after the reset
// and before the parse.
constexpr const char* declarations =
    "int a; char *b; int *p; char *q; unsigned int u; double d; void *v;\n"
    "struct s { int x; int bits : 3; } sv; struct s *sp; int f(void);\n";

struct check_case {
  const char* name;
  const char* body;      // statements of a function on line 3
  // An empty string is a real expectation: the fragment must parse without a message.
  const char* expected;  // the lines, "L:" standing for "line 3: file <path>:"
  // Left empty, the case runs with the switches as the reset leaves them.
  std::function<void()> dialect;
};

// The messages with the file name taken out ("file F:").
std::string without_file(const std::string& text) {
  return std::regex_replace(text, std::regex(": file [^:]*:"), ": file F:");
}

class ExpressionChecks : public test::parser_fixture {
 protected:
  // Cases must not depend on each other. The register table shows it: its first case sets
  // ignore_register to 0, and the next expects the default behaviour again.
  void run(const std::vector<check_case>& cases) {
    int32_t n = 0;
    for (const check_case& c : cases) {
      SCOPED_TRACE(c.name);
      test::parser_start_clean();
      if (c.dialect) c.dialect();
      // The counter gives the functions of one table different names: g0, g1 and so on.
      parse_units(std::string(declarations) + "void g" + std::to_string(n++) + "(void) { " + c.body + " }\n");
      std::string expected = c.expected;
      const std::string mark = "L:";
      // The search can resume one character on because the replacement text contains no "L:" of
      // its own.
      for (std::size_t at = expected.find(mark); at != std::string::npos; at = expected.find(mark, at + 1))
        expected.replace(at, mark.size(), "line 3: file F:");
      EXPECT_EQ(without_file(errors()), expected);
    }
  }
};

// A switch can change more than the severity. By default p - q gives a warning and then a
// subtraction error; with struct_pointer_mix_error set, the first message becomes an error and the
// second is not given.
TEST_F(ExpressionChecks, AssignmentsAndPointerArithmetic) {
  run({
      {"pointer into int", "a = b;", "Warning: L: illegal combination of pointer and integral type.\n", {}},
      {"pointer into int as error", "a = b;", "Error: L: illegal combination of pointer and integral type.\n",
       [] { switch_block.pointer_integer_mix_error = 1; }},
      {"different pointers", "p = q;", "Warning: L: illegal pointer combination.\n", {}},
      {"void pointer mixes", "p = v; v = q;", "", {}},
      {"null pointer", "p = 0;", "", {}},
      {"pointer difference",
       "p - q;", "Warning: L: illegal pointer combination.\nError: L: illegal pointer subtraction.\n", {}},
      {"pointer difference strict", "p - q;", "Error: L: illegal pointer combination.\n",
       [] { switch_block.struct_pointer_mix_error = 1; }},
      {"pointer minus int", "p - a; p + a; a + p;", "", {}},
      {"structure plus int", "sv + a;", "Warning: L: operands of + have incompatible types.\n", {}},
      {"structure plus int as error", "sv + a;", "Error: L: operands of + have incompatible types.\n",
       [] { switch_block.assignment_mismatch_warning = 0; }},
  });
}

// The integer operand decides the outcome: constant 0 is a null pointer and passes, constant 1 is
// an error unless pointer_rule_b is set, and an unsigned variable passes until pointer_rule_c is
// cleared.
TEST_F(ExpressionChecks, Comparisons) {
  run({
      {"pointer and zero", "p == 0;", "", {}},
      {"pointer and one", "p == 1;", "Error: L: operands of == have incompatible types.\n", {}},
      {"pointer and one as warning", "p == 1;", "Warning: L: operands of == have incompatible types.\n",
       [] { switch_block.pointer_rule_b = 1; }},
      {"pointer and unsigned", "p == u;", "", {}},
      {"pointer and unsigned warned", "p == u;", "Warning: L: operands of == have incompatible types.\n",
       [] { switch_block.pointer_rule_c = 0; }},
      {"relational pointers", "p < q;", "Warning: L: operands of < have incompatible types.\n", {}},
      {"relational pointer int", "p < a;", "Error: L: operands of < have incompatible types.\n", {}},
  });
}

// Messages quote the operand as the parser prints it back, hence "( a+a )" with added spaces.
// Where a fragment holds two statements, one may be the accepted counterpart: p += a is silent,
// and the single message comes from p *= a.
TEST_F(ExpressionChecks, OperandKinds) {
  run({
      {"subscript either way", "a = 3[p]; a = p[3];", "", {}},
      {"subscript of int", "a[3];", "Error: L: 3 is not of correct type for use in subscript operation.\n", {}},
      {"modulo of double", "d % a;", "Error: L: d is not of integral type.\n", {}},
      {"shift of double", "d << a;", "Error: L: left operand of << does not have the correct type.\n", {}},
      {"multiply pointer", "p * a;", "Error: L: p is not of arithmetic type.\n", {}},
      {"complement of double", "~d;", "Error: L: d is not of integral type.\n", {}},
      {"dereference of int", "*a;", "Error: L: invalid pointer dereference: a.\n", {}},
      {"dereference of void pointer", "*v;", "Error: L: invalid pointer dereference: v.\n", {}},
      {"negate pointer", "-p;", "Error: L: p is not of arithmetic type.\n", {}},
      {"not of structure", "!sv;", "Error: L: sv is not of scalar type.\n", {}},
      {"address of sum", "&(a+a);", "Error: L: ( a+a ) is not an lvalue.\n", {}},
      {"address of bit field", "&sv.bits;", "Error: L: Cannot take the address of a bit field \"sv.bits\".\n", {}},
      {"call of int", "a();", "Error: L: a is not a function.\n", {}},
      {"arrow on int", "a->x;",
       "Error: L: illegal structure reference.\nError: L: invalid pointer dereference: a.\n"
       "Error: L: lhs of -> is not a pointer to a structure.\n",
       {}},
      {"increment of structure", "sv++;", "Error: L: sv is not of scalar type.\n", {}},
      {"increment of function pointer", "int (*fp)(void); fp++;",
       "Error: L: \"fp\" is not a pointer to an object type, not allowed.\n", {}},
      {"compound on pointer", "p += a; p *= a;", "Error: L: subexpressions are not assignment compatible.\n", {}},
      {"conditional branches", "a ? p : d;", "Error: L: subexpression types do not match: p:d.\n", {}},
      {"conditional of structure", "sv ? a : a;", "Error: L: sv is not of scalar type.\n", {}},
      {"cast of structure", "(int)sv;", "Error: L: sv is not of scalar type.\n", {}},
  });
}

// A bit field is refused only in ansi_mode, whereas a function operand is refused by default.
TEST_F(ExpressionChecks, SizeofAndAlignof) {
  run({
      {"sizeof function", "sizeof f;", "Error: L: sizeof cannot be applied to a function handle \"f\".\n", {}},
      {"sizeof bit field", "sizeof sv.bits;", "", {}},
      {"sizeof bit field strict", "sizeof sv.bits;",
       "Error: L: sizeof cannot be applied to a bitfield \"sv.bits\".\n", [] { switch_block.ansi_mode = 1; }},
      {"alignof function", "__builtin_alignof f;",
       "Error: L: __builtin_alignof cannot be applied to a function handle \"f\".\n", {}},
      {"sizeof incomplete", "struct none *n; sizeof *n;", "Error: L: Unknown size: n.\n", {}},
  });
}

// By default the register keyword has no effect on taking an address, so the error needs
// ignore_register cleared.
TEST_F(ExpressionChecks, RegisterVariables) {
  run({
      {"address of register", "register int r; &r;",
       "Error: L: Cannot take the address of a register variable \"r\".\n",
       [] { switch_block.ignore_register = 0; }},
      {"register ignored", "register int r; &r;", "", {}},
  });
}

// Constant expressions fold with the C types of sizeof and offsetof: size_t is unsigned, so a
// difference below zero wraps and the array sizes stay positive.
TEST_F(ExpressionChecks, SizesInConstantExpressionsCarrySizeT) {
  // Each typedef is an assertion, since a false condition gives an array size of -1. The structure
  // takes 24 bytes: c at 0, d aligned to 8, i at 16, then padding. In t2, 24 - 30 wraps to a huge
  // unsigned value, so the test for below zero fails and the size is 1; signed arithmetic would
  // give -6 and select -1.
  parse_units(
      "struct s { char c; double d; int i; };\n"
      "typedef char t1[sizeof(struct s) == 24 ? 1 : -1];\n"
      "typedef char t2[sizeof(struct s) - 30 < 0 ? -1 : 1];\n"
      "typedef char t3[__builtin_offsetof(struct s, d) == 8 ? 1 : -1];\n"
      "typedef char t4[__builtin_offsetof(struct s, d) - 10 < 0 ? -1 : 1];\n");
  EXPECT_EQ(errors(), "");
}

TEST_F(ExpressionChecks, StringConcatenation) {
  parse_units("char *s = \"a\" \"b\";\nchar *w = \"a\" L\"b\";\nchar *x = L\"a\" \"b\";\nint *y = L\"a\" L\"b\";\n");
  EXPECT_EQ(without_file(errors()),
            "Error: line 2: file F: cannot concatenate string literal with wide string literal.\n"
            "Error: line 3: file F: cannot concatenate string literal with wide string literal.\n");
  // Without this reset the two earlier errors could still be in the stream compared below.
  test::parser_start_clean();
  // With the switch off, even the narrow pair accepted above is refused.
  switch_block.string_concatenation = 0;
  parse_units("char *s = \"a\" \"b\";\n");
  EXPECT_EQ(without_file(errors()), "Error: line 1: file F: string concatenation not allowed.\n");
}

}  // namespace
}  // namespace lor
