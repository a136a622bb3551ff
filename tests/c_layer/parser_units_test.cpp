// The unit parse: one function per call, the end of a unit without a lookahead, typedef-name
// recognition switched by the rules, and the growth of the parser's stacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_test_support.hpp"

namespace lor {
namespace {

using test::unit_result;

class ParserUnits : public test::parser_fixture {};

const unit_result accepted_unit{0, 0, 0};
const unit_result function_unit{0, 0, 1};  // a function with a body: optimisable

TEST_F(ParserUnits, EmptyInputIsOneAcceptedUnit) {
  EXPECT_EQ(parse_units(""), std::vector<unit_result>{accepted_unit});
  EXPECT_EQ(errors(), "");
}

// Two functions and a declaration: three calls; the last parses the declaration up to the end.
TEST_F(ParserUnits, OneFunctionPerCall) {
  const std::string text =
      "int a;\n"
      "int f(int x) { return x + a; }\n"
      "static int g(void) { int y; y = f(2); return y; }\n"
      "double tail;\n";
  EXPECT_EQ(parse_units(text), (std::vector<unit_result>{function_unit, function_unit, accepted_unit}));
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(parse_units("void only(void) {}"), (std::vector<unit_result>{function_unit, accepted_unit}));
}

// The parse stops right after the function's closing brace: the token after it is still unread.
TEST_F(ParserUnits, UnitEndsWithoutReadingPastTheBrace) {
  const std::string text = "void f(void) { }\nint later;\n";
  path_ = dir_.file("t.c");
  test::write_file(path_, text);
  ASSERT_EQ(Lexinit(path_.c_str()), 0);
  cscan_set_more_input(1);
  std::uint8_t syntax_errors = 9;
  std::uint8_t optimisable = 9;
  EXPECT_EQ(cparse_unit(syntax_errors, optimisable), cparse_accepted);
  EXPECT_EQ(syntax_errors, 0);
  EXPECT_EQ(cscan_next_token(), INT);
  EXPECT_EQ(cscan_current_token()->line, 2);
  Lexclose(path_.c_str());
}

// Typedef names become TYPE_NAME tokens where the rules switch recognition on; a declaration of the
// name in an inner scope hides the typedef there and only there.
TEST_F(ParserUnits, TypedefNamesFollowTheirScopes) {
  const std::string text =
      "typedef int T, U;\n"
      "typedef T *P;\n"
      "typedef struct node { struct node *next; T value; } node;\n"
      "T global = sizeof(T);\n"
      "int proto(T U);\n"                       // U is read as the parameter's name
      "int shadow(void) { int T; T = 3; return T; }\n"
      "P again(void) { T t; node n; n.value = (T) t; return (P) 0; }\n"
      "enum { T_ENUM = sizeof(U) };\n"
      "int old(a, b) int a; U b; { return a + b; }\n";
  EXPECT_EQ(parse_units(text), (std::vector<unit_result>{function_unit, function_unit, function_unit, accepted_unit}));
  EXPECT_EQ(errors(), "");
}

// A member named like a typedef does not hide it; an enumerator does.
TEST_F(ParserUnits, MembersAndEnumeratorsInNameSpaces) {
  EXPECT_EQ(parse_units("typedef int T;\nstruct s { int T; } v;\nT after;\n"), (std::vector<unit_result>{accepted_unit}));
  EXPECT_EQ(errors(), "");
  // Outside strict ANSI an enumerator may not take a typedef's name: error 164, not declared.
  parse_units("typedef int T;\nvoid f(void) { enum { T }; T x; }\n");
  EXPECT_NE(errors().find("redefinition of typedef name, \"T\"."), std::string::npos) << errors();
}

// The host's __builtin_va_list survives preprocessing as a type name.
TEST_F(ParserUnits, BuiltinVaListIsATypeName) {
  EXPECT_EQ(parse_units("typedef __builtin_va_list va;\nvoid f(int n, ...) { va ap; __builtin_va_start(ap, n); }\n"),
            (std::vector<unit_result>{function_unit, accepted_unit}));
  EXPECT_EQ(errors(), "");
}

// Nesting deeper than the 512 entries the stacks start with grows them; nesting beyond 10000
// entries is "parser stack overflow": one syntax-error line that says so, and status 2.
TEST_F(ParserUnits, StackGrowthAndOverflow) {
  auto nested = [](int depth) {
    return "int x = " + std::string(static_cast<std::size_t>(depth), '(') + "1" +
           std::string(static_cast<std::size_t>(depth), ')') + ";\n";
  };
  EXPECT_EQ(parse_units(nested(600)), std::vector<unit_result>{accepted_unit});
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(parse_units(nested(5000)), std::vector<unit_result>{accepted_unit});

  std::vector<unit_result> units = parse_units(nested(10000));
  EXPECT_EQ(units, (std::vector<unit_result>{{cparse_stack_overflow, 1, 0}}));
  const std::string prefix = "Error: line 1, column ";
  ASSERT_EQ(errors().rfind(prefix, 0), 0u) << errors();
  EXPECT_EQ(errors().find('\n'), errors().size() - 1) << "one line";
  EXPECT_NE(errors().find(", file " + path() + ":  syntax error (parser stack overflow).\n"), std::string::npos)
      << errors();
}

// A setjmp or longjmp call marks the unit to be passed through, with warning 106.
TEST_F(ParserUnits, SetjmpPassesTheUnitThrough) {
  unit_set_pass_through(0);
  EXPECT_EQ(parse_units("int b;\nint f(void) { return setjmp(b); }\n"), (std::vector<unit_result>{function_unit, accepted_unit}));
  EXPECT_EQ(unit_pass_through(), 1);
  EXPECT_NE(errors().find("not optimized because of presence of longjmp or setjmp."), std::string::npos)
      << errors();
}

// Pragma lines with the "_LOR" prefix reach the grammar as token sequences: before statements and
// loops, between statements and between external definitions.
TEST_F(ParserUnits, PragmasReachTheGrammar) {
  const std::string text =
      "#pragma _LOR concurrentize\n"
      "int x, y, z, w, lk, alpha, beta; void f(int n, int *a, int local)\n"
      "{\n"
      "  int i;\n"
      "#pragma _LOR pfor iterate(i = 0; n; 1) schedtype(dynamic) chunksize(4)\n"
      "  for (i = 0; i < n; i++) a[i] = 0;\n"
      "#pragma _LOR parallel shared(lk, a) byvalue(n) numthreads(2)\n"
      "  {\n"
      "    local = 1;\n"
      "  }\n"
      "#pragma _LOR no vectorize\n"
      "#pragma _LOR concurrent ignore call\n"
      "  for (i = 0; i < n; i++) a[i]++;\n"
      "#pragma _LOR critical section (lk)\n"
      "  n++;\n"
      "}\n"
      "#pragma linkage x = y (z, w)\n"
      "#pragma module alpha beta\n";
  EXPECT_EQ(parse_units(text), (std::vector<unit_result>{function_unit, accepted_unit}));
  EXPECT_EQ(errors(), "");
}

}  // namespace
}  // namespace lor
