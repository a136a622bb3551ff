/*
 * Makes symbols in a small unit, has them declared, and checks the statement trees that result and
 * their place among the unit's statements. The unit must be built before the definition module is
 * set up on it, and symbols need their class, type and other fields before they are handed over.
 * decl_build_symbol chooses the form from the symbol's class and flags, and joins an open
 * statement until its item limit is reached. Results are read back by walking the statements in
 * lexical order, either as text or as item counts. Positions, open statements and marks are module
 * state, so the order of calls within a test matters.
 */
#include "ir/definition.hpp"

#include <gtest/gtest.h>

#include "decls_fixture.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"

namespace lor::test {
namespace {

// Adds a unit with known neighbours to the shared fixture: new declarations are expected between
// d2 and x. The item counter shows how a list was split over statements without depending on the
// names in it.
class definition_test : public decls_test {
 protected:
  // A unit with a header, two declarations and an executable statement; the module set up on it.
  ir_unit unit_with_declarations() {
    // The labels d2 and x let tests name the last existing declaration and the first executable
    // statement.
    ir_unit u = build_unit("@h subroutine f\n@d1 kind 156\n@d2 kind 156\n@x x = 1\nreturn\n");
    definition_module_init();
    return u;
  }
  // The number of items of each declaration statement of the keyword, in lexical order.
  static std::vector<int32_t> item_counts(int32_t kind, int32_t keyword) {
    std::vector<int32_t> counts;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      // Statements without a tree have no keyword to compare and are passed over.
      if (s->type_of_statement != kind || s->stmt_expression == nullptr) continue;
      const expression_node* head = s->stmt_expression;
      // A head with an explicit size is wrapped, as in (161 (160 k127 t18) 8), so the keyword is
      // one step down on the left.
      if (head->type_of_operation == op_pointer_declarator) head = head->left_node();
      if (head->left_value() != keyword) continue;
      const expression_node* list = head->right_node();
      // In a COMMON statement the node with the block's name stands between head and list, as in
      // (158 blk (72 ...)), and the members hang on its right.
      if (list != nullptr && list->type_of_operation != op_list) list = list->right_node();  // COMMON /c/
      int32_t n = 0;
      for (; list != nullptr && list->type_of_operation == op_list; list = list->right_node()) ++n;
      counts.push_back(n);
    }
    return counts;
  }
};

TEST_F(definition_test, InsertionPointFollowsTheDeclarationsUpToTheFirstStop) {
  // The two flags say whether DATA (139) and PARAMETER (155) end the scan. With "156, 155, 156"
  // and the second flag set, the result stays at d1; with the flag clear, a PARAMETER statement
  // can itself become the insertion point, as p does.
  struct row {
    const char* unit;
    bool data_stops;
    bool parameter_stops;
    const char* expected;
  } rows[] = {
      {"@h subroutine f\n@d1 kind 156\n@d2 kind 156\nx = 1\n", true, false, "d2"},
      // DATA stops the scan: declarations after it are not passed.
      {"@h subroutine f\n@d1 kind 156\nkind 139\nkind 156\nx = 1\n", true, false, "d1"},
      {"@h subroutine f\n@d1 kind 156\n@data kind 139\nkind 156\nx = 1\n", false, false, "@"},
      // FORMAT (144) and COMMON (138) leave the candidate where it is.
      {"@h subroutine f\n@d1 kind 156\nkind 144\nkind 138\nx = 1\n", true, false, "d1"},
      {"@h subroutine f\n@d1 kind 156\n@p kind 155\nx = 1\n", true, false, "p"},
      {"@h subroutine f\n@d1 kind 156\nkind 155\nkind 156\nx = 1\n", true, true, "d1"},
      // Without stop flags a statement function stops at the last IMPLICIT statement.
      {"@h subroutine f\n@i kind 145\nkind 156\nkind 137\nx = 1\n", false, false, "i"},
  };
  for (const row& r : rows) {
    // Every row builds a new unit, so the IR and the module's positions are started again first.
    start_decls();
    ir_unit u = build_unit(r.unit);
    decl_find_insertion_point(current_unit_globals.first_statement, r.data_stops, r.parameter_stops);
    statement_record* expected = nullptr;
    if (std::string(r.expected) == "@") {
      // The declaration after DATA.
      expected = u["data"]->lexical_succ;
    } else {
      expected = u[r.expected];
    }
    EXPECT_EQ(decl_insertion_point(), expected) << r.unit;
  }
}

TEST_F(definition_test, TypeStatementsHoldThirtyItemsEach) {
  ir_unit u = unit_with_declarations();
  // All 31 variables share one type, so only the limit of 30 can open the second statement.
  for (int i = 0; i < 31; ++i) decl_build_symbol(sym("v" + std::to_string(i), sym_class_variable, 14));
  EXPECT_EQ(item_counts(156, 90), (std::vector<int32_t>{30, 1}));
  // Both go after the existing declarations, the second after the first, before the code.
  statement_record* first = u["d2"]->lexical_succ;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->type_of_statement, stmt_kind_declaration);
  EXPECT_EQ(first->lexical_succ->type_of_statement, stmt_kind_declaration);
  EXPECT_EQ(first->lexical_succ->lexical_succ, u["x"]);
  EXPECT_EQ(decl_last_declaration(), first->lexical_succ);
  // Declarations are not executed, so they must have no flow edges in either direction.
  EXPECT_EQ(first->flow_pred_count + first->flow_succ_count, 0);
  // The compared 18 characters stop after the "v", which leaves the first variable's number open.
  EXPECT_EQ(text(first->stmt_expression).substr(0, 18), "(160 k90 t14 (72 v");
}

