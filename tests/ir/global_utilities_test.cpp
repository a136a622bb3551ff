#include "ir/global_utilities.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "c_types/cpdata_type_node.hpp"
#include "decls_fixture.hpp"

namespace lor::test {
namespace {

class global_utilities_test : public decls_test {
 protected:
  // The symbol of the reference at the given side of an assignment statement.
  static int32_t target(const statement_record* s) { return s->stmt_expression->left_node()->right_value(); }
  static std::string value_text(const statement_record* s) { return text(s->stmt_expression->right_node()); }
};

TEST_F(global_utilities_test, IntegerTextInAnyBase) {
  struct row {
    int32_t value;
    int32_t base;
    int32_t field;
    const char* text;
    int32_t length;
  } rows[] = {
      {-255, 16, 8, "-FF     ", 3},
      {0, 10, 3, "0  ", 1},
      {35, 36, 2, "Z ", 1},
      {5, 2, 4, "101 ", 3},
      {12345, 10, 3, "123", 5},
      {7, 1, 6, "      ", 0},
      {7, 37, 4, "    ", 0},
      {INT_MIN, 10, 11, "-2147483648", 11},
      {INT_MIN, 16, 9, "-80000000", 9},
      {INT_MAX, 10, 10, "2147483647", 10},
  };
  for (const row& r : rows) {
    char field[16];
    const int32_t length = int_to_text(r.value, field, r.field, r.base);
    EXPECT_EQ(std::string(field, static_cast<std::size_t>(r.field)), r.text) << r.value << " base " << r.base;
    EXPECT_EQ(length, r.length) << r.value << " base " << r.base;
  }
  char wide[40];
  EXPECT_EQ(int_to_text(INT_MIN, wide, 40, 2), 33);
  EXPECT_EQ(std::string(wide, 33), "-1" + std::string(31, '0'));
}

TEST_F(global_utilities_test, ConstantSymbolOfAnInteger) {
  int32_t a = 0, b = 0, m = 0;
  sym_constant_from_int(42, a);
  sym_constant_from_int(42, b);
  sym_constant_from_int(INT_MIN, m);
  EXPECT_EQ(a, b);
  EXPECT_EQ(name_of(a), "42");
  EXPECT_EQ(name_of(m), "-2147483648");
  EXPECT_EQ(sym_fetch(a)->symbol_class, sym_class_constant);
}

TEST_F(global_utilities_test, TemporariesAndSmallTests) {
  const int32_t t = sym_new_temp(18, false);
  const symbol_record* r = sym_fetch(t);
  EXPECT_EQ(r->symbol_class, sym_class_variable);
  EXPECT_EQ(r->shape, shape_scalar);
  EXPECT_EQ(r->type, 18);
  EXPECT_NE(r->flags & flag_generated, 0u);
  expression_node* e = expr_make_int_constant(3);
  e->type = 13;
  EXPECT_EQ(sym_fetch(sym_new_temp_like(e, false))->type, 13);
  // A constant's C type is the standard one of its IR type: the temporary becomes a short.
  const c_type_node* taken = sym_take_ctype_of_expr(e, t);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->kind, static_cast<std::uint32_t>(ctype_short));
  EXPECT_EQ(sym_fetch(t)->type, 13);

  EXPECT_TRUE(type_is_integral(4));
  EXPECT_TRUE(type_is_integral(16));
  EXPECT_FALSE(type_is_integral(3));
  EXPECT_FALSE(type_is_integral(17));

