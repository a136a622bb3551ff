// Side-effect lowering and side-effect lists into statements: the lowered forms of '=', '++', '&&'
// and calls, turned into statement fragments, shown as the statements' kinds and expressions.
#include <gtest/gtest.h>

#include <string>

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_side_effect_lists.hpp"
#include "c_layer/c_side_effects.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "ir/exprutil.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "parser_test_support.hpp"
#include "support/ir_dump.hpp"

namespace lor {
namespace {

c_type_node* type_node(std::uint32_t kind, std::uint32_t qualifiers = 0, c_type_node* next = nullptr) {
  c_type_node* n = ctype_new_node(false);
  n->kind = kind;
  n->qualifiers = qualifiers;
  n->next = next;
  return n;
}

class SideEffects : public test::parser_fixture {
 protected:
  void SetUp() override {
    test::parser_fixture::SetUp();
    stmtutil_module_init();
    c_statement_fragments_module_init();
    csideeffects_module_init();
  }
  // A variable of the chain, type code by the chain.
  int32_t variable(c_type_node* chain, int32_t type, int32_t shape = expr_shape_scalar) {
    symbol_record* s = sym_new(0, false);
    s->symbol_class = 15;
    s->type = type;
    s->shape = shape;
    s->ctype = chain;
    const int32_t n = s->number;
    sym_put(s);
    return n;
  }
  expression_node* ref(int32_t symbol) { return expr_make_symref(symbol, op_ref_use); }

