/*
 * Checks the C text written for types, which the type printer produces in two halves: a prefix
 * that goes before the declared name and a suffix that goes after it. Most tests parse a few
 * declarations, look a symbol up by name, follow its chain of type nodes and print prefix, name
 * and suffix to a fresh file. Others link type nodes or parameter cells by hand to get a
 * particular shape. The output switches are global and read while printing, so one parsed symbol
 * can be printed under several settings; the fixture saves them before each test and restores them
 * afterwards.
 */
#include "output/cprint_types.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "c_layer/parser_test_support.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"
#include "output/keyword_table.hpp"
#include "printer_test_support.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

// Type text of the symbols a small C file declares: prefix, name, suffix, on a fresh file unit.
class CprintTypes : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    print_keyword_table_init();
    // Taken after the base fixture has set itself up, so the copy holds the settings the test
    // starts with. A test may then change switches and leave them changed.
    saved_ = switch_block;
  }
  void TearDown() override { switch_block = saved_; }

  template <class F> std::string capture(F&& write) {
    // The counter gives each capture in a test its own file, out1.c, out2.c and so on, so a later
    // text is not mixed with an earlier one.
    return capture_printed(dir_.file("out" + std::to_string(++files_) + ".c"), write);
  }

  static int32_t named(const std::string& name) {
    // Starts at 0, which the callers treat as "not found".
    int32_t n = 0;
    sym_lookup_text(cs(name.c_str()), n, 0, ns_ordinary);
    return n;
  }
  // The declarator of the named symbol: prefix, name, suffix.
  std::string declarator(const std::string& name) {
    const int32_t s = named(name);
    EXPECT_NE(s, 0) << name;
    // The checks above and below record a failure but do not stop, so an unknown name goes on with
    // a null chain instead of looking up symbol 0.
    const c_type_node* chain = s != 0 ? ctype_of_symbol(s, false) : nullptr;
    EXPECT_NE(chain, nullptr) << name;
    return capture([&] {
      // The two calls must get the same chain, as the suffix closes what the prefix opened. For a
      // pointer to an array of 10 the prefix gives "int  (*", the name follows, and the suffix
      // gives ")[10]".
      cprint_type(chain, cprint_type_prefix, true, true);
      cprint_append(cs(name.c_str()));
      cprint_type(chain, cprint_type_suffix, true, true);
    });
  }
  void parse(const std::string& text) {
    parse_first_unit(text);
    // A failure here leaves just this helper; the checks in the calling test still run.
    ASSERT_EQ(errors(), "");
  }

  switch_block_type saved_;
  int files_ = 0;
};

TEST_F(CprintTypes, DeclaratorsOfParsedSymbols) {
  parse(
      "int *p;\n"
      "int (*pa)[10];\n"
      "unsigned char uc;\n"
      "const char *const cp;\n"
      "extern int open[];\n"
      "int grid[3][4];\n"
      "char *names[5];\n"
      "double (*fa[3])(int, char *);\n"
      "int h(int n, ...);\n"
      "int old();\n"
      "int none(void);\n"
      "volatile unsigned long vl;\n"
      "long double ld;\n"
      "short **pps;\n"
      "void (*signal_like(int, void (*)(int)))(int);\n"
      "int main() { return 0; }\n");
  struct declarator_case {
    const char* name;
    const char* text;
  };
  // The spacing is part of the comparison: a base word brings its own blank and a pointer adds one
  // before the star, hence two blanks in "int  *p". Parentheses appear where a pointer leads to an
  // array or function, but not for an array of pointers such as names. Storage words are not part
  // of the type, so open loses its extern. An empty list and a list of void stay distinct, and a
  // parameter prints its name where the source gave one.
  const declarator_case cases[] = {
      {"p", "int  *p"},
      {"pa", "int  (*pa)[10]"},
      {"uc", "unsigned char uc"},
      {"cp", "const char  *const cp"},
      {"open", "int open[]"},
      {"grid", "int grid[3][4]"},
      {"names", "char  *names[5]"},
      {"fa", "double  (*fa[3])( int , char  * )"},
      {"h", "int h( int n, ... )"},
      {"old", "int old( )"},
      {"none", "int none( void  )"},
      {"vl", "volatile unsigned long vl"},
      {"ld", "long double ld"},
      {"pps", "short  * *pps"},
      {"signal_like", "void  (*signal_like( int , void  (*)( int  ) ))( int  )"},
  };
  for (const declarator_case& k : cases) EXPECT_EQ(declarator(k.name), k.text);
}

