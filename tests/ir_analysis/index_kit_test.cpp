// Index kit: the DO stack and its visibility, index expressions of references, term chains,
// bound values and extents, and linearized subscript offsets of row- and column-major arrays.
#include "ir_analysis/index_kit.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"

namespace lor {
namespace {

// Checks how loop index expressions are built and how subscripts turn into linear offsets. Before
// each test the fixture resets the module state and builds the same two nested loops, i outside
// and j inside. A test pushes loops on the DO stack, or declares arrays with chosen bounds, and
// then hands expressions to the kit. Results are mostly compared as the prefix text made by show,
// in which operator 11 is add, 12 subtract and 13 multiply.
class IndexKit : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_ir();
    // No TearDown pops the loops that tests leave on the stack, yet each test that pushes expects
    // its first entry at position 1, so the state is reset here.
    index_expressions_reset();
    index_kit_module_init();
    unit = test::build_unit(R"(
      @outer do i = 1, 10
        @inner do j = 1, n
          x = a(i)
        enddo
      enddo
    )");
  }

  // Names for the unit's symbols in printed expressions.
  std::string name_of(int32_t symbol) const {
    for (const auto& [n, s] : unit.variables)
      if (s == symbol) return n;
    // Symbols that known creates are not among the unit's variables, so they print by number.
    return "#" + std::to_string(symbol);
  }
  std::string show(const expression_node* e) const {
    if (e == nullptr) return "nil";
    // A reference keeps its symbol in the right value and a constant its number in the left value,
    // so both must be handled before the general operator case descends into operands.
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return name_of(e->right_value());
    if (op == op_constant) return std::to_string(e->left_value());
    std::string s = "(" + std::to_string(op);
    if (op_has_left(op)) s += " " + show(e->left_node());
    if (op_has_right(op)) s += " " + show(e->right_node());
    return s + ")";
  }

  // A symbol whose value is known.
  static int32_t known(int32_t value) {
    // Bound pairs hold symbol numbers, not values, so even a literal bound such as 10 needs a
    // symbol of its own. Number 0 is left to mean that there is no bound.
    symbol_record* r = sym_new(0, false);
    r->symbol_class = sym_class_constant;
    r->flags |= flag_value_known;
    r->value = value;
    sym_put(r);
    return r->number;
  }
  // An array with the bounds (lower, upper symbols) per dimension.
  int32_t array(const std::string& name, const std::vector<bound_pair>& dims, bool row_major) {
    const int32_t a = test::ir_variable(unit, name, static_cast<int32_t>(dims.size()));
    sym_set_rank(a, static_cast<int32_t>(dims.size()));
    std::vector<bound_pair> copy = dims;
    sym_set_bounds(a, bound_pair_list{static_cast<int32_t>(copy.size()), copy.data()},
                   static_cast<int32_t>(copy.size()));
    if (row_major) {
      symbol_record* r = sym_fetch(a);
      r->flags |= flag_row_major;
      sym_put(r);
    }
    return a;
  }
  // a[s1][s2]...: nested subscripts, the first innermost.
  expression_node* subscripted(int32_t a, const std::vector<std::string>& subs) {
    // For subscripts i, j the root is the node for j, and its left operand is the node for i over
    // the array reference.
    expression_node* e = expr_make_symref(a, op_ref_use);
    for (const std::string& s : subs) e = expr_make_op(e, op_subscript, test::build_expression(unit, s));
    return e;
  }
  block_record* loop(const std::string& tag) { return unit[tag]->block; }
  int32_t push(const std::string& tag, bool hidden = false) {
    return index_kit_push_do(unit[tag]->stmt_expression, loop(tag), hidden);
  }

  test::ir_unit unit;
};

