// Typecasting: the conversion table against the expected result for the default sizes (and its
// variants for an 8-byte default integer and 8-byte pointers), the specific table, the insertion
// of conversions, and the retyping of whole trees with specific intrinsic selection.
#include "ir/typecasting.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "expr_fixture.hpp"
#include "foundation/storage_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"

namespace lor {
namespace {

using table_entries = std::map<std::pair<int32_t, int32_t>, int32_t>;  // (row, column) -> code

struct entry_group {
  int32_t column;
  std::initializer_list<std::pair<int32_t, int32_t>> row_ranges;
  int32_t code;
};

table_entries expected(std::initializer_list<entry_group> groups) {
  table_entries t;
  for (const entry_group& g : groups)
    for (auto range : g.row_ranges)
      for (int32_t row = range.first; row <= range.second; ++row) t[{row, g.column}] = g.code;
  return t;
}

// Every entry of the built conversion table that is not 715.
table_entries built() {
  table_entries t;
  for (int32_t row = 0; row < 28; ++row)
    for (int32_t column = 0; column < 28; ++column) {
      const int32_t code = conversion_tables().conversion_table[row][column];
      if (code != intrinsic_none) t[{row, column}] = code;
    }
  return t;
}

class Typecasting : public test::expr_test {
 protected:
  // The sizes the expected result assumes: 4-byte integers and pointers.
  void rebuild(int32_t integer_size, int32_t pointer_size) {
    switch_block.integer_size = integer_size;
    switch_block.pointer_size = pointer_size;
    type_options_module_init();
    type_options_set_from_sizes();
    typecasting_module_init();
  }
  expression_node* v(int32_t type, int32_t shape = 2) { return ref(var("v" + std::to_string(++count_), type, shape)); }
  int32_t count_ = 0;
  std::uint8_t changed = 9, failed = 9;
};

TEST_F(Typecasting, ConversionTableIsTheExpectedResult) {
  rebuild(4, 4);
  EXPECT_EQ(built(), expected({
                         {4, {{0, 0}, {6, 10}, {17, 18}, {20, 20}}, 317},
                         {4, {{11, 16}, {26, 26}}, 91},
                         {14, {{0, 0}, {6, 13}, {15, 18}, {20, 20}}, 317},
                         {14, {{26, 26}}, 393},
                         {17, {{0, 0}, {6, 10}}, 317},
                         {18, {{0, 0}, {6, 10}}, 317},
                         {18, {{11, 17}, {20, 20}, {26, 26}}, 140},
                         {19, {{0, 0}, {6, 10}}, 317},
                         {20, {{0, 0}, {6, 10}}, 317},
                         {20, {{17, 17}, {20, 20}}, 95},
                         {21, {{0, 0}, {6, 10}}, 317},
                         {21, {{11, 17}, {26, 26}}, 140},
                         {22, {{0, 0}, {6, 10}}, 317},
                     }));
}

TEST_F(Typecasting, EightByteDefaultIntegerLeavesNoIntConversions) {
  rebuild(8, 4);
  EXPECT_EQ(built(), expected({
                         {4, {{11, 16}, {26, 26}}, 91},
                         {14, {{26, 26}}, 393},
                         {18, {{11, 17}, {20, 20}, {26, 26}}, 140},
                         {21, {{11, 17}, {26, 26}}, 140},
                         {20, {{17, 17}, {20, 20}}, 95},
                     }));
}

TEST_F(Typecasting, EightBytePointersConvertAsTheEightByteInteger) {
  rebuild(4, 8);  // the host's model: pointer_integer_type 15
  const auto& t = conversion_tables().conversion_table;
  EXPECT_EQ(t[26][15], retype_only_code);
  EXPECT_EQ(t[26][14], 317);
  EXPECT_EQ(t[26][4], 91);
  EXPECT_EQ(t[26][18], 140);
  EXPECT_EQ(t[26][21], 140);
  EXPECT_EQ(t[26][17], intrinsic_none);
  expression_node* p = v(26);
  typecast_operand(p, 15, changed, failed, 0);
  EXPECT_EQ(p->type, 15);
  EXPECT_EQ(changed, 0);
}

TEST_F(Typecasting, SpecificTableHoldsOnlyMax0AndMin0) {
  int32_t others = 0;
  for (int32_t g = 0; g < intrinsic_code_count; ++g)
    for (int32_t t = 0; t < 28; ++t)
      if (conversion_tables().specific_table[g][t] != g) ++others;
  EXPECT_EQ(others, 2);
  EXPECT_EQ(conversion_tables().specific_table[intrinsic_max][14], intrinsic_max0);
  EXPECT_EQ(conversion_tables().specific_table[intrinsic_min][14], intrinsic_min0);
}

TEST_F(Typecasting, ConversionsWrapCallsOrRetypeInPlace) {
  rebuild(4, 4);
  // A 4-byte integer array to double: one DBLE call over a cell of the operand's type, shaped
  // like the operand.
  expression_node* a = v(14, 1);
  expression_node* e = a;
  typecast_operand(e, 18, changed, failed, 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(failed, 0);
  ASSERT_EQ(e->type_of_operation, op_intrinsic_call);
  EXPECT_EQ(e->left_value(), intrinsic_dble);
  EXPECT_EQ(e->type, 18);
  EXPECT_EQ(e->shape, 1);
  EXPECT_EQ(e->right_node()->type, 14);
  EXPECT_EQ(e->right_node()->left_node(), a);

  // A 4-byte logical takes INT, then DBLE.
  expression_node* l = v(9);
  typecast_operand(l, 18, changed, failed, 0);
  EXPECT_EQ(l->left_value(), intrinsic_dble);
  EXPECT_EQ(l->right_node()->left_node()->left_value(), intrinsic_int);
  EXPECT_EQ(failed, 0);

  // No integer-to-single conversion: nothing inserted.
  expression_node* i = v(14);
  expression_node* before = i;
  typecast_operand(i, 17, changed, failed, 0);
  EXPECT_EQ(i, before);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(failed, 1);

  // A pointer to the integer of the pointer size, an address to anything: the type field only.
  expression_node* p = v(26);
  typecast_operand(p, 14, changed, failed, 0);
  EXPECT_EQ(p->type_of_operation, op_ref_use);
  EXPECT_EQ(p->type, 14);
  EXPECT_EQ(changed, 0);
  expression_node* addr = v(5);
  typecast_operand(addr, 19, changed, failed, 0);
  EXPECT_EQ(addr->type, 19);
  EXPECT_EQ(failed, 0);
  // Target 0 changes nothing and is no failure; an empty cell neither.
  expression_node* d = v(18);
  typecast_operand(d, 0, changed, failed, 0);
  EXPECT_EQ(d->type, 18);
  EXPECT_EQ(failed, 0);
  expression_node* none = nullptr;
  typecast_operand(none, 14, changed, failed, 0x100);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(typecast_mode(), 0x100);
}

TEST_F(Typecasting, IntegerConstantsNarrowAndNamedConstantsFold) {
  const struct {
    int32_t value, target, result;
  } cases[] = {{300, 12, 44}, {-1, 13, -1}, {70000, 13, 4464}, {-129, 12, 127}, {70000, 15, 70000}};
  for (auto c : cases) {
    expression_node* k = num(c.value);
    typecast_operand(k, c.target, changed, failed, 0);
    EXPECT_EQ(k->type, c.target) << c.value;
    EXPECT_EQ(k->left_value(), c.result) << c.value;
    EXPECT_EQ(changed, 0);
  }
  const int32_t five = var("five", 14);
  sym_fetch(five)->flags |= flag_value_known;
  sym_fetch(five)->value = 5;
  expression_node* r = ref(five);
  typecast_operand(r, 14, changed, failed, 0);
  EXPECT_EQ(r->type_of_operation, op_constant);
  EXPECT_EQ(r->left_value(), 5);
}

TEST_F(Typecasting, AFourthStepIsMadeAndReportedAsAFailure) {
  rebuild(4, 4);
  // To character: INT, then three calls of the undefined intrinsic 91, which keep the type.
  expression_node* l = v(9);
  typecast_operand(l, 4, changed, failed, 0);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(changed, 1);
  int32_t calls = 0;
  const expression_node* e = l;
  for (; e->type_of_operation == op_intrinsic_call; e = e->right_node()->left_node()) {
    EXPECT_EQ(e->left_value(), calls < 3 ? 91 : intrinsic_int);
    ++calls;
  }
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(l->type, 14);
}

TEST_F(Typecasting, TreesTakeSpecificIntrinsicsAndConvertedArguments) {
  rebuild(4, 4);
  // MAX of type 14 over a 14 and a 13: the 13 gets INT, the call becomes MAX0.
  expression_node* call = expr_make_call_n(intrinsic_max, 2, v(14), v(13));
  ASSERT_EQ(call->type, 14);
  typecast_tree(call, false, changed, failed, 0);
  EXPECT_EQ(call->left_value(), intrinsic_max0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(failed, 0);
  const expression_node* second = call->right_node()->right_node();
  EXPECT_EQ(second->type, 14);
  EXPECT_EQ(second->left_node()->left_value(), intrinsic_int);

  // MAX of type 18 keeps MAX and its integer arguments get DBLE.
  expression_node* dmax = expr_make_call_n(intrinsic_max, 2, v(14), v(18));
  dmax->type = 18;
  typecast_tree(dmax, false, changed, failed, 0);
  EXPECT_EQ(dmax->left_value(), intrinsic_max);
  EXPECT_EQ(dmax->right_node()->left_node()->left_value(), intrinsic_dble);

  // CMPLX of type 20 over two integers: no integer-to-single conversion, so it fails.
  expression_node* c = expr_make_call_n(intrinsic_cmplx, 2, v(14), v(14));
  ASSERT_EQ(c->type, 20);
  typecast_tree(c, false, changed, failed, 0);
  EXPECT_EQ(failed, 1);
  // Over one complex argument, the argument stays.
  expression_node* z = v(20);
  expression_node* c1 = expr_make_call_n(intrinsic_cmplx, 1, z);
  typecast_tree(c1, false, changed, failed, 0);
  EXPECT_EQ(c1->right_node()->left_node(), z);
  EXPECT_EQ(failed, 0);
}

TEST_F(Typecasting, OperatorRulesOfTheTreeWalk) {
  rebuild(4, 4);
  // A relation of a 4-byte integer and a double: the integer gets DBLE.
  expression_node* rel = op(v(14), op_lt, v(18));
  typecast_tree(rel, false, changed, failed, 0);
  EXPECT_EQ(rel->left_node()->left_value(), intrinsic_dble);
  EXPECT_EQ(rel->right_node()->type_of_operation, op_ref_use);
  // A subscript of type 18 gets INT; one of type 14 stays.
  expression_node* sub = op(v(14, 1), op_subscript, v(18));
  typecast_tree(sub, false, changed, failed, 0);
  EXPECT_EQ(sub->right_node()->left_value(), intrinsic_int);
  expression_node* i = v(14);
  expression_node* sub2 = op(v(14, 1), op_subscript, i);
  typecast_tree(sub2, false, changed, failed, 0);
  EXPECT_EQ(sub2->right_node(), i);
  // A logical exponent becomes the integer of its width; the power takes its base's type.
  expression_node* pw = op(v(18), op_power, v(9));
  typecast_tree(pw, false, changed, failed, 0);
  EXPECT_EQ(pw->type, 18);
  EXPECT_EQ(pw->right_node()->left_value(), intrinsic_int);
  EXPECT_EQ(pw->right_node()->type, 14);
  // Other operators convert their operands to their own type: an assignment its value.
  expression_node* as = op(v(18), op_assign, v(13));
  typecast_tree(as, false, changed, failed, 0);
  EXPECT_EQ(as->right_node()->left_value(), intrinsic_dble);
  // Arithmetic nested below is converted bottom-up.
  expression_node* sum = op(op(v(13), op_add, v(14)), op_add, v(18));
  typecast_tree(sum, false, changed, failed, 0);
  EXPECT_EQ(sum->left_node()->type_of_operation, op_intrinsic_call);
  EXPECT_EQ(sum->left_node()->right_node()->left_node()->left_node()->left_value(), intrinsic_int);
}

TEST_F(Typecasting, SpecificFormOfOneCall) {
  expression_node* m = expr_make_call_n(intrinsic_min, 2, v(14), v(14));
  EXPECT_FALSE(typecast_select_specific(m, 18));
  EXPECT_EQ(m->left_value(), intrinsic_min);
  EXPECT_TRUE(typecast_select_specific(m, 14));
  EXPECT_EQ(m->left_value(), intrinsic_min0);
  EXPECT_EQ(m->type, 14);
  test::expect_internal_error("not an intrinsic function call ", [] {
    expr_operator_tables_init();
    expression_nodes_module_init();
    typecast_select_specific(expr_make_int_constant(1), 14);
  });
  const struct {
    int32_t type, real;
  } reals[] = {{20, 17}, {21, 18}, {22, 19}, {14, 17}};
  for (auto r : reals) EXPECT_EQ(typecast_select_real_type(r.type), r.real);
}

}  // namespace
}  // namespace lor