TEST_F(CprintTypes, FunctionPointerWithoutPrototypeHeaders) {
  parse("int (*f)(int);\nint main() { return 0; }\n");
  // The parameter types stay in the parsed chain and are merely left out of the text, so switching
  // back brings them out again without another parse.
  switch_block.print_prototypes = 0;
  EXPECT_EQ(declarator("f"), "int  (*f)( )");
  switch_block.print_prototypes = 1;
  EXPECT_EQ(declarator("f"), "int  (*f)( int  )");
}

// A long long node prints by the sized-keyword switch; "long long" as written (two long
// specifier nodes) prints as written.
TEST_F(CprintTypes, LongLongAndTheSizedKeywords) {
  parse("long long big;\nunsigned long long int ubig;\nint main() { return 0; }\n");
  c_type_node* node = ctype_new_node(false);
  node->kind = ctype_long_long;
  node->qualifiers = ctype_qualifier_unsigned;
  // Captures the switches' effect at the time of each call, so the same node can be printed before
  // and after the change below.
  auto text = [&] { return capture([&] { cprint_type(node, cprint_type_prefix, true, true); }); };
  EXPECT_EQ(text(), "unsigned long long ");
  EXPECT_EQ(declarator("big"), "long long big");
  // Only the hand-made node changes its words. The parsed symbols keep theirs, and ubig also shows
  // that an int written after long long is not repeated.
  switch_block.sized_int_keywords = 1;
  EXPECT_EQ(text(), "unsigned __int64 ");
  EXPECT_EQ(declarator("big"), "long long big");
  EXPECT_EQ(declarator("ubig"), "unsigned long long ubig");
}

TEST_F(CprintTypes, SignedOnlyWithTheSignedKeyword) {
  parse("signed char sc;\nint main() { return 0; }\n");
  EXPECT_EQ(declarator("sc"), "signed char sc");
  // The word is left out and nothing takes its place.
  switch_block.keyword_signed = 0;
  EXPECT_EQ(declarator("sc"), "char sc");
}

TEST_F(CprintTypes, BitFieldsAndTags) {
  parse(
      "struct bits { unsigned int x : 3; int y; };\n"
      "struct bits b, *bp;\n"
      "union u { int i; float f; } uu;\n"
      "enum color { red, green } col;\n"
      "int main() { return 0; }\n");
  int32_t member = 0;
  // Members live in a name space of their own, so declarator(), which searches the ordinary one,
  // cannot find x. The steps are written out here instead, and the width comes from the suffix,
  // after the name.
  sym_lookup_text(cs("x"), member, 0, ns_fields);
  ASSERT_NE(member, 0);
  EXPECT_EQ(capture([&] {
              const c_type_node* chain = ctype_of_symbol(member, false);
              cprint_type(chain, cprint_type_prefix, true, true);
              cprint_append(cs("x"));
              cprint_type(chain, cprint_type_suffix, true, true);
            }),
            "unsigned int x : 3");
  // A tagged type prints as its keyword and tag alone, without repeating the member list.
  EXPECT_EQ(declarator("b"), "struct bits b");
  EXPECT_EQ(declarator("bp"), "struct bits  *bp");
  EXPECT_EQ(declarator("uu"), "union u uu");
}

TEST_F(CprintTypes, TypedefNamesStandForTheirTypes) {
  parse(
      "typedef struct { int a; } T;\n"
      "typedef int *IP;\n"
      "T t, *tp;\n"
      "IP ip, ipa[2];\n"
      "const T ct;\n"
      "int main() { return 0; }\n");
  EXPECT_EQ(declarator("t"), "T t");
  EXPECT_EQ(declarator("tp"), "T  *tp");
  EXPECT_EQ(declarator("ip"), "IP ip");
  // The typedef name replaces the pointer inside it, so no star is written. The array was added by
  // the declaration and still prints, in the suffix.
  EXPECT_EQ(declarator("ipa"), "IP ipa[2]");
  EXPECT_EQ(declarator("ct"), "const T ct");
}

