// Truth of values under the target's models, and the patterns of .TRUE. and .FALSE.
#include "ir/logical_model.hpp"

#include <gtest/gtest.h>

#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "ir/expression_nodes.hpp"
#include "symtab_fixture.hpp"

namespace lor {
namespace {

// Checks both directions between numbers and logical values: reading a value as true or false
// under the model in switch_block, and producing the value and type that stand for .TRUE. and
// .FALSE. under the true and false forms. The last test carries the produced values into constant
// expression nodes. The options are global, so the fixture resets them before and after each test
// and the bodies change them step by step.
class LogicalModel : public ::testing::Test {
 protected:
  void SetUp() override {
    switch_block_reset();
    type_options_module_init();
    type_options_set_from_sizes();
  }
  // The tests leave models and forms set; without this reset they would carry over into whatever
  // test runs next.
  void TearDown() override { switch_block_reset(); }
};

// The type matters as much as the value. Under model 7 the value 1 is true for type 7 but false
// for type 8, where 0x100 is true, and type 9 needs 0x1000000. A type the model does not cover, or
// a model outside the known ones such as 9 or -1, gives truth_undecided, not false.
TEST_F(LogicalModel, TruthByModel) {
  struct {
    int32_t model, value, type, truth;
  } cases[] = {
      {1, 5, 14, truth_true},        {1, 0, 14, truth_false},       {1, 1, 9, truth_undecided},
      {0, 3, 17, truth_true},        {0, 0, 4, truth_false},        {2, 2, 9, truth_true},
      {2, 2, 14, truth_undecided},   {3, 0, 12, truth_false},       {3, 1, 7, truth_true},
      {4, 2, 9, truth_false},        {4, 3, 9, truth_true},         {5, -1, 14, truth_true},
      {5, 4, 8, truth_false},        {6, -1, 9, truth_true},        {6, 1, 9, truth_false},
      {7, 0x100, 8, truth_true},     {7, 1, 8, truth_false},        {7, 1, 7, truth_true},
      {7, 0x1000000, 9, truth_true}, {7, 5, 6, truth_undecided},    {7, 5, 10, truth_undecided},
      {8, 0x1000000, 9, truth_true}, {8, 0, 9, truth_false},        {8, 0x100, 8, truth_true},
      {8, 1, 7, truth_true},         {8, 1, 6, truth_undecided},    {8, 1, 10, truth_undecided},
      {9, 1, 14, truth_undecided},   {-1, 1, 14, truth_undecided},
  };
  for (auto c : cases) {
    switch_block.logical_model = c.model;
    EXPECT_EQ(logical_truth_of_value(c.value, c.type), c.truth) << c.model << " " << c.value << " " << c.type;
  }
  // The model is still -1 from the last row, so these two answers do not need a valid model.
  EXPECT_EQ(logical_bit_of_value(0x1000000, 14), 0);
  EXPECT_EQ(logical_bit_of_value(1, 15), 2);
}

// The arguments are form and size. Form 2 sets all bits of the size: 255, 65535, then -1. Form 3
// sets the lowest bit of the top byte: 1, 256 (0x100), 16777216 (0x1000000). Other sizes fall back
// to a fixed entry: form 2 with size 3 gives 65535, as size 2 does.
TEST_F(LogicalModel, TrueAndFalsePatterns) {
  struct {
    int32_t model, size, value;
  } cases[] = {{0, 2, 1}, {1, 8, 1},    {2, 1, 255},      {2, 2, 65535}, {2, 4, -1}, {2, 8, -1},
               {2, 3, 65535}, {3, 1, 1}, {3, 2, 256}, {3, 4, 16777216}, {3, 8, -1}, {3, 0, 16777216}};
  for (auto c : cases) {
    int32_t value = 0;
    EXPECT_TRUE(logical_true_pattern(c.model, c.size, value));
    EXPECT_EQ(value, c.value) << c.model << " " << c.size;
  }
  // The 7 shows that a refused form leaves the output untouched.
  int32_t value = 7;
  EXPECT_FALSE(logical_true_pattern(4, 4, value));
  EXPECT_EQ(value, 7);

  int32_t type = 0;
  ASSERT_TRUE(logical_true_value(value, type));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(type, 14);
  switch_block.true_value_form = 2;
  ASSERT_TRUE(logical_true_value(value, type));
  EXPECT_EQ(type, 9);
  // Form 4 has no true value, yet the false value is still found, because it depends on a switch
  // of its own.
  switch_block.true_value_form = 4;
  EXPECT_FALSE(logical_true_value(value, type));
  ASSERT_TRUE(logical_false_value(value, type));
  EXPECT_EQ(value, 0);
  EXPECT_EQ(type, 14);
  switch_block.false_value_form = 1;
  ASSERT_TRUE(logical_false_value(value, type));
  EXPECT_EQ(type, 9);
  switch_block.false_value_form = 2;
  EXPECT_FALSE(logical_false_value(value, type));
}

TEST_F(LogicalModel, ConstantNodesOfTheTrueAndFalseValues) {
  // The fixture sets up options only; building nodes also needs the symbol table and the node
  // module started.
  test::start_symbol_table();
  expression_nodes_module_init();
  type_options_set_from_sizes();
  switch_block.true_value_form = 3;
  switch_block.false_value_form = 1;
  const expression_node* t = logical_make_true();
  EXPECT_EQ(t->type_of_operation, op_constant);
  EXPECT_EQ(t->left_value(), 16777216);  // option 70 not given: the other-size column
  EXPECT_EQ(t->type, 9);
  // False is 0 in either accepted form; false form 1 shows only in the type, 9 instead of 14.
  const expression_node* f = logical_make_false();
  EXPECT_EQ(f->left_value(), 0);
  EXPECT_EQ(f->type, 9);
}

}  // namespace
}  // namespace lor