TEST_F(definition_test, NamedConstantsGoToParameterStatementsOfFiveAfterTheirTypeDeclaration) {
  ir_unit u = unit_with_declarations();
  // This variable has another type than the constants, so it gets its own statement. It is built
  // first to show that later insertions push it back.
  decl_build_symbol(sym("early", sym_class_variable, 17));
  for (int i = 1; i <= 6; ++i) {
    const int32_t c = sym("c" + std::to_string(i), sym_class_constant, 14);
    symbol_record* r = sym_fetch(c);
    r->flags |= flag_enumerator;
    // The PARAMETER item takes its right side from this expression, so it is set before any
    // constant is declared.
    r->value_expr = expr_make_int_constant(i);
  }
  for (int i = 1; i <= 6; ++i) decl_build_symbol(sym("c" + std::to_string(i), sym_class_constant, 14));
  const std::vector<std::string> d = declarations();
  ASSERT_EQ(d.size(), 4u) << ::testing::PrintToString(d);
  // The constants' type declaration at the insertion point, then the PARAMETER statements, then the
  // variable declared first.
  EXPECT_EQ(d[0], "156: (160 k90 t14 (72 c1 (72 c2 (72 c3 (72 c4 (72 c5 (72 c6 nil)))))))");
  // Six constants fill one type statement but need two PARAMETER statements, 5 + 1. The "=" marks
  // a name that is being defined, not used.
  EXPECT_EQ(d[1], "155: (55 (72 (184 c1= 1) (72 (184 c2= 2) (72 (184 c3= 3) (72 (184 c4= 4) (72 (184 c5= 5) nil))))))");
  EXPECT_EQ(d[2], "155: (55 (72 (184 c6= 6) nil))");
  EXPECT_EQ(d[3], "156: (160 k127 t17 (72 early nil))");
  EXPECT_EQ(u["d2"]->lexical_succ->type_of_statement, stmt_kind_declaration);
}