  const int32_t local = sym("local", sym_class_variable, 14);
  sym_fetch(local)->level = 2;
  EXPECT_FALSE(sym_is_static_storage(local));
  sym_fetch(local)->cflags |= cflag_static;  // the test reads 0x2 only
  EXPECT_FALSE(sym_is_static_storage(local));
  sym_fetch(local)->cflags |= cflag_extern;
  EXPECT_TRUE(sym_is_static_storage(local));
  sym_fetch(local)->cflags = 0;
  sym_fetch(local)->level = 0;
  EXPECT_TRUE(sym_is_static_storage(local));
}

class localize_test : public global_utilities_test {
 protected:
  ir_unit build() {
    ir_unit u = build_unit(
        "@start kind 104\n"
        "@s1 t = 5\n"
        "@s2 y = t\n"
        "@s3 u = u + 1\n"
        "@s4 y = w\n"
        "@s5 w = 2\n"
        "@s6 t = k\n"
        "@s7 k = 3\n"
        "@stop kind 105\n"
        "x = t\n");
    for (const char* name : {"t", "u", "w", "k"}) sym_fetch(u.symbol(name))->flags |= flag_localizable;
    return u;
  }
};

TEST_F(localize_test, FirstStoredVariablesGetOneFreshVariableEach) {
  ir_unit u = build();
  symtab_cells().kept_symbol_count = 0;
  const int32_t t = u.symbol("t");
  stmt_range_localize_symbols(u["s1"], u["s7"]);
  // t is stored first: every reference in the range goes to one new variable.
  const int32_t fresh = target(u["s1"]);
  EXPECT_NE(fresh, t);
  EXPECT_EQ(value_text(u["s2"]), name_of(fresh));
  EXPECT_EQ(target(u["s6"]), fresh);
  EXPECT_NE(sym_fetch(fresh)->flags & (flag_localizable | flag_generated | flag_expansion), 0u);
  EXPECT_EQ(sym_fetch(fresh)->type, sym_fetch(t)->type);
  // Read before stored (u = u + 1 reads u first; w is read in s4): the names stay.
  EXPECT_EQ(target(u["s3"]), u.symbol("u"));
  EXPECT_EQ(target(u["s5"]), u.symbol("w"));
  // k is read in s6 before s7 stores it.
  EXPECT_EQ(target(u["s7"]), u.symbol("k"));
  // Outside the range nothing changes.
  EXPECT_EQ(u["stop"]->lexical_succ->stmt_expression->right_node()->right_value(), t);
  // The new variable is listed once on the start and stop statements.
  EXPECT_EQ(items(u["start"]->stmt_expression), name_of(fresh));
  EXPECT_EQ(items(u["stop"]->stmt_expression), name_of(fresh));
}

TEST_F(localize_test, FileLevelSymbolsKeepTheirNames) {
  ir_unit u = build();
  const int32_t t = u.symbol("t");
  symtab_cells().kept_symbol_count = t;
  stmt_range_localize_symbols(u["s1"], u["s7"]);
  EXPECT_EQ(target(u["s1"]), t);
  EXPECT_EQ(u["start"]->stmt_expression, nullptr);
  symtab_cells().kept_symbol_count = sym_count();
  stmt_range_localize_symbols(u["s1"], u["s7"]);
  EXPECT_EQ(target(u["s1"]), t);
}

TEST_F(localize_test, NoListsWithoutAnEnclosingStartAndStop) {
  ir_unit u = build_unit("@a t = 1\n@b y = t\n@stop kind 105\n");
  sym_fetch(u.symbol("t"))->flags |= flag_localizable;
  stmt_range_localize_symbols(u["a"], u["b"]);
  EXPECT_NE(target(u["a"]), u.symbol("t"));
  EXPECT_EQ(u["stop"]->stmt_expression, nullptr);
  // A start statement without its stop: the renaming stands, no list is written.
  start_decls();
  ir_unit v = build_unit("@start kind 104\n@a t = 1\n@b y = t\n");
  sym_fetch(v.symbol("t"))->flags |= flag_localizable;
  stmt_range_localize_symbols(v["a"], v["b"]);
  EXPECT_NE(target(v["a"]), v.symbol("t"));
  EXPECT_EQ(v["start"]->stmt_expression, nullptr);
}

}  // namespace
}  // namespace lor::test
