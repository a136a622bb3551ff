// Retiring the symbols the optimiser made that no statement refers to: over parsed C, temporaries
// are made and used (or not) by the test's pass, the retirement runs, and the printed unit declares
// exactly the temporaries still in use.
#include "parallel/unused_symbols.hpp"

#include <gtest/gtest.h>

#include <string>

#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace {

class unused_symbols_test : public parse_print_fixture {
 protected:
  // A new integer temporary named `name`.
  static int32_t temporary(const char* name) {
    int32_t t = 0;
    symbol_record* r = nullptr;
    sym_find_or_create(cs(name), t, r, 0, ns_ordinary);
    r->symbol_class = sym_class_variable;
    r->type = 14;
    r->shape = shape_scalar;
    r->flags |= flag_generated;
    sym_put(r);
    return t;
  }
  // "target = value;" before the unit's return statement.
  static void assign(int32_t target, expression_node* value) {
    statement_record* ret = current_unit_globals.first_statement;
    while (ret->type_of_statement != stmt_kind_return) ret = ret->lexical_succ;
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_assignment, expr_make_op(expr_make_symref(target, op_ref_def), op_assign, value),
                ret->line, 0, ret, nullptr, false, nullptr, nullptr);
  }
};

const char* const unit_text = "int f(int n) { int k = n + 1; return k; }\n";

TEST_F(unused_symbols_test, OnlyTemporariesStillReferredToAreDeclared) {
  struct result {
    int32_t used_class = -1, unused_class = -1, through_value_class = -1, behind_unused_class = -1;
    std::uint32_t unused_flags2 = 0;
  } r;
  const std::string printed = parse_pass_print(unit_text, [&r] {
    const int32_t used = temporary("t_used");
    const int32_t unused = temporary("t_unused");
    // through_value stands for an expression over inner; only a statement's reference to it keeps
    // inner. behind_unused is named only by the value of a symbol no statement names.
    const int32_t inner = temporary("t_inner");
    const int32_t through_value = temporary("t_value");
    const int32_t behind_unused = temporary("t_behind");
    const int32_t holder = temporary("t_holder");
    symbol_record* v = sym_fetch(through_value);
    v->flags |= flag_value_is_expression;
    v->value_expr = expr_make_symref(inner, op_ref_use);
    symbol_record* h = sym_fetch(holder);
    h->flags |= flag_value_is_expression;
    h->value_expr = expr_make_symref(behind_unused, op_ref_use);
    assign(used, expr_make_symref(through_value, op_ref_use));
    (void)unused;
    par_mark_unused_new_symbols();
    r.used_class = sym_fetch(used)->symbol_class;
    r.unused_class = sym_fetch(unused)->symbol_class;
    r.unused_flags2 = sym_fetch(unused)->flags2;
    r.through_value_class = sym_fetch(inner)->symbol_class;
    r.behind_unused_class = sym_fetch(behind_unused)->symbol_class;
  });
  EXPECT_EQ(r.used_class, sym_class_variable);
  EXPECT_EQ(r.through_value_class, sym_class_variable);
  EXPECT_EQ(r.unused_class, sym_class_default);
  EXPECT_NE(r.unused_flags2 & flags2_retired, 0u);
  EXPECT_EQ(r.behind_unused_class, sym_class_default);
  EXPECT_NE(printed.find("t_used"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("t_unused"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("t_behind"), std::string::npos) << printed;
}

TEST_F(unused_symbols_test, AUnitWithoutNewSymbolsPrintsAsBefore) {
  const std::string before = parse_pass_print(unit_text, [] {});
  const std::string after = parse_pass_print(unit_text, [] { par_mark_unused_new_symbols(); });
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace lor::test