TEST_F(definition_test, ListKeywordsAndTheirLimits) {
  unit_with_declarations();
  for (int i = 0; i < 31; ++i) decl_build_symbol(sym("e" + std::to_string(i), sym_class_external_function, 0));
  const int32_t both = sym("both", sym_class_subroutine, 0);
  // With these flags the subroutine goes to the keyword 28 list alone; if it also joined the
  // keyword 75 list, the counts below would be 30 and 2.
  sym_fetch(both)->flags |= flag_class_kept | flag_keyword28;
  decl_build_symbol(both);
  decl_build_symbol(sym("sqrt", sym_class_intrinsic, 18));
  const int32_t kept = sym("k8", sym_class_variable, 14);
  sym_fetch(kept)->flags |= flag_auto;
  // This list is requested directly, not through decl_build_symbol.
  decl_keyword8_list(kept);
  EXPECT_EQ(item_counts(156, 75), (std::vector<int32_t>{30, 1}));
  EXPECT_EQ(item_counts(156, 28), std::vector<int32_t>{1});
  EXPECT_EQ(item_counts(156, 96), std::vector<int32_t>{1});
  EXPECT_EQ(item_counts(156, 8), std::vector<int32_t>{1});
  // List heads never carry a size, and keyword 28 and keyword 8 lists go at the insertion point.
  const std::vector<std::string> d = declarations();
  EXPECT_EQ(d[0], "156: (160 k28 t0 (72 both nil))");
  EXPECT_EQ(d[1], "156: (160 k8 t0 (72 k8 nil))");
}

TEST_F(definition_test, HeadsTakeKeywordAndSizeFromTheType) {
  // Each row gives a type, the keyword asked for and the expected head. A size appears only when
  // it differs from what the keyword implies: type 14 under keyword 90 is plain, while type 12
  // adds 1 and type 15 adds 8.
  struct row {
    int32_t type;
    int32_t keyword;
    const char* expected;
  } rows[] = {
      {14, 90, "(160 k90 t14)"},
      {12, 90, "(161 (160 k90 t12) 1)"},
      {15, 90, "(161 (160 k90 t15) 8)"},
      {9, 101, "(160 k101 t9)"},
      {7, 101, "(161 (160 k101 t7) 1)"},
      {17, 127, "(160 k127 t17)"},
      {18, 40, "(160 k40 t18)"},
      // A double precision of another size is a real of that size.
      {19, 127, "(161 (160 k127 t19) 16)"},
      {18, 127, "(161 (160 k127 t18) 8)"},
      {20, 24, "(160 k24 t20)"},
      {21, 38, "(160 k38 t21)"},
      {4, 21, "(160 k21 t4)"},
      {14, 75, "(160 k75 t14)"},
  };
  const int32_t s = sym("s", sym_class_variable, 14);
  for (const row& r : rows) {
    EXPECT_EQ(text(decl_type_head(r.keyword, r.type, s)), r.expected) << r.type;
    // The reverse lookup has one answer per type, so two cases are left out: keyword 75 is a list
    // keyword that no type maps to, and type_double appears with both 40 and 127.
    if (r.keyword != 75 && r.type != type_double) {
      EXPECT_EQ(decl_type_keyword(r.type, s), r.keyword) << r.type;
    }
  }
  // The doubling switches do not change the declared size.
  switch_block.autodouble_real_mode = 0;
  EXPECT_EQ(text(decl_type_head(127, 17, s)), "(160 k127 t17)");
}

