// Terms and factors of reduction right-hand sides: the band found and cut out, the term list,
// and the sums and products rebuilt from the pieces; then the rewrite of each class of reduction
// and recurrence region (on IR-built loops and through unit finishing), the regions it leaves
// alone, and its stops.
#include "ir/type_codes.hpp"
#include "restructure/modrecurhelp.hpp"
#include "restructure/modrecur.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"
#include "support/region_fixture.hpp"
#include "messages/notation.hpp"
#include "restructure/unitfinish.hpp"

namespace lor::test {
namespace {

// The first node of the tree that is the named reference or subscript.
expression_node* modrecur_find_band(expression_node* tree, int32_t symbol, int32_t op) {
  // The walk uses its own stack, so a very deep tree costs heap rather than call depth; the test
  // with a hundred thousand terms searches such a tree through here.
  std::vector<expression_node*> stack{tree};
  while (!stack.empty()) {
    expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    // A scalar reference must name the symbol itself. For another operation, such as a subscript,
    // it is enough that the symbol occurs somewhere inside the node, so a(y) would match a search
    // for y just as y(i - 1) does. Test texts must therefore not put such a subscript ahead of the
    // wanted one.
    if (n->type_of_operation == op && (op != op_ref_use || n->right_value() == symbol)) {
      if (op == op_ref_use || expr_references_symbol(symbol, n)) return n;
    }
    // The right operand goes on first so that the left one is popped first. This makes "first
    // node" mean the leftmost one in preorder.
    if (op_has_right(n->type_of_operation)) stack.push_back(n->right_node());
    if (op_has_left(n->type_of_operation)) stack.push_back(n->left_node());
  }
  return nullptr;
}

// Flattens the linked term table into plain vectors, so that a whole decomposition can be compared
// with a table row in two checks. Entry k of both vectors belongs to the same term.
struct modrecur_term_view {
  std::vector<bool> negated;     // per listed term
  std::vector<int32_t> factors;  // factor count per listed term
};

// Chains are table indices linked through next, and index 0 ends a chain. An empty chain therefore
// has length 0 without a table access.
int32_t modrecur_chain_length(int32_t first) {
  int32_t n = 0;
  for (int32_t k = first; k != 0; k = modrecurhelp_factor_at(k).next) ++n;
  return n;
}

modrecur_term_view modrecur_view(int32_t first) {
  modrecur_term_view v;
  for (int32_t k = first; k != 0; k = modrecurhelp_term_at(k).next) {
    v.negated.push_back(modrecurhelp_term_at(k).negated);
    v.factors.push_back(modrecur_chain_length(modrecurhelp_term_at(k).first_factor));
  }
  return v;
}

// The unit gives the names used by the expressions a typed home: s, c and x appear as scalars, a,
// b and y as arrays. The IR has to be started before the unit is built, and the term and factor
// tables are initialised last.
class modrecur_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
    unit_ = build_unit("x = s + a(i) + b(i) + c + y(i)\n");
    modrecurhelp_module_init();
  }
  ir_unit unit_;
};

// One right-hand side with the expected outcome of splitting it. The terms without the band are
// listed and described by negated and factors; the band's own term is kept apart and is described
// by band_term_factors alone.
struct decomposition_case {
  const char* rhs;
  int32_t class_code;
  const char* band;  // "s" or "y" (the subscript y(...)), "" none
  std::vector<bool> negated;
  std::vector<int32_t> factors;
  // Counts what is left in the band's term beside the band: 0 for s + a(i), where s stands alone,
  // and 1 for y(i - 1) * c + b(i), where c remains.
  int32_t band_term_factors;  // -1: no band found
  const char* rebuilt;        // the sum of the listed terms
};

// Signs are folded into the terms: in -(s) + a(i) - -b(i) the two minus signs before b(i) cancel,
// so both listed terms are positive and the rebuilt sum is a(i) + b(i). In s * a(i) the single
// term holds the band, so nothing is listed and the rebuilt text is empty.
const decomposition_case decomposition_cases[] = {
    {"s + a(i)", 11, "s", {false}, {1}, 0, "a(i)"},
    {"a(i) * b(i)", 11, "", {false}, {2}, -1, "a(i) * b(i)"},
    {"s - a(i) - b(i)", 11, "s", {true, true}, {1, 1}, 0, "-a(i) - b(i)"},
    {"s * a(i)", 12, "s", {}, {}, 1, ""},
    {"s + 2 * a(i)", 11, "s", {false}, {2}, 0, "2 * a(i)"},
    {"-(s) + a(i) - -b(i)", 11, "s", {false, false}, {1, 1}, 0, "a(i) + b(i)"},
    {"s .OR. (a(i) > 0)", 15, "s", {false}, {1}, 0, "a(i) > 0"},
    {"y(i - 1) * c + b(i)", 66, "y", {false}, {1}, 1, "b(i)"},
};

TEST_F(modrecur_test, RightHandSidesSplitIntoTermsAndTheBand) {
  for (const decomposition_case& c : decomposition_cases) {
    SCOPED_TRACE(c.rhs);
    // The tables are shared by all decompositions, so they are emptied before each row; terms of
    // the previous row must not mix with the new ones.
    modrecurhelp_reset_tables();
    expression_node* rhs = build_expression(unit_, c.rhs);
    fullmake_item_list d;
    d.class_code = c.class_code;
    const std::string band = c.band;
    // A row without a band leaves the descriptor with no entry filled in, and the whole right-hand
    // side is then expected in the listed terms.
    if (!band.empty()) {
      d.count = 1;
      // The last argument is the operation to search for: one value for the scalar reference s,
      // the other for the subscript y(...). The pointer must come from this very tree, because the
      // band is recognised as a node and not by its text.
      d.bands[0].band = modrecur_find_band(rhs, unit_.symbol(band), band == "s" ? 1 : 54);
      ASSERT_NE(d.bands[0].band, nullptr);
    }
    const int32_t first = modrecurhelp_decompose(rhs, &d, c.class_code);
    const modrecur_term_view v = modrecur_view(first);
    EXPECT_EQ(v.negated, c.negated);
    EXPECT_EQ(v.factors, c.factors);
    if (c.band_term_factors < 0) {
      // Index 0 is never a real entry, so a term_index of 0 says that no band was found.
      EXPECT_EQ(d.bands[0].term_index, 0);
    } else {
      ASSERT_NE(d.bands[0].term_index, 0);
      EXPECT_NE(d.bands[0].factor_index, 0);
      // The chain of the band's term does not contain the band; that factor is reachable through
      // factor_index instead.
      EXPECT_EQ(modrecur_chain_length(modrecurhelp_term_at(d.bands[0].term_index).first_factor), c.band_term_factors);
    }
    const std::string rebuilt = c.rebuilt;
    expression_node* sum = modrecurhelp_sum(first);
    // An empty list has no sum, and the result is a null pointer, not a constant zero. Callers
    // have to handle that case themselves.
    if (rebuilt.empty()) {
      EXPECT_EQ(sum, nullptr);
    } else {
      ASSERT_NE(sum, nullptr);
      // expr_match returns 0 for equal trees, so the comparison is by structure and does not
      // depend on node identity.
      EXPECT_EQ(expr_match(sum, build_expression(unit_, rebuilt), false, false, false, false, true, false), 0);
    }
  }
}