  // "kind: expression" per statement of the fragment, one per line.
  static std::string dump(const statement_fragment* f) {
    std::string out;
    for (const statement_record* s = f->first; s != nullptr; s = s->lexical_succ) {
      out += test::ir_kind_name(s->type_of_statement);
      if (s->stmt_expression != nullptr) out += ": " + test::ir_dump_expression(s->stmt_expression);
      out += "\n";
      if (s == f->last) break;
    }
    return out;
  }
};

TEST_F(SideEffects, PostfixIncrementRecomputesOnlyForIntWidths) {
  // int x: y = x++ gives x = x + 1, then y = x - 1. unsigned char c: y = c++ keeps the old value in
  // a temporary, since c - 1 after the wrap of 255 would be -1.
  c_type_node* int_type = type_node(ctype_int);
  const int32_t x = variable(int_type, 14);
  const int32_t y = variable(int_type, 14);
  expression_node* list = nullptr;
  expression_node* v = cexpr_lower_incdec(&list, ref(x), true, false, int_type);
  v = cexpr_lower_assignment(&list, ref(y), v, int_type);
  statement_fragment* f = csideeffects_statement_fragment(list, &v, false);
  const std::string wide = dump(f);
  EXPECT_EQ(wide.find("temp"), std::string::npos) << wide;

  c_type_node* uchar = type_node(ctype_char, ctype_qualifier_unsigned);
  const int32_t c = variable(uchar, 12);
  list = nullptr;
  v = cexpr_lower_incdec(&list, ref(c), true, false, uchar);
  ASSERT_EQ(v->type_of_operation, op_placeholder);
  v = cexpr_lower_assignment(&list, ref(y), v, int_type);
  f = csideeffects_statement_fragment(list, &v, false);
  const std::string narrow = dump(f);
  // T = c; c = c + 1; y = T: three assignments between the braces.
  int32_t assignments = 0;
  for (const statement_record* s = f->first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_assignment) ++assignments;
    if (s == f->last) break;
  }
  EXPECT_EQ(assignments, 3) << narrow;
  EXPECT_EQ(f->first->type_of_statement, stmt_kind_bracket_open) << narrow;
  EXPECT_EQ(f->last->type_of_statement, stmt_kind_bracket_close) << narrow;
}

TEST_F(SideEffects, EffectlessDropKeepsVolatileReads) {
  c_type_node* int_type = type_node(ctype_int);
  const int32_t plain = variable(int_type, 14);
  const int32_t vp = variable(type_node(ctype_pointer, 0, type_node(ctype_int, ctype_qualifier_volatile)), 5, expr_shape_array);
  // x; makes nothing.
  expression_node* v = ref(plain);
  statement_fragment* f = csideeffects_statement_fragment(nullptr, &v, false);
  EXPECT_EQ(f->first, nullptr);
  EXPECT_EQ(f->flow_first, nullptr);
  // *vp; keeps the read as one statement.
  v = expr_make_op(nullptr, op_deref, ref(vp));
  f = csideeffects_statement_fragment(nullptr, &v, false);
  ASSERT_NE(f->flow_first, nullptr);
  EXPECT_EQ(f->flow_first, f->flow_last);
  EXPECT_EQ(f->flow_first->type_of_statement, stmt_kind_assignment) << dump(f);
}

TEST_F(SideEffects, AssignmentValueOfAnElementIsTheStoredTemporary) {
  // x = a[i] = 5: the outer store takes the temporary that holds 5, not a re-read of a[i].
  c_type_node* int_type = type_node(ctype_int);
  const int32_t x = variable(int_type, 14);
  const int32_t a = variable(type_node(ctype_array, 0, type_node(ctype_int)), 14, expr_shape_array);
  const int32_t i = variable(int_type, 14);
  expression_node* list = nullptr;
  expression_node* element = expr_make_op(ref(a), op_subscript, ref(i));
  expression_node* v = cexpr_lower_assignment(&list, element, expr_make_int_constant(5), int_type);
  EXPECT_EQ(v->type_of_operation, op_placeholder);
  v = cexpr_lower_assignment(&list, ref(x), v, int_type);
  statement_fragment* f = csideeffects_statement_fragment(list, &v, false);
  const statement_record* last_assignment = f->flow_last;
  ASSERT_NE(last_assignment, nullptr);
  const expression_node* stored = last_assignment->stmt_expression->right_node();
  EXPECT_TRUE(stored->type_of_operation == op_ref_use || stored->type_of_operation == op_constant) << dump(f);
  EXPECT_NE(stored->type_of_operation, op_subscript) << dump(f);
}

TEST_F(SideEffects, CallResultIsForwardedIntoItsSingleUse) {
  c_type_node* int_type = type_node(ctype_int);
  const int32_t fn = variable(type_node(ctype_function, 0, type_node(ctype_int)), 14);
  const int32_t x = variable(int_type, 14);
  const int32_t y = variable(int_type, 14);
  expression_node* call = expr_new_node(true);
  call->type_of_operation = op_call;
  call->set_left_node(ref(fn));
  call->set_right_node(cexpr_list_append(nullptr, ref(x)));
  call->type = 14;
  call->shape = expr_shape_scalar;
  expression_node* list = nullptr;
  expression_node* v = call;
  cexpr_save_in_temp(&list, &v, int_type);
  v = cexpr_lower_assignment(&list, ref(y), v, int_type);
  statement_fragment* f = csideeffects_statement_fragment(list, &v, false);
  ASSERT_NE(f->flow_first, nullptr);
  EXPECT_EQ(f->flow_first, f->flow_last) << dump(f);
  EXPECT_EQ(f->flow_first->stmt_expression->right_node()->type_of_operation, op_call) << dump(f);
}

// A temporary's value goes into its single use as it is, not as a copy: the nodes under the
// stored value are the ones the list was given (a copy held a long statement twice).
TEST_F(SideEffects, ForwardedValueMovesIntoItsUse) {
  c_type_node* int_type = type_node(ctype_int);
  const int32_t x = variable(int_type, 14);
  const int32_t y = variable(int_type, 14);
  expression_node* x_ref = ref(x);
  expression_node* one = expr_make_int_constant(1);
  expression_node* v = expr_make_op(x_ref, op_add, one);
  v->type = 14;
  v->shape = expr_shape_scalar;
  expression_node* list = nullptr;
  cexpr_save_in_temp(&list, &v, int_type);
  v = cexpr_lower_assignment(&list, ref(y), v, int_type);
  statement_fragment* f = csideeffects_statement_fragment(list, &v, false);
  ASSERT_NE(f->flow_first, nullptr);
  ASSERT_EQ(f->flow_first, f->flow_last) << dump(f);
  const expression_node* stored = f->flow_first->stmt_expression->right_node();
  ASSERT_EQ(stored->type_of_operation, op_add) << dump(f);
  EXPECT_EQ(stored->left_node(), x_ref);
  EXPECT_EQ(stored->right_node(), one);
}

TEST_F(SideEffects, LogicalAndAroundACallBuildsABlockIf) {
  c_type_node* int_type = type_node(ctype_int);
  const int32_t fn = variable(type_node(ctype_function, 0, type_node(ctype_int)), 14);
  const int32_t x = variable(int_type, 14);
  expression_node* call = expr_new_node(true);
  call->type_of_operation = op_call;
  call->set_left_node(ref(fn));
  call->type = 14;
  call->shape = expr_shape_scalar;
  expression_node* right_list = nullptr;
  expression_node* right = call;
  cexpr_save_in_temp(&right_list, &right, int_type);
  expression_node* list = nullptr;
  expression_node* v = cexpr_lower_logical(&list, ref(x), true, right_list, right);
  statement_fragment* f = csideeffects_statement_fragment(list, &v, false);
  const std::string text = dump(f);
  statement_record* if_stmt = nullptr;
  statement_record* end_if = nullptr;
  for (statement_record* s = f->first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_block_if) if_stmt = s;
    if (s->type_of_statement == stmt_kind_end_if) end_if = s;
    if (s == f->last) break;
  }
  ASSERT_NE(if_stmt, nullptr) << text;
  ASSERT_NE(end_if, nullptr) << text;
  EXPECT_EQ(if_stmt->flow_succ_count, 2);
  EXPECT_EQ(if_stmt->flow_succs[1], end_if);
  EXPECT_EQ(end_if->flow_pred_count, 2);
  EXPECT_EQ(end_if->flow_preds[0], if_stmt);
  ASSERT_NE(if_stmt->flow_succs[0], nullptr);
  EXPECT_EQ(if_stmt->flow_succs[0]->flow_preds[0], if_stmt);
}