TEST_F(definition_test, ItemsCarryLengthsAndDimensions) {
  const int32_t c1 = sym("c1", sym_class_variable, 4);
  // A length of 1 is the default and is not written, so c1 stays a bare name while c8 gets its 8.
  sym_fetch(c1)->length = 1;
  const int32_t c8 = sym("c8", sym_class_variable, 4);
  sym_fetch(c8)->length = 8;
  const int32_t cstar = sym("cstar", sym_class_variable, 4);
  sym_fetch(cstar)->flags2 |= flags2_implicit_length;
  const int32_t n = sym("n", sym_class_variable, 14);
  const int32_t cn = sym("cn", sym_class_variable, 4);
  // A negative length is the negated number of the symbol that holds the length, so the item names
  // n instead of a value.
  sym_fetch(cn)->length = -n;
  EXPECT_EQ(text(decl_item(c1, true, true)), "c1");
  EXPECT_EQ(text(decl_item(c8, true, true)), "(161 c8 8)");
  EXPECT_EQ(text(decl_item(cstar, true, true)), "(161 cstar (164))");
  EXPECT_EQ(text(decl_item(cn, true, true)), "(161 cn n)");
  // The second argument asks for the length and the third for the dimensions; with either one
  // false, that part is left off.
  EXPECT_EQ(text(decl_item(c8, false, true)), "c8");

  const int32_t a = sym("a", sym_class_variable, 14, shape_array);
  sym_set_rank(a, 2);
  // Bounds are symbol numbers and 0 means missing. The first pair is therefore only an upper bound
  // of 10, while the second has a lower bound, the constant symbol whose value is 0, and no upper
  // bound.
  bound_pair pairs[2] = {{0, constant(10)}, {constant(0), 0}};
  sym_set_bounds(a, bound_pair_list{2, pairs}, 2);
  // The first dimension innermost; a missing lower bound gives the bound alone, a missing upper
  // bound an assumed-size node.
  EXPECT_EQ(text(decl_item(a, true, true)), "(54 (54 a 10) (73 0 (58)))");
  EXPECT_EQ(text(decl_item(a, true, false)), "a");
  // The flag changes how the missing upper bound is written: an empty operand replaces the
  // assumed-size node.
  sym_fetch(a)->flags |= flag_open_upper_bound;
  EXPECT_EQ(text(decl_item(a, true, true)), "(54 (54 a 10) (73 0 nil))");
}

TEST_F(definition_test, CommonBlocksHoldFiftyMembersPerStatement) {
  unit_with_declarations();
  const int32_t c = sym("blk", sym_class_common_block, 0);
  int32_t previous = 0;
  for (int i = 0; i < 120; ++i) {
    const int32_t m = sym("m" + std::to_string(i), sym_class_variable, 14);
    // The block's rank field holds its first member and next_sym links the rest, so the chain is
    // built in declaration order.
    if (previous == 0)
      sym_fetch(c)->rank = m;
    else
      sym_fetch(previous)->next_sym = m;
    previous = m;
  }
  decl_build_symbol(c);
  // 120 members split into 50 + 50 + 20.
  EXPECT_EQ(item_counts(138, 23), (std::vector<int32_t>{50, 50, 20}));
  const std::vector<std::string> d = declarations();
  // In chain order the last statement begins with m100; the 32 compared characters end at "m1".
  EXPECT_EQ(d.back().substr(0, 32), "138: (160 k23 t0 (158 blk (72 m1");
  // With no statement wanted nothing is written.
  const size_t before = declarations().size();
  decl_common_block(c, true);
  EXPECT_EQ(declarations().size(), before);
}

TEST_F(definition_test, EachStructureVariableGetsItsOwnStatement) {
  unit_with_declarations();
  const int32_t s = sym("point", sym_class_structure, 0);
  for (const char* name : {"p", "q"}) {
    const int32_t v = sym(name, sym_class_variable, 27);
    // Type 27 alone does not identify the structure, so each variable refers to its definition,
    // which supplies the name "point" in the tree.
    sym_fetch(v)->struct_def = s;
    decl_build_symbol(v);
  }
  const std::vector<std::string> d = declarations();
  ASSERT_EQ(d.size(), 2u);
  // Ordinary variables of one type share a statement, but p and q do not, although type and
  // structure are the same.
  EXPECT_EQ(d[0], "156: (160 k128 t27 (158 point (72 p nil)))");
  EXPECT_EQ(d[1], "156: (160 k128 t27 (158 point (72 q nil)))");
  // The derived-type form when the structure asks for it.
  sym_fetch(s)->flags2 |= flags2_derived_form;
  // The flag belongs to the structure and is read when a variable is declared, so r takes keyword
  // 149 and node 252 while the statements of p and q stay as they were.
  const int32_t r = sym("r", sym_class_variable, 27);
  sym_fetch(r)->struct_def = s;
  decl_record_variable(r);
  EXPECT_EQ(declarations().back(), "156: (160 k149 t27 (252 point (72 r nil)))");
}