TEST_F(IndexKit, HiddenEntriesAreInvisibleUntilAVisiblePush) {
  const int32_t i = unit.symbol("i");
  const int32_t j = unit.symbol("j");
  EXPECT_EQ(push("outer"), 1);
  // A hidden push returns 0 instead of a position, although the entry does take a place on the
  // stack: the depth becomes 2.
  EXPECT_EQ(push("inner", true), 0);
  EXPECT_EQ(index_kit_depth(), 2);
  EXPECT_EQ(index_kit_find_do(j), nullptr);
  EXPECT_EQ(index_kit_find_do(i), loop("outer"));
  EXPECT_EQ(index_kit_found_position(), 1);
  // Popping keeps the visible depth at most the depth.
  EXPECT_EQ(index_kit_pop_do(), 1);
  EXPECT_EQ(index_kit_pop_do(), 0);
  // Popping an empty stack is harmless and leaves the depth at 0.
  EXPECT_EQ(index_kit_pop_do(), 0);
  EXPECT_EQ(index_kit_find_do(i), nullptr);
  // The word has to be set before the push, because the stack entry takes it over as its
  // initial_word.
  unit["inner"]->stmt_expression->right_node()->scratch0.set_value(77);  // word 0 of the 166 cell
  EXPECT_EQ(push("outer"), 1);
  EXPECT_EQ(push("inner"), 2);
  EXPECT_EQ(index_kit_find_do(j), loop("inner"));
  EXPECT_EQ(index_kit_found_position(), 2);
  EXPECT_EQ(index_kit_entry(2)->initial_word, 77u);
  EXPECT_EQ(index_kit_entry(2)->step_word, 0u);
}

// The loop still takes up a stack position, so pushes and pops stay paired, but its index is
// recorded as 0 and no lookup by symbol matches it.
TEST_F(IndexKit, ARealIndexGivesAnEntryThatIsNeverFound) {
  const int32_t i = unit.symbol("i");
  symbol_record* r = sym_fetch(i);
  r->type = 17;
  sym_put(r);
  EXPECT_EQ(push("outer"), 1);
  EXPECT_EQ(index_kit_entry(1)->index, 0);
  EXPECT_EQ(index_kit_find_do(i), nullptr);
}

TEST_F(IndexKit, ADoVariableThatIsNoDefiningReferenceStops) {
  expression_node* cells = unit["outer"]->stmt_expression;
  test::expect_internal_error_in_ir("DO var not output", [&] {
    cells->left_node()->type_of_operation = op_ref_use;
    index_kit_push_do(cells, loop("outer"), false);
  });
  // Passing the right-hand cell instead of the whole DO expression leaves no variable where one is
  // expected, which is reported with a different message.
  test::expect_internal_error_in_ir("DO variable missing",
                                    [&] { index_kit_push_do(cells->right_node(), loop("outer"), false); });
}

TEST_F(IndexKit, IndexExpressionsCarryTheLevelAtWhichTheyVary) {
  push("outer");
  push("inner");
  Index_Expression* ie = index_kit_index_of_ref(test::build_expression(unit, "j + 2 * i + 5"));
  ASSERT_TRUE(indexexpr_valid(ie));
  EXPECT_EQ(ie->type_of_operation, op_add);
  // A sum carries the deepest level among its operands: j gives 2, 2 * i gives 1 and the constant
  // gives -1, so the whole is 2.
  EXPECT_EQ(ie->scratch0.value(), 2);  // j varies in the inner loop
  Index_Expression* j_part = ie->left_node()->left_node();
  // An index variable on the stack is replaced by a placeholder that names its loop block, not its
  // symbol.
  EXPECT_EQ(j_part->type_of_operation, op_loop_sdi);
  EXPECT_EQ(j_part->left_block(), loop("inner"));
  EXPECT_EQ(j_part->shape, expr_shape_scalar);
  Index_Expression* i_part = ie->left_node()->right_node();
  EXPECT_EQ(i_part->scratch0.value(), 1);
  EXPECT_EQ(ie->right_node()->type_of_operation, op_constant);
  EXPECT_EQ(ie->right_node()->scratch0.value(), -1);
  EXPECT_EQ(ie->right_node()->left_value(), 5);
  // A variable that is no index and has no reference atoms varies at no level.
  Index_Expression* n = index_kit_index_of_ref(test::build_expression(unit, "n"));
  EXPECT_EQ(n->type_of_operation, op_ref_use);
  EXPECT_EQ(n->right_value(), unit.symbol("n"));
  EXPECT_EQ(n->scratch0.value(), -1);

  // The deep copy shares no node.
  Index_Expression* c = index_kit_copy_index_expression(ie);
  ASSERT_NE(c, ie);
  EXPECT_NE(c->left_node(), ie->left_node());
  // Only the nodes are duplicated; the copied placeholder still points to the same loop block.
  EXPECT_EQ(c->left_node()->left_node()->left_block(), loop("inner"));
  EXPECT_EQ(index_kit_copy_index_expression(nullptr), nullptr);
}

