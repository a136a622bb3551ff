// Bigops on expressions: the byte size from the switch block's size words, big types, and the
// type letter of an expression without a C type.
#include "messages/bigops.hpp"

#include <gtest/gtest.h>

#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {
namespace {

// Checks the byte size, the big-type test and the type letter that come from an expression's type
// code, on zeroed nodes that carry just an operator and that code. Sizes and bigness also depend
// on words of the global switch_block, so each test resets it before reading and again after
// changing a word.
expression_node typed(int32_t type) {
  expression_node n{};
  n.type_of_operation = 1;
  n.type = type;
  return n;
}

TEST(BigopsOfExpressions, SizesComeFromTheSizeWordOfTheTypeCode) {
  switch_block_reset();
  const struct {
    int32_t type, size;
  } defaults[] = {{12, 1}, {13, 2}, {15, 8}, {17, 4}, {18, 8}, {19, 16}, {14, 4}, {16, 4}, {0, 4}, {26, 4}};
  for (auto d : defaults) {
    const expression_node n = typed(d.type);
    EXPECT_EQ(bigops_type_size(&n), d.size) << d.type;
  }
  // The two words get different values, so each result shows which one was read: code 15 takes
  // type_size_15, code 20 takes integer_size.
  switch_block.type_size_15 = 4;
  switch_block.integer_size = 8;
  const expression_node i8 = typed(15);
  const expression_node other = typed(20);
  EXPECT_EQ(bigops_type_size(&i8), 4);
  EXPECT_EQ(bigops_type_size(&other), 8);
  switch_block_reset();
}

TEST(BigopsOfExpressions, BigTypesAndLetters) {
  switch_block_reset();
  const struct {
    int32_t type;
    bool big;
  } cases[] = {{14, false}, {15, true}, {17, true}, {22, true}, {12, false}, {4, false}, {0, false}, {26, true}};
  for (auto c : cases) EXPECT_EQ(bigops_is_big_type(c.type), c.big) << c.type;
  // Code 26 was big under the reset values although its size there is 4, so its bigness follows
  // pointer_size.
  switch_block.pointer_size = 4;
  EXPECT_FALSE(bigops_is_big_type(26));
  switch_block_reset();

  const struct {
    int32_t type;
    char letter;
  } letters[] = {{17, 'R'}, {21, 'C'}, {13, 'I'}, {9, 'L'}, {5, '?'}};
  for (auto l : letters) {
    const expression_node n = typed(l.type);
    EXPECT_EQ(bigops_type_letter(&n), l.letter) << l.type;
  }
}

}  // namespace
}  // namespace lor
