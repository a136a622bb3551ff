// Declarations from token lists: specifier words, pointer chains, _align, and the messages of
// declarations parsed from small C texts.
#include <gtest/gtest.h>

#include <string>

#include "c_layer/c_prototypes.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "foundation/switch_block.hpp"
#include "ir/symutil.hpp"
#include "parser_test_support.hpp"

namespace lor {
namespace {

// Tests declaration handling at two levels: some build token records by hand and pass them
// straight to the cdecl functions, others parse short C texts. The direct tests read the result
// back from the token's type chain, the prototype table or cdecl_alignment(), while the parsing
// tests look at the collected messages, by substring with has() or as a whole line built by
// line(). Tests that change a global switch or the library pass put it back themselves.
class Declarations : public test::parser_fixture {
 protected:
  // No line directives in these texts: the file name shows as two blanks.
  std::string line(const char* kind, int n, const std::string& text) {
    return std::string(kind) + ": line " + std::to_string(n) + ": file   : " + text + "\n";
  }
  bool has(const std::string& text) const { return errors().find(text) != std::string::npos; }
};

TEST_F(Declarations, AlignArguments) {
  struct row {
    const char* text;
    int32_t alignment;
  };
  // Names match in upper or lower case and a plural is taken too; a digit string gives its own
  // value, so "3" and quadword agree.
  const row rows[] = {{"quadword", 3}, {"QUADWORD", 3}, {"3", 3}, {"words", 1}, {"byte", 0}, {"PAGE", 9}};
  for (const row& r : rows) {
    cdecl_set_alignment(token_make(IDENTIFIER, r.text));
    EXPECT_EQ(cdecl_alignment(), r.alignment) << r.text;
  }
  ::testing::internal::CaptureStderr();
  cdecl_set_alignment(token_make(IDENTIFIER, "qword"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Invalid argument to the ALIGN attribute."),
            std::string::npos);
  // PAGE left 9 just before, so the 8 shows that a refused argument replaces the earlier alignment
  // instead of keeping it.
  EXPECT_EQ(cdecl_alignment(), 8);
}

TEST_F(Declarations, PointerQualifiersStayOnTheirStar) {
  // int *const *p: p is a pointer to a const pointer to int.
  token_record* inner = token_make('*', "*");
  token_record* qualifier = token_make(CONST, "const");
  cdecl_add_specifier_keyword(qualifier, CONST);
  token_record* outer = token_make('*', "*");
  // A star keeps its qualifiers on the right and the next star on the left, so const is tied to
  // inner alone.
  inner->right = qualifier;
  inner->left = outer;
  token_record* p = token_make(IDENTIFIER, "p");
  clean_pointers(inner, p);
  // clean_pointers leaves the pointers on p. The new node serves as the base, and its kind is not
  // set here: the last check finds int in it.
  c_type_node* chain = combine_type_lists(ctype_new_node(false), p->exp.exp_type);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->kind, ctype_pointer);
  // The first node is the star nearest the name, outer, which has no qualifier; const belongs to
  // the second.
  EXPECT_EQ(chain->qualifiers & ctype_qualifier_const, 0u);
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->kind, ctype_pointer);
  EXPECT_NE(chain->next->qualifiers & ctype_qualifier_const, 0u);
  ASSERT_NE(chain->next->next, nullptr);
  EXPECT_EQ(chain->next->next->kind, ctype_int);
}

TEST_F(Declarations, MessagesOfDeclarations) {
  struct row {
    const char* source;
    const char* expected;
  };
  const row rows[] = {
      {"int *long p;\n", "bad context for a type specifier."},
      {"typedef int T;\nenum e { T };\n", "redefinition of typedef name, \"T\"."},
      {"struct s { int x; int x; };\n", "duplicate field name \"x\"."},
      {"int f(a, a) int a; { return a; }\n", "symbol a redefined."},
      {"int f(a) int b; { return a; }\n", "variable b not on parameter list."},
      // long float is folded as it is read, but the checks still refuse it by default.
      {"long float x;\n", "illegal type combination."},
      {"float long x;\n", "illegal type combination."},
      {"int f(long float a) { return a > 0; }\n", "illegal type combination."},
      {"double h(int i) { return (long float)i; }\n", "illegal type combination."},
      {"unsigned long float u;\n", "illegal type combination."},
  };
  for (const row& r : rows) {
    test::parser_start_clean();
    parse_units(r.source);
    EXPECT_TRUE(has(r.expected)) << r.source << errors();
  }
}

// With extra_type_combinations, long float is taken as double and has the double's size.
TEST_F(Declarations, LongFloatIsDoubleWithExtraTypeCombinations) {
  switch_block.extra_type_combinations = 1;
  parse_units("long float x;\nint g(void) { return sizeof(long float) + sizeof x; }\n");
  // Reset before the assertions, because a failing ASSERT leaves the function and would skip a
  // later reset.
  switch_block.extra_type_combinations = 0;
  EXPECT_EQ(errors(), "");
  int32_t x = 0;
  ASSERT_NE(sym_lookup_text(cs("x"), x, 0, ns_ordinary), 0);
  const c_type_node* chain = ctype_of_symbol(x, false);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->kind, ctype_double);
  // One node only: no separate long node remains beside the double.
  EXPECT_EQ(chain->next, nullptr);
}

TEST_F(Declarations, DuplicateMemberReportedOnceOnTheFirst) {
  parse_units("struct s {\n int x;\n int x;\n};\n");
  EXPECT_EQ(errors(), line("Error", 2, "duplicate field name \"x\"."));
}

TEST_F(Declarations, LibraryPassRecordsNoPrototypes) {
  cdecl_set_library_pass(true);
  token_record* d = token_make(IDENTIFIER, "f");
  cdecl_push_derived_type(d, ctype_function, nullptr);
  c_type_node* function = d->exp.exp_type;
  cdecl_define_prototype(d, "f", 0, function);
  EXPECT_EQ(cproto_find("f", 1), nullptr);
  // The library pass withholds only the table entry; the function node is still flagged as having
  // a prototype.
  EXPECT_NE(function->node_flags & ctype_flag_prototype, 0u);
  cdecl_set_library_pass(false);
}

}  // namespace
}  // namespace lor
