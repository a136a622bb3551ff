// Types and shapes of expressions: the result-type table, the arithmetic and relation rules,
// complex promotion and construction, intrinsic calls, subscripts, retyping from symbols, the
// loop-index type, and a rule for every operator.
#include "ir/expr_typing.hpp"

#include <gtest/gtest.h>

#include "expr_fixture.hpp"
#include "foundation/storage_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "ir/blocks.hpp"

namespace lor {
namespace {

class ExprTyping : public test::expr_test {
 protected:
  // A reference to a fresh variable of the type and shape.
  expression_node* v(int32_t type, int32_t shape = 2) {
    return ref(var("v" + std::to_string(++count_), type, shape));
  }
  int32_t count_ = 0;
};

TEST_F(ExprTyping, ResultTypeTableIsTheLargerCodeButForAddresses) {
  for (int32_t i = 0; i < type_code_count; ++i) {
    for (int32_t j = 0; j < type_code_count; ++j) {
      const int32_t expected = (i == 5 && j == 5) ? 14 : (i == 5 || j == 5) ? 5 : std::max(i, j);
      EXPECT_EQ(expr_result_type(i, j), expected) << i << "," << j;
    }
  }
}

TEST_F(ExprTyping, ArithmeticAndRelations) {
  struct {
    const char* what;
    int32_t l, code, r, type;
  } cases[] = {
      {"2-byte integer plus 4-byte real", 13, op_add, 17, 17},
      {"integer plus address", 14, op_add, 5, 5},
      {"difference of two addresses", 5, op_subtract, 5, 14},
      {"logical operand counts as its integer", 9, op_add, 14, 14},
      {"two logicals", 10, op_multiply, 7, 15},
      {"double to an integer power", 18, op_power, 14, 18},
      {"integer to a logical power", 13, op_power, 9, 13},
      {"integer to a real power", 14, op_power, 18, 18},
      {"complex times double widens", 20, op_multiply, 18, 21},
      {"double times complex widens", 18, op_multiply, 20, 21},
      {"complex times single stays", 20, op_multiply, 17, 20},
      {"relation", 18, op_lt, 13, 14},
      {"logical and", 9, 25, 9, 14},
      {"shift keeps the left type", 13, 34, 15, 13},
      {"concatenation is an address", 4, op_concat, 4, 5},
  };
  for (auto c : cases) {
    EXPECT_EQ(op(v(c.l), c.code, v(c.r))->type, c.type) << c.what;
  }
  switch_block.power_switch = 1;
  EXPECT_EQ(op(v(13), op_power, v(14))->type, 14);
  EXPECT_EQ(op(v(18), op_power, v(14))->type, 18);
}

TEST_F(ExprTyping, ShapesCombineFromOperands) {
  EXPECT_EQ(op(v(14, 1), op_lt, v(14))->shape, 1);  // a comparison of arrays is array-shaped
  EXPECT_EQ(op(v(14), op_lt, v(14))->shape, 2);
  EXPECT_EQ(shape_combine(3, 0), 3);
  EXPECT_EQ(shape_combine(3, 2), 2);
  EXPECT_EQ(shape_combine(0, 0), 0);
  expression_node* arr = v(14, 1);
  EXPECT_EQ(op(arr, op_subscript, op(num(1), op_section, op(num(9), op_section_upper, nullptr)))->shape, 1);
  EXPECT_EQ(op(v(14, 1), op_subscript, num(3))->shape, 2);
  expression_node* a = v(14, 1);
  expression_node* cell = list({a});
  EXPECT_EQ(list_set_shape(cell, 0), nullptr);
  EXPECT_EQ(cell->shape, 0);
}

TEST_F(ExprTyping, ComplexConstructorTakesThePrecisionOfItsParts) {
  EXPECT_EQ(op(v(18), op_complex, v(18))->type, 21);
  EXPECT_EQ(op(v(17), op_complex, v(17))->type, 20);
  EXPECT_EQ(op(v(17), op_complex, v(18))->type, 21);
  EXPECT_EQ(op(v(0), op_complex, v(4))->type, 20);  // sizes not known
  EXPECT_EQ(type_real_to_complex(19), 21);
  EXPECT_EQ(type_logical_to_integer(8), 13);
  test::expect_internal_error("unknown real type", [] { type_real_to_complex(14); });
  test::expect_internal_error("unknown logical type", [] { type_logical_to_integer(11); });
}

TEST_F(ExprTyping, IntrinsicCallsTakeTypeAndShapeFromTheTableAndTheirArguments) {
  // INT has flags 0x1000 and 0x2000: the shape follows the arguments.
  // (A call is shaped by expr_set_shape, as a retyping with shapes does.)
  auto shaped = [](expression_node* call) {
    expr_set_shape(call);
    return call->shape;
  };
  expression_node* on_array = expr_make_call_n(intrinsic_int, 1, v(18, 1));
  EXPECT_EQ(on_array->type, 14);
  EXPECT_EQ(shaped(on_array), 1);
  EXPECT_EQ(shaped(expr_make_call_n(intrinsic_int, 1, v(18))), 2);
  // MOD has no result type: the first argument's.
  EXPECT_EQ(expr_make_call_n(intrinsic_mod, 2, v(13), v(14))->type, 13);

  // A sized result of the real generics follows a complex argument's precision.
  intrinsic_define(cs(" TREAL"), 600, intrinsic_real, 0x2003000, 17, {{0x7FFFFF, 3}}, false, false);
  EXPECT_EQ(expr_make_call_n(600, 1, v(21))->type, 18);
  EXPECT_EQ(expr_make_call_n(600, 1, v(14))->type, typeoptions.default_real_type);
  expression_node* no_args = expr_make_call(600, nullptr, false);
  EXPECT_EQ(no_args->type, 17);
  // Flag 0x4: the type of the first argument whatever the table says.
  intrinsic_define(cs(" TFIRST"), 601, 601, 0x3004, 18, {{0x7FFFFF, 3}}, false, false);
  EXPECT_EQ(expr_make_call_n(601, 1, v(13))->type, 13);
  // A scalar-only intrinsic (0x1000 without 0x2000) is scalar over an array.
  intrinsic_define(cs(" TSCAL"), 602, 602, 0x1000, 14, {{0x7FFFFF, 3}}, false, false);
  EXPECT_EQ(shaped(expr_make_call_n(602, 1, v(14, 1))), 2);
}

TEST_F(ExprTyping, RetypingReReadsSymbolsButKeepsAddressesAndBytes) {
  const int32_t x = var("x", 14);
  const int32_t p = var("p", 5);
  expression_node* rx = ref(x);
  expression_node* rp = ref(p);
  rp->type = 18;
  expression_node* sum = op(rx, op_add, rp);
  sym_fetch(x)->type = 15;
  sym_fetch(x)->shape = 1;
  expr_retype_tree(sum, false, 0, true);
  EXPECT_EQ(rx->type, 14);  // without refreshing, references keep their types
  expr_retype_tree(sum, true, 0, true);
  EXPECT_EQ(rx->type, 15);
  EXPECT_EQ(rx->shape, 1);
  EXPECT_EQ(rp->type, 18);  // the symbol's type 5 is not taken
  EXPECT_EQ(sum->type, 18);
  EXPECT_EQ(sum->shape, 1);
  // The next built node clears the refresh switch.
  EXPECT_TRUE(expr_refresh_symbol_types());
  op(num(1), op_add, num(2));
  EXPECT_FALSE(expr_refresh_symbol_types());
}

TEST_F(ExprTyping, RetypingAVeryLongListNeedsNoDeepRecursion) {
  expression_node* l = nullptr;
  for (int32_t k = 0; k < 100000; ++k) l = op(v(13), op_list, l);
  expression_node* call = expr_make_call(intrinsic_max, l, true);
  EXPECT_EQ(call->type, 13);
}

TEST_F(ExprTyping, LoopIndexType) {
  EXPECT_EQ(expr_loop_index_type(nullptr), 14);
  original_loop_record loop;
  EXPECT_EQ(expr_loop_index_type_of_loop(&loop), 14);
  loop.origloop_index = var("i8", 15);
  EXPECT_EQ(expr_loop_index_type_of_loop(&loop), 15);
  loop.origloop_index = var("r", 17);
  EXPECT_EQ(expr_loop_index_type_of_loop(&loop), 14);
  loop.origloop_index = var("i1", 12);
  EXPECT_EQ(expr_loop_index_type_of_loop(&loop), 14);
  typeoptions.default_integer_type = 15;
  EXPECT_EQ(expr_loop_index_type(nullptr), 15);
}

TEST_F(ExprTyping, EveryOperatorButTheUnusedOnesHasATypeAndAShapeRule) {
  for (int32_t code = 1; code < operator_code_count; ++code) {
    if (code == op_unused) continue;
    expression_node* n = expr_new_node(true);
    n->type_of_operation = code;
    // A constant has the C type int, which no call may have as its subject.
    if (op_has_left(code)) n->set_left_node(code == op_function_call ? nullptr : num(1));
    if (op_has_right(code)) n->set_right_node(num(2));
    expr_set_type(n);
    expr_set_shape(n);
  }
  for (int32_t code : {0, 241}) {
    test::expect_internal_error("set type op_unused/unknown", [code] {
      expression_node n{};
      n.type_of_operation = code;
      expr_set_type(&n);
    });
    test::expect_internal_error("set shape op_unused/unknown", [code] {
      expression_node n{};
      n.type_of_operation = code;
      expr_set_shape(&n);
    });
  }
  test::expect_internal_error("unknown operator", [] {
    expression_node n{};
    n.type_of_operation = 267;
    expr_set_type(&n);
  });
}

TEST_F(ExprTyping, RulesOfSomeSpecialOperators) {
  struct {
    const char* what;
    expression_node* node;
    int32_t type, shape;
  } cases[] = {
      {"address of", op(nullptr, op_address, v(18, 1)), 5, 2},
      {"parentheses", op(nullptr, op_paren, v(17, 1)), 17, 1},
      {"assignment", op(v(13), op_assign, v(18)), 13, 2},
      {"section bounds", op(num(1), op_section, op(num(9), op_section_upper, nullptr)), 14, 1},
      {"string constant", op(nullptr, op_string_constant, nullptr), 4, 2},
      {"array constructor", op(nullptr, 222, list({v(18)})), 18, 1},
      {"list cell is untyped", op(v(18), op_list, nullptr), 0, 0},
      {"structure value", op(nullptr, 239, v(27)), 27, 2},
  };
  for (auto c : cases) {
    EXPECT_EQ(c.node->type, c.type) << c.what;
    EXPECT_EQ(c.node->shape, c.shape) << c.what;
  }
}

}  // namespace
}  // namespace lor