// A typedef of an unsigned or qualified type stands for its sign and qualifiers: "unsigned ULL"
// is not C, and only a qualifier added at the use is written.
TEST_F(CprintTypes, TypedefNamesCarryTheirOwnSignAndQualifiers) {
  parse(
      "typedef unsigned long long ULL;\n"
      "ULL u;\n"
      "const ULL cu;\n"
      "int main() { return 0; }\n");
  EXPECT_EQ(declarator("u"), "ULL u");
  EXPECT_EQ(declarator("cu"), "const ULL cu");
}

TEST_F(CprintTypes, LaterDeclaratorsWithoutBaseWords) {
  parse("const int *const q;\nint main() { return 0; }\n");
  const c_type_node* chain = ctype_of_symbol(named("q"), false);
  // The last two arguments select parts of the text. With true and false the qualifiers stay but
  // the base word int goes, leaving "const  *const q"; with false and true, as in the second
  // check, int is written and both const words go.
  EXPECT_EQ(capture([&] {
              cprint_type(chain, cprint_type_prefix, true, false);
              cprint_append(cs("q"));
              cprint_type(chain, cprint_type_suffix, true, false);
            }),
            "const  *const q");
  EXPECT_EQ(capture([&] {
              cprint_type(chain, cprint_type_prefix, false, true);
              cprint_append(cs("q"));
            }),
            "int  *q");
}

TEST_F(CprintTypes, ConversionsThroughTheExpressionPrinter) {
  parse("char *q; int *p;\nint main() { return 0; }\n");
  expression_node* cast = expr_new_node(true);
  cast->type_of_operation = op_cast;
  // A cast keeps its target type on the left and its operand on the right. The type is printed as
  // a prefix with no name, which gives "(char  *)".
  cast->left.set_ctype(ctype_of_symbol(named("q"), false));
  cast->right.set_node(expr_make_symref(named("p"), op_ref_use));
  EXPECT_EQ(capture([&] { cprint_expression(cast); }), "(char  *)(p)");
  // Without an operand the same node prints just the type, and the parentheses around it go too.
  cast->right.clear();
  EXPECT_EQ(capture([&] { cprint_expression(cast); }), "char  *");
}

// Type-only parameter lists (the library pass builds them): a cell without a type after the
// first is the ellipsis; a first cell without a type ends the list.
TEST_F(CprintTypes, TypeOnlyParameterLists) {
  // The kind is left as the new node has it, which prints as int. The function's return type
  // further down is made the same way.
  c_type_node* int_node = ctype_new_node(false);
  c_type_node* char_pointer = ctype_new_node(false);
  char_pointer->kind = ctype_pointer;
  char_pointer->next = ctype_new_node(false);
  char_pointer->next->kind = ctype_char;
  auto cell = [](c_type_node* type, c_type_node* next) {
    c_type_node* c = ctype_new_node(false);
    c->parameter_type = type;
    c->next = next;
    return c;
  };
  c_type_node* function = ctype_new_node(false);
  function->kind = ctype_function;
  function->node_flags = ctype_flag_prototype;
  // The three cells are int, pointer to char and an empty one. The empty cell is not the first, so
  // it becomes the ellipsis.
  function->params = cell(int_node, cell(char_pointer, cell(nullptr, nullptr)));
  function->next = ctype_new_node(false);
  EXPECT_EQ(capture([&] { cprint_parameter_list(function, false, nullptr); }), "( int , char  *, ... )");
  // Now the empty cell comes first, so it ends the list. The result is the same as for a function
  // with no cells at all, checked next.
  function->params = cell(nullptr, nullptr);
  EXPECT_EQ(capture([&] { cprint_parameter_list(function, false, nullptr); }), "(  )");
  function->params = nullptr;
  EXPECT_EQ(capture([&] { cprint_parameter_list(function, false, nullptr); }), "(  )");
  EXPECT_EQ(capture([&] {
              cprint_type(function, cprint_type_prefix, true, true);
              cprint_append(cs("g"));
              cprint_type(function, cprint_type_suffix, true, true);
            }),
            "int g(  )");
}