TEST_F(SideEffects, ConstantConditionMakesNoStatement) {
  c_type_node* int_type = type_node(ctype_int);
  const int32_t x = variable(int_type, 14);
  expression_node* list = nullptr;
  expression_node* v =
      cexpr_lower_conditional(&list, expr_make_int_constant(1), nullptr, ref(x), nullptr, expr_make_int_constant(2), int_type);
  EXPECT_EQ(list, nullptr);
  ASSERT_EQ(v->type_of_operation, op_cast);
  EXPECT_EQ(v->right_node()->type_of_operation, op_ref_use);
}

TEST_F(SideEffects, RemoveBitField) {
  c_type_node* chain = type_node(ctype_bit_field, 0, type_node(ctype_int));
  EXPECT_EQ(csideeffects_remove_bit_field(chain)->kind, ctype_int);
  c_type_node* plain = type_node(ctype_int);
  EXPECT_EQ(csideeffects_remove_bit_field(plain), plain);
}

// Conditional expressions with side effects in their arms, in conditions and in assignments, unit
// after unit: dropping the effectless parts must leave every kept tree and the node store sound
// (freeing shared nodes once corrupted the store, and the next unit's parse crashed).
TEST_F(SideEffects, ConditionalArmsWithIncrementsParseUnitAfterUnit) {
  const std::string text =
      "void abort(void);\n"
      "void t1(void) { int x = 3, y = 2; if ((x < y ? x++ : y++) != 2) abort(); if (y != 3) abort(); }\n"
      "void t2(void) { int x = 3, y = 2, z; z = (x < y) ? x++ : y++; if (z != 2) abort(); }\n"
      "void t3(void) { int x = 3, y = 2; (x < y) ? x++ : y++; if (x != 3) abort(); }\n";
  const std::vector<test::unit_result> units = parse_units(text);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(errors(), "");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(units[i].optimisable, 1) << "unit " << i;
}

// A store through an element or an indirection whose operands have side effects keeps its
// target: moved into a temporary, the store went to the temporary and was lost (*p++ = x left only
// p's increment).
TEST_F(SideEffects, StoresThroughTargetsWithSideEffectsAreKept) {
  struct row {
    const char* statement;
    const char* store;  // the stored-to form that must appear in an assignment
  };
  const row rows[] = {
      {"*p++ = x;", "(184 (44 #"},
      {"*--p = x;", "(184 (44 #"},
      {"a[i++] = x;", "(184 (54 #"},
      {"v[i--].x = 3;", "(184 (43 (54 #"},
      {"*p++ += 2;", "(184 (44 #"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.statement);
    test::parser_start_clean();
    SetUp();
    parse_first_unit(std::string("struct s { int x; } v[4]; int a[4]; void f(int *p, int x, int i) { ") +
                     r.statement + " }\n");
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(test::ir_check(), "");
    const std::string d = test::ir_dump();
    EXPECT_NE(d.find(r.store), std::string::npos) << d;
  }
}

// A call whose result nothing reads is a call statement, not an assignment to a temporary: a
// temporary of a structure with a const member could not be assigned in the printed C.
TEST_F(SideEffects, UnreadCallResultsMakeCallStatements) {
  parse_first_unit("struct s { const int k; }; struct s g(void); int f(int x) { return (g(), x); }\n");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(test::ir_check(), "");
  const std::string d = test::ir_dump();
  EXPECT_NE(d.find(" call line"), std::string::npos) << d;
  EXPECT_EQ(d.find(" assign line"), std::string::npos) << d;
}

// Each arm of a conditional keeps its own side effects: joined at the ':' the then-arm's list ran
// on into the else-arm's, and both increments happened when the condition held.
TEST_F(SideEffects, ConditionalArmsKeepTheirOwnSideEffects) {
  parse_first_unit("void abort(void); void f(void) { int x = 3, y = 2; if ((x < y ? x++ : y++) != 2) abort(); }\n");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(test::ir_check(), "");
  const std::string d = test::ir_dump();
  const std::size_t if_at = d.find(" if line");
  const std::size_t else_at = d.find(" else line");
  const std::size_t end_at = d.find(" endif line");
  ASSERT_TRUE(if_at != std::string::npos && else_at != std::string::npos && end_at != std::string::npos) << d;
  auto assigns = [&](std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t at = d.find(" assign line", from); at != std::string::npos && at < to;
         at = d.find(" assign line", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(assigns(if_at, else_at), 2) << d;   // x = x + 1, T = x - 1
  EXPECT_EQ(assigns(else_at, end_at), 2) << d;  // y = y + 1, T = y - 1
}

}  // namespace
}  // namespace lor