TEST_F(modrecur_test, TheBandIsCutOutExceptForRecurrences) {
  expression_node* product = build_expression(unit_, "a(i) * s");
  fullmake_item_list d;
  d.count = 1;
  d.bands[0].band = product->right_node();
  modrecurhelp_decompose(product, &d, 12);
  // For a reduction class the parent's link to the band is set to null. The band node itself lives
  // on through the descriptor, but the old tree now has a hole and must not be used as a complete
  // expression.
  EXPECT_EQ(product->right_node(), nullptr);

  modrecurhelp_reset_tables();
  expression_node* recurrence = build_expression(unit_, "c * y(i - 1)");
  d.bands[0].band = recurrence->right_node();
  // The same shape under a recurrence class keeps its link, since the recurrence call still passes
  // the band x(i - 1) or y(i - 1) as an argument.
  modrecurhelp_decompose(recurrence, &d, 70);
  EXPECT_EQ(recurrence->right_node(), d.bands[0].band);
}

// The tree is (s * a(i)) / c, with the band below the division. Once s is taken out, the divisor
// must stay with the remaining factor, giving a(i) / c. The returned list is 0 because the only
// term is the band's.
TEST_F(modrecur_test, ADivisionOverTheBandDividesItsOtherFactors) {
  expression_node* rhs = build_expression(unit_, "s * a(i) / c");
  fullmake_item_list d;
  d.count = 1;
  d.bands[0].band = modrecur_find_band(rhs, unit_.symbol("s"), 1);
  EXPECT_EQ(modrecurhelp_decompose(rhs, &d, 12), 0);
  const int32_t band_term = d.bands[0].term_index;
  ASSERT_NE(band_term, 0);
  expression_node* p = modrecurhelp_product(modrecurhelp_term_at(band_term).first_factor);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(expr_match(p, build_expression(unit_, "a(i) / c"), false, false, false, false, true, false), 0);
}

TEST_F(modrecur_test, FactorChainsLinkAndCopy) {
  // With a null descriptor no band is looked for, and both products become ordinary listed terms.
  modrecurhelp_decompose(build_expression(unit_, "a(i) * b(i) + c * x"), nullptr, 11);
  // Terms 1 and 2 hold factors 1-2 and 3-4.
  const int32_t one = modrecurhelp_term_at(1).first_factor;
  const int32_t two = modrecurhelp_term_at(2).first_factor;
  // Linking onto an empty chain returns the second chain unchanged. Linking two real chains keeps
  // the head of the first and hangs the second at its end, so 2 + 2 factors give a chain of 4 that
  // still starts at one.
  EXPECT_EQ(modrecurhelp_link_factors(0, two), two);
  EXPECT_EQ(modrecurhelp_link_factors(one, two), one);
  // After the link, chain one runs on into the factors of two. Index two still points into the
  // middle of it, so the two chains are no longer independent.
  EXPECT_EQ(modrecur_chain_length(one), 4);
  const int32_t copy = modrecurhelp_copy_factors(one);
  EXPECT_EQ(modrecur_chain_length(copy), 4);
  // The copy has its own expression nodes. A shared node would sit under two parents once both
  // chains were built into products.
  EXPECT_NE(modrecurhelp_factor_at(copy).expr, modrecurhelp_factor_at(one).expr);
  EXPECT_EQ(modrecurhelp_copy_factors(0), 0);
}

TEST_F(modrecur_test, TermsAndFactorsOnTheirOwn) {
  // modrecurhelp_terms and modrecurhelp_factors take no class code, so the operators they split at
  // have to be chosen by an earlier decomposition. The test relies on that choice surviving the
  // table reset that follows.
  modrecurhelp_decompose(build_expression(unit_, "c"), nullptr, 11);  // the arithmetic family
  modrecurhelp_reset_tables();
  // The last argument starts the walk in a negated context, as if the expression stood behind a
  // minus sign: -(a(i) - b(i)) gives a negated a(i) and a positive b(i).
  const modrecur_term_view v = modrecur_view(modrecurhelp_terms(build_expression(unit_, "a(i) - b(i)"), nullptr, true));
  EXPECT_EQ(v.negated, (std::vector<bool>{true, false}));

  expression_node* term = build_expression(unit_, "-a(i) * s * b(i)");
  fullmake_item_list d;
  d.count = 1;
  d.bands[0].band = modrecur_find_band(term, unit_.symbol("s"), 1);
  // The minus sign is counted in negations instead of becoming a factor, the band is reported by
  // its entry and factor index, and the two remaining factors a(i) and b(i) form the others chain.
  const modrecurhelp_split split = modrecurhelp_factors(term, &d);
  EXPECT_EQ(split.band_entry, 0);
  EXPECT_EQ(split.band_factor, d.bands[0].factor_index);
  EXPECT_EQ(modrecur_chain_length(split.others), 2);
  EXPECT_EQ(split.negations, 1);
  EXPECT_EQ(split.rest, 0);
}