TEST_F(IndexKit, TermChainsGrowAtTheEndAndDropTheirFirstEmptyTerm) {
  auto term = [&](int32_t v) { return index_kit_index_of_ref(expr_make_int_constant(v)); };
  // The first argument is the new term and the second the chain it joins, so 1 comes before 2.
  Index_Expression* chain = index_kit_append_term(term(2), term(1));
  Index_Expression* head = chain;
  chain = index_kit_append_term(term(3), chain);
  // Once the chain has a '+' at its head, further terms go in below it, and pointers to the head
  // stay valid.
  ASSERT_EQ(chain, head);
  EXPECT_EQ(show(chain), "(11 1 (11 2 3))");
  // A '+' node whose right is no valid term gives way to its left.
  chain->right_node()->right.clear();
  // The function returns nothing and rewrites the node in place, so chain can still be used
  // afterwards. Here (11 2 nil) becomes 2.
  index_kit_drop_zero_terms(chain);
  EXPECT_EQ(show(chain), "(11 1 2)");
  chain->right.clear();
  index_kit_drop_zero_terms(chain);
  EXPECT_EQ(show(chain), "1");
  Index_Expression* single = term(4);
  index_kit_drop_zero_terms(single);
  EXPECT_EQ(show(single), "4");
}

TEST_F(IndexKit, ExtentsFromIntegerAndExpressionBounds) {
  const int32_t n = unit.symbol("n");
  struct row {
    int32_t lower;  // 0: none (default 1)
    int32_t upper;
    const char* extent;
  };
  // The extent is upper - lower + 1, with constants folded: 3 to n gives n - 2, and -2 to n gives
  // n + 3. An extent of 1 is returned as null, as for 5 to 5. Equal symbolic bounds are not
  // cancelled, so n to n stays (n - n) + 1.
  const std::vector<row> rows = {
      {known(1), known(10), "10"}, {known(0), known(19), "20"},  {0, known(7), "7"},
      {known(5), known(5), "nil"}, {known(1), n, "n"},           {known(3), n, "(12 n 2)"},
      {known(-2), n, "(11 n 3)"},  {n, known(9), "(12 10 n)"},   {n, n, "(11 (12 n n) 1)"},
  };
  for (const row& r : rows) EXPECT_EQ(show(index_kit_dimension_extent(bound_pair{r.lower, r.upper})), r.extent);
  // Null has two meanings, extent 1 and no usable upper bound; only the failure flag tells them
  // apart.
  EXPECT_FALSE(index_kit_failed());
  EXPECT_EQ(index_kit_dimension_extent(bound_pair{known(1), 0}), nullptr);
  EXPECT_TRUE(index_kit_failed());
  // A lower bound of 0 gives null because there is nothing to subtract, while a missing one gives
  // the default 1.
  EXPECT_EQ(index_kit_lower_bound_expr(bound_pair{known(0), 0}), nullptr);
  EXPECT_EQ(show(index_kit_lower_bound_expr(bound_pair{0, 0})), "1");
  EXPECT_EQ(show(index_kit_lower_bound_expr(bound_pair{n, 0})), "n");
  int32_t value = 0;
  expression_node* e = nullptr;
  EXPECT_FALSE(index_kit_bound_value(0, value, e, false));
}