// A definition's header names its parameters from the unit's list; past the list's end (the
// ellipsis) the prototype's own name stands.
TEST_F(CprintTypes, DefinitionParameterListsTakeTheUnitsNames) {
  parse("int f(int n, char *s, ...) { return n; }\n");
  const c_type_node* chain = ctype_of_symbol(named("f"), false);
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(chain->kind, ctype_function);
  int32_t k = 0, t = 0;
  symbol_record* r = nullptr;
  // The new names k and t differ from the n and s of the prototype, so the text shows which of the
  // two sources a name was taken from.
  sym_find_or_create(cs("k"), k, r, 0, ns_ordinary);
  sym_find_or_create(cs("t"), t, r, 0, ns_ordinary);
  expression_node* list = expr_make_op(expr_make_symref(k, op_ref_list), op_list,
                      expr_make_op(expr_make_symref(t, op_ref_list), op_list, nullptr));
  // The list has two entries for three parameters. The first two take their names from it and
  // their types from the prototype; the third lies past its end and prints as the ellipsis. The
  // next line prints the same chain without the list and gets n and s.
  EXPECT_EQ(capture([&] { cprint_parameter_list(chain, true, list); }), "( int k, char  *t, ... )");
  EXPECT_EQ(capture([&] { cprint_parameter_list(chain, false, nullptr); }), "( int n, char  *s, ... )");
}

// Old style: a definition writes the names and, without a prototype record, declares them on the
// lines below, one level deeper.
TEST_F(CprintTypes, OldStyleParameterLists) {
  parse("int f(a, b) int a; char *b; { return a; }\n");
  const c_type_node* chain = ctype_of_symbol(named("f"), false);
  ASSERT_NE(chain, nullptr);
  statement_record* entry = nullptr;
  // Looks for the statement whose expression is a heading; the parameter names hang on that
  // expression's right side. The loop does not stop at a match, so the last one found is used.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->stmt_expression != nullptr && s->stmt_expression->type_of_operation == op_heading) entry = s;
  ASSERT_NE(entry, nullptr);
  const expression_node* parameters = entry->stmt_expression->right_node();
  EXPECT_EQ(capture([&] { cprint_parameter_list(chain, true, parameters); }), "( a, b )");
  EXPECT_EQ(capture([&] { cprint_parameter_list(chain, false, nullptr); }), "( )");
  // The flags are cleared on a copy, so the type that belongs to the symbol f keeps its own.
  c_type_node* plain = ctype_copy_chain(chain, false);
  plain->node_flags &= ~(ctype_flag_handle | ctype_flag_prototype);
  // The text ends in a line break and four blanks: after the last declaration the output already
  // stands on a new line at the deeper level.
  EXPECT_EQ(capture([&] { cprint_parameter_list(plain, true, parameters); }), "( a, b )\n    int a;\n    char  *b;\n    ");
  // A definition without a list has no names to write or declare, so nothing follows the
  // parentheses.
  EXPECT_EQ(capture([&] { cprint_parameter_list(plain, true, nullptr); }), "( )");
}

TEST_F(CprintTypes, Qualifiers) {
  // Not a combination valid C would have; it sets the qualifiers together to show the fixed order
  // in which they are written, each followed by a blank.
  EXPECT_EQ(capture([&] { cprint_qualifiers(0xF); }), "const volatile signed unsigned ");
  // Register and static are kept among the qualifier bits but write nothing here.
  EXPECT_EQ(capture([&] { cprint_qualifiers(ctype_qualifier_register | ctype_qualifier_static); }), "");
  switch_block.keyword_signed = 0;
  EXPECT_EQ(capture([&] { cprint_qualifiers(0xF); }), "const volatile unsigned ");
  // A null chain is allowed and gives an empty text.
  EXPECT_EQ(capture([&] { cprint_type(nullptr, cprint_type_prefix, true, true); }), "");
}

TEST_F(CprintTypes, DeepPointerChainsPrintWithoutRecursion) {
  constexpr int depth = 100000;
  c_type_node* chain = ctype_new_node(false);
  // The chain grows from its far end: each new pointer is put in front and leads to the one
  // before, so the int node stays last. The printer has to reach that node before it can write its
  // first word, and a call for each level would need 100000 stack frames.
  for (int k = 0; k < depth; ++k) {
    c_type_node* p = ctype_new_node(false);
    p->kind = ctype_pointer;
    p->next = chain;
    chain = p;
  }
  std::string text = capture([&] { cprint_type(chain, cprint_type_prefix, true, true); });
  std::size_t stars = 0;
  // The stars are counted rather than compared as one string, so the result does not depend on
  // where the long text is broken into lines.
  for (char c : text) stars += c == '*' ? 1 : 0;
  EXPECT_EQ(stars, static_cast<std::size_t>(depth));
  EXPECT_EQ(text.substr(0, 7), "int  * ");
}

}  // namespace
}  // namespace lor::test