// The parsed sum leans to one side with a depth of about 100000 nodes, so one recursive call per
// level could exhaust the stack. Splitting, rebuilding and searching must all work iteratively on
// such input.
TEST_F(modrecur_test, AHundredThousandTermSumNeedsNoDeepStack) {
  std::string text = "s";
  for (int32_t k = 0; k < 100000; ++k) text += " + c";
  expression_node* rhs = build_expression(unit_, text);
  const int32_t first = modrecurhelp_decompose(rhs, nullptr, 11);
  int32_t n = 0;
  for (int32_t k = first; k != 0; k = modrecurhelp_term_at(k).next) ++n;
  // Without a descriptor s counts as an ordinary term, hence 100000 times c plus one.
  EXPECT_EQ(n, 100001);
  EXPECT_NE(modrecurhelp_sum(first), nullptr);

  // The same sum as a factor around the band.
  modrecurhelp_reset_tables();
  expression_node* product = build_expression(unit_, "c * (" + text + ")");
  fullmake_item_list d;
  d.count = 1;
  d.bands[0].band = modrecur_find_band(product, unit_.symbol("s"), 1);
  const int32_t listed = modrecurhelp_decompose(product, &d, 11);
  ASSERT_NE(listed, 0);
  // The listed term is c times what stays of the sum, which is 2 factors: the 100000 remaining
  // terms are kept together as one factor and are not multiplied out. The band's term holds c
  // alone.
  EXPECT_EQ(modrecur_chain_length(modrecurhelp_term_at(listed).first_factor), 2);
  EXPECT_EQ(modrecur_chain_length(modrecurhelp_term_at(d.bands[0].term_index).first_factor), 1);
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

// A DO-reduction loop over one statement, rewritten.
class modrecur_rewrite_test : public ::testing::Test {
 protected:
  // The module is initialised after the IR has been started. The table test below restarts
  // messages and IR for each row but does not repeat this initialisation.
  void SetUp() override {
    start_messages();
    start_ir();
    modrecur_module_init();
  }
  // The statement tagged @s inside the loop tagged @d, with the band s.
  void rewrite(const std::string& text, int32_t class_code) {
    builder_options o;
    o.loop_block_kind = block_kind_reduction;
    unit_ = build_unit(text, o);
    desc_.class_code = class_code;
    desc_.count = 1;
    desc_.bands[0].band = modrecur_find_band(unit_["s"]->stmt_expression->right_node(), unit_.symbol("s"), 1);
    // A fatal assertion in a helper leaves only the helper. The rewrite is then skipped, but the
    // calling test goes on with its own checks.
    ASSERT_NE(desc_.bands[0].band, nullptr);
    region_.new_block = unit_.loops["d"];
    region_.kind = block_kind_reduction;
    // The region keeps a raw pointer to the descriptor, so both are fixture members and live
    // equally long.
    region_.item_list = &desc_;
    modrecur_rewrite(&region_);
  }
  ir_unit unit_;
  fullmake_item_list desc_;
  fullmake_region_record region_;
};

// Arguments hang on a chain of list cells: the left link of a cell is the argument and the right
// link leads to the next cell. A mask is a cell like the others and is counted.
int32_t modrecur_args(const expression_node* call) {
  int32_t n = 0;
  for (const expression_node* c = call->right_node(); c != nullptr; c = c->right_node()) ++n;
  return n;
}

// Subscripts take their array's type, as the front end types them.
void modrecur_type_subscripts(expression_node* tree) {
  std::vector<expression_node*> stack{tree};
  while (!stack.empty()) {
    expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    if (op_has_left(n->type_of_operation)) stack.push_back(n->left_node());
    if (op_has_right(n->type_of_operation)) stack.push_back(n->right_node());
    // Only subscripts still without a type are filled in, so a type that is already set is kept.
    // The rewrite compares operand types when it chooses a call, and an untyped subscript would
    // spoil that choice.
    if (n->type_of_operation == op_subscript && n->type == type_none &&
        n->left_node() != nullptr) n->type = n->left_node()->type;
  }
}

// The operator table decides whether the reduction node carries its operand on the right or on the
// left, so the test asks the table and works with both layouts.
const expression_node* modrecur_reduce_operand(const expression_node* reduce) {
  return op_has_right(reduce->type_of_operation) ? reduce->right_node() : reduce->left_node();
}

struct rewrite_case {
  const char* name;
  const char* text;
  int32_t class_code;
  int32_t outer_op;     // s op X
  bool invariant_factor;  // X is k * REDUCE
  int32_t code;
  // Includes the mask: a(i) under a mask makes 2 arguments.
  int32_t args;
  bool masked;
};

// Two rows differ in a declaration alone. s + a(i) * b(i) becomes call 174 with a(i) and b(i) as
// separate arguments, but once a is declared real the operand types no longer agree and the
// product goes as a single argument into call 638. In the row with all terms negated, both minus
// signs move out in front of the reduction, which shows in the different outer operator.
const rewrite_case rewrite_cases[] = {
    {"dot product", "@d do i = 1, n\n@s s = s + a(i) * b(i)\nenddo\n", 11, 11, false, 174, 2, false},
    {"an invariant factor", "@d do i = 1, n\n@s s = s + 2 * a(i)\nenddo\n", 11, 11, true, 638, 1, false},
    {"a factor 1 is dropped", "@d do i = 1, n\n@s s = s + 1 * a(i)\nenddo\n", 11, 11, false, 638, 1, false},
    {"all terms negated", "@d do i = 1, n\n@s s = s - a(i) - b(i)\nenddo\n", 11, 12, false, 638, 1, false},
    {"a mismatched type", "real a(*)\n@d do i = 1, n\n@s s = s + a(i) * b(i)\nenddo\n", 11, 11, false, 638, 1, false},
    {"a mask from an IF", "@d do i = 1, n\nif (m(i) > 0) s = s + a(i)\nenddo\n", 11, 11, false, 638, 2, true},
    {"a product", "@d do i = 1, n\n@s s = s * a(i)\nenddo\n", 12, 13, false, 520, 1, false},
};

TEST_F(modrecur_rewrite_test, ReductionStatementsBecomeReduceCalls) {
  for (const rewrite_case& c : rewrite_cases) {
    SCOPED_TRACE(c.name);
    start_messages();
    start_ir();
    std::string text = c.text;
    // The masked case tags the assignment inside the IF.
    const std::string::size_type at = text.find("if (m(i) > 0) s =");
    // The 14 characters replaced are the IF with its condition and the blank behind it. The tag
    // lands on the IF statement, and the step through its first flow successor below reaches the
    // assignment.
    if (at != std::string::npos) text.replace(at, 14, "@s if (m(i) > 0) ");
    builder_options o;
    o.loop_block_kind = block_kind_reduction;
    unit_ = build_unit(text, o);
    statement_record* s = unit_["s"];
    // The assignment is fetched before the rewrite, while the IF is still there to lead to it. The
    // same statement record is checked afterwards, so the rewrite must change it in place.
    if (s->type_of_statement == stmt_kind_logical_if) s = s->flow_succs[0];
    // Descriptor and region start afresh for each row; band pointers and indices left from the
    // previous row would refer to an IR that no longer exists.
    desc_ = fullmake_item_list{};
    desc_.class_code = c.class_code;
    desc_.count = 1;
    desc_.bands[0].band = modrecur_find_band(s->stmt_expression->right_node(), unit_.symbol("s"), 1);
    // Must come before the rewrite, because the choice between the calls in the table depends on
    // the operand types.
    modrecur_type_subscripts(s->stmt_expression);
    region_ = fullmake_region_record{};
    region_.new_block = unit_.loops["d"];
    region_.item_list = &desc_;
    modrecur_rewrite(&region_);
    EXPECT_IR_CONSISTENT();
    const expression_node* rhs = s->stmt_expression->right_node();
    ASSERT_EQ(rhs->type_of_operation, c.outer_op);
    EXPECT_EQ(rhs->left_node()->type_of_operation, op_ref_use);
    const expression_node* x = rhs->right_node();
    // The invariant factor stands to the left of the reduction, outside it, as in s + 2 *
    // REDUCE(...). Step over it to reach the reduction node.
    if (c.invariant_factor) {
      ASSERT_EQ(x->type_of_operation, op_multiply);
      x = x->right_node();
    }
    ASSERT_EQ(x->type_of_operation, op_reduction);
    const expression_node* call = modrecur_reduce_operand(x);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->left_value(), c.code);
    EXPECT_EQ(modrecur_args(call), c.args);
    if (c.masked) {
      const expression_node* last = call->right_node();
      while (last->right_node() != nullptr) last = last->right_node();
      // The mask is the last argument, wrapped in its own node so that it can be told from a
      // value.
      EXPECT_EQ(last->left_node()->type_of_operation, op_mask_item);
      // With its condition moved into the call the IF has been removed, so the assignment now
      // follows the loop header directly.
      EXPECT_EQ(s->lexical_pred->type_of_statement, stmt_kind_do_reduction);
    }
    EXPECT_EQ(unit_.loops["d"]->block_kind, block_kind_reduction);
    EXPECT_EQ(unit_.loops["d"]->block_first->type_of_statement, stmt_kind_do_reduction);
    EXPECT_EQ(unit_.loops["d"]->block_last->type_of_statement, stmt_kind_end_do_reduction);
  }
}