TEST_F(IndexKit, LinearizedOffsetsOfRowAndColumnMajorArrays) {
  const int32_t n = unit.symbol("n");
  // int c[10][20]: c[i][j] is j + 20 * i.
  const int32_t c = array("c", {{known(0), known(9)}, {known(0), known(19)}}, true);
  // The last subscript varies fastest: c[2][3] gives 3 + 20 * 2 = 43.
  EXPECT_EQ(show(index_kit_linear_offset(subscripted(c, {"i", "j"}), c)), "(11 j (13 20 i))");
  // f(1:10, 1:20): f(i, j) is i + 10 * (j - 1).
  const int32_t f = array("f", {{known(1), known(10)}, {known(1), known(20)}}, false);
  // The first subscript is not reduced by its lower bound, so f(1, 1) gives 1, not 0, and f(2, 3)
  // gives 2 + 10 * 2 = 22.
  EXPECT_EQ(show(index_kit_linear_offset(subscripted(f, {"i", "j"}), f)), "(11 i (13 10 (12 j 1)))");
  // Three dimensions with a symbolic extent.
  const int32_t g = array("g", {{0, n}, {0, known(4)}, {0, known(3)}}, false);
  // The factors are nested: i + n * ((j - 1) + 4 * (k - 1)). The extent of the last dimension, 3,
  // is not needed.
  EXPECT_EQ(show(index_kit_linear_offset(subscripted(g, {"i", "j", "k"}), g)),
            "(11 i (13 n (11 (12 j 1) (13 4 (12 k 1)))))");
  // A dimension of extent 1 contributes no multiplication.
  const int32_t h = array("h", {{known(1), known(1)}, {known(1), known(5)}}, false);
  EXPECT_EQ(show(index_kit_linear_offset(subscripted(h, {"i", "j"}), h)), "(11 i (12 j 1))");
  // A dimension without an upper bound that the offset needs gives the operator-241 node.
  const int32_t u = array("u", {{known(1), 0}, {known(1), known(5)}}, false);
  expression_node* failed = index_kit_linear_offset(subscripted(u, {"i", "j"}), u);
  // Failure comes back as a real node, so a null test does not detect it; the operator or the
  // failure flag does.
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->type_of_operation, op_unused);
  EXPECT_TRUE(index_kit_failed());
}

TEST_F(IndexKit, SubscriptLevelsOfAnExpandedArray) {
  const int32_t b = array("b", {{0, known(4)}, {0, known(4)}}, false);
  const int32_t e = array("e", {{0, known(4)}, {0, known(4)}, {0, known(4)}}, false);
  symbol_record* r = sym_fetch(e);
  r->flags |= flag_expansion;
  r->origin = b;
  sym_put(r);
  // Starting from -1, which is no possible count, shows that both results are really written, even
  // when one is 0.
  int32_t own = -1, added = -1;
  index_kit_subscript_dims(subscripted(e, {"i", "j", "k"}), e, own, added);
  // The array e has three subscripts and its origin b has rank 2, so two levels belong to the
  // original array and one was added by the expansion.
  EXPECT_EQ(own, 2);
  EXPECT_EQ(added, 1);
  index_kit_subscript_dims(subscripted(b, {"i", "j"}), b, own, added);
  EXPECT_EQ(own, 2);
  EXPECT_EQ(added, 0);
  // The same scalar passes as a definition and fails as a use, and an array fails even as a
  // definition.
  EXPECT_TRUE(index_kit_is_int_scalar_ref(expr_make_symref(unit.symbol("x"), op_ref_def)));
  EXPECT_FALSE(index_kit_is_int_scalar_ref(expr_make_symref(unit.symbol("x"), op_ref_use)));
  EXPECT_FALSE(index_kit_is_int_scalar_ref(expr_make_symref(b, op_ref_def)));
}

TEST_F(IndexKit, LevelActivityFollowsTheConstructionsTables) {
  const int32_t x = unit.symbol("x");
  index_kit_level_tables& t = index_kit_tables();
  EXPECT_FALSE(index_kit_level_active(x));  // no current level
  t.current_level = 1;
  t.current_bit = 3;
  // Bit 3 of the mask is 0x8. A symbol is active when the current bit is set for the current level
  // and that level's list names the symbol; i is missing from the list.
  t.level_bits = {{1, 0x8}};
  t.level_lists = {{1, {{x, 3}}}};
  EXPECT_TRUE(index_kit_level_active(x));
  EXPECT_FALSE(index_kit_level_active(unit.symbol("i")));
  // With the mask cleared, x is inactive although the list still names it.
  t.level_bits[1] = 0;
  EXPECT_FALSE(index_kit_level_active(x));
  // This switch overrides both tables, so even the unlisted i counts as active until the module is
  // initialized again.
  t.all_levels = true;
  EXPECT_TRUE(index_kit_level_active(unit.symbol("i")));
  index_kit_module_init();
  EXPECT_FALSE(index_kit_level_active(x));
}

}  // namespace
}  // namespace lor