TEST_F(definition_test, DeclarationsGetTheStatementMarkWhileTheParallelRuntimeIsOn) {
  switch_block.parallel_runtime = 1;
  unit_with_declarations();
  // The accessor returns a reference, so the bit is set by assignment, before the first
  // declaration is made.
  decl_mark_bit() = 28;
  decl_build_symbol(sym("t", sym_class_variable, 14));
  EXPECT_EQ(decl_last_declaration()->stmt_flags & stmt_flag_region_routine, stmt_flag_region_routine);
  switch_block.parallel_runtime = 0;
  // A different type forces a new statement; another variable of type 14 could join the marked one
  // and the check would prove nothing.
  decl_build_symbol(sym("u", sym_class_variable, 18));
  EXPECT_EQ(decl_last_declaration()->stmt_flags & stmt_flag_region_routine, 0u);
}

TEST_F(definition_test, SavedStateComesBackAcrossAnotherUnit) {
  ir_unit u = unit_with_declarations();
  decl_build_symbol(sym("a1", sym_class_variable, 14));
  statement_record* open = decl_last_declaration();
  definition_state* saved = definition_save_state();
  ASSERT_NE(saved, nullptr);
  // Another unit's work empties the positions.
  decl_find_insertion_point(u["x"], true, false);
  EXPECT_EQ(decl_last_declaration(), nullptr);
  definition_restore_state(saved);
  // Restoring uses up the saved state and sets the caller's pointer to null, so one save serves
  // one restore.
  EXPECT_EQ(saved, nullptr);
  EXPECT_EQ(decl_last_declaration(), open);
  EXPECT_EQ(decl_insertion_point(), u["d2"]);
  // The open type statement is open again.
  decl_build_symbol(sym("a2", sym_class_variable, 14));
  // One statement with two items shows that a2 joined the statement of a1; had only the positions
  // come back, there would be two statements with one item each.
  EXPECT_EQ(item_counts(156, 90), std::vector<int32_t>{2});
  definition_state* none = nullptr;
  // A null state is accepted and must not stop the test.
  definition_restore_state(none);
}

TEST_F(definition_test, StatementFunctionsAndDataGoBeforeTheCode) {
  ir_unit u = unit_with_declarations();
  const int32_t f = sym("sf", sym_class_statement_function, 14);
  // The body of the statement function comes from this expression, so it is set before the symbol
  // is declared.
  sym_fetch(f)->value_expr = expr_make_int_constant(3);
  decl_build_symbol(f);
  EXPECT_EQ(u["x"]->lexical_pred->type_of_statement, stmt_kind_expression);
  const int32_t v = sym("v", sym_class_variable, 14);
  decl_data_item(expr_make_symref(v, op_ref_list), expr_make_int_constant(5), false);
  // DATA goes after the declarations, before the statement function.
  EXPECT_EQ(u["d2"]->lexical_succ->type_of_statement, stmt_kind_data);
  // Node 212 pairs a list of targets with a list of values, here v with 5.
  EXPECT_EQ(text(u["d2"]->lexical_succ->stmt_expression), "(214 $1 (72 (212 (72 v nil) (72 5 nil)) nil))");
}

TEST_F(definition_test, TypeWithoutSizeStopsTheRun) {
  build_unit("subroutine f\nx = 1\n");
  // Type 11 yields no positive size, so a head for it ends in an internal error instead of a
  // malformed tree.
  expect_internal_error_in_ir("type size <= 0", [] { decl_type_head(90, 11, 0); });
  expect_internal_error_in_ir("Unknown keyword for structure", [] {
    const int32_t s = sym("s", sym_class_variable, 27);
    // Structure heads are made with keywords such as 128 and 149, as tested above; keyword 90 with
    // type 27 is refused.
    decl_type_head(90, 27, s);
  });
}

}  // namespace
}  // namespace lor::test