// Pins the limit from both sides: a nest of 25 loops is rewritten, one of 26 ends with an internal
// error.
TEST_F(modrecur_rewrite_test, TwentySixNestedReductionLoopsStopTheRun) {
  for (int32_t depth : {25, 26}) {
    SCOPED_TRACE(depth);
    std::string text;
    // Only the outermost loop, with index i0, carries the tag, so the region's block holds the
    // complete nest.
    for (int32_t k = 0; k < depth; ++k) text += (k == 0 ? "@d do i" : "do j") + std::to_string(k) + " = 1, n\n";
    text += "@s s = s + a(i0)\n";
    for (int32_t k = 0; k < depth; ++k) text += "enddo\n";
    if (depth == 25) {
      rewrite(text, 11);
      EXPECT_EQ(unit_.loops["d"]->block_first->type_of_statement, stmt_kind_do_reduction);
    } else {
      // The report shows the text's first 30 characters.
      expect_internal_error_in_ir("MODRECUR-too many nested loops", [&] { rewrite(text, 11); });
    }
  }
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

// The rewritten statement as text: names for symbols, infix for the arithmetic and logical
// operators (nested ones parenthesised), "#code(...)" for intrinsic calls, "REDUCE(...)" for
// reduction nodes and "MASK=" for the mask argument; any other node as "(op ...)".
std::string modrecur_text(const expression_node* e, const ir_unit& unit, bool nested = false) {
  // The nested flag asks for parentheses around a binary operation, which makes the tree's shape
  // visible in the text: s + ((c * 2) * REDUCE(...)) differs from a version grouped in another
  // way. The outermost operation is printed without them.
  if (e == nullptr) return "nil";
  const int32_t op = e->type_of_operation;
  // Looks the symbol number up among the unit's variables. A symbol that the unit does not list is
  // printed as its number behind "#", so an unexpected one shows up in the failed comparison
  // instead of being lost.
  auto name = [&](int32_t symbol) {
    for (const auto& [n, s] : unit.variables)
      if (s == symbol) return n;
    return "#" + std::to_string(symbol);
  };
  auto list = [&](const expression_node* cell) {
    std::string out;
    // Stops at the first node that is not a list cell, so a malformed tail is left out of the
    // text.
    for (; cell != nullptr && cell->type_of_operation == op_list; cell = cell->right_node())
      out += (out.empty() ? "" : ", ") + modrecur_text(cell->left_node(), unit);
    return out;
  };
  auto binary = [&](const char* text) {
    const std::string s = modrecur_text(e->left_node(), unit, true) + text + modrecur_text(e->right_node(), unit, true);
    return nested ? "(" + s + ")" : s;
  };
  switch (op) {
    case op_ref_use: case op_ref_def: return name(e->right_value());
    case op_constant: return std::to_string(e->left.value());
    case op_negate: return "-" + modrecur_text(e->right_node(), unit, true);
    case op_add: return binary(" + ");
    case op_subtract: return binary(" - ");
    case op_multiply: return binary(" * ");
    case op_divide: return binary(" / ");
    case op_lt: return binary(" < ");
    case op_gt: return binary(" > ");
    case op_and: return binary(" .AND. ");
    case op_or: return binary(" .OR. ");
    case op_not: return ".NOT. " + modrecur_text(e->right_node(), unit, true);
    // A subscript may hold a list of index expressions or one expression directly; both are
    // printed alike.
    case op_subscript: return modrecur_text(e->left_node(), unit) + "(" +
                    (e->right_node() != nullptr && e->right_node()->type_of_operation == op_list
                         ? list(e->right_node())
                         : modrecur_text(e->right_node(), unit)) +
                    ")";
    case op_paren: return "(" + modrecur_text(e->right_node(), unit) + ")";
    case op_intrinsic_call: return "#" + std::to_string(e->left_value()) + "(" + list(e->right_node()) + ")";
    case op_mask_item: return "MASK=" + modrecur_text(e->right_node(), unit);
    case op_reduction:
      return "REDUCE(" + modrecur_text(op_has_right(op_reduction) ? e->right_node() : e->left_node(), unit) + ")";
    case op_assign: return modrecur_text(e->left_node(), unit) + " = " + modrecur_text(e->right_node(), unit);
    default: break;
  }
  // Unknown operations are printed with their number and the operands that the operator table
  // grants them, so reading a link that the node does not have is avoided.
  std::string out = "(" + std::to_string(op);
  if (op_has_left(op)) out += " " + modrecur_text(e->left_node(), unit);
  if (op_has_right(op)) out += " " + modrecur_text(e->right_node(), unit);
  return out + ")";
}

// The band references of the right-hand side, left to right: subscripts of the named array, or
// references to the named scalar.
std::vector<expression_node*> modrecur_bands(expression_node* rhs, int32_t symbol) {
  std::vector<expression_node*> found;
  std::vector<expression_node*> stack{rhs};
  while (!stack.empty()) {
    expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    // Stricter than modrecur_find_band: a subscript counts only when its array is the named
    // symbol, not when the symbol merely occurs in its index.
    if ((op == op_subscript && n->left_node() != nullptr && n->left_node()->type_of_operation == op_ref_use &&
         n->left_node()->right_value() == symbol) ||
        (op == op_ref_use && n->right_value() == symbol)) {
      found.push_back(n);
      // A match is not searched further. Otherwise x(i - 1) would be reported twice, once as the
      // subscript and once more for the reference to x inside it.
      continue;
    }
    if (op_has_right(op)) stack.push_back(n->right_node());
    if (op_has_left(op)) stack.push_back(n->left_node());
  }
  return found;
}

struct modrecur_sum_factor_case {
  const char* rhs;
  int32_t class_code;
  const char* band;
  const char* listed;     // the sum of the listed terms
  const char* band_term;  // the product of the band's term, "-" in front when it is negated
};

// In c * (b(i) - (s - a(i))) the band sits behind one minus sign, so its term is -c. Taking s out
// of s - a(i) leaves -a(i), and the listed term becomes c * (b(i) - -a(i)): the remaining sum
// keeps its nesting. When a single term remains, its sign moves to the front, as in -(c * a(i)).
const modrecur_sum_factor_case modrecur_sum_factor_cases[] = {
    {"c * (s + a(i))", 11, "s", "c * a(i)", "c"},
    {"(s - a(i)) * c", 11, "s", "-(c * a(i))", "c"},
    {"c * (a(i) - s)", 11, "s", "c * a(i)", "-c"},
    {"c * (2 * s + a(i))", 11, "s", "c * a(i)", "c * 2"},
    {"c * (s + a(i) + b(i))", 11, "s", "c * (a(i) + b(i))", "c"},
    {"(b(i) + c) * (s + a(i))", 11, "s", "(b(i) + c) * a(i)", "b(i) + c"},
    {"c * (b(i) - (s - a(i)))", 11, "s", "c * (b(i) - -a(i))", "-c"},
    {"c * -(s + a(i))", 11, "s", "-(c * a(i))", "-c"},
    {"c * (x(i - 1) + b(i))", 66, "x", "c * b(i)", "c"},
    {"p .AND. (s .OR. q)", 16, "s", "p .AND. q", "p"},
};

// A sum factor around the band distributes: the factors beside it go with the band and with
// what stays of the sum.
TEST_F(modrecur_test, ABandInsideASumFactorIsSplitOut) {
  for (const modrecur_sum_factor_case& c : modrecur_sum_factor_cases) {
    SCOPED_TRACE(c.rhs);
    modrecurhelp_reset_tables();
    expression_node* rhs = build_expression(unit_, c.rhs);
    fullmake_item_list d;
    d.class_code = c.class_code;
    d.count = 1;
    // Takes the first match without a check, so each row's text must contain its band.
    d.bands[0].band = modrecur_bands(rhs, unit_.symbol(c.band))[0];
    const int32_t first = modrecurhelp_decompose(rhs, &d, c.class_code);
    EXPECT_EQ(modrecur_text(modrecurhelp_sum(first), unit_), c.listed);
    ASSERT_NE(d.bands[0].factor_index, 0);
    ASSERT_NE(d.bands[0].term_index, 0);
    const modrecurhelp_term& band = modrecurhelp_term_at(d.bands[0].term_index);
    // The band term's sign is stored apart from its factors, so it is written in front here. The
    // same flag asks for parentheses, so that a minus sign before a compound product would cover
    // all of it.
    EXPECT_EQ((band.negated ? "-" : "") + modrecur_text(modrecurhelp_product(band.first_factor), unit_, band.negated),
              c.band_term);
  }
}

// A region over the loop tagged @d whose statement is tagged @s. A statement tagged @c is an IF
// that IF-to-intrinsic conversion annotated: its expression becomes the operator-79 node over its
// condition and a copy of its one governed assignment.
class modrecur_class_test : public ::testing::Test {
 protected:
  // Messages and IR are started by build and not here, because each table row needs a fresh unit
  // while the module is initialised once per test.
  void SetUp() override { modrecur_module_init(); }
  statement_record* build(const std::string& text, int32_t class_code, int32_t loop_kind, const std::string& band,
                          int32_t bands) {
    start_messages();
    start_ir();
    // Clears the marks for used intrinsics, so that a later intrinsic_used check speaks for this
    // row and not for an earlier one.
    intrinsic_table_module_reset();
    builder_options o;
    o.loop_block_kind = loop_kind;
    unit_ = build_unit(text, o);
    statement_record* s = nullptr;
    if (unit_.tags.count("c") != 0) {
      s = unit_["c"];
      statement_record* body = s->flow_succs[0];
      // The condition becomes the left operand and the copied assignment the right one. A copy is
      // needed because the governed statement keeps its own expression in the IR.
      s->stmt_expression =
          expr_make_op(s->stmt_expression, op_conditional_assignment, expr_copy(body->stmt_expression));
      s->stmt_flags |= stmt_flag_conditional_assignment;
    } else {
      s = unit_["s"];
    }
    // Bands are looked for in the assignment, which for an annotated IF is the right operand of
    // the combined node.
    expression_node* assign = s->stmt_expression->type_of_operation == op_conditional_assignment
                                  ? s->stmt_expression->right_node()
                                  : s->stmt_expression;
    modrecur_type_subscripts(assign);
    desc_ = fullmake_item_list{};
    desc_.class_code = class_code;
    if (!band.empty()) {
      const std::vector<expression_node*> found = modrecur_bands(assign->right_node(), unit_.symbol(band));
      for (std::size_t k = 0; k < static_cast<std::size_t>(bands) && k < found.size(); ++k) desc_.bands[k].band = found[k];
      // The count is the requested number even when fewer references were found; the entries
      // beyond those found then have no expression. With an empty band name the count stays 0.
      desc_.count = bands;
    }
    region_ = fullmake_region_record{};
    region_.new_block = unit_.loops["d"];
    region_.kind = loop_kind;
    region_.item_list = &desc_;
    // Returns the statement that the rewrite is expected to change: the annotated IF when there is
    // one, otherwise the tagged assignment.
    return s;
  }
  ir_unit unit_;
  fullmake_item_list desc_;
  fullmake_region_record region_;
};

struct modrecur_class_case {
  const char* name;
  const char* text;
  int32_t class_code;
  // Used both for the loop's block and for the region's kind, and expected unchanged after the
  // rewrite.
  int32_t loop_kind;
  const char* band;
  int32_t bands;
  const char* result;  // the statement after the rewrite
  const char* kinds;   // the unit's statement kinds after it
  int32_t code;        // an intrinsic the rewrite put in, marked used (0: none new)
};

constexpr const char* modrecur_reduction_kinds = "source kind 51 assign kind 52 sink";
// In a recurrence the assignment turns into a call statement while the loop keeps its plain DO and
// ENDDO. A reduction keeps its assignment and changes the loop statements instead.
constexpr const char* modrecur_recurrence_kinds = "source do call enddo sink";

// Missing parts of a recurrence are filled with constants: x(i - 1) + x(i - 2) has no other term
// and no coefficients, so the call gets 0 for the term and 1 for each coefficient. A negated band
// without a coefficient gives -1. In a reduction, s = s + c has no varying factor, so c moves
// outside and the call sums the constant 1.
const modrecur_class_case modrecur_class_cases[] = {
    // Sums, products and logical reductions.
    {"dot product", "@d do i = 1, n\n@s s = s + a(i) * b(i)\nenddo\n", 39, 6, "s", 1,
     "s = s + REDUCE(#174(a(i), b(i)))", modrecur_reduction_kinds, 174},
    {"invariant factors", "@d do i = 1, n\n@s s = s + c * 2 * a(i)\nenddo\n", 11, 6, "s", 1,
     "s = s + ((c * 2) * REDUCE(#638(a(i))))", modrecur_reduction_kinds, 638},
    {"no varying factor", "@d do i = 1, n\n@s s = s + c\nenddo\n", 11, 6, "s", 1, "s = s + (c * REDUCE(#638(1)))",
     modrecur_reduction_kinds, 638},
    {"negated band", "@d do i = 1, n\n@s s = a(i) - s\nenddo\n", 11, 6, "s", 1, "s = -s + REDUCE(#638(a(i)))",
     modrecur_reduction_kinds, 638},
    {"several terms", "@d do i = 1, n\n@s s = s + a(i) - b(i) * c\nenddo\n", 11, 6, "s", 1,
     "s = s + REDUCE(#638(a(i) - (b(i) * c)))", modrecur_reduction_kinds, 638},
    {"a band inside a sum factor", "@d do i = 1, n\n@s s = (s + a(i)) * 1 + b(i)\nenddo\n", 11, 6, "s", 1,
     "s = s + REDUCE(#638((1 * a(i)) + b(i)))", modrecur_reduction_kinds, 638},
    {"a product with a divisor", "@d do i = 1, n\n@s s = s * a(i) / b(i)\nenddo\n", 40, 6, "s", 1,
     "s = s * REDUCE(#520(a(i) / b(i)))", modrecur_reduction_kinds, 520},
    {"logical or", "logical s\n@d do i = 1, n\n@s s = s .OR. a(i) > 0\nenddo\n", 43, 6, "s", 1,
     "s = s .OR. REDUCE(#35(a(i) > 0))", modrecur_reduction_kinds, 35},
    {"logical and", "logical s\n@d do i = 1, n\n@s s = a(i) > 0 .AND. s\nenddo\n", 16, 6, "s", 1,
     "s = s .AND. REDUCE(#22(a(i) > 0))", modrecur_reduction_kinds, 22},
    // Maximum-like and minimum-like calls.
    {"vmax", "@d do i = 1, n\n@s s = MAX(s, a(i))\nenddo\n", 13, 6, "s", 1, "s = #464(s, REDUCE(#469(a(i))))",
     modrecur_reduction_kinds, 469},
    {"vmin, the variable last", "@d do i = 1, n\n@s s = MIN(a(i), b(i), s)\nenddo\n", 42, 6, "s", 1,
     "s = #474(s, REDUCE(#479(a(i), b(i))))", modrecur_reduction_kinds, 479},
    {"vmax under a mask", "@d do i = 1, n\nif (m(i) > 0) then\n@s s = MAX(s, a(i))\nendif\nenddo\n", 41, 6, "s", 1,
     "s = #464(s, REDUCE(#469(a(i), MASK=m(i) > 0)))", modrecur_reduction_kinds, 469},
    // Masked reductions already in intrinsic form.
    {"intrinsic form", "@d do i = 1, n\n@s s = MAX(s, a(i))\nenddo\n", 25, 6, "", 0, "s = REDUCE(#464(s, a(i)))",
     modrecur_reduction_kinds, 0},
    {"class 36 switches to 367", "@d do i = 1, n\n@s s = MAX(s, a(i))\nenddo\n", 36, 6, "", 0,
     "s = REDUCE(#367(s, a(i)))", modrecur_reduction_kinds, 367},
    {"class 57 under a mask",
     "@d do i = 1, n\nif (m(i) > 0) then\n@s s = MAX(s, a(i))\nendif\nenddo\n", 57, 6, "", 0,
     "s = REDUCE(#367(s, a(i), MASK=m(i) > 0))", modrecur_reduction_kinds, 367},
    {"an annotated IF", "@d do i = 1, n\n@c if (a(i) > s) s = MAX(s, a(i))\nenddo\n", 30, 6, "", 0,
     "s = REDUCE(#464(s, a(i)))", modrecur_reduction_kinds, 0},
    {"an annotated IF under a mask",
     "@d do i = 1, n\nif (m(i) > 0) then\n@c if (a(i) > s) s = MAX(s, a(i))\nendif\nenddo\n", 50, 6, "", 0,
     "s = REDUCE(#464(s, a(i), MASK=m(i) > 0))", modrecur_reduction_kinds, 0},
    // Recurrences.
    {"first order", "@d do i = 2, n\n@s x(i) = x(i - 1) * c + b(i)\nenddo\n", 66, 7, "x", 1,
     "#399(x(i), b(i), x(i - 1), c)", modrecur_recurrence_kinds, 399},
    {"without coefficients", "@d do i = 2, n\n@s x(i) = x(i - 1) * c + b(i)\nenddo\n", 74, 7, "x", 1,
     "#401(x(i), b(i), x(i - 1))", modrecur_recurrence_kinds, 401},
    {"a negated band", "@d do i = 2, n\n@s x(i) = b(i) - x(i - 1)\nenddo\n", 70, 7, "x", 1,
     "#396(x(i), b(i), x(i - 1), -1)", modrecur_recurrence_kinds, 396},
    {"a negated coefficient", "@d do i = 2, n\n@s x(i) = b(i) - c * x(i - 1)\nenddo\n", 69, 7, "x", 1,
     "#398(x(i), b(i), x(i - 1), -c)", modrecur_recurrence_kinds, 398},
    {"two bands, no other term", "@d do i = 3, n\n@s x(i) = x(i - 1) + x(i - 2)\nenddo\n", 67, 7, "x", 2,
     "#400(x(i), 0, x(i - 1), 1, x(i - 2), 1)", modrecur_recurrence_kinds, 400},
    {"a band inside a sum factor", "@d do i = 2, n\n@s x(i) = c * (x(i - 1) + b(i))\nenddo\n", 66, 7, "x", 1,
     "#399(x(i), c * b(i), x(i - 1), c)", modrecur_recurrence_kinds, 399},
    {"a recurrence under a mask",
     "@d do i = 2, n\nif (m(i) > 0) then\n@s x(i) = x(i - 1) + b(i)\nendif\nenddo\n", 77, 7, "x", 1,
     "#397(x(i), b(i), x(i - 1), MASK=m(i) > 0)", modrecur_recurrence_kinds, 397},
};

TEST_F(modrecur_class_test, EachClassRewritesItsStatement) {
  for (const modrecur_class_case& c : modrecur_class_cases) {
    SCOPED_TRACE(c.name);
    statement_record* s = build(c.text, c.class_code, c.loop_kind, c.band, c.bands);
    modrecur_rewrite(&region_);
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(modrecur_text(s->stmt_expression, unit_), c.result);
    // The list of statement kinds also proves that a masking IF and its ENDIF are gone, which the
    // statement's text alone could not show.
    EXPECT_EQ(ir_kinds(), c.kinds);
    EXPECT_EQ(unit_.loops["d"]->block_kind, c.loop_kind);
    // The annotation flag belongs to the combined IF expression. After the rewrite the statement
    // is a plain assignment or call, and a flag left set would make later readers expect the old
    // form.
    EXPECT_EQ(s->stmt_flags & stmt_flag_conditional_assignment, 0u);
    if (c.code != 0) {
      EXPECT_TRUE(intrinsic_used(c.code));
    }
  }
}


// Regions the rewrite leaves alone: nothing in them may change, above all no IF may lose its
// condition to a mask that nothing takes.
struct modrecur_unchanged_case {
  const char* name;
  const char* text;
  int32_t class_code;
};

// The rows with an IF matter most: turning the condition into a mask removes the IF, so the
// rewrite has to know that the region fits before it touches it. With two IFs around the
// assignment, taking one of them would already be a change.
const modrecur_unchanged_case modrecur_unchanged_cases[] = {
    {"a class not handled", "@d do i = 1, n\n@s s = s + a(i)\nenddo\n", 90},
    {"no assignment behind the IF", "@d do i = 1, n\n@s if (m(i) > 0) call f(s)\nenddo\n", 11},
    {"an IF that does not govern the assignment",
     "@d do i = 1, n\nif (m(i) > 0) call f(s)\n@s s = s + a(i)\nenddo\n", 11},
    {"two IFs around the assignment",
     "@d do i = 1, n\nif (m(i) > 0) then\nif (b(i) > 0) then\n@s s = s + a(i)\nendif\nendif\nenddo\n", 11},
    {"a masked class with an IF after the assignment",
     "@d do i = 1, n\n@s s = MAX(s, a(i))\nif (m(i) > 0) call f(s)\nenddo\n", 25},
    {"a masked class over a value not in intrinsic form",
     "@d do i = 1, n\nif (m(i) > 0) then\n@s s = s + a(i)\nendif\nenddo\n", 25},
};

TEST_F(modrecur_class_test, RegionsThatDoNotFitStayAsTheyAre) {
  for (const modrecur_unchanged_case& c : modrecur_unchanged_cases) {
    SCOPED_TRACE(c.name);
    // In the row with a CALL the tag sits on the IF, so the band is searched in the condition and
    // not found, yet the descriptor counts one entry. The region must be given up before the
    // missing band is noticed, since that would stop the run.
    build(c.text, c.class_code, block_kind_reduction, "s", 1);
    // Comparing complete dumps catches changes anywhere in the unit, not just in the tagged
    // statement.
    const std::string before = ir_dump();
    modrecur_rewrite(&region_);
    EXPECT_EQ(ir_dump(), before);
  }
}

struct modrecur_stop_case {
  const char* text;
  int32_t class_code;
  int32_t loop_kind;
  const char* band;
  const char* message;  // the start of the internal error's text
  bool stray_band;      // a second band entry whose expression is not in the statement
};

// s = s has nothing beside the band, and the message depends on the class that misses it: an empty
// sum, a null product or a null logical operand. ABS(s) is the same situation for a call: once the
// band is set aside, no argument remains to reduce.
const modrecur_stop_case modrecur_stop_cases[] = {
    {"@d do i = 1, n\n@s s = s\nenddo\n", 11, 6, "s", "MODRECUR-empty sum", false},
    {"@d do i = 1, n\n@s s = s\nenddo\n", 12, 6, "s", "MODRECUR-null product reduction", false},
    {"logical s\n@d do i = 1, n\n@s s = s\nenddo\n", 15, 6, "s", "null boolean reduction", false},
    {"@d do i = 1, n\n@s s = s + a(i)\nenddo\n", 11, 6, "", "MODRECUR-missing band", false},
    {"@d do i = 1, n\n@s s = s + a(i)\nenddo\n", 13, 6, "s", "MODRECUR-missing intrinsic call", false},
    {"@d do i = 1, n\n@s s = ABS(s)\nenddo\n", 14, 6, "s", "MODRECU-vmax missing param", false},
    {"@d do i = 1, n\nif (m(i) > 0) then\nif (b(i) > 0) then\n@s s = MAX(s, a(i))\nendif\nendif\nenddo\n",
     22, 6, "", "MODRECU-special IF with mask", false},
    {"@d do i = 2, n\n@s x(i) = x(i - 1) + b(i)\nenddo\n", 66, 7, "x", "MODRECUR-missing band", true},
};

TEST_F(modrecur_class_test, InternalErrorsStopTheRun) {
  for (const modrecur_stop_case& c : modrecur_stop_cases) {
    SCOPED_TRACE(c.message);
    build(c.text, c.class_code, c.loop_kind, c.band, 1);
    if (std::string(c.band).empty()) desc_.count = 1;  // an entry without an expression
    if (c.stray_band) {
      // This subscript is built separately and is no node of the statement, so the decomposition
      // never meets it. Its entry stays without a term, which is what the rewrite reports.
      desc_.bands[1].band = build_expression(unit_, "x(i + 1)");
      desc_.count = 2;
    }
    // The report shows the text's first 30 characters.
    expect_internal_error_in_ir(std::string(c.message).substr(0, 30), [&] { modrecur_rewrite(&region_); });
  }
}

TEST_F(modrecur_class_test, TheRewriteKitOnItsOwn) {
  // The reduction statement: the IF before it gives up its condition as the mask.
  statement_record* s = build("@d do i = 1, n\nif (m(i) > 0) then\n@s s = s + a(i)\nendif\nenddo\n", 90,
                              block_kind_reduction, "s", 1);
  modrecur_rewrite(&region_);  // a class not handled: only the region's block is taken
  // The function takes no argument: it works on the block that the preceding modrecur_rewrite call
  // stored. Without that call it would have no region to search.
  EXPECT_EQ(modrecur_find_statement(), s);
  // Finding the statement is not a pure query. It has already removed the IF and kept its
  // condition as the mask.
  EXPECT_EQ(ir_kinds(), "source do assign enddo sink");
  EXPECT_IR_CONSISTENT();

  // Factors move between chains and out of the node that held them.
  modrecurhelp_reset_tables();
  expression_node* rhs = build_expression(unit_, "s + a(i) * b(i)");
  fullmake_item_list d;
  d.count = 1;
  d.bands[0].band = rhs->left_node();
  const int32_t term = modrecurhelp_decompose(rhs, &d, 11);
  const int32_t first = modrecurhelp_term_at(term).first_factor;
  // Both indices are read before a factor is moved, since appending puts a factor into another
  // chain and changes its links.
  const int32_t second = modrecurhelp_factor_at(first).next;
  expression_node* holder = modrecurhelp_factor_at(second).holder;
  int32_t head = 0;
  int32_t count = 0;
  // Appending goes to the end of the new chain, so moving the second factor first gives b(i) *
  // a(i).
  modrecur_append_factor(second, head, count);
  modrecur_append_factor(first, head, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(head, second);
  // Each move also clears the operand link in the multiplication that held the factor. Both links
  // are null now, so neither factor hangs under two parents when the new product is built.
  EXPECT_EQ(holder->left_node(), nullptr);
  EXPECT_EQ(holder->right_node(), nullptr);
  EXPECT_EQ(modrecur_text(modrecurhelp_product(head), unit_), "b(i) * a(i)");

  // Negated terms.
  for (const auto& [text, all] : {std::pair{"s - a(i) - b(i)", true}, std::pair{"s + a(i) - b(i)", false}}) {
    SCOPED_TRACE(text);
    modrecurhelp_reset_tables();
    expression_node* sum = build_expression(unit_, text);
    fullmake_item_list band;
    band.count = 1;
    band.bands[0].band = modrecur_bands(sum, unit_.symbol("s"))[0];
    const int32_t t = modrecurhelp_decompose(sum, &band, 11);
    // The call does more than answer. When every term is negated it also clears the signs, so that
    // the caller can write s - (a(i) + b(i)); in a mixed sum the signs stay. The next check sees
    // this on the second term: positive after a true result, still negated after a false one.
    EXPECT_EQ(modrecur_all_terms_negated(t), all);
    EXPECT_EQ(modrecurhelp_term_at(modrecurhelp_term_at(t).next).negated, !all);
  }

  // Conversions, wrapper chains and argument types.
  expression_node* e = build_expression(unit_, "c");
  expression_node* same = e;
  // Converting to the type the expression already has must return the same node, without a
  // conversion wrapped around it.
  modrecur_cast_to(e, e->type);
  EXPECT_EQ(e, same);
  modrecur_cast_to(e, 17);
  EXPECT_EQ(e->type, 17);
  expression_node* wrapped = build_expression(unit_, "((a(i)))");
  // Follows the parentheses down to the subscript and cuts it out of the innermost pair, which
  // remains with an empty operand. A subscript without a wrapper has no holder to cut it from and
  // stays whole.
  modrecur_cut_subscript_chain(wrapped);
  ASSERT_EQ(wrapped->right_node()->type_of_operation, op_paren);
  EXPECT_EQ(wrapped->right_node()->right_node(), nullptr);
  expression_node* plain = build_expression(unit_, "a(i)");
  modrecur_cut_subscript_chain(plain);
  EXPECT_EQ(modrecur_text(plain, unit_), "a(i)");
  expression_node* args = nullptr;
  // Appending to a null list creates its first cell, so the caller starts with a null pointer. The
  // list's type is then that of the argument, 17 after the conversion above, and an empty list
  // reports 0.
  modrecur_append_argument(args, e);
  EXPECT_EQ(modrecur_argument_type(args), 17);
  EXPECT_EQ(modrecur_argument_type(nullptr), 0);
}

// Class 11 is handled as a reduction elsewhere in these tests, so it has no recurrence call. The
// function is called directly because modrecur_rewrite would send this class down the reduction
// path.
TEST_F(modrecur_class_test, AnUnknownRecurrenceClassStopsTheRun) {
  build("@d do i = 2, n\n@s x(i) = x(i - 1) + b(i)\nenddo\n", 11, block_kind_recurrence, "x", 1);
  expect_internal_error_in_ir("modrecur-unkn intrin", [&] {
    int32_t code = 0;
    expression_node* args = nullptr;
    modrecur_recurrence_call(code, &desc_, args, nullptr, 0, unit_["s"]->stmt_expression->left_node());
  });
}

struct modrecur_finish_case {
  const char* name;
  const char* text;  // a loop tagged @d over a statement tagged @s (or an annotated IF @c)
  int32_t class_code;
  int32_t region_kind;
  const char* band;
  const char* result;
  const char* kinds;
};

// These rows give the same statements as the direct rewrite, but the recurrence's loop statements
// differ: kinds 53 and 54 stand here in place of the plain DO and ENDDO, since unit finishing
// builds the headers for the region itself.
const modrecur_finish_case modrecur_finish_cases[] = {
    {"a dot product over the new loop's index", "@d do i = 1, n\n@s s = s + a(i) * b(i)\nenddo\n", 11,
     block_kind_reduction, "s", "s = s + REDUCE(#174(a(i), b(i)))", "source kind 51 assign kind 52 sink"},
    {"vmax", "@d do i = 1, n\n@s s = MAX(s, a(i))\nenddo\n", 41, block_kind_reduction, "s",
     "s = #464(s, REDUCE(#469(a(i))))", "source kind 51 assign kind 52 sink"},
    {"an annotated IF", "@d do i = 1, n\n@c if (a(i) > s) s = MAX(s, a(i))\nenddo\n", 33, block_kind_reduction, "",
     "s = REDUCE(#464(s, a(i)))", "source kind 51 assign kind 52 sink"},
    {"a recurrence", "@d do i = 2, n\n@s x(i) = x(i - 1) * c + b(i)\nenddo\n", 72, block_kind_recurrence, "x",
     "#399(x(i), b(i), x(i - 1), c)", "source kind 53 call kind 54 sink"},
};

// The rewrite as unit finishing calls it, on the blocks and headers the after-DO repair built
// for a nest laid out as one region.
TEST_F(modrecur_class_test, UnitFinishingRewritesTheRegions) {
  for (const modrecur_finish_case& c : modrecur_finish_cases) {
    SCOPED_TRACE(c.name);
    // The loop starts as a wrapped loop and not with the region's kind; the final check on out
    // shows that finishing has produced a block of that kind.
    statement_record* s = build(c.text, c.class_code, block_kind_wrapped_loop, c.band, 1);
    notation_reset();
    region_layout layout(unit_.loops["d"]);
    lay_serial(layout, c.region_kind);
    // The descriptor is attached to the laid-out region, which takes the place of the fixture's
    // own region record here. It has to be in place before finishing runs, because the rewrite
    // reads its class and bands from it.
    layout.first()->item_list = &desc_;
    block_record* out = nullptr;
    unit_finish_lowered(layout.root(), layout.first(), out, false);
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(modrecur_text(s->stmt_expression, unit_), c.result);
    EXPECT_EQ(ir_kinds(), c.kinds);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->block_kind, c.region_kind);
  }
}

}  // namespace
}  // namespace lor::test
