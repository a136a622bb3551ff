// Syntax errors and the messages of the grammar's own rules: the exact lines on the error stream,
// how the parse recovers, and the status each unit ends with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "parser_test_support.hpp"

namespace lor {
namespace {

using test::unit_result;

// An input, what its parse writes on the error stream, and the units' results.
struct error_case {
  const char* name;
  const char* text;
  const char* expected;  // the error stream; ", file F:" stands for the input's path
  std::vector<unit_result> units;
};

std::string with_path(const std::string& expected, const std::string& path) {
  const std::string mark = ", file F:";
  std::string out = expected;
  for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
    out.replace(at, mark.size(), ", file " + path + ":");
  }
  return out;
}

// Lines of the text that begin with the prefix.
int32_t count_lines(const std::string& text, const std::string& prefix) {
  int32_t n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

class ParserErrors : public test::parser_fixture {
 protected:
  // Each case starts clean, then the dialect switches are set.
  void run_cases(const std::vector<error_case>& cases, const std::function<void()>& dialect = [] {}) {
    for (const error_case& c : cases) {
      SCOPED_TRACE(c.name);
      test::parser_start_clean();
      dialect();
      std::vector<unit_result> units = parse_units(c.text);
      EXPECT_EQ(errors(), with_path(c.expected, path()));
      EXPECT_EQ(units, c.units);
      EXPECT_EQ(c_error_count(), count_lines(c.expected, "Error: "));
      EXPECT_EQ(c_warning_count(), count_lines(c.expected, "Warning: "));
    }
  }
};

// Error 44 ("missing ";".") on the empty statement an error rule inserts, on that line.
#define MISSING(line) "Error: line " #line ": file   : missing \";\".\n"

const unit_result ok{0, 0, 0};
const unit_result erroneous{0, 1, 0};  // accepted, with C errors reported
const unit_result abandoned{1, 1, 0};
// A function whose body made statements is optimisable, whatever the errors say.
const unit_result ok_body{0, 0, 1};
const unit_result erroneous_body{0, 1, 1};

// Syntax errors: one line at the scanner's position (logical line, 0-based column after the token
// read last), then the error rules take the parse up again.
TEST_F(ParserErrors, SyntaxErrorsAndRecovery) {
  run_cases({
      // The statements before the error are popped; each token dropped on the way to the ';' ends
      // the list by opt_statement_list: error, which gives error 44.
      {"a missing ';' in a body, absorbed by statement: error ';'",
       "int a, b, c, d, e, x, y; void f(void)\n{\n  a = 1\n  b = 2;\n  c = 3;\n}\n",
       "Error: line 4, column 3, file F:  syntax error.\n" MISSING(4), {erroneous_body}},
      {"an error within three tokens of a recovery is not reported",
       "int a, b, c, d, e, x, y; void f(void)\n{\n  a = 1\n  b = 2;\n  x y;\n  c = 3;\n}\n",
       "Error: line 4, column 3, file F:  syntax error.\n" MISSING(4) MISSING(5),
       {erroneous_body}},
      {"the next error after three shifted tokens is",
       "int a, b, c, d, e, x, y; void f(void)\n{\n  a = 1\n  b = 2 c;\n  d = 3 e;\n}\n",
       "Error: line 4, column 3, file F:  syntax error.\n" MISSING(4)
       "Error: line 5, column 9, file F:  syntax error.\n" MISSING(5), {erroneous_body}},
      {"the end of input during recovery abandons the parse",
       "int a, b, c, d, e, x, y; void f(void)\n{\n  a = 1\n",
       "Error: line 4, column 0, file F:  syntax error.\n" MISSING(4), {abandoned}},
      {"a bad declarator, resumed by init_declarator: error",
       "int a, 3, b;\nint c;\n",
       "Error: line 1, column 8, file F:  syntax error.\n", {erroneous}},
      {"a bad member, resumed by struct_declaration: error ';'",
       "struct s { int a; 3; int b; } v;\n",
       "Error: line 1, column 19, file F:  syntax error.\n", {erroneous}},
      {"bad old-style parameter declarations become the error token of opt_arg_decl",
       "int f(a) 3 { return 0; }\n",
       "Error: line 1, column 10, file F:  syntax error.\n", {erroneous}},
      {"a malformed label directive, resumed by pragma error END_DIRECTIVE",
       "void f(int n)\n{\n#pragma _LOR parallel junk\n  for (;;) n++;\n}\n",
       "Error: line 4, column 0, file F:  syntax error.\n", {erroneous_body}},
      // The parser's default reduction takes "int x" for the head of a function definition
      // before it sees the end of input, so the definition's type check speaks first.
      {"a declaration cut off by the end of input", "int x\n",
       "Error: line 1: file   : illegal function type.\n"
       "Error: line 2, column 0, file F:  syntax error.\n", {abandoned}},
  });
}

// The statement rules' error rules insert an empty statement with error 44 on it.
TEST_F(ParserErrors, LabelBeforeTheClosingBrace) {
  run_cases({
      {"a label directly before '}'", "void f(void)\n{\n  L:\n}\n",
       "Error: line 4, column 1, file F:  syntax error.\n"
       MISSING(4), {erroneous_body}},
      {"a default label before '}'", "void f(int x)\n{\n  switch (x) { default: }\n}\n",
       "Error: line 3, column 25, file F:  syntax error.\n"
       MISSING(3), {erroneous_body}},
  });
}

// Labels, break and continue against the loop and switch depths (errors 58 to 61).
TEST_F(ParserErrors, LoopAndSwitchDepths) {
  run_cases({
      {"outside loops and switches",
       "void f(int x)\n{\n  break;\n  continue;\n  case 1: ;\n  default: ;\n}\n",
       "Error: line 3: file   : break statement found while not in a loop statement.\n"
       "Error: line 4: file   : continue statement found while not in a loop statement.\n"
       "Error: line 5: file   : case label found while not in a switch statement.\n"
       "Error: line 6: file   : default label found while not in a switch statement.\n",
       {erroneous_body}},
      {"continue in a switch outside loops",
       "void f(int x)\n{\n  switch (x) { case 1: break; default: continue; }\n}\n",
       "Error: line 3: file   : continue statement found while not in a loop statement.\n", {erroneous_body}},
      {"inside their constructs",
       "void f(int x)\n{\n  while (x) { switch (x) { case 2: continue; default: break; } break; }\n"
       "  do { if (x) continue; } while (x);\n  for (;;) { break; }\n}\n",
       "", {ok_body, ok}},
  });
}

// Messages of the declaration and expression rules, by dialect switch.
TEST_F(ParserErrors, DialectMessages) {
  run_cases({
      {"split compound assignments are silent by default", "void f(int a, int b)\n{\n  a * = b;\n  a & = b;\n}\n",
       "", {ok_body, ok}},
      {"a member declaration without its ';' is warning 14", "struct s { int a; int b } v;\n",
       "Warning: line 1: file   : missing \";\" on declaration.\n", {ok}},
      {"variant_struct outside a structure is error 147", "variant_struct { int a; } v;\n",
       "Error: line 1: file   : variant aggregates must be nested within other structs or unions.\n",
       {erroneous}},
      {"variant_struct inside a structure", "struct s { variant_struct { int a; } v; } w;\n", "", {ok}},
      {"storage classes in a prototype are error 102", "int f(static int a);\n",
       "Error: line 1: file   : invalid storage class specifier for function parameter.\n", {erroneous}},
      {"a non-constant constant expression is error 57, and the array size error 9 follows", "int a[f(1)];\n",
       "Error: line 1: file   : f( 1 ) is not a valid constant expression.\n"
       "Error: line 1: file   : illegal array size expression.\n", {erroneous}},
      {"an assignment to a non-lvalue is error 1", "void f(int a, int b)\n{\n  (a + b) = 1;\n  3++;\n}\n",
       "Error: line 3: file   : ( a+b ) is not an lvalue.\n"
       "Error: line 4: file   : 3 is not an lvalue.\n", {erroneous_body}},
      // GNU typeof names a type, which the kernel cannot represent: as an undeclared function its
      // operand would be a value (sizeof(typeof(d)) an int's size; va_arg(ap, typeof(a)) a comma
      // expression, printed as a one-operand __builtin_va_arg gcc rejects).
      {"GNU typeof is refused as error 2", "double d;\nint f(void)\n{\n  return sizeof(typeof(d)) + sizeof(__typeof__(d));\n}\n",
       "Error: line 4: file   : typeof is not a known token.\n"
       "Error: line 4: file   : __typeof__ is not a known token.\n", {erroneous_body}},
      {"a routine of the user's named typeof is taken", "int typeof(int x);\nint f(void)\n{\n  return typeof(1);\n}\n",
       "", {ok_body, ok}},
      {"__builtin_va_arg with one operand is error 40",
       "typedef __builtin_va_list va_list;\nint f(int n, ...)\n{\n  va_list ap;\n  int a;\n"
       "  return __builtin_va_arg((ap, a));\n}\n",
       "Error: line 6: file   : right operand of __builtin_va_arg does not have the correct type.\n", {erroneous_body}},
      // Sizes in 64 bits, as the host's LP64 model allows; the IR keeps member offsets in 32.
      {"a member 2147483647 bytes or more into its structure is taken in sizeof; a reference is error 177",
       "struct big { char buf[2147483648UL]; int a; };\nunsigned long f(struct big *p)\n{\n  p->buf[1] = 2;\n"
       "  p->a = 1;\n  return sizeof(p->a) + sizeof(struct big) + sizeof(char[3000000000UL]);\n}\n",
       "Error: line 5: file   : member a lies 2147483647 bytes or more from the start of its structure; its "
       "references are not taken.\n", {erroneous_body}},
      {"an initializer of a local array beyond 32 bits of elements is error 178",
       "int f(void)\n{\n  char a[3000000000UL] = {1};\n  return a[0];\n}\n",
       "Error: line 3: file   : an initializer of a local array of more than 2147483647 elements is not taken.\n",
       {erroneous_body}},
      {"a type of 2^60 bytes or more is error 179",
       "typedef char t[1L << 62][8];\nstruct s { char a[1L << 59]; char b[1L << 59]; char c[1L << 59]; };\n",
       "Error: line 1: file   : a type of more than 1152921504606846975 bytes (2^60 - 1) is not taken.\n"
       "Error: line 2: file   : a type of more than 1152921504606846975 bytes (2^60 - 1) is not taken.\n",
       {erroneous}},
  });
  run_cases({
      {"strict: split compound assignments are error 48", "void f(int a, int b)\n{\n  a * = b;\n  a | = b;\n}\n",
       "Error: line 3: file   : Whitespace not allowed in operator \"*=\".\n"
       "Error: line 4: file   : Whitespace not allowed in operator \"|=\".\n", {erroneous_body}},
      {"strict: a declaration without declarator is error 109", "int;\nstruct t { int a; };\n",
       "Error: line 1: file   : declaration must contain declarator, tag or enum constants.\n", {erroneous}},
      {"strict: a member declaration without ';' is error 14", "struct s { int a; int b } v;\n",
       "Error: line 1: file   : missing \";\" on declaration.\n", {erroneous}},
  }, [] { switch_block.ansi_mode = 1; });
  run_cases({{"VAX storage classes with their warning asked for", "globaldef int g;\nreadonly int r;\n",
              "Warning: line 1: file   : VAX keyword is nonstandard on this platform.\n"
              "Warning: line 2: file   : VAX keyword is nonstandard on this platform.\n", {ok}}},
            [] { switch_block.vax_keyword_warning = 1; });
}

}  // namespace
}  // namespace lor
